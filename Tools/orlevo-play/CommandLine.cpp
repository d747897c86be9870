#include "CommandLine.h"

#include <orlevo/ORVVersion.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace orlevo::play {
namespace {

/// The longest --duration, about 31 years.
constexpr long long kLongestDuration = 1'000'000'000;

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

struct UsageError {
    std::string message;
};

std::optional<double> parseDouble(const std::string& text) {
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || next != end || text.empty() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> parseInteger(const std::string& text) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || next != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

/// The first line of `path`, without its line break: a token file written by `echo`
/// must not send a newline to the server.
std::optional<std::string> readTokenFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::string token;
    std::getline(file, token);
    if (!token.empty() && token.back() == '\r') {
        token.pop_back();
    }
    return token;
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments,
                                   const EnvironmentLookup& environment) {
    CLI::App app{kDescription, "orlevo-play"};
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", std::string("orlevo-play ") + ORLEVO_VERSION_STRING,
                         "print the version and exit");
    app.get_formatter()->column_width(34);

    CommandLine line;
    std::string url;
    std::string server;
    std::string token;
    std::string owner;
    std::string account;
    std::string mediaId;
    std::string appToken;
    std::string title;
    std::string startOffset;
    std::string startRef;
    std::string failoverPercent;
    std::string duration;
    std::string stateDir;
    std::string tokenFile;
    std::string reportPath;
    std::vector<std::string> cdnTokens;

    auto* urlOption = app.add_option("--url", url, "play this manifest URL as given (HLS)")
                          ->option_text("URL")
                          ->group("Sources");
    auto* serverOption =
        app.add_option("--server", server, "backend base URL: resolve --media-id through it")
            ->option_text("URL")
            ->group("Sources");
    urlOption->excludes(serverOption);
    auto* liveOption =
        app.add_flag("--live", line.live, "the source is a live stream")->group("Sources");
    auto* titleOption =
        app.add_option("--title", title, "title of the source")->option_text("T")->group("Sources");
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
    startRefOption->needs(startOffsetOption);

