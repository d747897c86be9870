// ORVTimeMode: which clock a current-time query answers in.
#pragma once

#include <cstdint>
#include <optional>

enum class ORVTimeMode : std::uint32_t {
    relativeTime = 0,
    absoluteTime = 1,
};

/// The case with this raw value; no value outside 0-1.
[[nodiscard]] constexpr std::optional<ORVTimeMode> ORVTimeModeFromRaw(std::int64_t raw) noexcept {
    if (raw < 0 || raw > 1) {
        return std::nullopt;
    }
    return static_cast<ORVTimeMode>(raw);
}
