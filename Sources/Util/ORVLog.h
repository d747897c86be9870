// ORVLog: the library's one diagnostic logger.
//
// Lines look like "2024-03-01 18:00:00.123 D/ORVLog: [File:function:42] -> message"
// and go to standard output in one write each, so lines from different threads
// never interleave. Off until a player configuration turns it on; the switch is
// process-wide and may be flipped and read from any thread.
//
// Library code logs through the ORV_LOG_* macros: while logging is off a call
// costs one relaxed atomic load, evaluates no argument and builds no string.
#pragma once

#include "Util/SourceLocation.h"

#include <orlevo/ORVLogRecord.h>

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <string_view>

class ORVLog {
public:
    static void enable() noexcept { enabled_.store(true, std::memory_order_relaxed); }
    static void disable() noexcept { enabled_.store(false, std::memory_order_relaxed); }
    [[nodiscard]] static bool isEnabled() noexcept {
        return enabled_.load(std::memory_order_relaxed);
    }
    /// Sends every line to `handler` instead of standard output (process-wide; an empty
    /// handler restores standard output). Any thread.
    static void setHandler(ORVLogHandler handler);

    // One operation per level. `filename` is the caller's path, `funcName` its
    // function (printed up to its first "("); `column` is accepted, never printed.
    static void d(std::string_view message, std::string_view filename, int line, int column,
                  std::string_view funcName);
    static void e(std::string_view message, std::string_view filename, int line, int column,
                  std::string_view funcName);
    static void i(std::string_view message, std::string_view filename, int line, int column,
                  std::string_view funcName);
    static void v(std::string_view message, std::string_view filename, int line, int column,
                  std::string_view funcName);
    static void w(std::string_view message, std::string_view filename, int line, int column,
                  std::string_view funcName);
    static void s(std::string_view message, std::string_view filename, int line, int column,
                  std::string_view funcName);

private:
    static void write(char tag, std::string_view message, std::string_view filename, int line,
                      std::string_view funcName);

    /// The host's handler, read by every line while logging is on.
    [[nodiscard]] static std::shared_ptr<const ORVLogHandler> handler();

    inline static std::atomic<bool> enabled_{false};
};

namespace orlevo::detail {

/// Where finished log lines go; standard output unless a test installs its own.
class LogSink {
public:
    virtual ~LogSink() = default;
    /// Receives one whole line, newline included. May be called from any thread.
    virtual void writeLine(std::string_view line) = 0;
};

/// Installs `sink` (nullptr restores standard output). The sink must outlive its use.
void setLogSinkForTesting(LogSink* sink) noexcept;

/// Reduces a compiler function signature ("void ns::Class::name(int) const") to
/// the bare function name ("name"); lambdas report their enclosing function.
[[nodiscard]] std::string_view bareFunctionName(std::string_view signature) noexcept;

}  // namespace orlevo::detail

#define ORV_LOG_AT_(level, ...)                                                               \
    do {                                                                                      \
        if (::ORVLog::isEnabled()) [[unlikely]] {                                             \
            const auto orvLogSite_ = ::orlevo::detail::SourceLocation::current();             \
            ::ORVLog::level(::fmt::format(__VA_ARGS__), orvLogSite_.file_name(),              \
                            static_cast<int>(orvLogSite_.line()),                             \
                            static_cast<int>(orvLogSite_.column()),                           \
                            ::orlevo::detail::bareFunctionName(orvLogSite_.function_name())); \
        }                                                                                     \
    } while (false)

/// Debug, error and warning lines; arguments are a {fmt} format string and its values.
#define ORV_LOG_D(...) ORV_LOG_AT_(d, __VA_ARGS__)
#define ORV_LOG_E(...) ORV_LOG_AT_(e, __VA_ARGS__)
#define ORV_LOG_W(...) ORV_LOG_AT_(w, __VA_ARGS__)
