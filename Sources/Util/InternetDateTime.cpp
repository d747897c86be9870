/*
 * Turns a fixed-layout internet date-time into a system_clock instant. Each digit field and
 * separator is checked at its fixed position, then the calendar date and clock ranges, then the
 * zone suffix, and last the instant against the clock's range before conversion. Both helpers read
 * only inside the text, so short input gives no value instead of reading past its end.
 */
#include "Util/InternetDateTime.h"

namespace orlevo::detail {

namespace {

// `count` ASCII digits at `at` as a number; no value for anything else.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

bool charAt(std::string_view text, std::size_t at, char expected) {
    return at < text.size() && text[at] == expected;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(std::string_view text) {
    using namespace std::chrono;
    // yyyy-MM-ddTHH:mm:ss is 19 characters; the zone follows.
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    // The six digit fields and five separators need at least 19 characters between them, so
    // passing this check keeps substr(19) below in range.
    if (!year || !month || !day || !hour || !minute || !second || !charAt(text, 4, '-') ||
        !charAt(text, 7, '-') || !charAt(text, 10, 'T') || !charAt(text, 13, ':') ||
        !charAt(text, 16, ':')) {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year{*year}, std::chrono::month{unsigned(*month)},
                              std::chrono::day{unsigned(*day)}};
    // date.ok() rejects month 00, day 31 of April and 29 February outside leap years; hour 24 and
    // second 60 are refused too.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    seconds offset{0};
    const std::string_view zone = text.substr(19);
    if (zone == "Z") {
        // UTC.
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto zoneHours = digits(zone, 1, 2);
        const auto zoneMinutes = digits(zone, 4, 2);
        if (!zoneHours || !zoneMinutes || *zoneHours > 23 || *zoneMinutes > 59) {
            return std::nullopt;
        }
        // The offset is how far local time runs ahead of UTC, so the sum below subtracts it:
        // "11:00:00+01:00" gives 10:00:00 UTC.
        offset = hours{*zoneHours} + minutes{*zoneMinutes};
        if (zone[0] == '-') {
            offset = -offset;
        }
    } else {
        return std::nullopt;
    }
    const sys_seconds at =
        sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second} - offset;
    // Four-digit years reach past the clock's range (about 1677 to 2262).
    if (at < time_point_cast<seconds>(system_clock::time_point::min()) ||
        at > time_point_cast<seconds>(system_clock::time_point::max())) {
        return std::nullopt;
    }
    return time_point_cast<system_clock::duration>(at);
}

}  // namespace orlevo::detail
