/*
 * Builds the player facade and routes its traffic. `create` checks the host options, makes the
 * loop, the platform services and the engine factory, then `OrlevoAccess::construct` runs the
 * constructor and `completeConstruction`. The second step is needed because `weak_from_this()` is
 * empty while the constructor runs, and every listener registered there is held weakly. A `load`
 * goes to the programme manager, which calls back `onProgramLoaded`; that builds the engine source
 * (HLS, optional FairPlay) and starts the engine load. Engine callbacks then update
 * `hasSourceLoaded_` and `deliveredDuration_` and drive the quartile manager before the base
 * dispatcher passes each event on.
 */
#include "Client/FairplayDocumentParser.h"
#include "Client/ORVZanthClient.h"
#include "Configuration/PlayerConfigurationAccess.h"
#include "Engine/HeadlessPlayerFactory.h"
#ifdef ORLEVO_WITH_GSTREAMER
#include "Engine/GStreamer/GStreamerPlayerFactory.h"
#endif
#include "Events/VendorTrackConversion.h"
#include "ORVPictureInPictureManager.h"
#include "ORVProgramManager.h"
#include "ORVQuartileEventManager.h"
#include "OrlevoFactory.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/MainThreadCheck.h"
#include "Platform/ObservedHttpTransport.h"
#include "Platform/PlatformServices.h"
#include "Stats/PlaybackStatsCollector.h"
#include "Util/Base64.h"
#include "Util/ORVLog.h"
#include "Util/ORVUtil.h"

#include <orlevo/Client/ORVBitmovinError.h>
#include <orlevo/Client/ORVCustomError.h>
#include <orlevo/Events/ORVDurationChangedEvent.h>
#include <orlevo/Events/ORVErrorEvent.h>
#include <orlevo/Events/ORVProgramRestrictionsEvent.h>
#include <orlevo/Events/ORVProgramTimeChangedEvent.h>
#include <orlevo/Events/ORVScalingModeChangedEvent.h>
#include <orlevo/Orlevo.h>

#include <curl/curl.h>

#include <algorithm>
#include <system_error>
#include <utility>

using namespace orlevo;

