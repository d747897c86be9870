// How orlevo-play and orlevo-load turn one parse of their CLI11 app into what the
// program does next: run with the command line read, print the help or version and
// exit 0, or print the usage error and exit 2.
#pragma once

#include "BackendFlags.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace orlevo::tools {

/// Parses `arguments` (without the program name) on `app`, then calls `read()`, which
/// checks the values and returns the command line; it throws UsageError (or CLI11's
/// errors) when the line cannot run. `Parsed` has `commandLine` (an optional), `exitCode`
/// and `output`; a usage error's output is prefixed with `tool` and a pointer to --help.
template <typename Parsed, typename Read>
[[nodiscard]] Parsed parseCommandLineWith(const std::string& tool, CLI::App& app,
                                          const std::vector<std::string>& arguments, Read read) {
    // CLI11 takes its arguments last to first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    Parsed parsed;
    try {
        app.parse(reversed);
        parsed.commandLine = read();
        return parsed;
    } catch (const CLI::CallForHelp&) {
        parsed.output = app.help();
        return parsed;
    } catch (const CLI::CallForVersion& version) {
        parsed.output = std::string(version.what()) + "\n";
        return parsed;
    } catch (const CLI::ParseError& error) {
        parsed.exitCode = 2;
        parsed.output = error.what();
    } catch (const UsageError& error) {
        parsed.exitCode = 2;
        parsed.output = error.message;
    }
    parsed.output = tool + ": " + parsed.output + "\nRun with --help for more information.\n";
    return parsed;
}

}  // namespace orlevo::tools
