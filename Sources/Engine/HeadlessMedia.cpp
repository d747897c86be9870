/*
 * Turns parsed HLS playlist data into the engine's vendor-facing values. Variants and renditions
 * become qualities and tracks with positional identifiers, a date range becomes a map of attribute
 * entries with a computed end, and the starting position is chosen from source options,
 * EXT-X-START or the live edge. It also handles FairPlay key URIs and builds a text-based server
 * playback context. Every function works only on its arguments and shares no state.
 */
#include "Engine/HeadlessMedia.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

namespace orlevo::detail {

namespace {

// An empty attribute reads as absent, so an empty CODECS or LANGUAGE yields nullopt rather than
// "".
std::optional<std::string> present(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Three decimals keep DURATION values stable as text: 6 gives "6.000" and 2.5 gives "2.500".
std::string seconds(double value) {
    return fmt::format("{:.3f}", value);
}

}  // namespace

// The identifier comes from the index alone, so it is stable only while the variant list keeps its
// order.
VendorVideoQuality videoQualityOf(const HlsVariant& variant, std::size_t index) {
    VendorVideoQuality quality;
    quality.identifier = fmt::format("video-{}", index);
    quality.bitrate = variant.bandwidth;
    quality.codec = present(variant.codecs);
    if (variant.resolution) {
        quality.width = variant.resolution->width;
        quality.height = variant.resolution->height;
        quality.label = fmt::format("{}p", variant.resolution->height);
    } else {
        // Without a resolution, a BANDWIDTH of 2500000 gives the label "2500 kbps".
        quality.label = fmt::format("{} kbps", variant.bandwidth / 1000);
    }
    return quality;
}

namespace {

// Shared by audio and subtitle renditions; `kind` becomes the identifier prefix, so the audio
// rendition at index 2 becomes "audio-2".
template <typename Track>
Track trackOf(const HlsRendition& rendition, std::string_view kind, std::size_t index) {
    Track track;
    track.identifier = fmt::format("{}-{}", kind, index);
    track.label = rendition.name;
    track.language = present(rendition.language);
    track.url = present(rendition.uri);
    track.isDefaultTrack = rendition.isDefault;
    return track;
}

}  // namespace

VendorAudioTrack audioTrackOf(const HlsRendition& rendition, std::size_t index) {
    return trackOf<VendorAudioTrack>(rendition, "audio", index);
}

VendorSubtitleTrack subtitleTrackOf(const HlsRendition& rendition, std::size_t index) {
    return trackOf<VendorSubtitleTrack>(rendition, "subtitles", index);
}

// Only identifier and label are set; language, URL and default stay at their defaults.
VendorSubtitleTrack subtitlesOffTrack() {
    VendorSubtitleTrack track;
    track.identifier = std::string(kSubtitlesOffIdentifier);
    track.label = "Off";
    return track;
}

// The start date's raw tick count goes into the key, so the same ID with another START-DATE gives
// a different key.
std::string dateRangeKey(const HlsDateRange& range) {
    return fmt::format("{}@{}", range.id, range.startDate.time_since_epoch().count());
}

// Fixed attributes are written before the client attributes. Because emplace never overwrites, a
// client attribute can only add a name that is not already present.
std::shared_ptr<const VendorDaterangeMetadata> dateRangeMetadata(const HlsDateRange& range) {
    std::map<std::string, std::string> entries;
    if (!range.id.empty()) {
        entries["ID"] = range.id;
    }
    if (!range.dateRangeClass.empty()) {
        entries["CLASS"] = range.dateRangeClass;
    }
    if (range.duration) {
        entries["DURATION"] = seconds(*range.duration);
    }
    if (range.plannedDuration) {
        entries["PLANNED-DURATION"] = seconds(*range.plannedDuration);
    }
    if (range.endOnNext) {
        entries["END-ON-NEXT"] = "YES";
    }
    if (!range.scte35Cmd.empty()) {
        entries["SCTE35-CMD"] = range.scte35Cmd;
    }
    if (!range.scte35Out.empty()) {
        entries["SCTE35-OUT"] = range.scte35Out;
    }
    if (!range.scte35In.empty()) {
        entries["SCTE35-IN"] = range.scte35In;
    }
    for (const auto& [name, value] : range.clientAttributes) {
        entries.emplace(name, value);  // the first of repeated names wins
    }
    // The end is END-DATE when present; otherwise a finite DURATION of 30.5 gives START-DATE +
    // 30.5 s, and an infinite or NaN duration leaves it absent.
    std::optional<VendorDaterangeMetadata::Clock::time_point> end = range.endDate;
    if (!end && range.duration && std::isfinite(*range.duration)) {
        end =
            range.startDate + std::chrono::duration_cast<VendorDaterangeMetadata::Clock::duration>(
                                  std::chrono::duration<double>(*range.duration));
    }
    return std::make_shared<const VendorDaterangeMetadata>(std::move(entries), range.startDate,
                                                           end);
}

double startPosition(const std::optional<VendorSourceOptions>& options,
                     const std::optional<HlsStartOffset>& playlistStart, bool live,
                     double rangeStart, double rangeEnd, double liveHoldBack) {
    // The default case: a live window of 900 to 1000 with a 6 s hold-back starts at 994, and an
    // on-demand stream starts at rangeStart.
    double position = live ? rangeEnd - std::max(0.0, liveHoldBack) : rangeStart;
    if (options && options->startOffset && std::isfinite(*options->startOffset)) {
        const double offset = *options->startOffset;
        const auto reference =
            options->startOffsetTimelineReference.value_or(VendorTimelineReferencePoint::auto_);
        const bool fromEnd = reference == VendorTimelineReferencePoint::end ||
                             (reference == VendorTimelineReferencePoint::auto_ && live);
        // For reference end, an offset of -20 with rangeEnd 1000 gives 980. A positive offset from
        // the end is then pulled back to rangeEnd by the clamp.
        position = fromEnd ? rangeEnd + offset : rangeStart + offset;
    } else if (playlistStart && std::isfinite(playlistStart->timeOffset)) {
        const double offset = playlistStart->timeOffset;
        // EXT-X-START counts from the end only when negative: -10 gives rangeEnd - 10, and 15
        // gives rangeStart + 15.
        position = offset < 0 ? rangeEnd + offset : rangeStart + offset;
    }
    // The max() keeps the interval valid when rangeEnd < rangeStart; in that case every position
    // becomes rangeStart.
    return std::clamp(position, rangeStart, std::max(rangeStart, rangeEnd));
}

std::string fairPlayAssetId(std::string_view keyUri) {
    constexpr std::string_view kScheme = "skd://";
    if (keyUri.size() >= kScheme.size()) {
        const bool skd =
            std::equal(kScheme.begin(), kScheme.end(), keyUri.begin(), [](char a, char b) {
                return a == static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
            });
        if (skd) {
            return std::string(keyUri.substr(kScheme.size()));
        }
    }
    return std::string(keyUri);
}

// The result is the UTF-8 bytes of the formatted text. Only the certificate's length goes into it,
// not its contents.
std::vector<std::uint8_t> standInServerPlaybackContext(
    std::string_view assetId, const std::vector<std::uint8_t>& certificate) {
    const std::string text =
        fmt::format("headless-spc;asset={};certificate={}", assetId, certificate.size());
    return {text.begin(), text.end()};
}

}  // namespace orlevo::detail
