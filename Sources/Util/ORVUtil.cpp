#include "Util/ORVUtil.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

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

std::size_t writeDateStringWithMilliseconds(Instant instant, DateTextBuffer& out) noexcept {
    const auto wholeSeconds = floor<seconds>(instant);
    const auto millis =
        static_cast<int>(duration_cast<milliseconds>(instant - wholeSeconds).count());
    const std::time_t t = system_clock::to_time_t(wholeSeconds);
    std::tm local{};
    int year = 0;
    if (localtime_r(&t, &local) != nullptr) {
        year = local.tm_year + 1900;
    } else {
        // No local time for this instant: print it in UTC rather than nothing.
        const auto day = floor<days>(wholeSeconds);
        const year_month_day date{day};
        const hh_mm_ss time{wholeSeconds - day};
        year = static_cast<int>(date.year());
        local.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
        local.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
        local.tm_hour = static_cast<int>(time.hours().count());
        local.tm_min = static_cast<int>(time.minutes().count());
        local.tm_sec = static_cast<int>(time.seconds().count());
    }
    if (year < 0 || year > 9999) {
        const auto result = fmt::format_to_n(
            out.data(), out.size(), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", year,
            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
        return std::min(result.size, out.size());
    }
    // The log writes one of these per line: digits by hand, no allocation.
    const auto put = [&out](std::size_t at, int value, std::size_t width) {
        for (std::size_t i = width; i-- > 0;) {
            out[at + i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, local.tm_mon + 1, 2);
    out[7] = '-';
    put(8, local.tm_mday, 2);
    out[10] = ' ';
    put(11, local.tm_hour, 2);
    out[13] = ':';
    put(14, local.tm_min, 2);
    out[16] = ':';
    put(17, local.tm_sec, 2);
    out[19] = '.';
    put(20, millis, 3);
    return 23;
}

std::string toDateStringWithMilliseconds(Instant instant) {
    DateTextBuffer buffer;
    const std::size_t length = writeDateStringWithMilliseconds(instant, buffer);
    return std::string(buffer.data(), length);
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
    // Four-digit years reach past the clock's range (about 1677 to 2262); converting
    // such a date to nanoseconds would overflow.
    const sys_seconds at = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s};
    if (at < time_point_cast<seconds>(Instant::min()) ||
        at > time_point_cast<seconds>(Instant::max())) {
        return std::nullopt;
    }
    return Instant{at};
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

// --- URL query items -----------------------------------------------------------

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
struct CurlFreeDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlUrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlText = std::unique_ptr<char, CurlFreeDeleter>;

// Any scheme is accepted (the backend hands out custom ones in tests), but the text must
// be an absolute URL: a relative reference has no base to be resolved against here. The
// path stays as written: curl would otherwise resolve "a/../b" and "./", and a CDN signs
// the path exactly as it handed it out.
constexpr unsigned int kUrlFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;

std::optional<std::string> urlPart(CURLU* handle, CURLUPart part, unsigned int flags) {
    char* raw = nullptr;
    if (curl_url_get(handle, part, &raw, flags) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    const CurlText text(raw);
    return std::string(text.get());
}

// Percent-encodes everything but the unreserved characters (ALPHA DIGIT "-._~"), so a
// name or value can hold "&", "=", "+", "#" or blanks without changing the query's shape.
std::optional<std::string> encodeQueryComponent(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    const CurlText encoded(curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())));
    if (!encoded) {
        return std::nullopt;
    }
    return std::string(encoded.get());
}

// The name of one raw query item ("a%20b=c" -> "a b"), compared after decoding so that
// an existing item written with escapes still matches.
std::string decodedItemName(std::string_view item) {
    const std::string_view rawName = item.substr(0, item.find('='));
    if (rawName.find('%') == std::string_view::npos) {
        return std::string(rawName);
    }
    int length = 0;
    const CurlText decoded(
        curl_easy_unescape(nullptr, rawName.data(), static_cast<int>(rawName.size()), &length));
    if (!decoded || length < 0) {
        return std::string(rawName);
    }
    return std::string(decoded.get(), static_cast<std::size_t>(length));
}

}  // namespace

std::optional<std::string> absoluteUrl(const std::string& text) {
    const CurlUrlHandle handle(curl_url());
    if (!handle || text.empty() || text.find('\0') != std::string::npos ||
        curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK) {
        return std::nullopt;
    }
    return urlPart(handle.get(), CURLUPART_URL, 0);
}

std::string appendURLQueryItem(const std::string& url, const std::string& name,
                               const std::optional<std::string>& value) {
    return appendURLQueryItems(url, {{name, value}});
}

std::string appendURLQueryItems(const std::string& url, const QueryItems& items) {
    if (items.empty()) {
        return url;
    }
    // curl reads the text up to its first NUL: a text holding one is not a URL, and
    // reading its prefix as one would drop the rest.
    const CurlUrlHandle handle(curl_url());
    if (!handle || url.find('\0') != std::string::npos ||
        curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), kUrlFlags) != CURLUE_OK) {
        return url;
    }

    // Setting the items one after another gives each name its last value, in the place
    // of the existing items of that name or, for a new name, where it first came.
    struct Setting {
        std::string encoded;  // "name=value" or "name"
        bool placed = false;
    };
    std::unordered_map<std::string, Setting> settings;
    settings.reserve(items.size());
    std::vector<const std::string*> order;
    order.reserve(items.size());
    for (const auto& [name, value] : items) {
        const auto encodedName = encodeQueryComponent(name);
        const auto encodedValue =
            value ? encodeQueryComponent(*value) : std::optional<std::string>{};
        if (!encodedName || (value && !encodedValue)) {
            continue;  // as setting this one item alone would leave the URL as it is
        }
        std::string encoded = *encodedName;
        if (encodedValue) {
            encoded += '=';
            encoded += *encodedValue;
        }
        const auto [at, added] = settings.try_emplace(name);
        at->second.encoded = std::move(encoded);
        if (added) {
            order.push_back(&at->first);
        }
    }

    // Walk the existing items as written (still percent-encoded), keeping every other
    // item byte for byte and replacing each one of a set name in its place.
    const std::string query = urlPart(handle.get(), CURLUPART_QUERY, 0).value_or(std::string{});
    std::string rebuilt;
    rebuilt.reserve(query.size() + items.size() * 16);
    if (!query.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t end = std::min(query.find('&', start), query.size());
            const std::string_view item(query.data() + start, end - start);
            if (start != 0) {
                rebuilt += '&';
            }
            const auto setting = settings.find(decodedItemName(item));
            if (setting != settings.end()) {
                rebuilt += setting->second.encoded;
                setting->second.placed = true;
            } else {
                rebuilt += item;
            }
            if (end == query.size()) {
                break;
            }
            start = end + 1;
        }
    }
    for (const std::string* name : order) {
        const Setting& setting = settings.at(*name);
        if (setting.placed) {
            continue;
        }
        if (!rebuilt.empty()) {
            rebuilt += '&';
        }
        rebuilt += setting.encoded;
    }

    // Setting the query part through curl would re-case every escape in it ("%7B" ->
    // "%7b"), which breaks tokens signed over the query text. So the URL is rebuilt as
    // text around the new query and parsed once more to check it.
    const auto fragment = urlPart(handle.get(), CURLUPART_FRAGMENT, 0);
    if (curl_url_set(handle.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
        return url;
    }
    const auto base = urlPart(handle.get(), CURLUPART_URL, kUrlFlags);
    if (!base) {
        return url;
    }
    std::string text = *base + '?' + rebuilt;
    if (fragment) {
        text += '#';
        text += *fragment;
    }
    const CurlUrlHandle result(curl_url());
    if (!result ||
        curl_url_set(result.get(), CURLUPART_URL, text.c_str(), kUrlFlags) != CURLUE_OK) {
        return url;
    }
    // curl may write out a URL it cannot read back (a file URL without a host comes out
    // as "file://(nil)"): hand on only a text that parses again.
    auto rebuiltUrl = urlPart(result.get(), CURLUPART_URL, kUrlFlags);
    const CurlUrlHandle check(curl_url());
    if (!rebuiltUrl || !check ||
        curl_url_set(check.get(), CURLUPART_URL, rebuiltUrl->c_str(), kUrlFlags) != CURLUE_OK) {
        return url;
    }
    return std::move(*rebuiltUrl);
}

// --- JSON text and string maps ----------------------------------------------------

std::map<std::string, std::string> toDictionary(std::string_view jsonText) {
    // The parser checks UTF-8 as it reads strings, so invalid text is a parse error.
    const auto parsed = nlohmann::json::parse(jsonText, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return {};
    }
    std::map<std::string, std::string> result;
    for (const auto& [key, member] : parsed.items()) {
        if (!member.is_string()) {
            return {};
        }
        result.emplace(key, member.get<std::string>());
    }
    return result;
}

std::string toString(const nlohmann::json& object) {
    if (object.is_discarded()) {
        return {};
    }
    try {
        // Strict: text that is not valid UTF-8 cannot become JSON, so the result is "".
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

std::string toString(const std::map<std::string, std::string>& map) {
    return toString(nlohmann::json(map));
}

}  // namespace orlevo::detail
