/*
 * Runs one orlevo-play session. It may first start the demo simulator in-process, then creates the
 * player with a store, a log handler and an exchange observer, loads a source, and drives the
 * player's loop until a stop is requested. Each listener call passes through JsonEventWriter into
 * Session::onCall, where follow updates state and report before a JSON line or console line is
 * written. Exchange records feed the loading step, the last failure and the beacon marks. On stop
 * the source is unloaded and the final beacon's fate is awaited; statistics are shown, the player
 * is destroyed and the report is written.
 */
#include "PlaySession.h"

#include "Console.h"
#include "ControlCommand.h"
#include "DemoConfig.h"
#include "EventFormatter.h"
#ifdef ZANTH_SIM_WITH_MEDIA
#include "DemoMedia.h"
#endif
#include "JsonEventWriter.h"
#include "LineReader.h"
#include "SessionReport.h"
#include "SignalWatcher.h"
#include "StatsSummary.h"
#include "StatusLine.h"
#ifdef ORLEVO_PLAY_WAYLAND
#include "WaylandWindow.h"
#endif
#include "ZanthSim.h"

#include <orlevo/Orlevo.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>

namespace orlevo::play {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Lane = SessionReport::Lane;

/// How long a stop waits for the final beacon's fate.
constexpr auto kFinalBeaconGrace = 5s;
/// How often the status line is refreshed.
constexpr auto kStatusPeriod = 250ms;
/// How long before an error event a failed exchange counts as its cause.
constexpr auto kCauseWindow = 5s;

// Seconds since the system clock's epoch as a double, keeping the fraction of a second.
double secondsSince1970(std::chrono::system_clock::time_point instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

double wallNow() {
    return secondsSince1970(std::chrono::system_clock::now());
}

// The local zone's offset east of UTC in seconds, or 0 when localtime_r fails; Session reads it
// once, so a change of offset during a run is not followed.
long localUtcOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    return localtime_r(&now, &parts) != nullptr ? parts.tm_gmtoff : 0;
}

/// The library's default state folder: $XDG_STATE_HOME/orlevo, else ~/.local/state/orlevo.
std::filesystem::path defaultStateDir() {
    // An empty XDG_STATE_HOME counts as unset; without HOME the path becomes relative to the
    // working directory, as ./.local/state/orlevo.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
        return std::filesystem::path(state) / "orlevo";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "state" / "orlevo";
}

// noneOwed and any value outside the listed cases both fall through to "noneOwed".
const char* fateName(ORVFinalBeaconFate fate) {
    switch (fate) {
        case ORVFinalBeaconFate::sent:
            return "sent";
        case ORVFinalBeaconFate::storedForLater:
            return "storedForLater";
        case ORVFinalBeaconFate::noneOwed:
            break;
    }
    return "noneOwed";
}

/// The step of a load an exchange belongs to, for the status line; empty for exchanges
/// that are not part of loading (beacons, pings).
std::string loadingStep(const ORVExchangeRecord& record) {
    // The query string is cut off first, so a parameter such as ?next=/roll cannot pick a step.
    const std::string path = record.url.substr(0, record.url.find('?'));
    if (record.kind == ORVExchangeKind::tracking) {
        return "";
    }
    if (record.kind == ORVExchangeKind::media) {
        // Example: a media request for .../index.m3u8?t=1 is "loading playlist"; a segment such as
        // .../seg12.ts is "buffering".
        return path.find(".m3u8") != std::string::npos ? "loading playlist" : "buffering";
    }
    // The tests run in this order, so a path holding both registration and /roll counts as
    // registering.
    if (path.find("registration") != std::string::npos) {
        return "registering";
    }
    if (path.find("/roll") != std::string::npos) {
        return "rolling";
    }
    if (path.find("/query") != std::string::npos) {
        return "reading the guide";
    }
    if (path.find("fairplay") != std::string::npos) {
        return "fetching keys";
    }
    return "";
}

// Only backend exchanges whose path, without its query, contains /beacons; tracking exchanges
// never count.
bool isBeacon(const ORVExchangeRecord& record) {
    return record.kind == ORVExchangeKind::backend &&
           record.url.substr(0, record.url.find('?')).find("/beacons") != std::string::npos;
}

/// "GET http://host/path?x=***: connection failed: ..." or "... answered HTTP 503".
std::string exchangeProblem(const ORVExchangeRecord& record) {
    // A transport failure takes precedence over the status code; an answer below 400 gives the
    // empty string, which callers read as no problem.
    if (!record.failure.empty()) {
        return record.method + " " + record.url + ": " + record.failure;
    }
    if (record.statusCode >= 400) {
        return record.method + " " + record.url + " answered HTTP " +
               std::to_string(record.statusCode);
    }
    return "";
}

std::string logLine(const ORVLogRecord& record, long utcOffset) {
    // Milliseconds within the second, printed with three digits after clockText's text: 12.034 s
    // past the epoch gives 34, shown as .034.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch())
            .count() %
        1000;
    return fmt::format("{}.{:03} {}/{}:{} {}\n",
                       clockText(secondsSince1970(record.time), utcOffset), millis, record.tag,
                       record.file, record.line, record.message);
}

/// Everything the session keeps while it runs: what the player showed, what is owed, and
/// where output goes. Lives on the main loop.
struct Session {
    // Held by reference, so the CommandLine must outlive the session.
    const CommandLine& line;
    std::FILE* out;
    // Declared before formatter on purpose: members are initialized in declaration order and the
    // formatter's constructor reads this value.
    long utcOffset = localUtcOffset();
    // Set by run once the player exists and reset before run returns; every use here checks it
    // first.
    std::shared_ptr<Orlevo> player;

