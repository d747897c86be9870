// VendorPlayerFactory: how the library's player creates its engine. The library calls it
// on the main loop during its own construction: first createPlayer with the vendor
// configuration object held by ORVPlayerConfiguration (shared, so later setting changes
// reach the engine's object), then createPlayerView for that player. The library owns
// what the factory returns; the factory itself may be released afterwards.
#pragma once

#include <orlevo/Vendor/VendorPlayer.h>
#include <orlevo/Vendor/VendorPlayerConfig.h>
#include <orlevo/Vendor/VendorPlayerView.h>

#include <memory>

namespace orlevo {

/// How the library's player creates its engine. The library calls it on the main loop during its
/// own construction: first createPlayer with the vendor configuration object held by
/// ORVPlayerConfiguration (shared, so later setting changes reach the engine's object), then
/// createPlayerView for that player. The library owns what the factory returns; the factory itself
/// may be released afterwards.
class VendorPlayerFactory {
public:
    virtual ~VendorPlayerFactory() = default;

    /// Never returns nullptr.
    [[nodiscard]] virtual std::shared_ptr<VendorPlayer> createPlayer(
        std::shared_ptr<VendorPlayerConfig> config) = 0;
    /// A view showing `player`, one of this factory's players. Never returns nullptr.
    [[nodiscard]] virtual std::shared_ptr<VendorPlayerView> createPlayerView(
        std::shared_ptr<VendorPlayer> player) = 0;

protected:
    /// For implementations only.
    VendorPlayerFactory() = default;
    /// For implementations only.
    VendorPlayerFactory(const VendorPlayerFactory&) = default;
    /// For implementations only.
    VendorPlayerFactory& operator=(const VendorPlayerFactory&) = default;
};

}  // namespace orlevo
