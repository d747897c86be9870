#include "Console.h"

#include "JsonEventWriter.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace orlevo::play {
std::string eventText(const nlohmann::json& call) {
    std::string text = call.value("on", std::string("?"));
    for (const auto& [name, value] : call.items()) {
        if (name == "on" || name == "event" || name == "timestamp") {
            continue;
        }
        text += ' ';
        text += name;
        text += '=';
        text += value.is_string() ? value.get<std::string>() : jsonLine(value);
    }
    return printable(text);
}

void Console::printEvent(const nlohmann::json& call) {
    if (call.value("on", std::string()) == "onTimeChanged") {
        return;
    }
    printLine(eventText(call));
}

void Console::printLine(const std::string& text) {
    clearStatus();
    std::fputs(text.c_str(), stream_);
    std::fputc('\n', stream_);
    drawStatus();
    std::fflush(stream_);
}

void Console::showStatus(const StatusSnapshot& snapshot) {
    if (isTerminal_) {
        status_ = renderStatusLine(snapshot, width());
        clearStatus();
        drawStatus();
        std::fflush(stream_);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPlain_ >= plainEvery) {
        lastPlain_ = now;
        std::fputs((renderStatusLine(snapshot, 160) + "\n").c_str(), stream_);
        std::fflush(stream_);
    }
}

void Console::finish() {
    if (isTerminal_ && statusShown_) {
        std::fputc('\n', stream_);
        statusShown_ = false;
        status_.clear();
    }
    std::fflush(stream_);
}

void Console::clearStatus() {
    if (isTerminal_ && statusShown_) {
        std::fputs("\r\x1b[K", stream_);
        statusShown_ = false;
    }
}

void Console::drawStatus() {
    if (isTerminal_ && !status_.empty()) {
        std::fputs(status_.c_str(), stream_);
        statusShown_ = true;
    }
}

std::size_t Console::width() const {
    winsize size{};
    if (ioctl(fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
        // One column short of the edge: a full line would wrap on some terminals.
        return static_cast<std::size_t>(size.ws_col) - 1;
    }
    return 99;
}

}  // namespace orlevo::play