    auto* tokenOption =
        app.add_option("--token", token,
                       "the backend's authorisation token (visible in ps: prefer ORLEVO_TOKEN)")
            ->option_text("T")
            ->group("Backend (--server)");
    auto* tokenFileOption =
        app.add_option("--token-file", tokenFile, "read the authorisation token from this file")
            ->option_text("PATH")
            ->group("Backend (--server)");
    tokenFileOption->excludes(tokenOption);
    auto* ownerOption = app.add_option("--owner", owner, "owner identifier")
                            ->option_text("O")
                            ->group("Backend (--server)");
    auto* accountOption = app.add_option("--account", account, "account identifier (default: none)")
                              ->option_text("A")
                              ->group("Backend (--server)");
    auto* mediaIdOption =
        app.add_option("--media-id", mediaId,
                       "media identifier to roll; without --server, the demo title to play "
                       "(demo-live, demo-vod or demo-protected)")
            ->option_text("M")
            ->group("Backend (--server)");
    auto* appTokenOption =
        app.add_option("--app-token", appToken, "application token (or ORLEVO_APP_TOKEN)")
            ->option_text("X")
            ->group("Backend (--server)");
    auto* cdnTokenOption =
        app.add_option("--cdn-token", cdnTokens, "add a URL token to the manifest URL (repeatable)")
            ->option_text("NAME=VALUE")
            ->group("Backend (--server)");
    auto* failoverOption =
        app.add_option("--failover-percent", failoverPercent,
                       "how often, in percent (0 to 100), the second CDN is chosen (default 0: "
                       "never)")
            ->option_text("N")
            ->group("Backend (--server)");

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

    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    ParsedCommandLine parsed;
    try {
        app.parse(reversed);

        const auto require = [](bool condition, const std::string& message) {
            if (!condition) {
                throw UsageError{message};
            }
        };
        const bool isUrl = urlOption->count() > 0;
        const bool isServer = serverOption->count() > 0;
        line.mode = isUrl ? SourceMode::url : isServer ? SourceMode::backend : SourceMode::demo;
        line.url = url;
        line.server = server;

        for (auto* option : {tokenOption, tokenFileOption, ownerOption, accountOption}) {
            require(option->count() == 0 || isServer, option->get_name() + " needs --server");
        }
        for (auto* option : {mediaIdOption, appTokenOption, cdnTokenOption, failoverOption}) {
            require(option->count() == 0 || !isUrl,
                    option->get_name() + " cannot be used with --url");
        }
        require(liveOption->count() == 0 || isUrl || isServer,
                "--live needs --url or --server (the demo title decides)");
        std::optional<std::string> secret;
        if (tokenOption->count() > 0) {
            secret = token;
        } else if (tokenFileOption->count() > 0) {
            secret = readTokenFile(tokenFile);
            require(secret.has_value(), "--token-file cannot read \"" + tokenFile + "\"");
        } else if (isServer) {
            secret = environment("ORLEVO_TOKEN");
        }
        if (isServer) {
            require(secret.has_value(), "--server needs --token, --token-file or ORLEVO_TOKEN");
            // A script drives its own loads: --media-id is then optional.
            for (auto* option : {ownerOption, mediaIdOption}) {
                require(option->count() > 0 || (option == mediaIdOption && line.control),
                        "--server needs " + option->get_name());
            }
        }
        line.token = secret.value_or("");
        line.owner = owner;
        line.account = account;
        if (mediaIdOption->count() > 0) {
            line.mediaId = mediaId;
        }
        if (appTokenOption->count() > 0) {
            line.appToken = appToken;
        } else if (isServer) {
            line.appToken = environment("ORLEVO_APP_TOKEN");
        }
        if (titleOption->count() > 0) {
            line.title = title;
        }
        for (const auto& item : cdnTokens) {
            const auto equals = item.find('=');
            require(equals != std::string::npos && equals > 0,
                    "--cdn-token expects NAME=VALUE, got \"" + item + "\"");
            line.cdnTokens[item.substr(0, equals)] = item.substr(equals + 1);
        }
        if (failoverOption->count() > 0) {
            const auto value = parseInteger(failoverPercent);
            require(value && *value >= 0 && *value <= 100,
                    "--failover-percent expects a whole number from 0 to 100, got \"" +
                        failoverPercent + "\"");
            line.failoverPercent = static_cast<std::uint8_t>(*value);
        }
        if (startOffsetOption->count() > 0) {
            line.startOffset = parseDouble(startOffset);
            require(line.startOffset.has_value(),
                    "--start-offset expects a number of seconds, got \"" + startOffset + "\"");
        }
        if (startRefOption->count() > 0) {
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
        if (!duration.empty() || app.count("--duration") > 0) {
            line.duration = parseDouble(duration);
            require(line.duration && *line.duration > 0,
                    "--duration expects a positive number of seconds, got \"" + duration + "\"");
            // The stop timer counts nanoseconds in 64 bits: a longer span would wrap round
            // and stop the session at once.
            require(*line.duration <= kLongestDuration, "--duration expects at most " +
                                                            std::to_string(kLongestDuration) +
                                                            " seconds, got \"" + duration + "\"");
        }
        if (controlOption->count() > 0) {
            line.json = true;
        }
        if (app.count("--report") > 0) {
            require(!reportPath.empty(), "--report expects a file name");
            line.reportPath = reportPath;
        }
        if (app.count("--state-dir") > 0) {
            require(!stateDir.empty(), "--state-dir expects a directory");
            line.stateDir = stateDir;
        }
        parsed.commandLine = std::move(line);
        return parsed;
    } catch (const CLI::CallForHelp&) {
        parsed.output = app.help();
        return parsed;
    } catch (const CLI::CallForVersion&) {
        parsed.output = std::string("orlevo-play ") + ORLEVO_VERSION_STRING + "\n";
        return parsed;
    } catch (const CLI::ParseError& error) {
        parsed.exitCode = 2;
        parsed.output = error.what();
    } catch (const UsageError& error) {
        parsed.exitCode = 2;
        parsed.output = error.message;
    }
    parsed.output = "orlevo-play: " + parsed.output + "\nRun with --help for more information.\n";
    return parsed;
}

}  // namespace orlevo::play
