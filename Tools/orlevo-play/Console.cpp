/*
 * Keeps event lines and one status line apart. On a terminal the status text is kept, erased
 * before each printed line and drawn again after it. Elsewhere a snapshot becomes its own line at
 * most once per interval.
 */
#include "Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace orlevo::play {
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
        // The carriage return goes back to column 0 and ESC[K erases to the end of the line. The
        // next line or status then starts on a blank row.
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
    // Used when the size query fails or reports one column or none.
    return 99;
}

}  // namespace orlevo::play
