// Orlevo's loading: a source through the programme manager into the engine, the
// manager's events, and the engine's events the player handles before its listeners.
#include "OrlevoImpl.h"
#include "Platform/MainThreadCheck.h"
#include "Stats/PlaybackStatsCollector.h"
#include "Util/ORVLog.h"
#include "Util/ORVUtil.h"

#include <orlevo/Client/ORVBitmovinError.h>
#include <orlevo/Client/ORVCustomError.h>
#include <orlevo/Events/ORVDurationChangedEvent.h>
#include <orlevo/Events/ORVErrorEvent.h>
#include <orlevo/Events/ORVProgramRestrictionsEvent.h>
#include <orlevo/Events/ORVProgramTimeChangedEvent.h>

#include <utility>

using namespace orlevo;

// Loading

void Orlevo::load(std::shared_ptr<const ORVSourceConfiguration> sourceConfiguration) {
    // Main thread only. Once cleanUp has released the programme manager, loads are ignored.
    ORV_DCHECK_ON_MAIN(*impl_->services_->scheduler);
    if (!impl_->programMgr_) {
        return;
    }
    // The load timing that starts here is ended by onProgramError.
    if (impl_->services_->playbackStats) {
        impl_->services_->playbackStats->beginLoad();
    }
    // Set before each load so the manager uses the current configuration's outbox and token
    // renewal.
    impl_->programMgr_->setDeliveryOptions(impl_->playerConfiguration_->beaconOutbox(),
                                           impl_->playerConfiguration_->authTokenRenewal());
    impl_->programMgr_->load(std::move(sourceConfiguration),
                             impl_->playerConfiguration_->backendConfiguration());
}

// With no manager, these queries give empty values and an interval of 0.0.
std::optional<ORVProgram> Orlevo::currentProgram() const {
    return impl_->programMgr_ ? impl_->programMgr_->currentProgram() : std::nullopt;
}
std::optional<ORVProgram> Orlevo::nextProgram() const {
    return impl_->programMgr_ ? impl_->programMgr_->nextProgram() : std::nullopt;
}
std::optional<std::string> Orlevo::cdnProvider() const {
    return impl_->programMgr_ ? impl_->programMgr_->cdnProvider() : std::nullopt;
}
double Orlevo::beaconInterval() const {
    return impl_->programMgr_ ? impl_->programMgr_->beaconInterval() : 0.0;
}
ORVPlaybackStats Orlevo::stats() const {
    return impl_->services_->playbackStats ? impl_->services_->playbackStats->snapshot()
                                           : ORVPlaybackStats{};
}

void Orlevo::updateAuthToken(const std::string& authToken) {
    // Without a client, the token is neither applied nor stored.
    if (!impl_->programMgr_ || !impl_->programMgr_->zanthClient()) {
        return;
    }
    const auto& client = impl_->programMgr_->zanthClient();
    client->setAuthToken(authToken);
    impl_->services_->store->setValue(client->authTokenKey(), authToken);
}

void Orlevo::onProgramLoaded() {
    const std::optional<std::string> manifestUrl =
        impl_->programMgr_ ? impl_->programMgr_->manifestUrl() : std::nullopt;
    // A missing or relative manifest URL reports invalidSource to listeners and leaves the engine
    // unloaded.
    if (!manifestUrl || !orlevo::detail::absoluteUrl(*manifestUrl)) {
        const ORVBitmovinError error{ORVCustomError(ORVCustomError::invalidSource)};
        ORVPlayerEventDispatcher::onError(std::make_shared<ORVErrorEvent>(error));
        return;
    }

    impl_->sourceConfig_ =
        std::make_shared<VendorSourceConfig>(*manifestUrl, VendorSourceType::hls);
    impl_->sourceConfig_->setAlternateUrls(impl_->programMgr_->alternateManifestUrls());
    if (const auto& options = impl_->programMgr_->sourceOptions()) {
        VendorSourceOptions vendorOptions;
        vendorOptions.startOffset = options->startOffset;
        if (options->startOffsetTimelineReference) {
            // Converted through the integer value, so both enums must keep the same numbering.
            vendorOptions.startOffsetTimelineReference = static_cast<VendorTimelineReferencePoint>(
                static_cast<std::int32_t>(*options->startOffsetTimelineReference));
        }
        impl_->sourceConfig_->setOptions(vendorOptions);
    }
    // DRM is set only when a FairPlay configuration is available.
    if (auto fairplay = getFairplayConfiguration()) {
        impl_->sourceConfig_->setDrmConfig(std::move(fairplay));
    }
    enableAnalytics();

    ORV_LOG_D("Calling load for sourceItem with manifestUrl: {}", *manifestUrl);
    const auto player = impl_->player_;
    player->load(impl_->sourceConfig_);
}

