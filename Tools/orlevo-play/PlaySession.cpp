#include "PlaySession.h"

#include "Client/ORVZanthClient.h"
#include "Console.h"
#include "DemoConfig.h"
#include "Engine/HeadlessPlayerFactory.h"
#ifdef ORLEVO_WITH_GSTREAMER
#include "DemoMedia.h"
#include "Engine/GStreamer/GStreamerPlayerFactory.h"
#endif
#include "JsonEventWriter.h"
#include "ORVProgramManager.h"
#include "OrlevoFactory.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/PlatformServices.h"
#include "StatusLine.h"
#include "Util/ORVLog.h"
#include "ZanthSim.h"

#include <orlevo/Orlevo.h>

#include <asio/signal_set.hpp>

#include <chrono>
#include <csignal>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace orlevo::play {
namespace {

using namespace std::chrono_literals;

/// How long a stop waits for the final beacon's answer.
constexpr auto kFinalBeaconGrace = 5s;
/// How often the status line is refreshed.
constexpr auto kStatusPeriod = 250ms;

double secondsSince1970(std::chrono::system_clock::time_point instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

long localUtcOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    return localtime_r(&now, &parts) != nullptr ? parts.tm_gmtoff : 0;
}

/// What the session learns from the listener calls: playback state, ad state, and
/// whether (and how) to stop.
class SessionListener final : public ORVPlayerEventListener {
public:
    std::string state = "loading";
    std::optional<std::string> ad;
    bool loaded = false;
    bool stopRequested = false;
    int exitCode = 0;

    void requestStop(int code) {
        if (!stopRequested) {
            stopRequested = true;
            exitCode = code;
        }
    }

    void onSourceLoaded(const std::shared_ptr<ORVSourceLoadedEvent>& /*event*/) override {
        loaded = true;
        state = "loaded";
    }
    void onPlaying(const std::shared_ptr<ORVPlayingEvent>& /*event*/) override {
        state = "playing";
    }
    void onPaused(const std::shared_ptr<ORVPausedEvent>& /*event*/) override { state = "paused"; }
    void onStallStarted(const std::shared_ptr<ORVStallStartedEvent>& /*event*/) override {
        state = "stalled";
    }
    void onStallEnded(const std::shared_ptr<ORVStallEndedEvent>& /*event*/) override {
        state = "playing";
    }
    void onSourceUnloaded(const std::shared_ptr<ORVSourceUnloadedEvent>& /*event*/) override {
        state = "unloaded";
        ad.reset();
    }
    void onAdStarted(const std::shared_ptr<ORVAdStartedEvent>& /*event*/) override { ad = "ad"; }
    void onAdQuartile(const std::shared_ptr<ORVAdQuartileEvent>& event) override {
        ad = "ad " + std::string(ORVAdQuartileName(event->quartile()));
    }
    void onAdFinished(const std::shared_ptr<ORVAdFinishedEvent>& /*event*/) override { ad.reset(); }
    void onPlaybackFinished(const std::shared_ptr<ORVPlaybackFinishedEvent>& /*event*/) override {
        state = "finished";
        requestStop(0);
    }
    void onError(const std::shared_ptr<ORVErrorEvent>& /*event*/) override {
        state = "error";
        requestStop(1);
    }
};

}  // namespace

