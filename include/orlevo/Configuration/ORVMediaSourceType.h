// ORVMediaSourceType: the stream format of the loaded source.
#pragma once

#include <cstdint>
#include <optional>

enum class ORVMediaSourceType : std::int32_t {
    none = 0,
    hls = 1,
    dash = 2,
    progressive = 3,
};

/// The case with this raw value; no value outside 0-3.
[[nodiscard]] constexpr std::optional<ORVMediaSourceType> ORVMediaSourceTypeFromRaw(
    std::int64_t raw) noexcept {
    if (raw < 0 || raw > 3) {
        return std::nullopt;
    }
    return static_cast<ORVMediaSourceType>(raw);
}
