// Orlevo's analytics collector and presentation: picture in picture, fullscreen and the
// scaling mode, which follows the video layer's gravity.
#include "Configuration/PlayerConfigurationAccess.h"
#include "OrlevoImpl.h"
#include "Util/ORVLog.h"

#include <orlevo/Events/ORVScalingModeChangedEvent.h>

#include <utility>

using namespace orlevo;

namespace {

// The gravity maps to a scaling mode: aspect fill becomes zoom, resize becomes stretch, and
// resizeAspect or any other value becomes fit.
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

// This is the inverse of scalingModeFor, so each of the three modes survives a round trip through
// the layer's gravity.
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

}  // namespace

// Analytics

void Orlevo::enableAnalytics() {
    // Without analytics settings from the program manager nothing is built, and any collector made
    // earlier stays in place.
    if (!impl_->programMgr_ || !impl_->programMgr_->analyticsConfiguration()) {
        ORV_LOG_W("Analytics not enabled!");
        return;
    }
    const auto& analytics = *impl_->programMgr_->analyticsConfiguration();
    // The collector's settings combine what the program manager knows about the media with the
    // host's analytics fields.
    orlevo::detail::AnalyticsCollectorConfig config;
    config.title = impl_->programMgr_->title();
    config.videoId = impl_->programMgr_->mediaId();
    config.cdnProvider = impl_->programMgr_->cdnProvider();
    config.customerUserId = analytics.customerUserId;
    config.experimentName = analytics.experimentName;
    config.customData1 = analytics.customData1;
    config.customData2 = analytics.customData2;
    config.customData3 = analytics.customData3;
    config.customData4 = analytics.customData4;
    config.customData5 = analytics.customData5;
    // The factory is optional in the platform services. When it is absent, the settings already
    // built are discarded.
    if (!impl_->services_->analyticsCollectorFactory) {
        ORV_LOG_W("Analytics not enabled!");
        return;
    }
    // A new collector replaces any earlier one. The engine is attached only when the factory
    // returned a collector.
    impl_->analyticsCollector_ = impl_->services_->analyticsCollectorFactory(std::move(config));
    if (impl_->analyticsCollector_) {
        impl_->analyticsCollector_->attachPlayer(impl_->player_.get());
    }
}

// Presentation

std::shared_ptr<VideoLayer> Orlevo::videoLayer() const {
    // The view and its platform view are dereferenced directly, but the layer itself may be null,
    // which callers check.
    return impl_->bitmovinPlayerView_->platformView()->videoLayer();
}

bool Orlevo::isPictureInPicture() const {
    // It reports false when there is no manager or the manager has no controller yet.
    const auto* controller = impl_->pictureInPictureManager_
                                 ? impl_->pictureInPictureManager_->pictureInPictureController()
                                 : nullptr;
    return controller != nullptr && controller->isPictureInPictureActive();
}

bool Orlevo::isPictureInPictureAvailable() const {
    // This reports only whether the platform supports picture in picture, not this player's state.
    return orlevo::detail::PictureInPictureController::isPictureInPictureSupported();
}

void Orlevo::enterPictureInPicture() {
    if (auto* controller = impl_->pictureInPictureManager_
                               ? impl_->pictureInPictureManager_->pictureInPictureController()
                               : nullptr) {
        controller->startPictureInPicture();
    }
}

void Orlevo::exitPictureInPicture() {
    if (auto* controller = impl_->pictureInPictureManager_
                               ? impl_->pictureInPictureManager_->pictureInPictureController()
                               : nullptr) {
        controller->stopPictureInPicture();
    }
}

void Orlevo::addListenerForPictureInPicture(std::shared_ptr<ORVPictureInPictureListener> listener) {
    // This is computed before the dispatcher is set as the manager's listener, so the
    // user-interface listener below is added only on the call that first installs the dispatcher.
    const bool hadNoListener =
        !impl_->pictureInPictureManager_ || !impl_->pictureInPictureManager_->listener();
    if (impl_->pictureInPictureManager_ && !impl_->pictureInPictureManager_->listener()) {
        impl_->pictureInPictureManager_->setListener(impl_->pictureInPictureDispatcher_);
    }
    const auto& style =
        orlevo::detail::PlayerConfigurationAccess::vendorConfig(*impl_->playerConfiguration_)
            ->styleConfig();
    // The dispatcher also listens to the user interface only when the configured style has the UI
    // enabled.
    if (hadNoListener && style.isUiEnabled()) {
        impl_->bitmovinPlayerView_->addUserInterfaceListener(impl_->pictureInPictureDispatcher_);
    }
    // Every call adds the host's listener to the dispatcher, whether or not the wiring above ran.
    impl_->pictureInPictureDispatcher_->addListener(std::move(listener));
}

std::shared_ptr<ORVFullscreenHandler> Orlevo::fullscreenHandlerDelegate() const {
    // Returns null once the host's handler has been released, because only a weak reference is
    // kept.
    return impl_->fullscreenHandlerDelegate_.lock();
}

void Orlevo::setFullscreenHandlerDelegate(std::weak_ptr<ORVFullscreenHandler> handler) {
    // The handler is stored for the getter and also given to the dispatcher. The view receives the
    // dispatcher, never the host's handler itself.
    impl_->fullscreenHandlerDelegate_ = handler;
    impl_->fullscreenDispatch_->setFullscreenHandlerDelegate(std::move(handler));
    impl_->bitmovinPlayerView_->setFullscreenHandler(impl_->fullscreenDispatch_);
}

bool Orlevo::fullscreen() const {
    return impl_->bitmovinPlayerView_->isFullscreen();
}
void Orlevo::enterFullscreen() {
    impl_->bitmovinPlayerView_->enterFullscreen();
}
void Orlevo::exitFullscreen() {
    impl_->bitmovinPlayerView_->exitFullscreen();
}
void Orlevo::showAirPlayTargetPicker() {
    impl_->player_->showAirPlayTargetPicker();
}

ORVScalingMode Orlevo::scalingMode() const {
    const auto layer = videoLayer();
    // Without a video layer the mode reads as fit.
    return layer ? scalingModeFor(layer->videoGravity()) : ORVScalingMode::fit;
}

void Orlevo::setScalingMode(ORVScalingMode mode) {
    // Without a video layer the mode is dropped and nothing changes.
    if (const auto layer = videoLayer()) {
        layer->setVideoGravity(gravityFor(mode));
    }
}

void Orlevo::onVideoGravityChanged(const VideoLayerChange& change) {
    // Changes to any observed key other than the video gravity are ignored.
    if (change.keyPath != VideoLayer::videoGravityKeyPath) {
        return;
    }
    // A missing old or new gravity stays nullopt in the event. For example, a change from resize
    // to resizeAspectFill is reported as stretch to zoom.
    const auto mapped = [](const std::optional<VideoGravity>& gravity) {
        return gravity ? std::optional(scalingModeFor(*gravity)) : std::nullopt;
    };
    ORVPlayerEventDispatcher::onScalingModeChanged(std::make_shared<ORVScalingModeChangedEvent>(
        mapped(change.oldValue), mapped(change.newValue)));
}