    // Present only when JSON output is off; printLine does nothing while it is empty.
    std::optional<Console> console;
    EventFormatter formatter;
    // Present only when a report path was given; every report call is guarded by it.
    std::optional<SessionReport> report;

    // Playback, as the events tell it.
    std::string state = "idle";
    // "ad" when an ad starts, "ad " plus the quartile name after each quartile, and empty after
    // the ad finishes or the source unloads.
    std::optional<std::string> ad;
    bool loaded = false;
    std::optional<std::string> title;
    std::optional<std::string> mediaId;

    // Loading progress and the last failed exchange.
    std::string step;
    // When the current step began; the status line shows the seconds since.
    std::chrono::steady_clock::time_point stepSince{};
    // Text of the most recent failed non-tracking exchange; an onError within kCauseWindow of it
    // carries it as "request".
    std::string lastProblem;
    std::chrono::steady_clock::time_point lastProblemAt{};
    /// Whether a backend session is open: beacons outside one are final beacons.
    bool sessionOpen = false;
    // Ids of beacon exchanges that started while no backend session was open; each is removed and
    // marked as a final beacon when it finishes.
    std::set<unsigned long long> finalBeacons;
    // The CDN last read by checkCdn, so that a report mark is made only on a change.
    std::optional<std::string> cdn;
    /// What the status line showed last while a source was loaded.
    std::optional<StatusSnapshot> lastLoaded;

    // Set once by requestStop; the main loop ends on it.
    bool stopRequested = false;
    // True when a second stop arrives while one is already under way; it ends the wait for the
    // final beacon early.
    bool cutShort = false;
    // Set when a write to out fails; from then on no JSON or console output is written.
    bool outputClosed = false;
    int exitCode = 0;

    Session(const CommandLine& commandLine, std::FILE* stream)
        : line(commandLine), out(stream), formatter(utcOffset, commandLine.verbose) {}

    // Only the first call sets the exit code. Example: an error requests 1, then the end of input
    // requests 0, and the run still exits 1.
    void requestStop(int code) {
        if (!stopRequested) {
            stopRequested = true;
            exitCode = code;
        }
    }

    /// Writes one JSON line; a closed output ends the run.
    void writeJson(const json& object) {
        if (outputClosed) {
            return;
        }
        std::string text = jsonLine(object);
        text += '\n';
        // A short write or a failed flush, as on a closed pipe, ends the run; the exit code is 0
        // unless one was already set.
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
            outputClosed = true;
            requestStop(0);
        }
    }

    void printLine(const std::string& text) {
        if (outputClosed || !console) {
            return;
        }
        console->printLine(text);
        // The stream's error flag tells whether the console's write failed.
        if (std::ferror(out) != 0) {
            outputClosed = true;
            requestStop(0);
        }
    }

    void onCall(json call) {
        // A call without "on" gives an empty operation, which follow passes over.
        const std::string operation = call.value("on", std::string());
        if (operation == "onError" && !lastProblem.empty()) {
            // Only a failure just before the error explains it.
            if (std::chrono::steady_clock::now() - lastProblemAt > kCauseWindow) {
                lastProblem.clear();
            } else {
                call["request"] = lastProblem;
            }
        }
        // State and report are updated before the line is written, so they already reflect this
        // call.
        follow(operation, call);
        if (line.json) {
            writeJson(call);
        } else if (auto text = formatter.line(call)) {
            printLine(*text);
            if (operation == "onError" && !lastProblem.empty()) {
                // The failed request follows the error's own console line, indented under it.
                printLine("          request: " + printable(lastProblem));
            }
        }
    }

