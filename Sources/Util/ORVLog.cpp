#include "Util/ORVLog.h"

#include "Util/ORVUtil.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

std::atomic<orlevo::detail::LogSink*> gSink{nullptr};

void writeToStandardOutput(std::string_view line) {
    const char* data = line.data();
    std::size_t remaining = line.size();
    while (remaining > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, remaining);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        remaining -= static_cast<std::size_t>(written);
    }
}

std::string_view fileBaseName(std::string_view filename) {
    if (const auto slash = filename.rfind('/'); slash != std::string_view::npos) {
        filename.remove_prefix(slash + 1);
    }
    if (const auto dot = filename.find('.'); dot != std::string_view::npos) {
        filename = filename.substr(0, dot);
    }
    return filename;
}

std::string_view functionNameBeforeParenthesis(std::string_view funcName) {
    if (const auto paren = funcName.find('('); paren != std::string_view::npos) {
        return funcName.substr(0, paren);
    }
    return funcName;
}

}  // namespace

void ORVLog::d(std::string_view message, std::string_view filename, int line, int /*column*/,
               std::string_view funcName) {
    write('D', message, filename, line, funcName);
}
void ORVLog::e(std::string_view message, std::string_view filename, int line, int /*column*/,
               std::string_view funcName) {
    write('E', message, filename, line, funcName);
}
void ORVLog::i(std::string_view message, std::string_view filename, int line, int /*column*/,
               std::string_view funcName) {
    write('I', message, filename, line, funcName);
}
void ORVLog::v(std::string_view message, std::string_view filename, int line, int /*column*/,
               std::string_view funcName) {
    write('V', message, filename, line, funcName);
}
void ORVLog::w(std::string_view message, std::string_view filename, int line, int /*column*/,
               std::string_view funcName) {
    write('W', message, filename, line, funcName);
}
void ORVLog::s(std::string_view message, std::string_view filename, int line, int /*column*/,
               std::string_view funcName) {
    write('S', message, filename, line, funcName);
}

void ORVLog::write(char tag, std::string_view message, std::string_view filename, int line,
                   std::string_view funcName) {
    if (!isEnabled()) {
        return;
    }
    fmt::memory_buffer buffer;
    const auto stamp =
        orlevo::detail::toDateStringWithMilliseconds(std::chrono::system_clock::now());
    fmt::format_to(std::back_inserter(buffer), "{} {}/ORVLog: [{}:{}:{}] -> {}\n", stamp, tag,
                   fileBaseName(filename), functionNameBeforeParenthesis(funcName), line,
                   message);
    const std::string_view text(buffer.data(), buffer.size());
    if (auto* sink = gSink.load(std::memory_order_acquire); sink != nullptr) {
        sink->writeLine(text);
    } else {
        writeToStandardOutput(text);
    }
}

namespace orlevo::detail {

void setLogSinkForTesting(LogSink* sink) noexcept { gSink.store(sink, std::memory_order_release); }

std::string_view bareFunctionName(std::string_view signature) noexcept {
    std::string_view name = functionNameBeforeParenthesis(signature);
    if (const auto scope = name.rfind("::"); scope != std::string_view::npos) {
        name.remove_prefix(scope + 2);
    }
    if (const auto space = name.rfind(' '); space != std::string_view::npos) {
        name.remove_prefix(space + 1);
    }
    return name;
}

}  // namespace orlevo::detail
