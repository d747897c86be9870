/*
 * Turns orlevo-play's arguments into a CommandLine without printing or exiting. Options are
 * declared on a CLI11 app and bound either to fields of the result or to local strings.
 * tools::parseCommandLineWith then parses the arguments and runs a lambda. That lambda picks the
 * source mode, enforces the rules that span several options by throwing UsageError, copies the
 * backend values read through BackendFlagSet, and converts the string options into typed fields.
 */
#include "CommandLine.h"

#include "BackendFlags.h"
#include "CommandLineOutcome.h"

#include <orlevo/ORVVersion.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <sstream>

namespace orlevo::play {
namespace {

/// The longest --duration, about 31 years.
constexpr long long kLongestDuration = 1'000'000'000;

// The text printed at the top of --help.
constexpr const char* kDescription =
    "orlevo-play: plays a live or on-demand source through the Orlevo library (decoding "
    "with GStreamer where built, else following the timeline headless), showing a status line "
    "(programme, timeline with position and live "
    "edge, ad state, CDN, beacon period) and printing the library's events above it.\n\n"
    "  orlevo-play                      the demo channel of a simulator started in-process\n"
    "  orlevo-play --url URL [--live] [--title T] [--start-offset S [--start-ref REF]]\n"
    "  orlevo-play --server URL --token T --owner O [--account A] --media-id M [--live]\n"
    "              [--app-token X] [--title T] [--cdn-token NAME=VALUE]... "
    "[--failover-percent N]\n\n"
    "On SIGINT or SIGTERM, or after --duration, the source is unloaded and the program waits "
    "up to 5 s for the final beacon, then exits 0; so does a closed standard output. A load "
    "that ends in an error exits 1; a usage error exits 2.\n\n"
    "Secrets: ORLEVO_TOKEN (or --token-file) and ORLEVO_APP_TOKEN keep the tokens out of the "
    "process list.\n\n"
    "--control reads one JSON command per line from standard input and answers each with one "
    "line, {\"reply\": <command>, \"ok\": true|false[, \"error\": ...]}, beside the --json "
    "events: {\"command\": \"load\", \"url\": U} or {\"command\": \"load\", \"mediaId\": M, "
    "\"live\": B}, unload, play, pause, seek (\"time\"), timeShift (\"offset\"), setMaxBitrate "
    "(\"bitsPerSecond\"), quit. The end of standard input quits.";

using tools::parseDouble;
using tools::UsageError;

}  // namespace

// The default environment lookup; tests can pass their own to parseCommandLine instead.
std::optional<std::string> processEnvironment(const char* name) {
    return tools::processEnvironment(name);
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments,
                                   const EnvironmentLookup& environment) {
    CLI::App app{kDescription, "orlevo-play"};
    // CLI11 handles --help and --version during parsing, so neither reaches the lambda below.
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", std::string("orlevo-play ") + ORLEVO_VERSION_STRING,
                         "print the version and exit");
    // The width of the option column in the help layout.
    app.get_formatter()->column_width(34);

    CommandLine line;
    // These options are read as plain strings so that the lambda can check them and word its own
    // error messages, for example when a --start-offset is not a number.
    std::string url;
    std::string startOffset;
    std::string startRef;
    std::string duration;
    std::string stateDir;
    std::string reportPath;

    // The option pointer is kept so that its count() can pick the mode and so that --url can
    // exclude --server.
    auto* urlOption = app.add_option("--url", url, "play this manifest URL as given (HLS)")
                          ->option_text("URL")
                          ->group("Sources");
    // Registers the backend options shared with other tools under the given help groups; mediaId_
    // and the other members are used below.
    const tools::BackendFlagSet backend(app, "Sources", "Backend (--server)");
    backend.mediaId_->description(
        "media identifier to roll; without --server, the demo title to play (demo-live, "
        "demo-vod or demo-protected)");
    auto* serverOption = backend.server_;
    // Giving both --url and --server is a parse error from CLI11 itself.
    urlOption->excludes(serverOption);
    auto* startOffsetOption =
        app.add_option("--start-offset", startOffset,
                       "start playback this many seconds from the reference point")
            ->option_text("S")
            ->group("Sources");
    auto* startRefOption =
        app.add_option("--start-ref", startRef,
                       "what --start-offset counts from: auto, start or end (default: the "
                       "engine's choice)")
            ->option_text("auto|start|end")
            ->group("Sources");
    // --start-ref without --start-offset is rejected by CLI11.
    startRefOption->needs(startOffsetOption);