    /// The session's own view of the calls: state, stop conditions, the report.
    void follow(const std::string& operation, const json& call) {
        // One wall-clock time and one compact JSON copy of the call serve as time and detail for
        // every report mark this call makes.
        const double now = wallNow();
        const std::string detail = jsonLine(call);
        if (operation == "onSourceLoaded") {
            // loaded gates the loading step on the status line and the player reads in snapshot
            // and checkBitrate.
            loaded = true;
            // Clearing step ends the step display; onExchange sets no new step while loaded stays
            // true.
            state = "buffering";
            step.clear();
            if (report) {
                report->mark(Lane::network, "load", now, "source loaded", detail);
            }
        } else if (operation == "onPlaying" || operation == "onStallEnded") {
            state = "playing";
            // Closes the span that onStallStarted opened under the same name "stall".
            if (operation == "onStallEnded" && report) {
                report->closeSpan("stall");
            }
        } else if (operation == "onPaused") {
            state = "paused";
        } else if (operation == "onStallStarted") {
            state = "stalled";
            if (report) {
                report->openSpan(Lane::trouble, "stall", now, "stall", detail);
            }
        } else if (operation == "onSourceUnloaded") {
            state = "unloaded";
            loaded = false;
            ad.reset();
        } else if (operation == "onAdStarted") {
            ad = "ad";
        } else if (operation == "onAdQuartile") {
            ad = "ad " + call.value("quartile", std::string());
        } else if (operation == "onAdFinished") {
            ad.reset();
        } else if (operation == "onPlaybackFinished") {
            state = "finished";
            // Without control input the run ends when playback finishes; under control it keeps
            // waiting for commands.
            if (!line.control) {
                requestStop(0);
            }
        } else if (operation == "onError") {
            state = "error";
            if (report) {
                // The mark reads "error" followed by the call's code.
                report->mark(Lane::trouble, "error", now,
                             "error " + call.value("code", std::string()), detail);
            }
            // Outside control the first error ends the run with exit code 1.
            if (!line.control) {
                requestStop(1);
            }
        } else if (operation == "onTimeChanged" && report) {
            // A call without currentTime gives 0.
            report->playhead(call.value("currentTime", 0.0), now);
        } else if (operation == "onVideoDownloadQualityChanged" && report) {
            // The mark's label is the call's formatted console line, or "variant change" when the
            // formatter gives none.
            report->mark(Lane::network, "variant", now,
                         formatter.line(call).value_or("variant change"), detail);
        }
        // What follows only adds spans to the report.
        if (!report) {
            return;
        }
        // The programme's name is read from the player at this moment; without a current programme
        // the span is labelled "programme", and a missing start or end counts as 0.
        if (operation == "onProgramTimeChanged" && call.contains("timeRange")) {
            const auto& range = call["timeRange"];
            const auto program = player ? player->currentProgram() : std::nullopt;
            std::string name = program ? program->name() : std::string("programme");
            report->span(Lane::programme, "programme", range.value("start", 0.0),
                         range.value("end", 0.0), now, name, detail);
        } else if (operation == "onAdMarkData") {
            // Each ad mark becomes a span from its position to position plus duration: a mark at
            // 600 s lasting 30 s covers 600 to 630.
            for (const auto& mark : call.value("marks", json::array())) {
                const double start = mark.value("position", 0.0);
                report->span(Lane::ad, "ad-break", start, start + mark.value("duration", 0.0), now,
                             "ad break " + formatter.timeText(start), jsonLine(mark));
            }
        }
    }

