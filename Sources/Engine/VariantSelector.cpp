#include "Engine/VariantSelector.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace orlevo::detail {

namespace {

// Switching up needs this share of the estimate to cover the new BANDWIDTH; staying on
// (or going down to) a variant needs a larger one, so that the choice does not flap.
constexpr double kUpSwitchShare = 0.7;
constexpr double kStayShare = 0.85;
// Below this many seconds of buffer, the engine steps down to whatever the estimate
// carries without headroom checks for going up.
constexpr double kLowBuffer = 8;
// Above the low mark, each second of buffer (up to this many more) lets the choice reach a
// little further: with a full buffer a variant somewhat above the estimate is affordable,
// the buffer absorbs the difference and the choice comes down again as it drains.
constexpr double kComfortSpan = 20;
constexpr double kComfortBonus = 0.65;

std::vector<std::string_view> codecList(std::string_view codecs) {
    std::vector<std::string_view> list;
    while (!codecs.empty()) {
        const auto comma = codecs.find(',');
        std::string_view item = codecs.substr(0, comma);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        if (!item.empty()) {
            list.push_back(item);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        codecs.remove_prefix(comma + 1);
    }
    return list;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isAudioCodec(std::string_view codec) {
    constexpr std::array<std::string_view, 7> kAudio{"mp4a", "ac-3", "ec-3", "opus",
                                                     "flac", "mp3",  "ac-4"};
    return std::any_of(kAudio.begin(), kAudio.end(),
                       [&](std::string_view prefix) { return startsWith(codec, prefix); });
}

bool isSupportedCodec(std::string_view codec) {
    constexpr std::array<std::string_view, 13> kSupported{"avc1", "avc3", "hvc1", "hev1", "av01",
                                                          "vp09", "mp4a", "ac-3", "ec-3", "opus",
                                                          "flac", "mp3",  "wvtt"};
    return codec == "stpp.ttml.im1t" ||
           std::any_of(kSupported.begin(), kSupported.end(),
                       [&](std::string_view prefix) { return startsWith(codec, prefix); });
}

}  // namespace

bool isAudioOnlyVariant(const HlsVariant& variant) {
    const auto codecs = codecList(variant.codecs);
    if (codecs.empty()) {
        return false;  // unknown: the caller decides by resolution among its peers
    }
    return std::all_of(codecs.begin(), codecs.end(), isAudioCodec);
}

bool hasSupportedCodecs(const HlsVariant& variant) {
    const auto codecs = codecList(variant.codecs);
    return std::all_of(codecs.begin(), codecs.end(), isSupportedCodec);
}

std::vector<std::size_t> playableVariants(const std::vector<HlsVariant>& variants,
                                          const VariantFilter& filter) {
    const bool anyResolution = std::any_of(variants.begin(), variants.end(),
                                           [](const HlsVariant& v) { return v.resolution; });
    std::vector<std::size_t> video;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const auto& variant = variants[i];
        const bool audioOnly = isAudioOnlyVariant(variant) ||
                               (anyResolution && !variant.resolution && variant.codecs.empty());
        if (!audioOnly) {
            video.push_back(i);
        }
    }
    if (video.empty()) {
        for (std::size_t i = 0; i < variants.size(); ++i) {
            video.push_back(i);
        }
        return video;
    }
    std::vector<std::size_t> kept;
    for (const auto i : video) {
        const auto& variant = variants[i];
        const bool tooLarge = filter.maxHeight > 0 && variant.resolution &&
                              variant.resolution->height > filter.maxHeight;
        if (hasSupportedCodecs(variant) && !tooLarge) {
            kept.push_back(i);
        }
    }
    return kept.empty() ? video : kept;
}

std::size_t selectVariantForThroughput(const std::vector<HlsVariant>& variants,
                                       const std::vector<std::size_t>& candidates,
                                       const AdaptationInput& input) {
    const auto underCap = [&](std::size_t i) {
        return input.maxBitrate == 0 || variants[i].bandwidth <= input.maxBitrate;
    };
    // The lowest candidate, the answer when nothing fits.
    std::size_t lowest = candidates.front();
    for (const auto i : candidates) {
        if (variants[i].bandwidth < variants[lowest].bandwidth) {
            lowest = i;
        }
    }
    const auto best = [&](double share) {
        std::optional<std::size_t> chosen;
        for (const auto i : candidates) {
            if (!underCap(i) ||
                static_cast<double>(variants[i].bandwidth) > input.throughput * share) {
                continue;
            }
            if (!chosen || variants[i].bandwidth > variants[*chosen].bandwidth) {
                chosen = i;
            }
        }
        return chosen.value_or(lowest);
    };
    const double comfort =
        kComfortBonus * std::clamp((input.bufferLevel - kLowBuffer) / kComfortSpan, 0.0, 1.0);
    const std::size_t stay = best(kStayShare + comfort);
    if (!input.current || !underCap(*input.current) ||
        std::find(candidates.begin(), candidates.end(), *input.current) == candidates.end()) {
        return stay;
    }
    const std::size_t current = *input.current;
    const auto currentRate = variants[current].bandwidth;
    if (variants[stay].bandwidth < currentRate) {
        return stay;  // down at once
    }
    // A buffer filled up to the live edge is as full as it gets.
    if (!input.measured || input.bufferLevel < std::min(kLowBuffer, input.bufferCeiling)) {
        return current;
    }
    const std::size_t up = best(kUpSwitchShare + comfort);
    return variants[up].bandwidth > currentRate ? up : current;
}

}  // namespace orlevo::detail
