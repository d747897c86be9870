// ORVTimeMode: which clock a current-time query answers in.
#pragma once

#include <cstdint>
#include <optional>

enum class ORVTimeMode : std::uint32_t {
    /// Seconds from the start of the asset, or of the DVR window for a live stream.
    relativeTime = 0,
    /// Seconds since 1970-01-01 UTC; for an on-demand source, from the playlist's
    /// programme date when it has one, else as relativeTime.
    absoluteTime = 1,
};

/// The case with this raw value; no value outside 0-1.
[[nodiscard]] constexpr std::optional<ORVTimeMode> ORVTimeModeFromRaw(std::int64_t raw) noexcept {
    if (raw < 0 || raw > 1) {
        return std::nullopt;
    }
    return static_cast<ORVTimeMode>(raw);
}