    void onExchange(const ORVExchangeRecord& record) {
        // At an exchange's start the loading step is noted, but only until a source is loaded, and
        // a beacon sent outside a backend session is remembered as final.
        if (!record.finished) {
            if (const auto name = loadingStep(record); !name.empty() && !loaded) {
                step = name;
                stepSince = std::chrono::steady_clock::now();
            }
            if (isBeacon(record) && !sessionOpen) {
                finalBeacons.insert(record.id);
            }
            return;
        }
        const std::string problem = exchangeProblem(record);
        // Pings never end a load: their failures are no error's cause.
        if (!problem.empty() && record.kind != ORVExchangeKind::tracking) {
            lastProblem = problem;
            lastProblemAt = std::chrono::steady_clock::now();
        }
        const std::string path = record.url.substr(0, record.url.find('?'));
        // A successful backend /roll exchange opens the backend session; noteUnload closes it, so
        // beacons sent after an unload count as final.
        if (record.kind == ORVExchangeKind::backend && path.find("/roll") != std::string::npos &&
            problem.empty()) {
            sessionOpen = true;
        }
        if (!report) {
            return;
        }
        // The mark's time is when the exchange ended: its start plus its elapsed time.
        const double now = secondsSince1970(record.started + record.elapsed);
        // Example: a GET answered with 200 after 85 ms reads "GET <url> answered HTTP 200 after 85
        // ms"; a 503 reads "GET <url> failed: HTTP 503 after 85 ms".
        const std::string detail =
            record.method + " " + record.url +
            (problem.empty() ? " answered HTTP " + std::to_string(record.statusCode)
                             : " failed: " + (record.failure.empty()
                                                  ? "HTTP " + std::to_string(record.statusCode)
                                                  : record.failure)) +
            fmt::format(" after {} ms", record.elapsed.count());
        if (record.kind == ORVExchangeKind::tracking) {
            report->mark(Lane::ad, "ping", now, "tracking ping", detail);
        } else if (isBeacon(record)) {
            // erase returns 1 only for an id noted at the start, so each final beacon is marked
            // once and every other beacon is a heartbeat.
            const bool final = finalBeacons.erase(record.id) != 0;
            report->mark(Lane::beacon, final ? "final-beacon" : "heartbeat", now,
                         final ? "final beacon" : "heartbeat", detail);
        } else if (!problem.empty()) {
            // Failed exchanges of other kinds go to the trouble lane; successful ones leave no
            // mark.
            report->mark(Lane::trouble, "error", now, "request failed", detail);
        }
    }

    // Runs before every unload, so beacons that start from then on are noted as final.
    void noteUnload() { sessionOpen = false; }

    [[nodiscard]] StatusSnapshot snapshot() {
        if (stopRequested && lastLoaded) {
            // Once stopping, the timeline stays as it was instead of reading an unloaded
            // player.
            StatusSnapshot status = *lastLoaded;
            // Only the state and the ad are fresh; position, range and statistics stay as last
            // seen while loaded.
            status.state = state == "error" ? "error" : "stopping";
            status.ad = ad;
            return status;
        }
        StatusSnapshot status;
        status.state = state;
        // Example: 2.34 s into the "rolling" step the state reads "rolling 2.3 s".
        if (!loaded && !step.empty() && !stopRequested) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - stepSince).count();
            status.state = fmt::format("{} {:.1f} s", step, elapsed);
        } else if (loaded && state == "buffering" && !step.empty()) {
            status.state = "buffering";
        }
        // A requested stop replaces every state except error.
        if (stopRequested) {
            status.state = state == "error" ? "error" : "stopping";
        }
        status.ad = ad;
        status.utcOffsetSeconds = utcOffset;
        // The title is preferred over the media id; a live programme with dates replaces both
        // further down.
        status.programme = title ? title : mediaId;
        if (!player || player->isDestroyed()) {
            return status;
        }
        status.cdn = player->cdnProvider();
        // An interval of 0 or less leaves beaconPeriod unset.
        if (player->beaconInterval() > 0) {
            status.beaconPeriod = player->beaconInterval();
        }
        if (!loaded) {
            return status;
        }
        const ORVPlaybackStats stats = player->stats();
        // Resolution and bitrate are set only when positive, so the status line can leave them out
        // while unknown.
        if (stats.videoWidth > 0 && stats.videoHeight > 0) {
            status.resolution = std::pair(stats.videoWidth, stats.videoHeight);
        }
        if (stats.currentVideoBitrate > 0) {
            status.bitrate = static_cast<double>(stats.currentVideoBitrate);
        }
        status.droppedFrames = stats.droppedVideoFrames;
        status.live = player->isLive();
        status.position = player->currentTime();
        if (status.live) {
            // Example: at position 3600 with a time shift of -30 the live edge is 3630.
            status.liveEdge = *status.position - player->timeShift();
            const auto program = player->currentProgram();
            // The range is set only when the programme has both a start and an end date; otherwise
            // rangeStart and rangeEnd stay unset.
            if (program && program->startDate() && program->endDate()) {
                status.programme = program->name();
                status.rangeStart = secondsSince1970(*program->startDate());
                status.rangeEnd = secondsSince1970(*program->endDate());
            }
        } else {
            status.rangeStart = 0;
            status.rangeEnd = player->duration();
        }
        // Kept so that a stop can still show this picture after the player has unloaded.
        lastLoaded = status;
        return status;
    }

    /// Notes the video bitrate in the report as it changes.
    void checkBitrate() {
        // Statistics are read only while a source is loaded and the player is alive; a bitrate of
        // 0 is not noted.
        if (report && player && !player->isDestroyed() && loaded) {
            const auto bitrate = player->stats().currentVideoBitrate;
            if (bitrate > 0) {
                report->bitrate(static_cast<double>(bitrate));
            }
        }
    }

    /// The statistics at exit: an onStats line, or a summary line, and the report's table.
    void showStats() {
        if (!player) {
            return;
        }
        const ORVPlaybackStats stats = player->stats();
        if (line.json) {
            // The same shape as a listener call, with the statistics' fields merged in by update,
            // which overwrites keys of the same name.
            json call = {{"on", "onStats"}, {"event", "ORVStatsEvent"}, {"timestamp", wallNow()}};
            call.update(statsFields(stats));
            writeJson(call);
        } else {
            printLine(statsSummary(stats));
        }
        if (report) {
            report->setStats(statsRows(stats));
        }
    }

    /// Notes a change of CDN in the report (the player tells it only when asked).
    void checkCdn() {
        if (!report || !player || player->isDestroyed()) {
            return;
        }
        // A missing CDN makes no mark but is still stored, so the same CDN showing up again
        // afterwards is marked again.
        const auto now = player->cdnProvider();
        if (now && now != cdn) {
            report->mark(Lane::network, "cdn", wallNow(), "CDN " + *now, "cdnProvider() = " + *now);
        }
        cdn = now;
    }
};

}  // namespace

