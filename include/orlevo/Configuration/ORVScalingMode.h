// ORVScalingMode: how the video fills the player's view.
#pragma once

#include <cstdint>
#include <optional>

enum class ORVScalingMode : std::int32_t {
    fit = 0,      ///< Keep proportions, fit inside the view (letterbox).
    zoom = 1,     ///< Keep proportions, fill the view, crop the rest.
    stretch = 2,  ///< Fill the view, ignoring proportions.
};

/// The case with this raw value; no value outside 0-2.
[[nodiscard]] constexpr std::optional<ORVScalingMode> ORVScalingModeFromRaw(
    std::int64_t raw) noexcept {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<ORVScalingMode>(raw);
}
