// ORVMediaSourceType: the stream format of the loaded source.
#pragma once

#include <cstdint>
#include <optional>

enum class ORVMediaSourceType : std::int32_t {
    none = 0,         ///< Unknown or no source.
    hls = 1,          ///< HTTP Live Streaming.
    dash = 2,         ///< MPEG-DASH.
    progressive = 3,  ///< A single media file.
};

/// The case with this raw value; no value outside 0-3.
[[nodiscard]] constexpr std::optional<ORVMediaSourceType> ORVMediaSourceTypeFromRaw(
    std::int64_t raw) noexcept {
    if (raw < 0 || raw > 3) {
        return std::nullopt;
    }
    return static_cast<ORVMediaSourceType>(raw);
}
