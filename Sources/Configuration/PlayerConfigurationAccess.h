// The library's access to the engine configuration object held by an
// ORVPlayerConfiguration, which hosts do not see. Main loop only.
#pragma once

#include <orlevo/Configuration/ORVPlayerConfiguration.h>
#include <orlevo/Vendor/VendorPlayerConfig.h>

#include <memory>

namespace orlevo::detail {

struct PlayerConfigurationAccess {
    /// The object the player creates its engine from; never nullptr.
    [[nodiscard]] static const std::shared_ptr<VendorPlayerConfig>& vendorConfig(
        const ORVPlayerConfiguration& configuration) {
        return configuration.playerConfiguration_;
    }

    /// Writes every engine setting of `configuration` into `target`, in the order the
    /// constructor uses: playback (muted, autoplay, background, time shift, picture in
    /// picture), tweaks (custom HLS loading, native HLS parsing, time-changed interval,
    /// subtitles while seeking), adaptation, buffer, style.
    static void writeAllSettings(const ORVPlayerConfiguration& configuration,
                                 VendorPlayerConfig& target);
};

}  // namespace orlevo::detail
