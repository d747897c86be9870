// Base64 in the standard alphabet (RFC 4648, section 4) with "=" padding.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlevo::detail {

/// Standard Base64 with padding, on one line.
[[nodiscard]] std::string base64Encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string base64Encode(std::string_view text);

/// Strict decoding: only the standard alphabet, a length that is a multiple of four
/// and "=" only as the last one or two characters of the text. Line breaks (CR, LF)
/// are accepted only between four-character groups, so text wrapped at 64 or 76
/// columns (PEM, MIME) decodes; a break inside a group, blanks, the URL-safe alphabet
/// or missing padding give std::nullopt. Unused bits of the last group are ignored.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace orlevo::detail
