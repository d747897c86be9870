// Orlevo's construction (the platform pieces and engine chosen from the host's options),
// tear-down and main loop.
#include "Configuration/PlayerConfigurationAccess.h"
#include "Engine/HeadlessPlayerFactory.h"
#ifdef ORLEVO_WITH_GSTREAMER
#include "Engine/GStreamer/GStreamerPlayerFactory.h"
#endif
#include "OrlevoFactory.h"
#include "OrlevoImpl.h"
#include "OrlevoRuntimeAccess.h"
#include "Platform/ObservedHttpTransport.h"
#include "Stats/PlaybackStatsCollector.h"
#include "Util/ORVLog.h"

#include <algorithm>
#include <system_error>
#include <utility>

using namespace orlevo;

namespace {

using orlevo::detail::PlatformServices;

/// The user-interface type the player turns the engine's controls on with.
constexpr std::int32_t kEngineUserInterfaceType = 2;

/// Hands the programme manager's calls to the player while the player lives. The
/// manager keeps its listeners alive and the player owns the manager, so the player
/// itself is not put in the list.
class ProgramEventForwarder final : public ORVProgramEventListener {
public:
    // Holds only a weak reference. The manager keeps this forwarder alive and the player owns the
    // manager, so a strong reference would form the cycle player → manager → forwarder → player,
    // and none of them would ever be freed.
    explicit ProgramEventForwarder(std::weak_ptr<Orlevo> player) : player_(std::move(player)) {}