namespace {

using orlevo::detail::PlatformServices;

/// The user-interface type the player turns the engine's controls on with.
constexpr std::int32_t kEngineUserInterfaceType = 2;

// Deleter for `unique_ptr`, so the URL handle is released on every return path of `parseUrl`.
struct CurlUrlFree {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
struct CurlTextFree {
    void operator()(char* text) const noexcept { curl_free(text); }
};

/// The absolute text of `text` when it parses as a URL (with a scheme), else nothing.
std::optional<std::string> parseUrl(const std::string& text) {
    // A null handle means libcurl could not allocate one; it is rejected in the check below.
    const std::unique_ptr<CURLU, CurlUrlFree> handle(curl_url());
    // An embedded NUL is rejected because `c_str()` would silently cut the text there. No
    // default-scheme flag is passed, so text without a scheme fails to parse.
    // `CURLU_NON_SUPPORT_SCHEME` lets schemes libcurl cannot fetch still parse.
    if (!handle || text.empty() || text.find('\0') != std::string::npos ||
        curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK) {
        return std::nullopt;
    }
    char* raw = nullptr;
    // `curl_url_get` hands back a newly allocated normalised copy of the whole URL, which must be
    // freed with `curl_free`.
    if (curl_url_get(handle.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    // Owned before the copy below, so the libcurl buffer is freed even if building the
    // `std::string` throws.
    const std::unique_ptr<char, CurlTextFree> absolute(raw);
    return std::string(absolute.get());
}

// `resizeAspect`, and any value not listed, map to `fit`; `gravityFor` is the exact inverse for
// the three listed pairs.
ORVScalingMode scalingModeFor(VideoGravity gravity) {
    switch (gravity) {
        case VideoGravity::resizeAspectFill:
            return ORVScalingMode::zoom;
        case VideoGravity::resize:
            return ORVScalingMode::stretch;
        case VideoGravity::resizeAspect:
            break;
    }
    return ORVScalingMode::fit;
}

// `fit`, and any value not listed, map to `resizeAspect`, so `scalingModeFor(gravityFor(m)) == m`
// for all three modes.
VideoGravity gravityFor(ORVScalingMode mode) {
    switch (mode) {
        case ORVScalingMode::zoom:
            return VideoGravity::resizeAspectFill;
        case ORVScalingMode::stretch:
            return VideoGravity::resize;
        case ORVScalingMode::fit:
            break;
    }
    return VideoGravity::resizeAspect;
}

/// Hands the programme manager's calls to the player while the player lives. The
/// manager keeps its listeners alive and the player owns the manager, so the player
/// itself is not put in the list.
class ProgramEventForwarder final : public ORVProgramEventListener {
public:
    // Held weakly, so the listener list kept by the programme manager never keeps the player
    // alive.
    explicit ProgramEventForwarder(std::weak_ptr<Orlevo> player) : player_(std::move(player)) {}

    // Each override locks the player first; once the player is gone the call is dropped without
    // effect.
    void onProgramLoaded() override {
        if (const auto player = player_.lock()) {
            player->onProgramLoaded();
        }
    }
    void onProgramError(const ORVErrorPtr& error) override {
        if (const auto player = player_.lock()) {
            player->onProgramError(error);
        }
    }
    void onProgramRestrictions(const std::vector<ORVProgramRestriction>& restrictions) override {
        if (const auto player = player_.lock()) {
            player->onProgramRestrictions(restrictions);
        }
    }
    void onProgramTimeChanged(Instant startTime, Instant endTime) override {
        if (const auto player = player_.lock()) {
            player->onProgramTimeChanged(startTime, endTime);
        }
    }

private:
    std::weak_ptr<Orlevo> player_;
};

}  // namespace

namespace orlevo::detail {

// Refuses a null view or configuration with `nullptr`. It passes no loop, so the player built here
// has no loop of its own: `run` and `poll` return 0 and `runUntil` returns false.
std::shared_ptr<Orlevo> makeOrlevo(std::shared_ptr<PlatformView> parentView,
                                   std::shared_ptr<ORVPlayerConfiguration> configuration,
                                   const PlatformServices& services,
                                   VendorPlayerFactory& vendorFactory) {
    if (!parentView || !configuration) {
        ORV_LOG_E("A player needs a parent view and a configuration!");
        return nullptr;
    }
    return OrlevoAccess::construct(std::move(parentView), std::move(configuration), services,
                                   vendorFactory, nullptr);
}

// Two steps because `completeConstruction` registers `weak_from_this()`, which only works once
// `make_shared` has returned. The passkey keeps other code from calling the constructor directly.
std::shared_ptr<Orlevo> OrlevoAccess::construct(
    std::shared_ptr<PlatformView> parentView, std::shared_ptr<ORVPlayerConfiguration> configuration,
    const PlatformServices& services, VendorPlayerFactory& vendorFactory,
    std::shared_ptr<AsioScheduler> ownLoop) {
    auto player =
        std::make_shared<Orlevo>(Orlevo::Passkey{}, std::move(parentView), std::move(configuration),
                                 services, vendorFactory, std::move(ownLoop));
    player->completeConstruction();
    return player;
}

}  // namespace orlevo::detail

// Construction

namespace {

// Checks everything before it writes anything, so on `false` the transport options are left
// untouched and `create` gives up.
bool applyHttpSettings(const Orlevo::HttpSettings& http,
                       orlevo::detail::CurlHttpTransport::Options& transport) {
    // The fixed URL only makes the request well formed, so any problem `findRequestProblem`
    // reports comes from the extra headers.
    orlevo::detail::HttpRequest probe;
    probe.url = "http://localhost/";
    probe.headers = http.headers;
    if (const auto problem = orlevo::detail::findRequestProblem(probe)) {
        ORV_LOG_E("The extra header fields cannot be sent: {}", *problem);
        return false;
    }
    // `unsigned char` keeps bytes of 0x80 and above (UTF-8) legal. Only C0 controls and DEL fail;
    // for example a user agent "x\r\nHost: y" is refused.
    for (const std::string* text : {&http.proxy, &http.userAgent}) {
        if (std::any_of(text->begin(), text->end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
            ORV_LOG_E("The proxy and user agent must not hold control characters!");
            return false;
        }
    }
    // Zero is accepted; only a negative count is refused.
    if (http.connectTimeout.count() < 0 || http.requestTimeout.count() < 0) {
        ORV_LOG_E("HTTP time-outs cannot be negative!");
        return false;
    }
    transport.proxy = http.proxy;
    transport.caFile = http.caFile;
    transport.userAgent = http.userAgent;
    transport.extraHeaders = http.headers;
    transport.connectTimeout = http.connectTimeout;
    // The request time-out becomes the transport's cap on each request.
    transport.timeoutCap = http.requestTimeout;
    return true;
}

}  // namespace

std::shared_ptr<Orlevo> Orlevo::create(std::shared_ptr<PlatformView> parentView,
                                       std::shared_ptr<ORVPlayerConfiguration> configuration) {
    // Default options: automatic engine, no observer, no wakeup, no stats sink.
    return create(std::move(parentView), std::move(configuration), Options{});
}

std::shared_ptr<Orlevo> Orlevo::create(std::shared_ptr<PlatformView> parentView,
                                       std::shared_ptr<ORVPlayerConfiguration> configuration,
                                       const Options& options) {
    // The handler is global and stays installed even when creation fails further down.
    if (options.logHandler) {
        // Before anything logs, so that no line of this player goes elsewhere.
        ORVLog::setHandler(options.logHandler);
    }
    if (!parentView || !configuration) {
        ORV_LOG_E("A player needs a parent view and a configuration!");
        return nullptr;
    }
    // The switch comes first: making the platform pieces starts the network monitor and
    // opens the store, whose lines the host asked to see.
    if (configuration->isLoggingEnabled()) {
        ORVLog::enable();
    } else {
        ORVLog::disable();
    }
    // This loop becomes the player's own loop, which is what gives `run`, `poll`, `runUntil` and
    // the own thread something to drive.
    auto loop = std::make_shared<orlevo::detail::AsioScheduler>();
    int wakeupDescriptor = -1;
    // Either a callback or a bare descriptor request turns wakeup on; the descriptor is returned
    // to the player, and -1 means none.
    if (options.wakeup || options.wakeupDescriptor) {
        // Before anything arms a timer, so that every deadline shows on the descriptor.
        try {
            wakeupDescriptor = loop->enableWakeup(options.wakeup);
        } catch (const std::system_error& error) {
            ORV_LOG_E("The player's wakeup descriptor could not be opened: {}", error.what());
            return nullptr;
        }
    }
    orlevo::detail::PlatformOptions platformOptions;
    platformOptions.storePath = options.storePath;
    // Without a device class, `platformOptions` keeps its default device type; "tablet" is called
    // "pad" on the platform side.
    if (options.deviceClass) {
        using orlevo::detail::DeviceType;
        switch (*options.deviceClass) {
            case DeviceClass::phone:
                platformOptions.deviceType = DeviceType::phone;
                break;
            case DeviceClass::tablet:
                platformOptions.deviceType = DeviceType::pad;
                break;
            case DeviceClass::tv:
                platformOptions.deviceType = DeviceType::tv;
                break;
            case DeviceClass::unspecified:
                platformOptions.deviceType = DeviceType::unspecified;
                break;
        }
    }
    if (!applyHttpSettings(options.http, platformOptions.transport)) {
        return nullptr;
    }
    platformOptions.integrityCheck = options.integrityCheck;
    platformOptions.modelIdentifier = options.modelIdentifier;
    // From here on the store and network monitor exist, so logging and wakeup had to be set up
    // before this line.
    PlatformServices services = orlevo::detail::makeRealPlatformServices(loop, platformOptions);
    // The player shuts down the transport it made; the observer only looks on.
    const auto ownTransport =
        std::dynamic_pointer_cast<orlevo::detail::CurlHttpTransport>(services.httpTransport);
    // Wrapped after the cast above, so `ownTransport` still points at the curl transport; it is
    // null when the services made some other transport, and then the destructor shuts nothing
    // down.
    if (options.exchangeObserver) {
        services.httpTransport = std::make_shared<orlevo::detail::ObservedHttpTransport>(
            services.httpTransport, loop, options.exchangeObserver);
    }
    // Installed before any engine factory exists, so every engine built below shares the same
    // stats sink.
    orlevo::detail::PlaybackStatsCollector::install(services, options.stats);
    std::shared_ptr<VendorPlayerFactory> engineFactory = options.engineFactory;
    std::function<bool(const std::filesystem::path&)> snapshotWriter;
    // Engine choice: a host-given factory wins; otherwise GStreamer when built in, not set to
    // headless and an output is available; otherwise the headless engine for `automatic` and
    // `headless`.
    if (!engineFactory) {
#ifdef ORLEVO_WITH_GSTREAMER
        if (options.engine != Engine::headless) {
            if (orlevo::detail::GStreamerOutput::available()) {
                orlevo::detail::GStreamerOutputOptions output;
                output.audio = options.audioOutput;
                output.windowHandle = parentView->nativeWindow();
                output.ownWindow = options.ownVideoWindow;
                auto decoding = std::make_shared<orlevo::detail::GStreamerPlayerFactory>(
                    loop, services.httpTransport, output);
                // The factory goes once the player is built; the writer keeps it, since it
                // knows the output the player was given.
                snapshotWriter = [decoding](const std::filesystem::path& png) {
                    const auto shown = decoding->lastOutput();
                    return shown && shown->writeSnapshot(png);
                };
                engineFactory = std::move(decoding);
            } else if (options.engine == Engine::gstreamer) {
                ORV_LOG_E("GStreamer cannot start: no decoding engine!");
                return nullptr;
            }
        }
#endif
    }
    if (!engineFactory) {
        switch (options.engine) {
            // Reached only in builds without GStreamer, or when a host factory was absent and
            // GStreamer was skipped; the first case is an error.
            case Engine::gstreamer:
                ORV_LOG_E("This library was built without the GStreamer engine!");
                return nullptr;
            case Engine::automatic:
            case Engine::headless: {
                orlevo::detail::HeadlessPlayerOptions engineOptions;
                engineOptions.loadSegments = options.loadMedia;
                // `loadMedia` false leaves the headless engine parsing playlists without fetching
                // segments.
                engineFactory = std::make_shared<orlevo::detail::HeadlessPlayerFactory>(
                    loop, services.httpTransport, engineOptions);
                break;
            }
        }
    }
    // The factory is passed by reference and used only during construction; unless the snapshot
    // writer holds it, it is freed when `create` returns.
    auto player = orlevo::detail::OrlevoAccess::construct(
        std::move(parentView), std::move(configuration), services, *engineFactory, std::move(loop));
    // Set after construction, so neither the constructor nor `completeConstruction` may rely on
    // these three members.
    player->wakeupDescriptor_ = wakeupDescriptor;
    player->snapshotWriter_ = std::move(snapshotWriter);
    player->ownTransport_ = ownTransport;
    return player;
}

// The services are copied into a member so the player owns its own set; `ownLoop` stays null on
// the `makeOrlevo` path.
Orlevo::Orlevo(Passkey, std::shared_ptr<PlatformView> parentView,
               std::shared_ptr<ORVPlayerConfiguration> configuration,
               const PlatformServices& services, VendorPlayerFactory& vendorFactory,
               std::shared_ptr<orlevo::detail::AsioScheduler> ownLoop)
    : services_(std::make_unique<PlatformServices>(services)), ownLoop_(std::move(ownLoop)) {
    // The parse state, programme manager and source flag start empty (member defaults).
    fullscreenDispatch_ = std::make_shared<ORVFullscreenEventDispatcher>();
    pictureInPictureDispatcher_ = std::make_shared<ORVPictureInPictureEventDispatcher>();
    // Must be `make_shared`: the manager's pings hold it weakly through `shared_from_this`.
    quartileEventManager_ =
        std::make_shared<ORVQuartileEventManager>(services_->scheduler, services_->httpTransport);

    // Repeated here because `makeOrlevo` never goes through `create`, which is the only other
    // place the switch is set.
    if (configuration->isLoggingEnabled()) {
        ORVLog::enable();
    } else {
        ORVLog::disable();
    }
    // Kept so the host can learn that state will not survive a restart; the player still works
    // with an in-memory store.
    persistedStoreProblem_ = services_->storeProblem;
    if (persistedStoreProblem_) {
        ORV_LOG_E("The persisted store is not in use ({}): state is kept in memory.",
                  *persistedStoreProblem_);
    }

    // The engine player gets the vendor half of the configuration; the same object is read again
    // for style settings in `createPlayerView`.
    player_ = vendorFactory.createPlayer(
        orlevo::detail::PlayerConfigurationAccess::vendorConfig(*configuration));
    playerView_ = std::move(parentView);
    playerConfiguration_ = std::move(configuration);
    bitmovinPlayerView_ = vendorFactory.createPlayerView(player_);
    // An empty frame until `createPlayerView` gives the view the parent's bounds.
    bitmovinPlayerView_->platformView()->setFrame(ViewRect{});
    // The manager registers with the engine here, ahead of the player.
    programMgr_ = ORVProgramManager::create(player_, *services_);
}

// Runs once, right after the constructor. Every registration here hands out `weak_from_this()`, so
// none of these sources keeps the player alive.
void Orlevo::completeConstruction() {
    if (const auto& stats = services_->playbackStats) {
        // Stats events come back through a weak lock and are delivered to listeners like any other
        // player event.
        stats->attach(player_,
                      [weak = weak_from_this()](const std::shared_ptr<ORVStatsEvent>& event) {
                          if (const auto self = weak.lock()) {
                              self->deliverShared(&ORVPlayerEventListener::onStats, event);
                          }
                      });
    }
    // Added after the programme manager registered in the constructor, so the manager is notified
    // by the engine first.
    player_->addPlayerListener(weak_from_this());
    createPlayerView();
    programMgr_->addListener(std::make_shared<ProgramEventForwarder>(weak_from_this()));
    // Ad events from the quartile manager arrive at the player, which relays them to the host.
    quartileEventManager_->addEventListener(weak_from_this());
}

// Tear-down order: stop the loop thread, cut the gravity observation and engine listener, then end
// the HTTP exchanges.
Orlevo::~Orlevo() {
    // A host that let the library run the loop lets go from its own thread: the loop
    // thread ends first, so the tear-down below races with nothing.
    if (ownLoop_) {
        ownLoop_->stopOwnThread();
    }
    gravityObservation_.invalidate();
    if (player_) {
        // Removed by raw pointer because a weak pointer to an object being destroyed can no longer
        // be made.
        player_->removePlayerListener(this);
    }
    // Nobody can run this player's own loop once it is gone, and a completion queued there
    // holds the very objects that hold the loop: end the exchanges, which releases them.
    if (ownTransport_) {
        ownTransport_->shutdown();
    }
}

// The engine view fills the parent, resizes with it and is put in front of its siblings.
void Orlevo::createPlayerView() {
    const auto view = bitmovinPlayerView_->platformView();
    view->setAutoresizingMask(ViewAutoresizing::flexibleHeight | ViewAutoresizing::flexibleWidth);
    view->setFrame(playerView_->bounds());
    playerView_->addSubview(view);
    playerView_->bringSubviewToFront(view);

    // No video layer (as with a headless view) means no gravity observation and no
    // picture-in-picture manager: `scalingMode` then reports `fit` and the picture-in-picture
    // commands do nothing.
    if (const auto layer = view->videoLayer()) {
        gravityObservation_ =
            layer->observeVideoGravity({.oldValue = true, .newValue = true},
                                       [weak = weak_from_this()](const VideoLayerChange& change) {
                                           if (const auto self = weak.lock()) {
                                               self->onVideoGravityChanged(change);
                                           }
                                       });
        // Only a configuration with picture-in-picture turned on gets a manager;
        // `addListenerForPictureInPicture` tolerates its absence.
        if (playerConfiguration_->isPictureInPictureEnabled()) {
            pictureInPictureManager_ = std::make_shared<ORVPictureInPictureManager>(
                layer, services_->pictureInPictureControllerFactory);
        }
    }

    // The style is changed in place on the shared vendor configuration;
    // `addListenerForPictureInPicture` later reads `isUiEnabled` from it.
    auto& style = orlevo::detail::PlayerConfigurationAccess::vendorConfig(*playerConfiguration_)
                      ->styleConfig();
    style.setIsUiEnabled(true);
    style.setUserInterfaceType(kEngineUserInterfaceType);
}

// Main loop

std::size_t Orlevo::run() {
    // 0 when the player has no loop of its own, in which case the host runs the shared loop
    // itself.
    return ownLoop_ ? ownLoop_->run() : 0;
}

bool Orlevo::writeSnapshot(const std::filesystem::path& png) const {
    // False unless `create` made a GStreamer factory, or when no frame has been shown yet.
    return snapshotWriter_ && snapshotWriter_(png);
}

std::size_t Orlevo::poll() {
    return ownLoop_ ? ownLoop_->poll() : 0;
}

bool Orlevo::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // False at once without an own loop, whatever `done` would say.
    return ownLoop_ && ownLoop_->runUntil(done, timeout);
}

void Orlevo::stop() {
    // Also called by the destructor, so stopping early is harmless there.
    if (ownLoop_) {
        ownLoop_->stopOwnThread();
    }
}

void Orlevo::startOwnThread() {
    if (ownLoop_) {
        ownLoop_->startOwnThread();
    }
}

void Orlevo::post(std::function<void()> task) {
    // An empty function is dropped instead of being queued.
    if (task) {
        services_->scheduler->postToMain(std::move(task));
    }
}

// Forwarded state and commands

bool Orlevo::isDestroyed() const {
    // This block forwards straight to the engine player; `player_` is set in the constructor and
    // nothing in this file resets it.
    return player_->isDestroyed();
}
bool Orlevo::isMuted() const {
    return player_->isMuted();
}
int Orlevo::volume() const {
    return player_->volume();
}
void Orlevo::setVolume(int volume) {
    player_->setVolume(volume);
}
bool Orlevo::isPaused() const {
    return player_->isPaused();
}
bool Orlevo::isPlaying() const {
    return player_->isPlaying();
}
bool Orlevo::isLive() const {
    return player_->isLive();
}
double Orlevo::currentTime() const {
    return player_->currentTime();
}
std::shared_ptr<ORVPlayerConfiguration> Orlevo::config() const {
    return playerConfiguration_;
}
double Orlevo::timeShift() const {
    return player_->timeShift();
}
void Orlevo::setTimeShift(double timeShift) {
    player_->setTimeShift(timeShift);
}
bool Orlevo::isAd() const {
    return player_->isAd();
}
bool Orlevo::isAirPlayActive() const {
    return player_->isAirPlayActive();
}
bool Orlevo::isAirPlayAvailable() const {
    return player_->isAirPlayAvailable();
}
float Orlevo::playbackSpeed() const {
    return player_->playbackSpeed();
}
void Orlevo::setPlaybackSpeed(float speed) {
    player_->setPlaybackSpeed(speed);
}

double Orlevo::bufferLevel() const {
    // Only the forward buffer counts: seconds buffered ahead of the playhead.
    return player_->buffer().getLevel(VendorBufferType::forwardDuration).level;
}

ORVMediaSourceType Orlevo::streamType() const {
    // `none` until `onProgramLoaded` has built a source; a raw type the enum does not know also
    // maps to `none`.
    if (!sourceConfig_) {
        return ORVMediaSourceType::none;
    }
    return ORVMediaSourceTypeFromRaw(static_cast<std::int64_t>(sourceConfig_->type()))
        .value_or(ORVMediaSourceType::none);
}

std::uint64_t Orlevo::maxSelectableBitrate() const {
    return player_->maxSelectableBitrate();
}
void Orlevo::setMaxSelectableBitrate(std::uint64_t bitsPerSecond) {
    player_->setMaxSelectableBitrate(bitsPerSecond);
}
float Orlevo::currentVideoFrameRate() const {
    return player_->currentVideoFrameRate();
}
void Orlevo::unload() {
    unload(std::function<void(ORVFinalBeaconFate)>{});
}
// Stats close the load first. With no programme manager (after `onDestroy`), the completion is
// posted with `noneOwed` rather than called inline. The engine is unloaded last either way.
void Orlevo::unload(std::function<void(ORVFinalBeaconFate)> completion) {
    if (services_->playbackStats) {
        services_->playbackStats->endLoad();
    }
    if (programMgr_) {
        programMgr_->unload(std::move(completion));
    } else if (completion) {
        services_->scheduler->postToMain(
            [completion = std::move(completion)] { completion(ORVFinalBeaconFate::noneOwed); });
    }
    player_->unload();
}
void Orlevo::destroy() {
    player_->destroy();
}
void Orlevo::play() {
    player_->play();
}
void Orlevo::pause() {
    player_->pause();
}
void Orlevo::setBufferTargetLevel(double value) {
    player_->buffer().setTargetLevel(value);
}
void Orlevo::seek(double time) {
    player_->seek(time);
}
void Orlevo::mute() {
    player_->mute();
}
void Orlevo::unmute() {
    player_->unmute();
}

double Orlevo::currentTime(ORVTimeMode mode) const {
    // The numeric value of the mode is carried over unchanged into the vendor enum.
    return player_->currentTimeInMode(
        static_cast<VendorTimeMode>(static_cast<std::uint32_t>(mode)));
}

// Time model

double Orlevo::duration() const {
    // A programme's own duration wins; for example a 3600 s programme reports 3600 even while the
    // engine's stream is longer. Otherwise the engine's duration is used.
    if (programMgr_ && programMgr_->currentProgram()) {
        if (const auto programDuration = programMgr_->currentProgram()->getDuration()) {
            return *programDuration;
        }
    }
    return player_->duration();
}

std::optional<double> Orlevo::currentProgramStart() const {
    // Returns seconds since 1970 as a double, or nothing when there is no current programme or it
    // has no start date.
    const auto& program = programMgr_->currentProgram();
    if (!program) {
        return std::nullopt;
    }
    const auto start = program->startDate();
    if (!start) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(start->time_since_epoch()).count();
}

std::optional<ORVTimeRange> Orlevo::getSeekableRange() const {
    // Nothing (and an error log) before a source has loaded or after `cleanUp`.
    if (!programMgr_ || !hasSourceLoaded_) {
        ORV_LOG_E("Seekable range for the current program is not available yet!");
        return std::nullopt;
    }
    // On-demand: the range is the whole engine duration. Live: it is built from playhead, shift,
    // deepest shift and programme start.
    if (!programMgr_->isLive()) {
        return ORVTimeRange(player_->duration());
    }
    const double current = player_->currentTime();
    const double shift = player_->timeShift();
    const double maxShift = player_->maxTimeShift();
    return ORVTimeRange(current, shift, maxShift, currentProgramStart());
}

double Orlevo::maxTimeShift() const {
    // The range duration with a minus sign, matching the engine's negative shifts: a 600 s range
    // gives -600. When no range exists (which also logs), the engine's own value is used.
    if (const auto range = getSeekableRange()) {
        return -range->duration;
    }
    return player_->maxTimeShift();
}

std::optional<ORVTimeRange> Orlevo::getCurrentLiveProgramTimeRange() const {
    // Both dates must be present; a programme with only a start has no live range.
    const ORVProgram* program =
        programMgr_ && programMgr_->currentProgram() ? &*programMgr_->currentProgram() : nullptr;
    if (program == nullptr || !program->startDate() || !program->endDate()) {
        ORV_LOG_E("Time range for the current live program is not available yet!");
        return std::nullopt;
    }
    return ORVTimeRange(*program->startDate(), *program->endDate());
}

// Tracks and qualities

std::vector<std::shared_ptr<const ORVSubtitleTrack>> Orlevo::getAvailableSubtitleTracks() const {
    std::vector<std::shared_ptr<const ORVSubtitleTrack>> tracks;
    // Every engine track is converted; the list comes back in the engine's order.
    for (const auto& track : player_->availableSubtitles()) {
        tracks.push_back(orlevo::detail::toSubtitleTrack(track));
    }
    return tracks;
}

std::shared_ptr<const ORVSubtitleTrack> Orlevo::getCurrentSubtitleTrack() const {
    return orlevo::detail::toSubtitleTrack(player_->subtitle());
}

std::vector<std::shared_ptr<const ORVAudioTrack>> Orlevo::getAvailableAudioTracks() const {
    std::vector<std::shared_ptr<const ORVAudioTrack>> tracks;
    for (const auto& track : player_->availableAudio()) {
        tracks.push_back(orlevo::detail::toAudioTrack(track));
    }
    return tracks;
}

std::shared_ptr<const ORVAudioTrack> Orlevo::getCurrentAudioTrack() const {
    return orlevo::detail::toAudioTrack(player_->audio());
}

std::vector<std::shared_ptr<const ORVVideoQuality>> Orlevo::availableVideoQualities() const {
    std::vector<std::shared_ptr<const ORVVideoQuality>> qualities;
    for (const auto& quality : player_->availableVideoQualities()) {
        qualities.push_back(orlevo::detail::toVideoQuality(quality));
    }
    return qualities;
}

std::shared_ptr<const ORVVideoQuality> Orlevo::videoQuality() const {
    return orlevo::detail::toVideoQuality(player_->videoQuality());
}

void Orlevo::removeSubtitle(const std::string& trackIdentifier) {
    player_->removeSubtitle(trackIdentifier);
}

void Orlevo::setSubtitle(const std::optional<std::string>& trackIdentifier) {
    player_->setSubtitle(trackIdentifier);
}

void Orlevo::setAudio(const std::string& trackIdentifier) {
    player_->setAudio(trackIdentifier);
}

// Loading

void Orlevo::load(std::shared_ptr<const ORVSourceConfiguration> sourceConfiguration) {
    // The programme manager and quartile state are only touched from the main loop.
    ORV_DCHECK_ON_MAIN(*services_->scheduler);
    // After `onDestroy` has dropped the programme manager, a load is ignored without an error
    // event.
    if (!programMgr_) {
        return;
    }
    if (services_->playbackStats) {
        services_->playbackStats->beginLoad();
    }
    // Read from the configuration at every load, so changes the host made since the last load take
    // effect.
    programMgr_->setDeliveryOptions(playerConfiguration_->beaconOutbox(),
                                    playerConfiguration_->authTokenRenewal());
    programMgr_->load(std::move(sourceConfiguration), playerConfiguration_->backendConfiguration());
}

std::optional<ORVProgram> Orlevo::currentProgram() const {
    return programMgr_ ? programMgr_->currentProgram() : std::nullopt;
}
std::optional<ORVProgram> Orlevo::nextProgram() const {
    return programMgr_ ? programMgr_->nextProgram() : std::nullopt;
}
std::optional<std::string> Orlevo::cdnProvider() const {
    return programMgr_ ? programMgr_->cdnProvider() : std::nullopt;
}
double Orlevo::beaconInterval() const {
    return programMgr_ ? programMgr_->beaconInterval() : 0.0;
}
ORVPlaybackStats Orlevo::stats() const {
    return services_->playbackStats ? services_->playbackStats->snapshot() : ORVPlaybackStats{};
}

// Ignored without a client. Otherwise the token goes to the client and is also stored under the
// client's key, so it is still there after a restart.
void Orlevo::updateAuthToken(const std::string& authToken) {
    if (!programMgr_ || !programMgr_->zanthClient()) {
        return;
    }
    const auto& client = programMgr_->zanthClient();
    client->setAuthToken(authToken);
    services_->store->setValue(client->authTokenKey(), authToken);
}

void Orlevo::onProgramLoaded() {
    const std::optional<std::string> manifestUrl =
        programMgr_ ? programMgr_->manifestUrl() : std::nullopt;
    // Both a missing URL and one `parseUrl` cannot read end the load with an `invalidSource`
    // error, and the engine is never asked to load.
    if (!manifestUrl || !parseUrl(*manifestUrl)) {
        const ORVBitmovinError error{ORVCustomError(ORVCustomError::invalidSource)};
        ORVPlayerEventDispatcher::onError(
            std::make_shared<ORVErrorEvent>(error.code(), error.message()));
        return;
    }

    // The manifest text is used as given, not the normalised form `parseUrl` returned; the source
    // type is always HLS.
    sourceConfig_ = std::make_shared<VendorSourceConfig>(*manifestUrl, VendorSourceType::hls);
    sourceConfig_->setAlternateUrls(programMgr_->alternateManifestUrls());
    if (const auto& options = programMgr_->sourceOptions()) {
        VendorSourceOptions vendorOptions;
        vendorOptions.startOffset = options->startOffset;
        // The timeline reference is carried over by its numeric value.
        if (options->startOffsetTimelineReference) {
            vendorOptions.startOffsetTimelineReference = static_cast<VendorTimelineReferencePoint>(
                static_cast<std::int32_t>(*options->startOffsetTimelineReference));
        }
        sourceConfig_->setOptions(vendorOptions);
    }
    // Without FairPlay data the source loads with no DRM configuration.
    if (auto fairplay = getFairplayConfiguration()) {
        sourceConfig_->setDrmConfig(std::move(fairplay));
    }
    // Done before the engine load so the collector is attached when the first engine events
    // arrive.
    enableAnalytics();

    ORV_LOG_D("Calling load for sourceItem with manifestUrl: {}", *manifestUrl);
    // A local reference keeps the engine player alive for the whole call, even if a listener
    // changes the member meanwhile.
    const auto player = player_;
    player->load(sourceConfig_);
}

void Orlevo::onProgramError(const ORVErrorPtr& error) {
    // A null error is ignored; a real one also closes the stats load before it reaches listeners.
    if (!error) {
        return;
    }
    if (services_->playbackStats) {
        services_->playbackStats->endLoad();
    }
    ORVPlayerEventDispatcher::onError(
        std::make_shared<ORVErrorEvent>(error->code(), error->message()));
}

void Orlevo::onProgramRestrictions(const std::vector<ORVProgramRestriction>& restrictions) {
    // Wrapped in an event object and delivered to every listener.
    deliverShared(&ORVPlayerEventListener::onProgramRestrictions,
                  std::make_shared<ORVProgramRestrictionsEvent>(restrictions));
}

void Orlevo::onProgramTimeChanged(Instant startTime, Instant endTime) {
    deliverShared(&ORVPlayerEventListener::onProgramTimeChanged,
                  std::make_shared<ORVProgramTimeChangedEvent>(startTime, endTime));
}

// Engine callbacks

void Orlevo::onSourceLoaded(const VendorSourceLoadedEvent& event, VendorPlayer& player) {
    // A listener may let go of the player while it hears these events.
    const auto keepAlive = weak_from_this().lock();
    // The duration is reset first, so a live source has none recorded and an on-demand one gets
    // the engine's value, delivered at once.
    hasSourceLoaded_ = true;
    deliveredDuration_.reset();
    if (programMgr_ && !programMgr_->isLive()) {
        deliveredDuration_ = player.duration();
        deliverShared(&ORVPlayerEventListener::onDurationChanged,
                      std::make_shared<ORVDurationChangedEvent>(*deliveredDuration_));
    }
    // A session id is passed only for non-external sources with a client; otherwise the ledger
    // counts pings in memory for this source.
    quartileEventManager_->setTrackingLedger(
        playerConfiguration_->adTrackingLedger(), services_->store,
        programMgr_ && !programMgr_->isExternalSource() && programMgr_->zanthClient()
            ? std::optional(programMgr_->zanthClient()->sessionId())
            : std::nullopt);
    // The ledger comes first, so pings that fire after the start position use this source's
    // settings.
    quartileEventManager_->processSourceLoaded();
    // A copy of the vector, so a listener that changes the manager does not disturb the loop;
    // markers reach the host only when at least one exists.
    const auto marks = quartileEventManager_->adMarks();
    if (!marks.empty()) {
        const auto snapshot = listeners();
        for (const auto& listener : *snapshot) {
            listener->onAdMarkData(marks);
        }
    }
    // The host hears "source loaded" after the duration and ad markers it may depend on.
    ORVPlayerEventDispatcher::onSourceLoaded(event, player);
}

void Orlevo::onSourceUnloaded(const VendorSourceUnloadedEvent& event, VendorPlayer& player) {
    // Cleared so `getSeekableRange` reports nothing until the next source loads.
    hasSourceLoaded_ = false;
    deliveredDuration_.reset();
    ORVPlayerEventDispatcher::onSourceUnloaded(event, player);
}

void Orlevo::onDestroy(const VendorDestroyEvent& event, VendorPlayer& player) {
    const auto keepAlive = weak_from_this().lock();
    // `cleanUp` runs before listeners hear the event; afterwards `load` is ignored and `unload`
    // uses its fallback branch.
    cleanUp();
    ORVPlayerEventDispatcher::onDestroy(event, player);
}

void Orlevo::onDurationChanged(const VendorDurationChangedEvent& event, VendorPlayer& player) {
    // Live streams never report a duration. An on-demand value equal to the one already sent is
    // dropped: with 120 sent at load, a report of 120 is swallowed and 121 goes through.
    if (programMgr_ && programMgr_->isLive()) {
        return;
    }
    if (deliveredDuration_ == event.duration) {
        return;
    }
    deliveredDuration_ = event.duration;
    ORVPlayerEventDispatcher::onDurationChanged(event, player);
}

void Orlevo::onMetadataParsed(const VendorMetadataParsedEvent& event, VendorPlayer& player) {
    quartileEventManager_->processMetadata(event.metadata);
    ORVPlayerEventDispatcher::onMetadataParsed(event, player);
}

void Orlevo::onTimeChanged(const VendorTimeChangedEvent& event, VendorPlayer& player) {
    if (player.isLive()) {
        // What has slid out of the DVR window can never play again.
        quartileEventManager_->dropPassedBefore(player.currentTime() - player.timeShift() +
                                                player.maxTimeShift());
    }
    quartileEventManager_->processTimeChanged(event.currentTime);
    ORVPlayerEventDispatcher::onTimeChanged(event, player);
}

void Orlevo::onSeek(const VendorSeekEvent& event, VendorPlayer& player) {
    // Moves the schedule to the seek target and ends the start-position rule set by
    // `processSourceLoaded`.
    quartileEventManager_->processSeek(event.to.time);
    ORVPlayerEventDispatcher::onSeek(event, player);
}

void Orlevo::cleanUp() {
    // Detached so the collector keeps no raw pointer into the engine player.
    if (analyticsCollector_) {
        analyticsCollector_->detachPlayer();
    }
    programMgr_.reset();
    hasSourceLoaded_ = false;
    gravityObservation_.invalidate();
}

// FairPlay

std::optional<std::string> Orlevo::collectKeyText(const std::vector<std::uint8_t>& response,
                                                  const std::string& element) {
    // Every parse starts from empty state, and only text inside the element counts.
    elementName_.clear();
    // Both buffers start empty, so a response without the element cannot return text left over
    // from an earlier parse.
    certStringRaw_.clear();
    ckcStringRaw_.clear();
    // Records whether the requested element appears at all, so a present but empty element returns
    // "" rather than nothing.
    bool found = false;
    orlevo::detail::FairplayDocumentCallbacks callbacks;
    // Each start of `cert` or `ckc` empties its buffer, so when an element repeats, the last one's
    // text wins. Other element names leave `elementName_` alone, so text of an element nested
    // inside `cert` is still appended.
    callbacks.didStartElement = [&](std::string_view name) {
        if (name == "cert") {
            certStringRaw_.clear();
            elementName_ = name;
        } else if (name == "ckc") {
            ckcStringRaw_.clear();
            elementName_ = name;
        }
        found = found || name == element;
    };
    callbacks.didEndElement = [&](std::string_view name) {
        // Only the end of the tracked element stops collection; ends of nested elements do not.
        if (name == elementName_) {
            elementName_.clear();
        }
    };
    callbacks.foundCharacters = [&](std::string_view characters) {
        if (elementName_ == "cert") {
            certStringRaw_ += characters;
        } else if (elementName_ == "ckc") {
            ckcStringRaw_ += characters;
        }
    };
    const bool wellFormed = orlevo::detail::parseFairplayDocument(response, callbacks);
    // A parse error or a missing element gives nothing, and the handler then returns empty bytes.
    if (!wellFormed || !found) {
        return std::nullopt;
    }
    // Any element other than `cert` yields the `ckc` buffer; the callers only ask for these two.
    return element == "cert" ? certStringRaw_ : ckcStringRaw_;
}

std::shared_ptr<VendorFairplayConfig> Orlevo::getFairplayConfiguration() {
    // No FairPlay for external sources or without a client; the source then loads clear.
    if (!programMgr_ || programMgr_->isExternalSource() || !programMgr_->zanthClient()) {
        return nullptr;
    }
    const auto endpoints = programMgr_->zanthClient()->getFairplayEndpoint();
    if (!endpoints) {
        return nullptr;
    }
    // Both endpoints must be absolute URLs; one bad URL drops the whole DRM configuration.
    const auto licenseUrl = parseUrl(endpoints->licenseEndpoint.url());
    if (!licenseUrl) {
        return nullptr;
    }
    const auto certificateUrl = parseUrl(endpoints->certificateEndpoint.url());
    if (!certificateUrl) {
        return nullptr;
    }
    ORV_LOG_D("Fairplay certificateUrl: {}", *certificateUrl);
    ORV_LOG_D("Fairplay licenseUrl: {}", *licenseUrl);

    auto config = std::make_shared<VendorFairplayConfig>(*licenseUrl, *certificateUrl);
    config->setLicenseRequestHeaders(endpoints->licenseEndpoint.headers());
    config->setPrepareMessage(
        [](const VendorFairplayConfig::Bytes& spc, const std::string& /*assetId*/) {
            // The SPC is sent as the bytes of its Base64 text; the asset id is not used.
            const std::string text = orlevo::detail::base64Encode(spc);
            return VendorFairplayConfig::Bytes(text.begin(), text.end());
        });
    // The source holding these handlers belongs to the player: a weak reference keeps
    // the player from owning itself.
    config->setPrepareCertificate(
        [weak = weak_from_this()](const VendorFairplayConfig::Bytes& response) {
            const auto self = weak.lock();
            if (!self) {
                return VendorFairplayConfig::Bytes{};
            }
            // The lock serialises the two handlers, since both write the same parse buffers.
            const std::lock_guard lock(self->fairplayParseMutex_);
            const auto text = self->collectKeyText(response, "cert");
            auto certificate = text ? orlevo::detail::decodeFairplayBase64(*text) : std::nullopt;
            // Empty bytes signal failure to the engine, both for a missing element and for text
            // that is not valid Base64.
            if (!certificate) {
                ORV_LOG_E("Failed at fpsConfiguration.prepareCertificate!");
                return VendorFairplayConfig::Bytes{};
            }
            return std::move(*certificate);
        });
    config->setPrepareLicense(
        [weak = weak_from_this()](const VendorFairplayConfig::Bytes& response) {
            const auto self = weak.lock();
            if (!self) {
                return VendorFairplayConfig::Bytes{};
            }
            const std::lock_guard lock(self->fairplayParseMutex_);
            const auto text = self->collectKeyText(response, "ckc");
            auto ckc = text ? orlevo::detail::decodeFairplayBase64(*text) : std::nullopt;
            if (!ckc) {
                ORV_LOG_E("Failed at fpsConfiguration.prepareLicense!");
                return VendorFairplayConfig::Bytes{};
            }
            return std::move(*ckc);
        });
    return config;
}

// Analytics

void Orlevo::enableAnalytics() {
    // No analytics configuration means no collector, and a warning is logged.
    if (!programMgr_ || !programMgr_->analyticsConfiguration()) {
        ORV_LOG_W("Analytics not enabled!");
        return;
    }
    const auto& analytics = *programMgr_->analyticsConfiguration();
    orlevo::detail::AnalyticsCollectorConfig config;
    config.title = programMgr_->title();
    config.videoId = programMgr_->mediaId();
    config.cdnProvider = programMgr_->cdnProvider();
    config.customerUserId = analytics.customerUserId;
    config.experimentName = analytics.experimentName;
    config.customData1 = analytics.customData1;
    config.customData2 = analytics.customData2;
    config.customData3 = analytics.customData3;
    config.customData4 = analytics.customData4;
    config.customData5 = analytics.customData5;
    // Checked after the config is built: without a factory the config is discarded.
    if (!services_->analyticsCollectorFactory) {
        ORV_LOG_W("Analytics not enabled!");
        return;
    }
    analyticsCollector_ = services_->analyticsCollectorFactory(std::move(config));
    if (analyticsCollector_) {
        // A null collector from the factory leaves analytics off without a warning; a real one
        // gets a raw pointer, which `cleanUp` withdraws.
        analyticsCollector_->attachPlayer(player_.get());
    }
}

// Presentation

std::shared_ptr<VideoLayer> Orlevo::videoLayer() const {
    return bitmovinPlayerView_->platformView()->videoLayer();
}

bool Orlevo::isPictureInPicture() const {
    // False when there is no manager, no controller, or the controller is not showing
    // picture-in-picture.
    const auto* controller =
        pictureInPictureManager_ ? pictureInPictureManager_->pictureInPictureController() : nullptr;
    return controller != nullptr && controller->isPictureInPictureActive();
}

bool Orlevo::isPictureInPictureAvailable() const {
    // Reports platform support only, even when this player has no picture-in-picture manager.
    return orlevo::detail::PictureInPictureController::isPictureInPictureSupported();
}

void Orlevo::enterPictureInPicture() {
    // Does nothing when the manager or its controller is missing.
    if (auto* controller = pictureInPictureManager_
                               ? pictureInPictureManager_->pictureInPictureController()
                               : nullptr) {
        controller->startPictureInPicture();
    }
}

void Orlevo::exitPictureInPicture() {
    if (auto* controller = pictureInPictureManager_
                               ? pictureInPictureManager_->pictureInPictureController()
                               : nullptr) {
        controller->stopPictureInPicture();
    }
}

void Orlevo::addListenerForPictureInPicture(std::shared_ptr<ORVPictureInPictureListener> listener) {
    // Taken before the manager gets its listener below, so it tells whether this is the first
    // listener.
    const bool hadNoListener = !pictureInPictureManager_ || !pictureInPictureManager_->listener();
    if (pictureInPictureManager_ && !pictureInPictureManager_->listener()) {
        pictureInPictureManager_->setListener(pictureInPictureDispatcher_);
    }
    const auto& style =
        orlevo::detail::PlayerConfigurationAccess::vendorConfig(*playerConfiguration_)
            ->styleConfig();
    // UI events are routed to the dispatcher only when the engine's own controls are on, which
    // `createPlayerView` always sets.
    if (hadNoListener && style.isUiEnabled()) {
        bitmovinPlayerView_->addUserInterfaceListener(pictureInPictureDispatcher_);
    }
    pictureInPictureDispatcher_->addListener(std::move(listener));
}

std::shared_ptr<ORVFullscreenHandler> Orlevo::fullscreenHandlerDelegate() const {
    return fullscreenHandlerDelegate_.lock();
}

void Orlevo::setFullscreenHandlerDelegate(std::weak_ptr<ORVFullscreenHandler> handler) {
    // Kept weakly, so the host's handler is not held alive; the dispatcher forwards the view's
    // fullscreen requests to it.
    fullscreenHandlerDelegate_ = handler;
    fullscreenDispatch_->setFullscreenHandlerDelegate(std::move(handler));
    bitmovinPlayerView_->setFullscreenHandler(fullscreenDispatch_);
}

bool Orlevo::fullscreen() const {
    return bitmovinPlayerView_->isFullscreen();
}
void Orlevo::enterFullscreen() {
    bitmovinPlayerView_->enterFullscreen();
}
void Orlevo::exitFullscreen() {
    bitmovinPlayerView_->exitFullscreen();
}
void Orlevo::showAirPlayTargetPicker() {
    player_->showAirPlayTargetPicker();
}

ORVScalingMode Orlevo::scalingMode() const {
    // `fit` when there is no video layer, matching the default of `scalingModeFor`.
    const auto layer = videoLayer();
    return layer ? scalingModeFor(layer->videoGravity()) : ORVScalingMode::fit;
}

void Orlevo::setScalingMode(ORVScalingMode mode) {
    // Without a video layer the mode change is silently dropped.
    if (const auto layer = videoLayer()) {
        layer->setVideoGravity(gravityFor(mode));
    }
}

void Orlevo::onVideoGravityChanged(const VideoLayerChange& change) {
    // Other key paths are ignored. Missing old or new values stay empty in the event, so the first
    // change may report no previous mode.
    if (change.keyPath != VideoLayer::videoGravityKeyPath) {
        return;
    }
    const auto mapped = [](const std::optional<VideoGravity>& gravity) {
        return gravity ? std::optional(scalingModeFor(*gravity)) : std::nullopt;
    };
    ORVPlayerEventDispatcher::onScalingModeChanged(std::make_shared<ORVScalingModeChangedEvent>(
        mapped(change.oldValue), mapped(change.newValue)));
}
