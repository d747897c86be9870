/*
 * Builds orlevo-load's CLI11 app, parses the words and turns them into a LoadCommandLine, or into
 * the help, the version or a usage error. Flag values are collected as strings and checked only in
 * the lambda given to parseCommandLineWith, after CLI11 has parsed them. The backend flags come
 * from BackendFlagSet, and the merge subcommand skips every check of a run. require(), seconds()
 * and count() turn a bad value into a UsageError that names the flag and quotes the text given.
 */
#include "LoadCommandLine.h"

#include "CommandLineOutcome.h"

#include <orlevo/ORVVersion.h>

#include <CLI/CLI.hpp>

namespace orlevo::load {
namespace {

constexpr const char* kDescription =
    "orlevo-load: plays many concurrent sessions of one media through the Orlevo library "
    "(headless engine, the real backend path: registration, roll, guide, beacons) against a "
    "backend and its CDNs, starting them evenly over --ramp seconds. Prints one line per "
    "second and a summary: roll, guide query and time-to-playing percentiles, errors by "
    "code, beacons per second, segment throughput.\n\n"
    "  orlevo-load --server URL --token T --owner O --media-id M [--live] --sessions N\n"
    "              [--ramp S] [--duration S] [--no-media] [--threads T] [--shard K/N] [--json]\n"
    "  orlevo-load merge [--json] REPORT.json...\n\n"
    "--shard K/N runs sessions K, K+N, K+2N, ... of the N-way split of --sessions, each at the "
    "time it has in the whole ramp: N machines started together make the run of one. With "
    "--json each writes its report to standard output; merge adds them. Exit status: 0 when "
    "no session failed, 1 otherwise, 2 on a usage error.";

/// The longest --duration and --ramp, about 31 years (the timers count nanoseconds).
constexpr double kLongest = 1'000'000'000;

using tools::UsageError;

void require(bool condition, const std::string& message) {
    if (!condition) {
        throw UsageError{message};
    }
}

// Text that parseDouble rejects, or a value out of range, throws. --ramp allows 0, which starts
// every session at once, while --duration must be above 0. For example, "-5" for --duration gives:
// --duration expects a positive number of seconds, got "-5".
double seconds(const std::string& flag, const std::string& text, bool zeroAllowed) {
    const auto value = tools::parseDouble(text);
    require(value && (*value > 0 || (zeroAllowed && *value == 0)) && *value <= kLongest,
            flag + " expects " +
                (zeroAllowed ? "a number of seconds (0 or more)" : "a positive number of seconds") +
                ", got \"" + text + "\"");
    return *value;
}

// Every call here passes a `most` of at most 10,000,000, so the cast to int cannot overflow.
int count(const std::string& flag, const std::string& text, long long most) {
    const auto value = tools::parseInteger(text);
    require(value && *value >= 1 && *value <= most, flag + " expects a whole number from 1 to " +
                                                        std::to_string(most) + ", got \"" + text +
                                                        "\"");
    return static_cast<int>(*value);
}

}  // namespace

ParsedLoadCommandLine parseLoadCommandLine(const std::vector<std::string>& arguments,
                                           int defaultThreads,
                                           const tools::EnvironmentLookup& environment) {
    CLI::App app{kDescription, "orlevo-load"};
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", std::string("orlevo-load ") + ORLEVO_VERSION_STRING,
                         "print the version and exit");
    app.get_formatter()->column_width(34);

    LoadCommandLine line;
    // The lambda below captures this by reference, which holds because the parse and read both
    // finish inside parseCommandLineWith.
    const tools::BackendFlagSet backend(app, "Source", "Backend");
    // Defaults are kept as text and pass the same checks as given values, so an absent --sessions
    // reads as 1 and an absent --duration as 60 seconds.
    std::string sessions = "1";
    std::string ramp = "0";
    std::string duration = "60";
    std::string threads;
    std::string shard;
    app.add_option("--sessions", sessions, "concurrent sessions of the whole run (default 1)")
        ->option_text("N")
        ->group("Load");
    app.add_option("--ramp", ramp, "start the sessions evenly over S seconds (default 0: at once)")
        ->option_text("S")
        ->group("Load");
    app.add_option("--duration", duration,
                   "end the run S seconds after its start: unload every session, wait for the "
                   "final beacons (default 60)")
        ->option_text("S")
        ->group("Load");
    app.add_flag("--no-media", line.noMedia, "load no media segments, playlists only")
        ->group("Load");
    app.add_option("--threads", threads,
                   "loops (threads) to spread the sessions over (default: the number of cores)")
        ->option_text("T")
        ->group("Load");
    app.add_option("--shard", shard, "run part K of an N-way split of the sessions (1 <= K <= N)")
        ->option_text("K/N")
        ->group("Load");
    // The app and merge both declare --json on the same field, so either position sets it.
    app.add_flag("--json", line.json,
                 "the report as JSON on standard output (per-second lines on standard error)");
    app.add_flag("--log", line.log, "turn the library's logging on (standard error)");

    auto* merge = app.add_subcommand("merge", "add the JSON reports of a run's shards into one");
    merge->add_option("files", line.mergeFiles, "the shards' reports (from --json)")
        ->required()
        ->option_text("REPORT.json...");
    merge->add_flag("--json", line.json, "the merged report as JSON");

    return tools::parseCommandLineWith<ParsedLoadCommandLine>(
        "orlevo-load", app, arguments, [&]() -> LoadCommandLine {
            // A merge returns before any load check, so flags such as --sessions are accepted and
            // ignored there; only --server is refused.
            if (merge->parsed()) {
                line.merge = true;
                require(!backend.hasServer(), "merge takes reports, not a backend");
                return std::move(line);
            }
            // Checked here because backend.read requires a token, --owner and --media-id only when
            // --server is present.
            require(backend.hasServer(), "a run needs --server (or use merge)");
            backend.read(line.backend, environment, false);
            line.sessions = count("--sessions", sessions, 10'000'000);
            line.ramp = seconds("--ramp", ramp, true);
            line.duration = seconds("--duration", duration, false);
            // Without --threads the core count is used, raised to 1 when the caller passes 0 or
            // less.
            line.threads = app.count("--threads") > 0 ? count("--threads", threads, 1024)
                                                      : std::max(1, defaultThreads);
            if (app.count("--shard") > 0) {
                // Example: "3/8" gives index 3 of count 8, while "8/3", "0/4" and "3/" are
                // refused. Because parseInteger takes nothing around the number, "1/2/3" is
                // refused too.
                const auto slash = shard.find('/');
                require(slash != std::string::npos, "--shard expects K/N, got \"" + shard + "\"");
                const auto index = tools::parseInteger(shard.substr(0, slash));
                const auto of = tools::parseInteger(shard.substr(slash + 1));
                require(index && of && *of >= 1 && *index >= 1 && *index <= *of && *of <= 100'000,
                        "--shard expects K/N with 1 <= K <= N, got \"" + shard + "\"");
                // Both values fit in int because the count is capped at 100,000 and the index at
                // the count.
                line.shardIndex = static_cast<int>(*index);
                line.shardCount = static_cast<int>(*of);
            }
            return std::move(line);
        });
}

}  // namespace orlevo::load
