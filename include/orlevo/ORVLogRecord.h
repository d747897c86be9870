// ORVLogRecord: one line of the library's diagnostic log, handed to a host's log
// handler (Orlevo::Options::logHandler) instead of being written to standard output.
//
// The views in a record are valid only during the handler's call: copy what you keep.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

/// How much a line matters, from the library's tags "D", "W" and "E" (and the seldom used
/// "I", "V", "S").
enum class ORVLogLevel {
    verbose,  ///< "V"
    debug,    ///< "D": what the library does, step by step
    info,     ///< "I"
    warning,  ///< "W": something failed and the library carries on
    error,    ///< "E": something failed that the host may hear of as an error
    severe,   ///< "S"
};

/// One log line in pieces, as a host's log handler receives it.
struct ORVLogRecord {
    /// How much the line matters.
    ORVLogLevel level = ORVLogLevel::debug;
    /// The one-letter tag of the standard-output line: 'D', 'W', 'E', 'I', 'V' or 'S'.
    char tag = 'D';
    /// The base name of the library file that logged, without extension ("ORVProgramManager").
    std::string_view file;
    /// The function that logged, without its parameters.
    std::string_view function;
    /// The line of that file.
    int line = 0;
    /// The message; URLs in it have their query values and user information redacted.
    std::string_view message;
    /// When the line was logged (wall clock).
    std::chrono::system_clock::time_point time;
};

/// Receives each log line while logging is switched on. Called on whichever thread
/// logged (the main loop, the transport thread, the network monitor's thread), possibly
/// from several at once: it must be thread-safe, quick, and must not call into a player.
using ORVLogHandler = std::function<void(const ORVLogRecord& record)>;
