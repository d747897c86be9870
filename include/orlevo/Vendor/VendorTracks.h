// VendorTrack, VendorAudioTrack, VendorSubtitleTrack, VendorVideoQuality: the engine's
// descriptions of its media tracks and video qualities, as it answers track queries and
// reports track changes. Plain values, copied freely; the library converts them into its
// own track types before a host sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlevo {

/// What every audio or subtitle track of the engine describes.
struct VendorTrack {
    /// Where the track's media lives; absent when the source names no location.
    std::optional<std::string> url;
    /// Human-readable name.
    std::string label;
    /// Identifier the engine accepts to select the track.
    std::string identifier;
    /// Whether the source marks the track as default.
    bool isDefaultTrack = false;
    /// Language tag; absent when the source gives none.
    std::optional<std::string> language;

    friend bool operator==(const VendorTrack&, const VendorTrack&) = default;
};

/// An audio track.
struct VendorAudioTrack : VendorTrack {};

/// A subtitle track; the engine's "off" track stands for no subtitles.
struct VendorSubtitleTrack : VendorTrack {};

/// One rendition of the video the engine may download.
struct VendorVideoQuality {
    /// Identifier of the rendition.
    std::string identifier;
    /// Human-readable name.
    std::string label;
    /// Bits per second.
    std::uint64_t bitrate = 0;
    /// Codec text; absent when unknown.
    std::optional<std::string> codec;
    /// Width in pixels; 0 when unknown.
    std::uint64_t width = 0;
    /// Height in pixels; 0 when unknown.
    std::uint64_t height = 0;

    friend bool operator==(const VendorVideoQuality&, const VendorVideoQuality&) = default;
};

}  // namespace orlevo
