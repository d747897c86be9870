// The library's own ways to make an Orlevo: on given platform pieces and engine
// factory (the tests' fakes, or the real pieces on a loop the caller runs), and a
// window into the player's private state for tests.
#pragma once

#include "OrlevoImpl.h"
#include "Platform/PlatformServices.h"

#include <orlevo/Orlevo.h>
#include <orlevo/Vendor/VendorPlayerFactory.h>

#include <memory>

class ORVPictureInPictureManager;

namespace orlevo::detail {

/// A player inside `parentView` on `services`, its engine and view from
/// `vendorFactory` (which may be released afterwards). Null, with an error line, when
/// `parentView` or `configuration` is null. Main loop.
[[nodiscard]] std::shared_ptr<Orlevo> makeOrlevo(
    std::shared_ptr<PlatformView> parentView, std::shared_ptr<ORVPlayerConfiguration> configuration,
    const PlatformServices& services, VendorPlayerFactory& vendorFactory);

/// Read access to a player's private fields, for tests.
struct OrlevoAccess {
    /// Builds and wires a player; what makeOrlevo and Orlevo::create share.
    [[nodiscard]] static std::shared_ptr<Orlevo> construct(
        std::shared_ptr<PlatformView> parentView,
        std::shared_ptr<ORVPlayerConfiguration> configuration, const PlatformServices& services,
        VendorPlayerFactory& vendorFactory, std::shared_ptr<AsioScheduler> ownLoop);

    [[nodiscard]] static const std::shared_ptr<ORVProgramManager>& programManager(
        const Orlevo& player) {
        return player.impl_->programMgr_;
    }
    [[nodiscard]] static const PlatformServices& services(const Orlevo& player) {
        return *player.impl_->services_;
    }
    [[nodiscard]] static bool hasSourceLoaded(const Orlevo& player) {
        return player.impl_->hasSourceLoaded_;
    }
    [[nodiscard]] static const std::shared_ptr<VendorSourceConfig>& sourceConfig(
        const Orlevo& player) {
        return player.impl_->sourceConfig_;
    }
    [[nodiscard]] static const std::shared_ptr<AnalyticsCollector>& analyticsCollector(
        const Orlevo& player) {
        return player.impl_->analyticsCollector_;
    }
    [[nodiscard]] static const std::shared_ptr<ORVPictureInPictureManager>& pictureInPictureManager(
        const Orlevo& player) {
        return player.impl_->pictureInPictureManager_;
    }
    [[nodiscard]] static const std::shared_ptr<ORVQuartileEventManager>& quartileEventManager(
        const Orlevo& player) {
        return player.impl_->quartileEventManager_;
    }
    [[nodiscard]] static const std::shared_ptr<ORVPictureInPictureEventDispatcher>&
    pictureInPictureDispatcher(const Orlevo& player) {
        return player.impl_->pictureInPictureDispatcher_;
    }
    [[nodiscard]] static const std::shared_ptr<ORVFullscreenEventDispatcher>& fullscreenDispatch(
        const Orlevo& player) {
        return player.impl_->fullscreenDispatch_;
    }
};

}  // namespace orlevo::detail
