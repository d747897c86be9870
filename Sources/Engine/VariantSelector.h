// VariantSelector: which variants the engine may play and which one suits the measured
// throughput. Audio-only variants are not video qualities; variants whose codecs the
// engine cannot handle, or whose picture is larger than allowed, are left out (unless that
// would leave nothing). Among the rest the selector takes the highest BANDWIDTH that fits
// both the bitrate cap and a share of the throughput estimate: going up only once the
// estimate is trusted and with headroom, going down at once.
//
// Pure functions: any thread.
#pragma once

#include "Engine/HlsPlaylistParser.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace orlevo::detail {

/// Whether the variant carries audio only: its CODECS list audio formats only, or it has
/// neither a resolution nor a video codec while another variant does.
[[nodiscard]] bool isAudioOnlyVariant(const HlsVariant& variant);

/// Whether every codec in CODECS is one the engine can carry (H.264, H.265, AV1, VP9, AAC,
/// AC-3, E-AC-3, MP3, Opus, FLAC, WebVTT, TTML); an absent CODECS counts as supported.
[[nodiscard]] bool hasSupportedCodecs(const HlsVariant& variant);

struct VariantFilter {
    /// Largest picture height allowed; 0: any.
    std::uint32_t maxHeight = 0;
};

/// Indexes into `variants` of the playable video variants, playlist order. Falls back to
/// every non-audio-only variant when the filter leaves none, and to every variant when all
/// are audio-only.
[[nodiscard]] std::vector<std::size_t> playableVariants(const std::vector<HlsVariant>& variants,
                                                        const VariantFilter& filter);

struct AdaptationInput {
    /// Bits per second, the estimator's answer.
    double throughput = 0;
    /// Whether the estimate comes from measurements (not the default).
    bool measured = false;
    /// Bits per second; 0: no cap.
    std::uint64_t maxBitrate = 0;
    /// Seconds buffered ahead of the playhead.
    double bufferLevel = 0;
    /// The most the buffer can hold now: a live stream's ends at the live edge, which may
    /// be closer than the buffer the engine would like before it switches up.
    double bufferCeiling = std::numeric_limits<double>::infinity();
    /// The variant now played, if any.
    std::optional<std::size_t> current;
};

/// The variant (index into `variants`) to play next, out of `candidates` (not empty).
/// Without a measured estimate and without a current variant, the start is the highest
/// variant under the cap whose BANDWIDTH fits the default estimate.
[[nodiscard]] std::size_t selectVariantForThroughput(const std::vector<HlsVariant>& variants,
                                                     const std::vector<std::size_t>& candidates,
                                                     const AdaptationInput& input);

}  // namespace orlevo::detail
