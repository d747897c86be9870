/*
 * Formats log messages at six levels and delivers each one to a host handler if one is set, else
 * to a test sink, else to standard output. Every level entry point forwards to write with its tag
 * letter. write returns at once when logging is disabled, and otherwise either hands a redacted
 * ORVLogRecord to the handler or builds one text line. Handler and sink sit in separate atomics
 * that any thread may replace while others log. bareFunctionName cuts a signature down to its last
 * name component.
 */
#include "Util/ORVLog.h"

#include "Util/ORVUtil.h"
#include "Util/UrlRedaction.h"

#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace {

// The sink is not owned: it must stay alive for as long as a write may load it.
std::atomic<orlevo::detail::LogSink*> gSink{nullptr};

// Loops because write may take only part of the line; an interrupted call is retried, and any
// other error drops the rest.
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

// "Sources/Util/ORVLog.cpp" becomes "ORVLog"; the cut is at the first dot, so "a.test.cpp" gives
// "a".
std::string_view fileBaseName(std::string_view filename) {
    if (const auto slash = filename.rfind('/'); slash != std::string_view::npos) {
        filename.remove_prefix(slash + 1);
    }
    if (const auto dot = filename.find('.'); dot != std::string_view::npos) {
        filename = filename.substr(0, dot);
    }
    return filename;
}

// Unlike bareFunctionName, this keeps return type and scope: "void ORVLog::write(char)" becomes
// "void ORVLog::write".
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

namespace {

std::atomic<std::shared_ptr<const ORVLogHandler>>& hostHandler() {
    // Empty until setHandler stores one; while empty, lines go to the sink or standard output.
    static std::atomic<std::shared_ptr<const ORVLogHandler>> handler;
    return handler;
}

ORVLogLevel levelOf(char tag) {
    switch (tag) {
        case 'V':
            return ORVLogLevel::verbose;
        case 'I':
            return ORVLogLevel::info;
        case 'W':
            return ORVLogLevel::warning;
        case 'E':
            return ORVLogLevel::error;
        case 'S':
            return ORVLogLevel::severe;
        default:
            return ORVLogLevel::debug;
    }
}

}  // namespace

void ORVLog::setHandler(ORVLogHandler handler) {
    // An empty function is stored as null, so handler() reports no handler instead of one that
    // would throw when called.
    hostHandler().store(handler ? std::make_shared<const ORVLogHandler>(std::move(handler))
                                : nullptr);
}

std::shared_ptr<const ORVLogHandler> ORVLog::handler() {
    return hostHandler().load();
}

void ORVLog::write(char tag, std::string_view message, std::string_view filename, int line,
                   std::string_view funcName) {
    if (!isEnabled()) {
        return;
    }
    // This path skips the sink and standard output entirely. The record's file, function and
    // message are views into the caller's arguments or the local redacted text, valid only during
    // the call.
    if (const auto host = handler()) {
        // A host's handler gets the pieces, redacted as a line would be.
        const bool hasUrl = message.find("://") != std::string_view::npos;
        const std::string redacted =
            hasUrl ? orlevo::detail::redactUrlsInText(message) : std::string();
        ORVLogRecord record;
        record.level = levelOf(tag);
        record.tag = tag;
        record.file = fileBaseName(filename);
        record.function = functionNameBeforeParenthesis(funcName);
        record.line = line;
        record.message = hasUrl ? std::string_view(redacted) : message;
        record.time = std::chrono::system_clock::now();
        (*host)(record);
        return;
    }
    // Built piece by piece into one stack buffer: the stamp by hand, the rest appended.
    fmt::memory_buffer buffer;
    orlevo::detail::DateTextBuffer stamp;
    const std::size_t stampLength =
        orlevo::detail::writeDateStringWithMilliseconds(std::chrono::system_clock::now(), stamp);
    const auto append = [&buffer](std::string_view piece) {
        buffer.append(piece.data(), piece.data() + piece.size());
    };
    append(std::string_view(stamp.data(), stampLength));
    const char head[] = {' ', tag, '/'};
    append(std::string_view(head, sizeof head));
    append("ORVLog: [");
    append(fileBaseName(filename));
    append(":");
    append(functionNameBeforeParenthesis(funcName));
    append(":");
    const fmt::format_int lineText(line);
    append(std::string_view(lineText.data(), lineText.size()));
    append("] -> ");
    // The last guard for URLs that reach a line whole (manifest, key and tracking URLs
    // carry tokens and user information): only lines that hold one pay for the copy.
    if (message.find("://") != std::string_view::npos) {
        append(orlevo::detail::redactUrlsInText(message));
    } else {
        append(message);
    }
    append("\n");
    const std::string_view text(buffer.data(), buffer.size());
    // The acquire load pairs with the release store in setLogSinkForTesting, so an installed sink
    // is seen fully set up.
    if (auto* sink = gSink.load(std::memory_order_acquire); sink != nullptr) {
        sink->writeLine(text);
    } else {
        writeToStandardOutput(text);
    }
}

namespace orlevo::detail {

void setLogSinkForTesting(LogSink* sink) noexcept {
    gSink.store(sink, std::memory_order_release);
}

// For "std::function<void(int)> ns::make()", the "(" inside the brackets is passed over and the
// name ends before "make(". The backward scan then stops at "::", giving "make".
std::string_view bareFunctionName(std::string_view signature) noexcept {
    // Work at nesting depth 0 only, so that template arguments and parameter lists
    // ("std::function<void(int)> ns::make()", "Box<std::pair<A, B> >::put") do not
    // hide the name. The name ends at the first "(" outside angle brackets.
    int depth = 0;
    std::size_t end = signature.size();
    for (std::size_t i = 0; i < signature.size(); ++i) {
        const char c = signature[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>' && depth > 0) {
            --depth;
        } else if (c == '(' && depth == 0) {
            end = i;
            break;
        }
    }
    std::string_view name = signature.substr(0, end);
    // Drop the template arguments of a function template ("run<int>").
    if (!name.empty() && name.back() == '>') {
        int nesting = 0;
        for (std::size_t i = name.size(); i-- > 0;) {
            if (name[i] == '>') {
                ++nesting;
            } else if (name[i] == '<' && --nesting == 0) {
                name = name.substr(0, i);
                break;
            }
        }
    }
    // The last component after a "::" or a blank at depth 0: scope and return type go.
    depth = 0;
    // i-- > 0 visits each index from the end down to 0. Walking backwards, brackets count the
    // other way round, so separators inside them are passed over: "Box<std::pair<A, B> >::put"
    // gives "put".
    for (std::size_t i = name.size(); i-- > 0;) {
        const char c = name[i];
        if (c == '>') {
            ++depth;
        } else if (c == '<' && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ' ' || (c == ':' && i > 0 && name[i - 1] == ':'))) {
            return name.substr(i + 1);
        }
    }
    return name;
}

}  // namespace orlevo::detail
