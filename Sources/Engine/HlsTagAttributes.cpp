/*
 * Reads the small pieces that HLS tag values are made of: attribute lists, ISO-8601 date-times,
 * unsigned and decimal numbers, resolutions, IVs, EXT-X-START and EXT-X-VERSION.
 * parseAttributeList turns a tag's value into name/value views into the caller's text, and find,
 * findOrEmpty and isYes then search those pairs. Each typed reader takes one view and returns
 * either a whole value or an empty optional, never a partial one, so the tag handlers can skip an
 * unreadable attribute. The date-time reader moves one cursor through the text with readDigits and
 * expect, and both advance it only when they succeed.
 */
#include "Engine/HlsParserInternals.h"
#include "Util/HexDigit.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

namespace orlevo::detail {

using namespace std::chrono;
using namespace std::string_view_literals;
using namespace hlsparse;

namespace {

// Reads exactly `width` decimal digits at pos and moves past them; a short text or a non-digit
// leaves pos where it was and gives no value. Widths here are at most 4, so the int cannot
// overflow.
std::optional<int> readDigits(std::string_view text, std::size_t& pos, std::size_t width) {
    if (pos + width > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

// Consumes c only when it is next, so a failed match can be followed by another try at the same
// position, as with 'T' and then 't'.
bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

// The returned views point into `text`, so the text must outlive them. Commas outside quotes
// separate the entries: `A=1,B="x,y"` gives ("A","1") and ("B","x,y").
std::vector<std::pair<std::string_view, std::string_view>> parseAttributeList(
    std::string_view text) {
    Attributes attributes;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (isBlank(text[i]) || text[i] == ',') {
            ++i;
            continue;
        }
        const std::size_t nameStart = i;
        // The name runs to the first '=' or ','; a ',' that comes first means the entry has no
        // value.
        while (i < n && text[i] != '=' && text[i] != ',') {
            ++i;
        }
        if (i >= n || text[i] == ',') {
            // i stays on the comma, and the next round skips it.
            continue;  // an entry without "=": skipped
        }
        const auto name = trim(text.substr(nameStart, i - nameStart));
        ++i;  // '='
        while (i < n && isBlank(text[i])) {
            ++i;
        }
        std::string_view value;
        if (i < n && text[i] == '"') {
            // A quoted value may hold commas and ends at the very next quote; there are no
            // escapes.
            const auto close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                break;  // unterminated quote: the rest of the list is unreadable
            }
            value = text.substr(i + 1, close - i - 1);
            i = text.find(',', close + 1);  // anything between the quote and the comma is junk
            i = i == std::string_view::npos ? n : i + 1;
        } else {
            auto comma = text.find(',', i);
            comma = comma == std::string_view::npos ? n : comma;
            value = trim(text.substr(i, comma - i));
            if (value.ends_with('"')) {  // a stray quote after an unquoted value
                value = trim(value.substr(0, value.size() - 1));
            }
            i = comma == n ? n : comma + 1;
        }
        // Names that hold blanks or quotes come from garbled entries and are dropped, but their
        // values have already been passed over, so the next entry still reads correctly.
        if (!name.empty() && name.find_first_of(" \t\"") == std::string_view::npos) {
            attributes.emplace_back(name, value);
        }
    }
    return attributes;
}

// The fields have fixed widths, so a year is always four digits (0000 to 9999), and "2024-1-5" is
// absent.
std::optional<HlsInstant> parseIsoDateTime(std::string_view text) {
    // YYYY-MM-DDThh:mm:ss[.f...][Z|±hh[[:]mm]]
    std::size_t pos = 0;
    const auto y = readDigits(text, pos, 4);
    if (!y || !expect(text, pos, '-')) {
        return std::nullopt;
    }
    const auto mo = readDigits(text, pos, 2);
    if (!mo || !expect(text, pos, '-')) {
        return std::nullopt;
    }
    const auto d = readDigits(text, pos, 2);
    if (!d || !(expect(text, pos, 'T') || expect(text, pos, 't'))) {
        return std::nullopt;
    }
    const auto h = readDigits(text, pos, 2);
    if (!h || !expect(text, pos, ':')) {
        return std::nullopt;
    }
    const auto mi = readDigits(text, pos, 2);
    if (!mi || !expect(text, pos, ':')) {
        return std::nullopt;
    }
    const auto s = readDigits(text, pos, 2);
    // A seconds field of 60 is accepted and simply adds to the minute, so 23:59:60 lands on
    // 00:00:00 of the next day.
    if (!s || *h > 23 || *mi > 59 || *s > 60) {
        return std::nullopt;
    }
    std::int64_t nanos = 0;
    // Only the first nine fraction digits count; the rest are read and dropped. ".5" gives one
    // digit, 5, which the loop below scales to 500000000 ns.
    if (expect(text, pos, '.') || expect(text, pos, ',')) {
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (digits < 9) {
                nanos = nanos * 10 + (text[pos] - '0');
            }
            ++digits;
            ++pos;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        for (std::size_t k = digits; k < 9; ++k) {
            nanos *= 10;
        }
    }
    std::int64_t zoneSeconds = 0;
    if (expect(text, pos, 'Z') || expect(text, pos, 'z')) {
        // UTC
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '+' ? 1 : -1;
        ++pos;
        const auto zh = readDigits(text, pos, 2);
        if (!zh || *zh > 23) {
            return std::nullopt;
        }
        int zm = 0;
        // Minutes are read only when text remains, so "+05" alone is a whole-hour offset, while
        // "+05:" with nothing after it fails.
        if (pos < text.size()) {
            expect(text, pos, ':');
            const auto minutes = readDigits(text, pos, 2);
            if (!minutes || *minutes > 59) {
                return std::nullopt;
            }
            zm = *minutes;
        }
        // Subtracting the offset turns local time into UTC: 02:00:00+02:00 becomes 00:00:00Z, and
        // 02:00:00-01:30 becomes 03:30:00Z.
        zoneSeconds = sign * (*zh * 3600 + zm * 60);
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    // date.ok() rejects a day that the month does not have, such as 2023-02-29.
    if (!date.ok()) {
        return std::nullopt;
    }
    // sys_days counts days from 1970-01-01, so earlier dates give negative seconds.
    const std::int64_t seconds =
        static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86400 + *h * 3600 +
        *mi * 60 + *s - zoneSeconds;
    // The clock counts nanoseconds in 64 bits: keep a second of margin for the fraction.
    const std::int64_t limit =
        duration_cast<std::chrono::seconds>(system_clock::duration::max()).count() - 1;
    if (seconds > limit || seconds < -limit) {
        return std::nullopt;
    }
    return HlsInstant{duration_cast<system_clock::duration>(std::chrono::seconds{seconds}) +
                      duration_cast<system_clock::duration>(nanoseconds{nanos})};
}

namespace hlsparse {

// ASCII only, whatever the locale.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    // '\r' is trimmed as well, so lines that end in CRLF read like LF ones.
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no sign, blank or prefix, and reports a value above 2^64-1 as out of range,
    // so "+1", " 1" and "18446744073709551616" are all absent.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseDecimal(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // The fixed format stops before an exponent, so "1e3" leaves text unread and is rejected. A
    // leading '-' is accepted; parseNonNegativeDecimal is the reader that rejects negatives.
    // isfinite rejects infinities and NaN.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseNonNegativeDecimal(std::string_view text) {
    const auto value = parseDecimal(text);
    if (!value || *value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<HlsResolution> parseResolution(std::string_view text) {
    // Splits at the first 'x' or 'X', so "1920x1080" gives 1920 by 1080; each side must be a whole
    // unsigned number that fits in 32 bits.
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return std::nullopt;
    }
    const auto width = parseUnsigned(text.substr(0, x));
    const auto height = parseUnsigned(text.substr(x + 1));
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    if (!width || !height || *width > kMax || *height > kMax) {
        return std::nullopt;
    }
    return HlsResolution{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

// "0x" + 1..32 hex digits, right-aligned into 16 bytes.
std::optional<std::array<std::uint8_t, 16>> parseIv(std::string_view text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return std::nullopt;
    }
    const std::string_view digits = text.substr(2);
    if (digits.size() > 32) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> iv{};
    // The digits fill the last nibbles of the array. For "0x1", writing starts at nibble 31, the
    // low half of byte 15, so the IV is fifteen zero bytes followed by 0x01; 32 digits start at
    // nibble 0.
    std::size_t nibble = 32 - digits.size();  // index of the first written nibble
    for (const char c : digits) {
        const int value = orlevo::detail::hexDigitValue(c);
        if (value < 0) {
            return std::nullopt;
        }
        auto& byte = iv[nibble / 2];
        // Even nibbles are high halves and odd ones low halves; each write keeps the other half of
        // the byte.
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? (value << 4) | (byte & 0x0F)
                                                         : (byte & 0xF0) | value);
        ++nibble;
    }
    return iv;
}

using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;

// When a list repeats a name, the first entry with that name wins.
std::optional<std::string_view> find(const Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view findOrEmpty(const Attributes& attributes, std::string_view name) {
    return find(attributes, name).value_or(std::string_view{});
}

bool isYes(const Attributes& attributes, std::string_view name) {
    // The match is case-sensitive, and an absent attribute compares unequal, so only a literal YES
    // gives true.
    return find(attributes, name) == "YES"sv;
}

std::optional<HlsStartOffset> parseStart(std::string_view value) {
    const auto attributes = parseAttributeList(value);
    // Without a readable TIME-OFFSET the tag gives nothing at all, even when PRECISE is set; a
    // negative offset is kept.
    const auto offset = find(attributes, "TIME-OFFSET");
    const auto seconds = offset ? parseDecimal(*offset) : std::nullopt;
    if (!seconds) {
        return std::nullopt;
    }
    return HlsStartOffset{*seconds, isYes(attributes, "PRECISE")};
}

std::optional<int> parseVersion(std::string_view value) {
    const auto version = parseUnsigned(value);
    // The bound keeps the cast to int in range.
    if (!version || *version > 1000) {
        return std::nullopt;
    }
    return static_cast<int>(*version);
}

}  // namespace hlsparse
}  // namespace orlevo::detail
