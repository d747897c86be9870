// HeadlessMedia: the pure pieces of the engine: how variants and renditions read as the
// engine's qualities and tracks, how a date range becomes date-range metadata, where
// playback starts, and the FairPlay stand-ins.
//
// Pure functions without shared state: any thread.
#pragma once

#include "Engine/HlsPlaylistParser.h"

#include <orlevo/Vendor/VendorMetadata.h>
#include <orlevo/Vendor/VendorSourceConfig.h>
#include <orlevo/Vendor/VendorTracks.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlevo::detail {

/// Identifier of the "no subtitles" track the engine lists first and answers with when no
/// subtitle track is selected.
inline constexpr std::string_view kSubtitlesOffIdentifier = "off";

/// Variant `index` as a quality: identifier "video-<index>", label "<height>p" (or
/// "<kbps> kbps" without a resolution), the BANDWIDTH, CODECS when given, the resolution.
[[nodiscard]] VendorVideoQuality videoQualityOf(const HlsVariant& variant, std::size_t index);

/// Rendition `index` of the master playlist as a track: identifier "audio-<index>" or
/// "subtitles-<index>", label NAME, LANGUAGE and URI when given, DEFAULT.
[[nodiscard]] VendorAudioTrack audioTrackOf(const HlsRendition& rendition, std::size_t index);
[[nodiscard]] VendorSubtitleTrack subtitleTrackOf(const HlsRendition& rendition, std::size_t index);
/// The engine's "off" subtitle track.
[[nodiscard]] VendorSubtitleTrack subtitlesOffTrack();

/// What tells one date range from another across reloads: its ID and start date.
[[nodiscard]] std::string dateRangeKey(const HlsDateRange& range);

/// The date range as metadata: entries "ID", "CLASS", "DURATION", "PLANNED-DURATION",
/// "END-ON-NEXT", "SCTE35-*" (those given) and every X- attribute; the end is END-DATE,
/// else START-DATE + DURATION, else absent.
[[nodiscard]] std::shared_ptr<const VendorDaterangeMetadata> dateRangeMetadata(
    const HlsDateRange& range);

/// Where playback starts, on the engine's timeline for the stream (seconds since 1970 for
/// live, from the start otherwise), clamped into [`rangeStart`, `rangeEnd`]:
/// - source options with a start offset: from the range start for reference `start`; from
///   the end for `end`, and for `auto` on a live stream; from the start otherwise;
/// - else the playlist's EXT-X-START: negative offsets count from the end;
/// - else `liveHoldBack` seconds behind the live edge for live streams, the start otherwise.
[[nodiscard]] double startPosition(const std::optional<VendorSourceOptions>& options,
                                   const std::optional<HlsStartOffset>& playlistStart, bool live,
                                   double rangeStart, double rangeEnd, double liveHoldBack = 0);

/// The asset identifier of a FairPlay key URI: "skd://asset-7" gives "asset-7"; a URI of
/// another scheme is returned whole.
[[nodiscard]] std::string fairPlayAssetId(std::string_view keyUri);

/// The engine's stand-in for a server playback context, which a real content decryption
/// module derives from the certificate and the asset: "headless-spc;asset=<id>;
/// certificate=<n bytes>".
[[nodiscard]] std::vector<std::uint8_t> standInServerPlaybackContext(
    std::string_view assetId, const std::vector<std::uint8_t>& certificate);

}  // namespace orlevo::detail
