#include "Util/ORVUtil.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace orlevo::detail {

namespace {

using namespace std::chrono;

// Reads exactly `width` decimal digits at `pos`.
std::optional<int> readDigits(std::string_view text, std::size_t pos, std::size_t width) {
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string toUTCDateString(Instant instant) {
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(instant - day)};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::string toDateStringWithMilliseconds(Instant instant) {
    const auto wholeSeconds = floor<seconds>(instant);
    const auto millis = duration_cast<milliseconds>(instant - wholeSeconds).count();
    const std::time_t t = system_clock::to_time_t(wholeSeconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return fmt::format("{}.{:03}", toUTCDateString(wholeSeconds), millis);
    }
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       millis);
}

std::optional<Instant> toDateFromUTCDateString(std::string_view text) {
    // yyyy-MM-dd HH:mm:ss
    // 0123456789012345678
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto y = readDigits(text, 0, 4);
    const auto mo = readDigits(text, 5, 2);
    const auto d = readDigits(text, 8, 2);
    const auto h = readDigits(text, 11, 2);
    const auto mi = readDigits(text, 14, 2);
    const auto s = readDigits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) {
        return std::nullopt;
    }
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return Instant{sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s}};
}

Instant instantFromSeconds(double secondsSince1970) {
    // The clock counts nanoseconds in 64 bits (about +-292 years around 1970):
    // clamp so that hostile values cannot overflow the conversion.
    constexpr double kLimit = 9.0e9;
    if (std::isnan(secondsSince1970)) {
        secondsSince1970 = 0;
    }
    secondsSince1970 = std::clamp(secondsSince1970, -kLimit, kLimit);
    return Instant{duration_cast<system_clock::duration>(duration<double>(secondsSince1970))};
}

double secondsSince1970(Instant instant) {
    return duration<double>(instant.time_since_epoch()).count();
}

}  // namespace orlevo::detail