    // Each callback locks the weak reference first. Once the player is gone, the call is dropped
    // silently, so manager calls that arrive during or after tear-down do nothing.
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
    // The programme's start and end instants are passed to the player unchanged.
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

// Rejects a null view or configuration with a logged error and a null result. Otherwise it builds
// with no own loop, so run, poll and runUntil on the result return 0 or false, and the caller
// drives the scheduler held in the services.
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

// Construction has two phases. The constructor cannot use weak_from_this, so every listener that
// needs a weak self is registered in completeConstruction. That step must run after make_shared
// and before the player is handed out.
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

namespace orlevo::detail {

// Checks every setting before copying any of them. On the first failure it logs and returns false,
// leaving the transport options as they were.
bool applyHttpSettings(const Orlevo::HttpSettings& http,
                       orlevo::detail::CurlHttpTransport::Options& transport) {
    // The headers are checked by building a probe request to a fixed local URL with the host's
    // headers. The probe goes through the same request check, and any problem it reports rejects
    // the headers.
    orlevo::detail::HttpRequest probe;
    probe.url = "http://localhost/";
    probe.headers = http.headers;
    if (const auto problem = orlevo::detail::findRequestProblem(probe)) {
        ORV_LOG_E("The extra header fields cannot be sent: {}", *problem);
        return false;
    }
    // The lambda takes unsigned char, so bytes 0x80 and above pass and multibyte UTF-8 is
    // accepted. For example, "agent\r\n" fails at '\r' (0x0d), which is below 0x20.
    for (const std::string* text : {&http.proxy, &http.userAgent}) {
        if (std::any_of(text->begin(), text->end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
            ORV_LOG_E("The proxy and user agent must not hold control characters!");
            return false;
        }
    }
    // Only negative counts are rejected, so a zero timeout passes. The CA file path is copied
    // without any check.
    if (http.connectTimeout.count() < 0 || http.requestTimeout.count() < 0) {
        ORV_LOG_E("HTTP time-outs cannot be negative!");
        return false;
    }
    transport.proxy = http.proxy;
    transport.caFile = http.caFile;
    transport.userAgent = http.userAgent;
    transport.extraHeaders = http.headers;
    transport.connectTimeout = http.connectTimeout;
    // The request timeout becomes the transport's cap on each request.
    transport.timeoutCap = http.requestTimeout;
    return true;
}

}  // namespace orlevo::detail

// Forwards to the full overload with default-constructed Options.
std::shared_ptr<Orlevo> Orlevo::create(std::shared_ptr<PlatformView> parentView,
                                       std::shared_ptr<ORVPlayerConfiguration> configuration) {
    return create(std::move(parentView), std::move(configuration), Options{});
}

std::shared_ptr<Orlevo> Orlevo::create(std::shared_ptr<PlatformView> parentView,
                                       std::shared_ptr<ORVPlayerConfiguration> configuration,
                                       const Options& options) {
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
    // The loop is chosen from the options and is later handed to the player as its own loop only
    // when options.runtime is unset.
    auto loop = orlevo::detail::OrlevoRuntimeAccess::loopFor(options);
    int wakeupDescriptor = -1;
    // A wakeup descriptor is opened only when the library owns the runtime and the host asked for
    // one. Otherwise it stays -1, which wakeupDescriptor() then returns. A system_error here fails
    // creation before any platform piece is made.
    if (!options.runtime && (options.wakeup || options.wakeupDescriptor)) {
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
    // Maps the public class one-to-one onto the internal type, with tablet becoming pad. With no
    // device class set, platformOptions keeps its default type.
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
    // Invalid HTTP settings abort creation before any platform services exist.
    if (!orlevo::detail::applyHttpSettings(options.http, platformOptions.transport)) {
        return nullptr;
    }
    platformOptions.integrityCheck = options.integrityCheck;
    platformOptions.modelIdentifier = options.modelIdentifier;
    orlevo::detail::OrlevoRuntimeAccess::applyTo(options, platformOptions);
    PlatformServices services = orlevo::detail::makeRealPlatformServices(loop, platformOptions);
    // The player shuts down the transport it made; the observer only looks on.
    const auto ownTransport =
        options.runtime
            ? nullptr
            : std::dynamic_pointer_cast<orlevo::detail::CurlHttpTransport>(services.httpTransport);
    // Stats, engine factories and the player all read services.httpTransport after this point, so
    // every exchange they make passes through the observer.
    if (options.exchangeObserver) {
        services.httpTransport = std::make_shared<orlevo::detail::ObservedHttpTransport>(
            services.httpTransport, loop, options.exchangeObserver);
    }
    orlevo::detail::PlaybackStatsCollector::install(services, options.stats);
    std::shared_ptr<VendorPlayerFactory> engineFactory = options.engineFactory;
    std::function<bool(const std::filesystem::path&)> snapshotWriter;
    // Engine choice follows a fixed order. A host factory wins. Next comes GStreamer, when it is
    // compiled in, the engine is not headless and GStreamer output is available. Last comes the
    // headless engine, used for automatic or headless. An explicit GStreamer request that cannot
    // be met fails.
    if (!engineFactory) {
#ifdef ORLEVO_WITH_GSTREAMER
        if (options.engine != Engine::headless) {
            if (orlevo::detail::GStreamerOutput::available()) {
                orlevo::detail::GStreamerOutputOptions output;
                output.audio = options.audioOutput;
                // Video renders into the parent view's native window at the parent's current
                // frame.
                output.video.window = parentView->nativeWindowHandle();
                output.video.frame = parentView->frame();
                output.video.ownWindow = options.ownVideoWindow;
                auto decoding = std::make_shared<orlevo::detail::GStreamerPlayerFactory>(
                    loop, services.httpTransport, output);
                // The factory goes once the player is built; the writer keeps it, since it
                // knows the output the player was given.
                snapshotWriter = [decoding](const std::filesystem::path& png) {
                    // Returns false until the factory has produced an output, or when writing the
                    // PNG fails.
                    const auto shown = decoding->lastOutput();
                    return shown && shown->writeSnapshot(png);
                };
                // The lambda already holds its own copy of the pointer, so moving the factory here
                // leaves the writer intact.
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
            // Reached only in builds without GStreamer: with it, an unavailable GStreamer request
            // has already returned null above.
            case Engine::gstreamer:
                ORV_LOG_E("This library was built without the GStreamer engine!");
                return nullptr;
            case Engine::automatic:
            case Engine::headless: {
                orlevo::detail::HeadlessPlayerOptions engineOptions;
                // Whether the headless engine loads media segments follows the host's loadMedia
                // option.
                engineOptions.loadSegments = options.loadMedia;
                engineFactory = std::make_shared<orlevo::detail::HeadlessPlayerFactory>(
                    loop, services.httpTransport, engineOptions);
                break;
            }
        }
    }
    // The wrapper receives the factory chosen above and returns its replacement. A null return
    // aborts creation.
    if (options.wrapEngineFactory) {
        engineFactory = options.wrapEngineFactory(std::move(engineFactory));
        if (!engineFactory) {
            ORV_LOG_E("The host's engine factory wrapper returned no factory!");
            return nullptr;
        }
    }
    // The factory is passed by reference and released when create returns, so it serves only
    // during construction. Among the factories, only the GStreamer one outlives this call, kept by
    // the snapshot writer.
    auto player = orlevo::detail::OrlevoAccess::construct(
        std::move(parentView), std::move(configuration), services, *engineFactory,
        options.runtime ? nullptr : std::move(loop));
    // These are set after construction finishes. While the constructor and completeConstruction
    // run, the descriptor and the writer still hold their defaults.
    player->impl_->wakeupDescriptor_ = wakeupDescriptor;
    player->impl_->snapshotWriter_ = std::move(snapshotWriter);
    player->impl_->ownTransport_ = ownTransport;
    return player;
}

// Only code that can make a Passkey can call this constructor, which keeps construction on the
// paths that also run completeConstruction.
Orlevo::Orlevo(Passkey, std::shared_ptr<PlatformView> parentView,
               std::shared_ptr<ORVPlayerConfiguration> configuration,
               const PlatformServices& services, VendorPlayerFactory& vendorFactory,
               std::shared_ptr<orlevo::detail::AsioScheduler> ownLoop)
    : impl_(std::make_unique<Impl>()) {
    // The services are copied into the implementation, so later reads never depend on the caller's
    // copy.
    impl_->services_ = std::make_unique<PlatformServices>(services);
    impl_->ownLoop_ = std::move(ownLoop);
    // The parse state, programme manager and source flag start empty (member defaults).
    impl_->fullscreenDispatch_ = std::make_shared<ORVFullscreenEventDispatcher>();
    impl_->pictureInPictureDispatcher_ = std::make_shared<ORVPictureInPictureEventDispatcher>();
    // The quartile manager shares the scheduler and transport from the services, including any
    // observer wrapper.
    impl_->quartileEventManager_ = std::make_shared<ORVQuartileEventManager>(
        impl_->services_->scheduler, impl_->services_->httpTransport);

    // Applied again here because makeOrlevo reaches this constructor without passing through
    // create.
    if (configuration->isLoggingEnabled()) {
        ORVLog::enable();
    } else {
        ORVLog::disable();
    }
    // When the store could not be used, state lives in memory. The problem is logged once and kept
    // for persistedStoreProblem().
    impl_->persistedStoreProblem_ = impl_->services_->storeProblem;
    if (impl_->persistedStoreProblem_) {
        ORV_LOG_E("The persisted store is not in use ({}): state is kept in memory.",
                  *impl_->persistedStoreProblem_);
    }

    // The engine is built from the configuration's vendor settings, and its view is made from that
    // engine. The view gets an empty frame until createPlayerView sizes it to the parent.
    impl_->player_ = vendorFactory.createPlayer(
        orlevo::detail::PlayerConfigurationAccess::vendorConfig(*configuration));
    impl_->playerView_ = std::move(parentView);
    impl_->playerConfiguration_ = std::move(configuration);
    impl_->bitmovinPlayerView_ = vendorFactory.createPlayerView(impl_->player_);
    impl_->bitmovinPlayerView_->platformView()->setFrame(ViewRect{});
    // The manager registers with the engine here, ahead of the player.
    impl_->programMgr_ = ORVProgramManager::create(impl_->player_, *impl_->services_);
}

// Stats are attached first, then the player listener, the view, the programme forwarder and the
// quartile listener. Every callback holds only a weak self.
void Orlevo::completeConstruction() {
    if (const auto& stats = impl_->services_->playbackStats) {
        stats->attach(impl_->player_,
                      [weak = weak_from_this()](const std::shared_ptr<ORVStatsEvent>& event) {
                          if (const auto self = weak.lock()) {
                              self->deliverShared(&ORVPlayerEventListener::onStats, event);
                          }
                      });
    }
    // weak_from_this works only once a shared_ptr owns the object, which is why these
    // registrations are not in the constructor.
    impl_->player_->addPlayerListener(weak_from_this());
    createPlayerView();
    impl_->programMgr_->addListener(std::make_shared<ProgramEventForwarder>(weak_from_this()));
    impl_->quartileEventManager_->addEventListener(weak_from_this());
}

Orlevo::~Orlevo() {
    // A host that let the library run the loop lets go from its own thread: the loop
    // thread ends first, so the tear-down below races with nothing.
    if (impl_->ownLoop_) {
        impl_->ownLoop_->stopOwnThread();
    }
    // Ends the gravity observation so its callback cannot run against a player being destroyed.
    impl_->gravityObservation_.invalidate();
    if (impl_->player_) {
        // Removed by raw pointer, since a weak reference to this object can no longer be locked
        // inside its destructor.
        impl_->player_->removePlayerListener(this);
    }
    // Nobody can run this player's own loop once it is gone, and a completion queued there
    // holds the very objects that hold the loop: end the exchanges, which releases them.
    if (impl_->ownTransport_) {
        impl_->ownTransport_->shutdown();
    }
}

// Embeds the engine's view in the parent at full bounds, resizing with it and placed above its
// siblings.
void Orlevo::createPlayerView() {
    const auto view = impl_->bitmovinPlayerView_->platformView();
    view->setAutoresizingMask(ViewAutoresizing::flexibleHeight | ViewAutoresizing::flexibleWidth);
    view->setFrame(impl_->playerView_->bounds());
    impl_->playerView_->addSubview(view);
    impl_->playerView_->bringSubviewToFront(view);

    // Gravity observation and picture-in-picture need a video layer. Without one, no
    // picture-in-picture manager is made even when the configuration enables it.
    if (const auto layer = view->videoLayer()) {
        impl_->gravityObservation_ =
            layer->observeVideoGravity({.oldValue = true, .newValue = true},
                                       [weak = weak_from_this()](const VideoLayerChange& change) {
                                           if (const auto self = weak.lock()) {
                                               self->onVideoGravityChanged(change);
                                           }
                                       });
        if (impl_->playerConfiguration_->isPictureInPictureEnabled()) {
            impl_->pictureInPictureManager_ = std::make_shared<ORVPictureInPictureManager>(
                layer, impl_->services_->pictureInPictureControllerFactory);
        }
    }

    auto& style =
        orlevo::detail::PlayerConfigurationAccess::vendorConfig(*impl_->playerConfiguration_)
            ->styleConfig();
    // Turns the engine's own controls on, using the interface type defined at the top of this
    // file.
    style.setIsUiEnabled(true);
    style.setUserInterfaceType(kEngineUserInterfaceType);
}

// Main loop

std::size_t Orlevo::run() {
    // Returns the loop's own count, or 0 when the host drives the runtime.
    return impl_->ownLoop_ ? impl_->ownLoop_->run() : 0;
}

// False when there is no writer, as with the headless engine or a host-supplied factory.
bool Orlevo::writeSnapshot(const std::filesystem::path& png) const {
    return impl_->snapshotWriter_ && impl_->snapshotWriter_(png);
}

// Like run, but returns without waiting. Gives 0 when the host drives the runtime.
std::size_t Orlevo::poll() {
    return impl_->ownLoop_ ? impl_->ownLoop_->poll() : 0;
}

bool Orlevo::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // Gives false without an own loop; otherwise the loop's result for the predicate and timeout.
    return impl_->ownLoop_ && impl_->ownLoop_->runUntil(done, timeout);
}

void Orlevo::stop() {
    // Has no effect when the host drives the runtime.
    if (impl_->ownLoop_) {
        impl_->ownLoop_->stopOwnThread();
    }
}

void Orlevo::startOwnThread() {
    // Has no effect when the host drives the runtime.
    if (impl_->ownLoop_) {
        impl_->ownLoop_->startOwnThread();
    }
}

void Orlevo::post(std::function<void()> task) {
    // An empty task is ignored. Others go through the services' scheduler, so posting works
    // whether or not the player owns its loop.
    if (task) {
        impl_->services_->scheduler->postToMain(std::move(task));
    }
}

std::shared_ptr<orlevo::VendorPlayerView> Orlevo::vendorPlayerView() const {
    // Returns the engine's view made during construction and embedded in the parent by
    // createPlayerView.
    return impl_->bitmovinPlayerView_;
}

const std::optional<std::string>& Orlevo::persistedStoreProblem() const {
    // Set only when the platform reported a store problem during construction.
    return impl_->persistedStoreProblem_;
}

int Orlevo::wakeupDescriptor() const {
    // Returns -1 unless create opened a descriptor.
    return impl_->wakeupDescriptor_;
}