// A null error is ignored. Otherwise the load timing ends and the error goes to listeners.
void Orlevo::onProgramError(const ORVErrorPtr& error) {
    if (!error) {
        return;
    }
    if (impl_->services_->playbackStats) {
        impl_->services_->playbackStats->endLoad();
    }
    ORVPlayerEventDispatcher::onError(std::make_shared<ORVErrorEvent>(*error));
}

void Orlevo::onProgramRestrictions(const std::vector<ORVProgramRestriction>& restrictions) {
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
    // The duration is cleared first, so a live source keeps none and onDurationChanged drops all
    // of its changes.
    impl_->hasSourceLoaded_ = true;
    impl_->deliveredDuration_.reset();
    if (impl_->programMgr_ && !impl_->programMgr_->isLive()) {
        // Recorded so that onDurationChanged can skip a repeat of the value already delivered
        // here.
        impl_->deliveredDuration_ = player.duration();
        deliverShared(&ORVPlayerEventListener::onDurationChanged,
                      std::make_shared<ORVDurationChangedEvent>(*impl_->deliveredDuration_));
    }
    // A session id is passed only for a non-external source that has a client; otherwise nullopt.
    impl_->quartileEventManager_->setTrackingLedger(
        impl_->playerConfiguration_->adTrackingLedger(), impl_->services_->store,
        impl_->programMgr_ && !impl_->programMgr_->isExternalSource() &&
                impl_->programMgr_->zanthClient()
            ? std::optional(impl_->programMgr_->zanthClient()->sessionId())
            : std::nullopt);
    impl_->quartileEventManager_->processSourceLoaded();
    const auto marks = impl_->quartileEventManager_->adMarks();
    // Ad marks go out only when there are some, iterated over a listener snapshot taken before the
    // loop.
    if (!marks.empty()) {
        const auto snapshot = listeners();
        for (const auto& listener : *snapshot) {
            listener->onAdMarkData(marks);
        }
    }
    // Listeners hear the engine event last, after the loaded flag, duration and ad marks are in
    // place.
    ORVPlayerEventDispatcher::onSourceLoaded(event, player);
}

void Orlevo::onSourceUnloaded(const VendorSourceUnloadedEvent& event, VendorPlayer& player) {
    impl_->hasSourceLoaded_ = false;
    impl_->deliveredDuration_.reset();
    ORVPlayerEventDispatcher::onSourceUnloaded(event, player);
}

void Orlevo::onDestroy(const VendorDestroyEvent& event, VendorPlayer& player) {
    // cleanUp or a listener may drop the last reference; the lock keeps the player alive until the
    // dispatch returns.
    const auto keepAlive = weak_from_this().lock();
    cleanUp();
    ORVPlayerEventDispatcher::onDestroy(event, player);
}

void Orlevo::onDurationChanged(const VendorDurationChangedEvent& event, VendorPlayer& player) {
    if (impl_->programMgr_ && impl_->programMgr_->isLive()) {
        return;
    }
    // Example: after 120.0 is delivered on load, a report of 120.0 is dropped, while 121.5 is
    // stored and delivered.
    if (impl_->deliveredDuration_ == event.duration) {
        return;
    }
    impl_->deliveredDuration_ = event.duration;
    ORVPlayerEventDispatcher::onDurationChanged(event, player);
}

void Orlevo::onMetadataParsed(const VendorMetadataParsedEvent& event, VendorPlayer& player) {
    impl_->quartileEventManager_->processMetadata(event.metadata);
    ORVPlayerEventDispatcher::onMetadataParsed(event, player);
}

void Orlevo::onTimeChanged(const VendorTimeChangedEvent& event, VendorPlayer& player) {
    if (player.isLive()) {
        // What has slid out of the DVR window can never play again.
        impl_->quartileEventManager_->dropPassedBefore(player.currentTime() - player.timeShift() +
                                                       player.maxTimeShift());
    }
    // This runs after the drop, so marks outside the window are never processed.
    impl_->quartileEventManager_->processTimeChanged(event.currentTime);
    ORVPlayerEventDispatcher::onTimeChanged(event, player);
}

void Orlevo::onSeek(const VendorSeekEvent& event, VendorPlayer& player) {
    // Only the seek target is passed, before listeners hear the seek.
    impl_->quartileEventManager_->processSeek(event.to.time);
    ORVPlayerEventDispatcher::onSeek(event, player);
}

void Orlevo::cleanUp() {
    if (impl_->analyticsCollector_) {
        impl_->analyticsCollector_->detachPlayer();
    }
    // Releasing the manager turns later loads, queries and token updates into no-ops.
    impl_->programMgr_.reset();
    impl_->hasSourceLoaded_ = false;
    // The gravity observation is invalidated after the analytics detach and the manager release.
    impl_->gravityObservation_.invalidate();
}
