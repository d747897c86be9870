/*
 * Encodes and strictly decodes standard Base64. A 256-entry table built at compile time maps each
 * byte to its 6-bit value or to kInvalid, and the decoder reads four characters at a time.
 */
#include "Util/Base64.h"

#include <array>

namespace orlevo::detail {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, maps to this marker.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

bool isLineBreak(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Output is four characters per started three bytes, so 5 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += kAlphabet[(group >> 6) & 0x3F];
        out += kAlphabet[group & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte yields two characters and "==". Two leftover bytes yield three characters
    // and "=".
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += kAlphabet[(group >> 6) & 0x3F];
        out += '=';
    }
    return out;
}

std::string base64Encode(std::string_view text) {
    return base64Encode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::array<char, 4> group{};
    std::size_t filled = 0;
    bool finished = false;  // a padded group has been read: only line breaks may follow

    for (const char c : text) {
        if (isLineBreak(c)) {
            // A line break is allowed only on a group boundary.
            if (filled != 0) {
                return std::nullopt;
            }
            continue;
        }
        // Once a padded group is read, any further non-break character is rejected.
        if (finished) {
            return std::nullopt;
        }
        group[filled++] = c;
        if (filled < 4) {
            continue;
        }
        filled = 0;

        // Padding is judged from the last two characters. "ab==" gives 2, and "a=b=" gives 1,
        // after which its '=' fails the table lookup.
        const std::size_t padding = group[3] != '=' ? 0 : (group[2] == '=' ? 2 : 1);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4 - padding; ++k) {
            const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(group[k])];
            if (value == kInvalid) {
                return std::nullopt;
            }
            bits = (bits << 6) | value;
        }
        // The shift aligns the bits to 24. For example, "TQ==" gives (19 << 6 | 16) << 12, whose
        // top byte is 77.
        bits <<= 6 * padding;
        out.push_back(static_cast<std::uint8_t>(bits >> 16));
        if (padding < 2) {
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
        }
        if (padding == 0) {
            out.push_back(static_cast<std::uint8_t>(bits));
        } else {
            finished = true;
        }
    }
    // A trailing partial group is rejected. Empty text decodes to an empty vector.
    if (filled != 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace orlevo::detail
