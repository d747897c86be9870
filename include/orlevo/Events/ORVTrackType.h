// ORVTrackType: the kind of a media track. Plain enumeration; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class ORVTrackType : std::int32_t {
    none = 0,       ///< Unknown kind.
    text = 1,       ///< Subtitles or captions.
    thumbnail = 2,  ///< Preview images.
    audio = 3,      ///< Audio.
};

/// The case with this raw value; no value outside 0-3.
[[nodiscard]] constexpr std::optional<ORVTrackType> ORVTrackTypeFromRaw(std::int64_t raw) noexcept {
    if (raw < 0 || raw > 3) {
        return std::nullopt;
    }
    return static_cast<ORVTrackType>(raw);
}

/// The case's name as written above ("none", "text", "thumbnail", "audio").
[[nodiscard]] constexpr std::string_view ORVTrackTypeName(ORVTrackType type) noexcept {
    switch (type) {
        case ORVTrackType::none:
            return "none";
        case ORVTrackType::text:
            return "text";
        case ORVTrackType::thumbnail:
            return "thumbnail";
        case ORVTrackType::audio:
            return "audio";
    }
    return "none";
}
