// Conversions from the engine's track and quality values to the library's own types,
// used wherever an engine track reaches the host (change events, track lists).
// Pure functions; any thread.
#pragma once

#include <orlevo/Events/ORVAudioTrack.h>
#include <orlevo/Events/ORVSubtitleTrack.h>
#include <orlevo/Events/ORVVideoQuality.h>
#include <orlevo/Vendor/VendorTracks.h>

#include <memory>
#include <optional>

namespace orlevo::detail {

/// A new ORVAudioTrack (type `audio`) from the engine's url, label, identifier,
/// default flag and language.
[[nodiscard]] std::shared_ptr<const ORVAudioTrack> toAudioTrack(const VendorAudioTrack& track);
/// A new ORVSubtitleTrack (type `text`) from the same five values.
[[nodiscard]] std::shared_ptr<const ORVSubtitleTrack> toSubtitleTrack(
    const VendorSubtitleTrack& track);
[[nodiscard]] std::shared_ptr<const ORVVideoQuality> toVideoQuality(
    const VendorVideoQuality& quality);

/// Null when the engine gives no value, else the conversion above.
[[nodiscard]] std::shared_ptr<const ORVAudioTrack> toAudioTrack(
    const std::optional<VendorAudioTrack>& track);
[[nodiscard]] std::shared_ptr<const ORVSubtitleTrack> toSubtitleTrack(
    const std::optional<VendorSubtitleTrack>& track);
[[nodiscard]] std::shared_ptr<const ORVVideoQuality> toVideoQuality(
    const std::optional<VendorVideoQuality>& quality);

}  // namespace orlevo::detail
