/*
 * Converts engine track and quality values into new library objects by copying their fields in
 * order; the optional overloads return null when the engine value is absent and otherwise delegate
 * to the plain overloads.
 */
#include "Events/VendorTrackConversion.h"

namespace orlevo::detail {

std::shared_ptr<const ORVAudioTrack> toAudioTrack(const VendorAudioTrack& track) {
    // The URL goes through ORVTrack's constructor, so an empty engine URL becomes no URL.
    return std::make_shared<ORVAudioTrack>(track.url, track.label, track.identifier,
                                           track.isDefaultTrack, track.language);
}

std::shared_ptr<const ORVSubtitleTrack> toSubtitleTrack(const VendorSubtitleTrack& track) {
    return std::make_shared<ORVSubtitleTrack>(track.url, track.label, track.identifier,
                                              track.isDefaultTrack, track.language);
}

std::shared_ptr<const ORVVideoQuality> toVideoQuality(const VendorVideoQuality& quality) {
    // The argument order must match the constructor's parameters; width and height share a type,
    // so swapping them would still compile.
    return std::make_shared<ORVVideoQuality>(quality.identifier, quality.label, quality.bitrate,
                                             quality.codec, quality.width, quality.height);
}

std::shared_ptr<const ORVAudioTrack> toAudioTrack(const std::optional<VendorAudioTrack>& track) {
    return track ? toAudioTrack(*track) : nullptr;
}

std::shared_ptr<const ORVSubtitleTrack> toSubtitleTrack(
    const std::optional<VendorSubtitleTrack>& track) {
    return track ? toSubtitleTrack(*track) : nullptr;
}

std::shared_ptr<const ORVVideoQuality> toVideoQuality(
    const std::optional<VendorVideoQuality>& quality) {
    return quality ? toVideoQuality(*quality) : nullptr;
}

}  // namespace orlevo::detail