    app.add_option("--state-dir", stateDir,
                   "where the persisted store lives (default: $XDG_STATE_HOME/orlevo)")
        ->option_text("DIR");
    app.add_option("--duration", duration,
                   "stop after S seconds: unload, wait for the final beacon, exit 0")
        ->option_text("S");
    app.add_flag("--json", line.json,
                 "one JSON object per listener call on standard output, flushed as written; "
                 "no status line");
    app.add_flag("--log", line.log, "turn the library's logging on (standard error)");
    app.add_flag("--verbose", line.verbose, "show the URLs events carry in the event lines");
    auto* controlOption =
        app.add_flag("--control", line.control,
                     "take JSON commands from standard input (see below); implies --json");
    app.add_option("--report", reportPath,
                   "at exit, write a page of the session (timeline, beacons, ads, errors)")
        ->option_text("FILE.html");
    app.add_flag("--fetch-segments", line.fetchSegments,
                 "load media segments (the default; kept for existing scripts)");
    app.add_flag("--no-media", line.noMedia,
                 "load no media segments: the engine follows playlists only (load tests)");
    app.add_flag("--beacon-outbox", line.beaconOutbox,
                 "keep failed beacons and retry them: each reaches the backend once")
        ->group("Delivery (opt-in)");
    app.add_flag("--ad-ledger", line.adLedger,
                 "send each ad-tracking ping once per session, retrying failed ones")
        ->group("Delivery (opt-in)");
    app.add_option("--renew-token", line.renewToken,
                   "when the backend refuses the token, renew it with T and repeat the request")
        ->option_text("T")
        ->group("Delivery (opt-in)");
    app.add_option("--engine", line.engine,
                   "gstreamer: decode and render (the demo serves real media; the default "
                   "where built); headless: follow the timeline without decoding")
        ->check(CLI::IsMember({"gstreamer", "headless"}));
    app.add_flag("--window", line.window, "gstreamer engine: show the video in a window");
    app.add_flag("--no-audio", line.noAudio, "gstreamer engine: no sound");
    app.add_option("--snapshot", line.snapshot,
                   "gstreamer engine: write the last rendered frame to this PNG file at exit");

    // The lambda runs after the arguments are parsed; each broken rule throws UsageError with its
    // message.
    return tools::parseCommandLineWith<ParsedCommandLine>(
        "orlevo-play", app, arguments, [&]() -> CommandLine {
            const auto require = [](bool condition, const std::string& message) {
                if (!condition) {
                    throw UsageError{message};
                }
            };
            // --url and --server exclude each other, so at most one is set; with neither, the demo
            // plays.
            const bool isUrl = urlOption->count() > 0;
            const bool isServer = serverOption->count() > 0;
            line.mode = isUrl ? SourceMode::url : isServer ? SourceMode::backend : SourceMode::demo;
            line.url = url;

            // The backend-only options are refused with --url. --media-id stays allowed without
            // --server because it picks the demo title.
            for (auto* option :
                 {backend.mediaId_, backend.appToken_, backend.cdnToken_, backend.failover_}) {
                require(option->count() == 0 || !isUrl,
                        option->get_name() + " cannot be used with --url");
            }
            // In demo mode, --live is refused, since the demo title decides it.
            require(backend.live_->count() == 0 || isUrl || isServer,
                    "--live needs --url or --server (the demo title decides)");
            tools::BackendFlags flags;
            // Fills flags from the parsed backend options, consulting environment.
            backend.read(flags, environment, line.control);
            line.server = flags.server;
            line.token = flags.token;
            line.owner = flags.owner;
            line.account = flags.account;
            line.mediaId = flags.mediaId;
            line.appToken = flags.appToken;
            line.title = flags.title;
            line.cdnTokens = flags.cdnTokens;
            line.failoverPercent = flags.failoverPercent;
            line.live = flags.live;
            if (startOffsetOption->count() > 0) {
                // parseDouble gives no value for a non-number, so "abc" becomes a usage error.
                line.startOffset = parseDouble(startOffset);
                require(line.startOffset.has_value(),
                        "--start-offset expects a number of seconds, got \"" + startOffset + "\"");
            }
            if (startRefOption->count() > 0) {
                // The match is exact and case-sensitive: "Start" is refused.
                if (startRef == "auto") {
                    line.startReference = ORVTimelineReferencePoint::auto_;
                } else if (startRef == "start") {
                    line.startReference = ORVTimelineReferencePoint::start;
                } else if (startRef == "end") {
                    line.startReference = ORVTimelineReferencePoint::end;
                } else {
                    throw UsageError{"--start-ref expects auto, start or end, got \"" + startRef +
                                     "\""};
                }
            }
            // The count catches --duration given with an empty value, which would otherwise skip
            // the check because the string is empty.
            if (!duration.empty() || app.count("--duration") > 0) {
                line.duration = parseDouble(duration);
                require(
                    line.duration && *line.duration > 0,
                    "--duration expects a positive number of seconds, got \"" + duration + "\"");
                // The stop timer counts nanoseconds in 64 bits: a longer span would wrap round
                // and stop the session at once.
                require(*line.duration <= kLongestDuration,
                        "--duration expects at most " + std::to_string(kLongestDuration) +
                            " seconds, got \"" + duration + "\"");
            }
            // --control forces JSON output whether or not --json was given.
            if (controlOption->count() > 0) {
                line.json = true;
            }
            // An empty --report value is refused; without the option, reportPath stays unset.
            if (app.count("--report") > 0) {
                require(!reportPath.empty(), "--report expects a file name");
                line.reportPath = reportPath;
            }
            if (app.count("--state-dir") > 0) {
                require(!stateDir.empty(), "--state-dir expects a directory");
                line.stateDir = stateDir;
            }
            return std::move(line);
        });
}

}  // namespace orlevo::play
