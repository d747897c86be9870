// ORVAdQuartile: how far playback has come through an ad. Plain enumeration; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class ORVAdQuartile : std::int32_t {
    firstQuartile = 0,  ///< A quarter of the ad played.
    midpoint = 1,       ///< Half of the ad played.
    thirdQuartile = 2,  ///< Three quarters of the ad played.
};

/// The case with this raw value; no value outside 0-2.
[[nodiscard]] constexpr std::optional<ORVAdQuartile> ORVAdQuartileFromRaw(
    std::int64_t raw) noexcept {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<ORVAdQuartile>(raw);
}

/// The case's name as written above ("firstQuartile", "midpoint", "thirdQuartile").
[[nodiscard]] constexpr std::string_view ORVAdQuartileName(ORVAdQuartile quartile) noexcept {
    switch (quartile) {
        case ORVAdQuartile::firstQuartile:
            return "firstQuartile";
        case ORVAdQuartile::midpoint:
            return "midpoint";
        case ORVAdQuartile::thirdQuartile:
            return "thirdQuartile";
    }
    return "firstQuartile";
}
