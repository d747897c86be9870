// ORVMetadataType: the format of a piece of stream metadata. Plain enumeration; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class ORVMetadataType : std::int32_t {
    none = 0,       ///< Unknown or not passed on.
    id3 = 1,        ///< ID3 tags.
    emsg = 2,       ///< MPEG-DASH event messages.
    daterange = 3,  ///< HLS EXT-X-DATERANGE tags.
    scte35 = 4,     ///< SCTE-35 cues.
};

/// The case with this raw value; no value outside 0-4.
[[nodiscard]] constexpr std::optional<ORVMetadataType> ORVMetadataTypeFromRaw(
    std::int64_t raw) noexcept {
    if (raw < 0 || raw > 4) {
        return std::nullopt;
    }
    return static_cast<ORVMetadataType>(raw);
}

/// The case's name as written above ("none", "id3", "emsg", "daterange", "scte35").
[[nodiscard]] constexpr std::string_view ORVMetadataTypeName(ORVMetadataType type) noexcept {
    switch (type) {
        case ORVMetadataType::none:
            return "none";
        case ORVMetadataType::id3:
            return "id3";
        case ORVMetadataType::emsg:
            return "emsg";
        case ORVMetadataType::daterange:
            return "daterange";
        case ORVMetadataType::scte35:
            return "scte35";
    }
    return "none";
}
