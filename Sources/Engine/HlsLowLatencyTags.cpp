/*
 * Reads the low-latency tags of a media playlist into the MediaPlaylist being built. The return
 * value tells the caller whether the tag was one of these, an unrelated tag, or an EXT-X-SKIP in a
 * place where it cannot apply.
 */
#include "Engine/HlsParserInternals.h"

#include <limits>

namespace orlevo::detail::hlsparse {

using namespace std::string_view_literals;

namespace {

void readServerControl(std::string_view value, MediaPlaylist& playlist) {
    HlsServerControl control;
    // Unknown attributes are ignored, and a repeated attribute overwrites the earlier value.
    for (const auto& [attribute, text] : parseAttributeList(value)) {
        if (attribute == "CAN-BLOCK-RELOAD"sv) {
            control.canBlockReload = text == "YES"sv;
        } else if (attribute == "CAN-SKIP-UNTIL"sv) {
            control.canSkipUntil = parseDecimal(text);
        } else if (attribute == "CAN-SKIP-DATERANGES"sv) {
            control.canSkipDateRanges = text == "YES"sv;
        } else if (attribute == "HOLD-BACK"sv) {
            control.holdBack = parseDecimal(text);
        } else if (attribute == "PART-HOLD-BACK"sv) {
            control.partHoldBack = parseDecimal(text);
        }
    }
    for (auto* seconds : {&control.canSkipUntil, &control.holdBack, &control.partHoldBack}) {
        // !(x >= 0) also rejects NaN, so only values in [0, kMaxTargetDuration] are kept.
        if (*seconds && (!(**seconds >= 0) || **seconds > kMaxTargetDuration)) {
            seconds->reset();
        }
    }
    playlist.serverControl = control;
}

}  // namespace

LowLatencyTag readLowLatencyTag(std::string_view name, std::string_view value,
                                MediaPlaylist& playlist) {
    if (name == "#EXT-X-SERVER-CONTROL"sv) {
        readServerControl(value, playlist);
    } else if (name == "#EXT-X-PART-INF"sv) {
        const auto attributes = parseAttributeList(value);
        if (const auto target = find(attributes, "PART-TARGET")) {
            playlist.partTarget = parseDecimal(*target);
        }
    } else if (name == "#EXT-X-PART"sv) {
        // Parts are only counted; their attributes are not read.
        ++playlist.partCount;
    } else if (name == "#EXT-X-PRELOAD-HINT"sv) {
        playlist.hasPreloadHint = true;
    } else if (name == "#EXT-X-SKIP"sv) {
        // Segments the server left out of a delta update come before every segment of
        // this text: they shift the sequence numbers of what follows.
        const auto attributes = parseAttributeList(value);
        const auto skipped = parseUnsigned(findOrEmpty(attributes, "SKIPPED-SEGMENTS"));
        // A skip is refused after any segment or when its count does not fit 32 bits. The caller
        // decides what misplacedSkip leads to.
        if (!skipped || !playlist.segments.empty() ||
            *skipped > std::numeric_limits<std::uint32_t>::max()) {
            return LowLatencyTag::misplacedSkip;
        }
        playlist.skippedSegments = *skipped;
    } else {
        return LowLatencyTag::none;
    }
    return LowLatencyTag::read;
}

}  // namespace orlevo::detail::hlsparse