int PlaySession::run() {
    const CommandLine& line = commandLine_;
    auto scheduler = std::make_shared<detail::AsioScheduler>();

    // The demo: the simulator in-process, on a free loopback port.
    std::unique_ptr<zanthsim::ZanthSim> sim;
    std::string server = line.server;
    std::string token = line.token;
    std::string owner = line.owner;
    std::string account = line.account;
    std::optional<std::string> mediaId = line.mediaId;
    std::optional<std::string> title = line.title;
    bool live = line.live;
    if (line.mode == SourceMode::demo) {
        const zanthsim::DemoTiming timing;
        sim = std::make_unique<zanthsim::ZanthSim>(zanthsim::demoConfig(timing));
        auto hls = zanthsim::demoHlsOptions(timing);
#ifdef ORLEVO_WITH_GSTREAMER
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
        if (!sim->start(0)) {
            std::fprintf(err_, "orlevo-play: cannot start the demo simulator on 127.0.0.1\n");
            return 1;
        }
        server = sim->baseUrl();
        token = zanthsim::kDemoAuthToken;
        owner = zanthsim::kDemoOwnerUid;
        account = zanthsim::kDemoAccountId;
        mediaId = mediaId.value_or(zanthsim::kDemoLiveMediaId);
        const auto config = sim->config();
        for (const auto& channel : config.channels) {
            if (channel.mediaId == *mediaId) {
                live = channel.live;
                title = title.value_or(channel.title);
            }
        }
    }

    Console console(out_, isatty(fileno(out_)) != 0);
    const auto note = [&](const std::string& text) {
        if (line.json) {
            std::fprintf(err_, "%s\n", text.c_str());
            std::fflush(err_);
        } else {
            console.printLine(text);
        }
    };
    if (sim) {
        note("orlevo-play: demo simulator at " + server + ", playing " + *mediaId + " (token " +
             token + ", owner " + owner + ")");
    }

    detail::PlatformOptions platformOptions;
    if (line.stateDir) {
        platformOptions.storePath = std::filesystem::path(*line.stateDir) / "orlevo.sqlite3";
    }
    // As a host does it: the library's logging is on before the platform pieces start.
    if (line.log) {
        ORVLog::enable();
    }
    const auto services = detail::makeRealPlatformServices(scheduler, platformOptions);
    if (services.storeProblem) {
        std::fprintf(err_,
                     "orlevo-play: warning: %s; state is kept in memory, so a final beacon "
                     "owed at exit is lost\n",
                     services.storeProblem->c_str());
        std::fflush(err_);
    }

    detail::HeadlessPlayerOptions engineOptions;
    engineOptions.loadSegments = !line.noMedia;
    std::shared_ptr<VendorPlayerFactory> engineFactory;
#ifdef ORLEVO_WITH_GSTREAMER
    std::shared_ptr<detail::GStreamerPlayerFactory> decoding;
    if (line.engine == "gstreamer") {
        detail::GStreamerOutputOptions output;
        output.audio = !line.noAudio;
        output.ownWindow = line.window;
        decoding = std::make_shared<detail::GStreamerPlayerFactory>(
            scheduler, services.httpTransport, output, engineOptions);
        engineFactory = decoding;
    }
#else
    if (line.engine == "gstreamer") {
        std::fprintf(err_, "orlevo-play: built without the GStreamer engine\n");
        return 2;
    }
#endif
    if (!engineFactory) {
        engineFactory = std::make_shared<detail::HeadlessPlayerFactory>(
            scheduler, services.httpTransport, engineOptions);
    }
    auto& engines = *engineFactory;

    auto configuration = std::make_shared<ORVPlayerConfiguration>();
    configuration->setIsAutoplayEnabled(true);
    configuration->setIsLoggingEnabled(line.log);
    if (line.mode != SourceMode::url) {
        configuration->setBackendConfiguration(
            ORVBackendConfiguration(server, token, account, owner));
    }

    auto player = detail::makeOrlevo(std::make_shared<PlatformView>(ViewRect{0, 0, 1280, 720}),
                                     configuration, services, engines);
    if (!player) {
        std::fprintf(err_, "orlevo-play: the player could not be created\n");
        return 1;
    }
    auto session = std::make_shared<SessionListener>();
    auto writer = std::make_shared<JsonEventWriter>(
        line.json ? jsonLinePrinter(out_)
                  : JsonEventWriter::Sink(
                        [&console](const nlohmann::json& call) { console.printEvent(call); }));
    player->addEvent(session);
    player->addEvent(writer);
    player->addListenerForPictureInPicture(writer);

    std::optional<ORVSourceOptions> sourceOptions;
    if (line.startOffset) {
        sourceOptions = ORVSourceOptions(*line.startOffset, line.startReference);
    }
    std::shared_ptr<ORVSourceConfiguration> source;
    if (line.mode == SourceMode::url) {
        source = std::make_shared<ORVSourceConfiguration>(line.url, live, title, sourceOptions,
                                                          std::nullopt);
    } else {
        std::optional<ORVCdnOptions> cdnOptions;
        if (!line.cdnTokens.empty() || line.failoverPercent) {
            cdnOptions = ORVCdnOptions(line.cdnTokens, line.failoverPercent.value_or(0));
        }
        source = std::make_shared<ORVSourceConfiguration>(mediaId.value_or(""), live, line.appToken,
                                                          title, sourceOptions, cdnOptions,
                                                          std::nullopt);
    }

    // Stop requests: signals, the duration, and the listener (errors, the end of a title).
    bool cutShort = false;
    asio::signal_set signals(scheduler->context(), SIGINT, SIGTERM);
    std::function<void(const std::error_code&, int)> onSignal = [&](const std::error_code& error,
                                                                    int /*number*/) {
        if (error) {
            return;
        }
        if (session->stopRequested) {
            cutShort = true;
        }
        session->requestStop(0);
        signals.async_wait(onSignal);
    };
    signals.async_wait(onSignal);
    std::shared_ptr<detail::TimerHandle> durationTimer;
    if (line.duration) {
        durationTimer =
            scheduler->runAfterOnMain(std::chrono::duration_cast<detail::Duration>(
                                          std::chrono::duration<double>(*line.duration)),
                                      [session] { session->requestStop(0); });
    }

    const long utcOffset = localUtcOffset();
    // What the player showed last while a source was loaded: once stopping, the timeline
    // stays as it was instead of reading an unloaded engine.
    std::optional<StatusSnapshot> lastLoaded;
    const auto snapshot = [&] {
        if (session->stopRequested && lastLoaded) {
            StatusSnapshot status = *lastLoaded;
            status.state = session->state == "error" ? "error" : "stopping";
            status.ad = session->ad;
            return status;
        }
        StatusSnapshot status;
        status.state =
            session->stopRequested && session->state != "error" ? "stopping" : session->state;
        status.ad = session->ad;
        status.utcOffsetSeconds = utcOffset;
        status.programme = title ? title : mediaId;
        const auto& manager = detail::OrlevoAccess::programManager(*player);
        if (manager) {
            status.cdn = manager->cdnProvider();
            if (manager->beaconInterval() > 0) {
                status.beaconPeriod = manager->beaconInterval();
            }
        }
        if (!session->loaded || player->isDestroyed()) {
            return status;
        }
        status.live = player->isLive();
        status.position = player->currentTime();
        if (status.live) {
            status.liveEdge = *status.position - player->timeShift();
            const auto& program = manager ? manager->currentProgram() : std::nullopt;
            if (program && program->startDate() && program->endDate()) {
                status.programme = program->name();
                status.rangeStart = secondsSince1970(*program->startDate());
                status.rangeEnd = secondsSince1970(*program->endDate());
            }
        } else {
            status.rangeStart = 0;
            status.rangeEnd = player->duration();
        }
        lastLoaded = status;
        return status;
    };
    std::shared_ptr<detail::TimerHandle> statusTimer;
    if (!line.json) {
        statusTimer = scheduler->scheduleRepeatingOnMain(kStatusPeriod,
                                                         [&] { console.showStatus(snapshot()); });
    }

    player->load(source);
    while (!session->stopRequested) {
        (void)scheduler->runUntil([&] { return session->stopRequested; }, std::chrono::hours(1));
    }

    // Stop: unload, then give the final beacon its answer (the unload tells when it has
    // one, or that none is owed).
#ifdef ORLEVO_WITH_GSTREAMER
    if (line.snapshot) {
        const auto output = decoding ? decoding->lastOutput() : nullptr;
        if (!output || !output->writeSnapshot(*line.snapshot)) {
            std::fprintf(err_, "orlevo-play: no frame for the snapshot %s\n",
                         line.snapshot->c_str());
        }
    }
#endif
    bool finalBeaconSettled = false;
    player->unload([&finalBeaconSettled](ORVFinalBeaconFate) { finalBeaconSettled = true; });
    (void)scheduler->runUntil([&] { return finalBeaconSettled || cutShort; }, kFinalBeaconGrace);

    if (statusTimer) {
        console.showStatus(snapshot());
        statusTimer->cancel();
    }
    if (durationTimer) {
        durationTimer->cancel();
    }
    signals.cancel();
    player->destroy();
    (void)scheduler->runUntil([&] { return player->isDestroyed(); }, 1s);
    console.finish();
    const int exitCode = session->exitCode;
    player.reset();
    scheduler->poll();
    scheduler->stop();
    if (sim) {
        sim->stop();
    }
    return exitCode;
}

}  // namespace orlevo::play
