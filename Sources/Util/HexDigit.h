// The value of one hexadecimal digit, for the few places that read hex text by hand
// (IVs, percent escapes).
#pragma once

namespace orlevo::detail {

/// 0-15 for '0'-'9', 'a'-'f', 'A'-'F'; -1 for any other character.
[[nodiscard]] constexpr int hexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace orlevo::detail