int PlaySession::run() {
    const CommandLine& line = commandLine_;
    // Before the library starts its threads, so that none of them takes the signals.
    SignalWatcher::block();

    // The demo: the simulator in-process, on a free loopback port.
    std::unique_ptr<zanthsim::ZanthSim> sim;
    // Working copies of the command line's settings; the demo replaces the backend ones with its
    // own.
    std::string server = line.server;
    std::string token = line.token;
    std::string owner = line.owner;
    std::string account = line.account;
    std::optional<std::string> mediaId = line.mediaId;
    std::optional<std::string> title = line.title;
    bool live = line.live;
    if (line.mode == SourceMode::demo) {
        // One DemoTiming feeds both demoConfig and demoHlsOptions.
        const zanthsim::DemoTiming timing;
        sim = std::make_unique<zanthsim::ZanthSim>(zanthsim::demoConfig(timing));
        auto hls = zanthsim::demoHlsOptions(timing);
#ifdef ZANTH_SIM_WITH_MEDIA
        // With the GStreamer engine the demo loads media first; if that fails the run ends with
        // exit code 1.
        if (line.engine == "gstreamer") {
            std::string problem;
            hls.media = zanthsim::DemoMedia::load(
                zanthsim::DemoMediaSpec::standard(static_cast<int>(timing.segmentDuration)),
                &problem);
            if (!hls.media) {
                std::fprintf(err_, "orlevo-play: no demo media: %s\n", problem.c_str());
                return 1;
            }
        }
#endif
        sim->hls().setOptions(hls);
        // Port 0 leaves the choice of port to the system; baseUrl then gives the address in use.
        if (!sim->start(0)) {
            std::fprintf(err_, "orlevo-play: cannot start the demo simulator on 127.0.0.1\n");
            return 1;
        }
        server = sim->baseUrl();
        token = zanthsim::kDemoAuthToken;
        owner = zanthsim::kDemoOwnerUid;
        account = zanthsim::kDemoAccountId;
        // Under control with no media id nothing is loaded at start; otherwise the demo's live
        // channel is the default.
        if (!line.control || mediaId) {
            mediaId = mediaId.value_or(zanthsim::kDemoLiveMediaId);
        }
        const auto config = sim->config();
        // The chosen channel's live flag replaces the command line's, and its title fills a
        // missing title only.
        for (const auto& channel : config.channels) {
            if (mediaId && channel.mediaId == *mediaId) {
                live = channel.live;
                title = title.value_or(channel.title);
            }
        }
    }

    // Declared before the session, which holds the player: the window outlives it.
    auto view = std::make_shared<PlatformView>(ViewRect{0, 0, 1280, 720});
#ifdef ORLEVO_PLAY_WAYLAND
    // Stays empty unless a window of our own is opened; declared before the session so that it
    // outlives the player.
    std::unique_ptr<tools::WaylandWindow> waylandWindow;
    // On a Wayland session without X11, --window opens a window of our own and the engine
    // draws into its surface.
    if (line.window && line.engine == "gstreamer" && std::getenv("WAYLAND_DISPLAY") != nullptr &&
        std::getenv("DISPLAY") == nullptr) {
        std::string problem;
        const ViewRect frame = view->frame();
        waylandWindow =
            tools::WaylandWindow::open(nullptr, static_cast<int>(frame.width),
                                       static_cast<int>(frame.height), "orlevo-play", problem);
        if (!waylandWindow) {
            std::fprintf(err_, "orlevo-play: no Wayland window: %s\n", problem.c_str());
            return 1;
        }
        // The view takes the window's actual size, which may differ from the 1280x720 it asked
        // for.
        view->setFrame(ViewRect{0, 0, static_cast<double>(waylandWindow->width()),
                                static_cast<double>(waylandWindow->height())});
        view->setNativeWindowHandle(
            NativeWindowHandle::wayland(waylandWindow->display(), waylandWindow->surface()));
    }
#endif

    Session session(line, out_);
    session.title = title;
    session.mediaId = mediaId;
    if (!line.json) {
        // The console is told whether out is a terminal.
        session.console.emplace(out_, isatty(fileno(out_)) != 0);
    }
    if (line.reportPath) {
        // The report's title names the URL, or else the server and the media id.
        session.report.emplace("orlevo-play " + (line.mode == SourceMode::url
                                                     ? line.url
                                                     : server + " " + mediaId.value_or("")));
    }
    // With JSON output, notes go to the error stream, so that out carries JSON lines only.
    const auto note = [&](const std::string& text) {
        if (line.json) {
            std::fprintf(err_, "%s\n", text.c_str());
            std::fflush(err_);
        } else {
            session.printLine(text);
        }
    };

    Orlevo::Options options;
    options.engine = Orlevo::Engine::headless;
    options.loadMedia = !line.noMedia;
    // The demo keeps a store of its own: a demo stopped mid-play must not leave a final
    // beacon for whatever backend the next real run uses.
    const std::filesystem::path stateDir =
        line.stateDir ? std::filesystem::path(*line.stateDir) : defaultStateDir();
    // Example: with no state folder given, XDG_STATE_HOME unset and HOME=/home/u, the demo's store
    // is /home/u/.local/state/orlevo/demo/orlevo.sqlite3.
    options.storePath = line.mode == SourceMode::demo ? stateDir / "demo" / "orlevo.sqlite3"
                                                      : stateDir / "orlevo.sqlite3";
    if (sim) {
        note("orlevo-play: demo simulator at " + server + (mediaId ? ", playing " + *mediaId : "") +
             " (owner " + owner + "), store " + options.storePath->string());
    }
    // The shared mutex serializes the handler's writes, so records that arrive at once do not
    // interleave on the error stream; the shared_ptr keeps it alive as long as the handler.
    auto logMutex = std::make_shared<std::mutex>();
    options.logHandler = [err = err_, logMutex,
                          offset = session.utcOffset](const ORVLogRecord& record) {
        const std::string text = logLine(record, offset);
        const std::lock_guard lock(*logMutex);
        std::fputs(text.c_str(), err);
        std::fflush(err);
    };
    // Cheap, and what the status line, the exit line and the report show.
    options.stats.isEnabled = true;
    // Captures the session by reference; the player that holds this observer is destroyed before
    // the session leaves scope.
    options.exchangeObserver = [&session](const ORVExchangeRecord& record) {
        session.onExchange(record);
    };
    // Only "gstreamer" switches engines; any other value keeps the headless engine.
    if (line.engine == "gstreamer") {
        options.engine = Orlevo::Engine::gstreamer;
        options.audioOutput = !line.noAudio;
        options.ownVideoWindow = line.window;
    }

    auto configuration = std::make_shared<ORVPlayerConfiguration>();
    configuration->setIsAutoplayEnabled(true);
    configuration->setIsLoggingEnabled(line.log);
    ORVBeaconOutboxOptions outbox;
    outbox.isEnabled = line.beaconOutbox;
    configuration->setBeaconOutbox(outbox);
    ORVAdTrackingLedgerOptions ledger;
    ledger.isEnabled = line.adLedger;
    configuration->setAdTrackingLedger(ledger);
    if (line.renewToken) {
        ORVAuthTokenRenewal renewal;
        // Every renewal request is answered at once with the same token from the command line.
        renewal.renewToken = [token = *line.renewToken](const ORVAuthTokenRenewal::Answer& answer) {
            answer(token);
        };
        configuration->setAuthTokenRenewal(std::move(renewal));
    }
    // Only a URL source runs without a backend; loads by media id need one.
    const bool hasBackend = line.mode != SourceMode::url;
    if (hasBackend) {
        configuration->setBackendConfiguration(
            ORVBackendConfiguration(server, token, account, owner));
    }

    auto player = Orlevo::create(view, configuration, options);
    if (!player) {
        std::fprintf(err_, "orlevo-play: the player could not be created\n");
        return 1;
    }
    session.player = player;
    // The run goes on with state kept in memory.
    if (player->persistedStoreProblem()) {
        std::fprintf(err_,
                     "orlevo-play: warning: %s; state is kept in memory, so a final beacon "
                     "owed at exit is lost\n",
                     player->persistedStoreProblem()->c_str());
        std::fflush(err_);
    }

    // One writer serves both listener interfaces, and every call it makes reaches session.onCall.
    auto writer =
        std::make_shared<JsonEventWriter>([&session](const json& call) { session.onCall(call); });
    player->addEvent(writer);
    player->addListenerForPictureInPicture(writer);

    std::optional<ORVCdnOptions> cdnOptions;
    // CDN options exist when tokens or a failover percent were given; a missing percent counts as
    // 0.
    if (!line.cdnTokens.empty() || line.failoverPercent) {
        cdnOptions = ORVCdnOptions(line.cdnTokens, line.failoverPercent.value_or(0));
    }
    std::optional<ORVSourceOptions> sourceOptions;
    if (line.startOffset) {
        sourceOptions = ORVSourceOptions(*line.startOffset, line.startReference);
    }

    // Loads end the previous source first, so that its final beacon is owed and told.
    bool sourceGiven = false;
    // Unloads with a completion that marks the final beacon's fate in the report and then calls
    // done, if given; noteUnload runs first so that beacons sent during the unload count as final.
    const auto unloadThen = [&](std::function<void(ORVFinalBeaconFate)> done) {
        session.noteUnload();
        player->unload([&session, done = std::move(done)](ORVFinalBeaconFate fate) {
            if (session.report) {
                session.report->mark(Lane::network, "load", wallNow(),
                                     std::string("unloaded; final beacon ") + fateName(fate),
                                     std::string("unload completion: ") + fateName(fate));
            }
            if (done) {
                done(fate);
            }
        });
    };
    const auto loadSource = [&](std::shared_ptr<ORVSourceConfiguration> source) {
        // A load after an earlier one unloads first, without waiting for the final beacon's fate.
        if (sourceGiven) {
            unloadThen(nullptr);
        }
        sourceGiven = true;
        session.state = "loading";
        session.step.clear();
        player->load(std::move(source));
    };

    // --control: each line runs on the main loop, in order; the end of input quits.
    const auto runCommand = [&](const std::string& text) {
        // Commands arriving after a stop request are dropped without a reply.
        if (session.stopRequested) {
            return;
        }
        const auto parsed = parseControlCommand(text);
        // A line that does not parse gets a reply carrying the error and changes nothing.
        if (const auto* refusal = std::get_if<ControlRefusal>(&parsed)) {
            session.writeJson(controlReply(refusal->command, refusal->error));
            return;
        }
        const auto& command = std::get<ControlCommand>(parsed);
        const std::string name = controlCommandName(command.kind);
        using Kind = ControlCommand::Kind;
        switch (command.kind) {
            case Kind::load:
                // Refused before the player is touched, so the current source keeps playing.
                if (command.mediaId && !hasBackend) {
                    session.writeJson(
                        controlReply(name, "a load by mediaId needs --server (or the demo)"));
                    return;
                }
                // The status line's programme becomes the media id or the URL.
                session.mediaId = command.mediaId ? command.mediaId : command.url;
                session.title.reset();
                loadSource(command.url ? std::make_shared<ORVSourceConfiguration>(
                                             *command.url, command.live, std::nullopt, std::nullopt,
                                             std::nullopt)
                                       : std::make_shared<ORVSourceConfiguration>(
                                             *command.mediaId, command.live, line.appToken,
                                             std::nullopt, std::nullopt, cdnOptions, std::nullopt));
                break;
            case Kind::unload:
                // Cleared so that the next load does not unload a second time.
                sourceGiven = false;
                unloadThen([&session](ORVFinalBeaconFate fate) {
                    auto reply = controlReply("unload");
                    reply["finalBeacon"] = fateName(fate);
                    session.writeJson(reply);
                });
                return;  // replied when the final beacon's fate is known
            case Kind::play:
                player->play();
                break;
            case Kind::pause:
                player->pause();
                break;
            case Kind::seek:
                player->seek(command.seconds);
                break;
            case Kind::timeShift:
                player->setTimeShift(command.seconds);
                break;
            case Kind::setMaxBitrate:
                player->setMaxSelectableBitrate(command.bitsPerSecond);
                break;
            // quit replies before requesting the stop, so the reply is written while output is
            // still open.
            case Kind::quit:
                session.writeJson(controlReply(name));
                session.requestStop(0);
                return;
        }
        session.writeJson(controlReply(name));
    };

    {
        // A signal only posts to the main loop. The first one starts an orderly stop; a second,
        // arriving while the stop is under way, marks it cut short and ends the wait for the final
        // beacon.
        SignalWatcher signals([&player, &session](int /*number*/) {
            player->post([&session] {
                if (session.stopRequested) {
                    session.cutShort = true;
                }
                session.requestStop(0);
            });
        });
        // Each line and the end of input are posted to the main loop, so commands run there in
        // order of arrival and the reader's thread does not touch the session.
        std::optional<LineReader> commands;
        if (line.control) {
            commands.emplace(
                inFd_,
                [&player, &runCommand](std::string text) {
                    player->post([&runCommand, text = std::move(text)] { runCommand(text); });
                },
                [&player, &session] { player->post([&session] { session.requestStop(0); }); });
        }

        // Under control a URL source is loaded at start only if one was given; otherwise the first
        // load command starts playback.
        if (line.mode == SourceMode::url && (!line.control || !line.url.empty())) {
            loadSource(std::make_shared<ORVSourceConfiguration>(line.url, live, title,
                                                                sourceOptions, std::nullopt));
        } else if (hasBackend && mediaId) {
            loadSource(std::make_shared<ORVSourceConfiguration>(
                *mediaId, live, line.appToken, title, sourceOptions, cdnOptions, std::nullopt));
        }

        const auto started = std::chrono::steady_clock::now();
        // Example: a duration of 12.5 gives a deadline 12.5 s after started.
        const auto deadline =
            line.duration
                ? std::optional(started +
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(*line.duration)))
                : std::nullopt;
        while (!session.stopRequested) {
            // Each pass waits at most kStatusPeriod, less when the deadline is nearer, then
            // refreshes the CDN, the bitrate and the status line.
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kStatusPeriod);
            if (deadline) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    *deadline - std::chrono::steady_clock::now());
                if (left <= 0ms) {
                    session.requestStop(0);
                    break;
                }
                wait = std::min(wait, left);
            }
            (void)player->runUntil([&session] { return session.stopRequested; }, wait);
            session.checkCdn();
            session.checkBitrate();
            if (session.console && !session.outputClosed) {
                session.console->showStatus(session.snapshot());
                if (std::ferror(out_) != 0) {
                    session.outputClosed = true;
                    session.requestStop(0);
                }
            }
        }

        // Stop: unload, then give the final beacon its answer (the unload tells when it
        // has one, or that none is owed).
        if (line.snapshot && !player->writeSnapshot(*line.snapshot)) {
            // A failed snapshot is only reported; the stop goes on.
            std::fprintf(err_, "orlevo-play: no frame for the snapshot %s\n",
                         line.snapshot->c_str());
        }
        // The unload's completion sets the flag; the wait ends on it, on a second stop, or after
        // kFinalBeaconGrace.
        bool finalBeaconSettled = false;
        unloadThen([&finalBeaconSettled](ORVFinalBeaconFate) { finalBeaconSettled = true; });
        (void)player->runUntil([&] { return finalBeaconSettled || session.cutShort; },
                               kFinalBeaconGrace);
        // One last status line shows the stopping state.
        if (session.console && !session.outputClosed) {
            session.console->showStatus(session.snapshot());
        }
        // Statistics are read after the unload and before the player is destroyed.
        session.showStats();
        // The reader and the watcher post to the player: both end before it goes.
    }

    // Destruction finishes on the player's loop, which runs for up to one second until isDestroyed
    // is true.
    player->destroy();
    (void)player->runUntil([&] { return player->isDestroyed(); }, 1s);
    if (session.console && !session.outputClosed) {
        session.console->finish();
    }
    if (session.report) {
        // Any existing file is truncated; a failed open or write is reported but leaves the exit
        // code as it was.
        std::ofstream file(*line.reportPath, std::ios::binary | std::ios::trunc);
        file << session.report->html(session.utcOffset);
        if (!file) {
            std::fprintf(err_, "orlevo-play: cannot write the report to %s\n",
                         line.reportPath->c_str());
        } else {
            std::fprintf(err_, "orlevo-play: report written to %s\n", line.reportPath->c_str());
        }
    }
    // Read before teardown; the player references are dropped before the simulator stops, so the
    // simulator goes last.
    const int exitCode = session.exitCode;
    session.player.reset();
    player.reset();
    if (sim) {
        sim->stop();
    }
    return exitCode;
}

}  // namespace orlevo::play
