// ORVTimelineReferencePoint: what a start offset is measured from. The raw value
// is passed unchanged to the engine's source options.
#pragma once

#include <cstdint>
#include <optional>

enum class ORVTimelineReferencePoint : std::int32_t {
    auto_ = 0,  ///< From the end for a live stream, from the start otherwise.
    start = 1,  ///< From the start of the asset or DVR window.
    end = 2,    ///< Back from the end (the live edge).
};

/// The case with this raw value; no value outside 0-2.
[[nodiscard]] constexpr std::optional<ORVTimelineReferencePoint> ORVTimelineReferencePointFromRaw(
    std::int64_t raw) noexcept {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<ORVTimelineReferencePoint>(raw);
}
