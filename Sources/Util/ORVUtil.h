// Small conversions shared across the library: backend date texts both ways,
// the log time stamp, query-item editing on URL texts, and string maps to and
// from JSON text.
//
// Every function is pure and thread-safe: no shared formatter, no dependence on
// the process locale. Bad input gives the documented fallback, never an exception.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlevo::detail {

using Instant = std::chrono::system_clock::time_point;

/// "yyyy-MM-dd HH:mm:ss" in UTC, whatever the process time zone.
[[nodiscard]] std::string toUTCDateString(Instant instant);

/// "yyyy-MM-dd HH:mm:ss.SSS" in the process's local time zone; always three
/// fraction digits (truncated, not rounded).
[[nodiscard]] std::string toDateStringWithMilliseconds(Instant instant);

/// The same text written into `out` without allocating (for the logger); returns its
/// length, 23 for every instant the clock can hold.
using DateTextBuffer = std::array<char, 32>;
[[nodiscard]] std::size_t writeDateStringWithMilliseconds(Instant instant,
                                                          DateTextBuffer& out) noexcept;

/// Reads exactly "yyyy-MM-dd HH:mm:ss" as UTC; absent for anything else (a "T"
/// separator, fraction digits, a zone suffix, an impossible date).
[[nodiscard]] std::optional<Instant> toDateFromUTCDateString(std::string_view text);

/// Seconds since 1970-01-01 UTC as an instant and back.
[[nodiscard]] Instant instantFromSeconds(double secondsSince1970);
[[nodiscard]] double secondsSince1970(Instant instant);

/// The absolute text of `text` when it parses as a URL with a scheme (any scheme),
/// as curl writes it back (dot segments resolved); absent otherwise.
[[nodiscard]] std::optional<std::string> absoluteUrl(const std::string& text);

/// Sets query item `name` on the URL text `url`: every item of that name is replaced
/// in place, otherwise the item is appended. An absent value gives an item without
/// "=". Names and values are percent-encoded as query components. A text that is
/// not a URL, or a URL that cannot be rebuilt, comes back unchanged.
[[nodiscard]] std::string appendURLQueryItem(const std::string& url, const std::string& name,
                                             const std::optional<std::string>& value);

using QueryItems = std::vector<std::pair<std::string, std::optional<std::string>>>;

/// Sets every item of `items` on `url` as appendURLQueryItem would one after another
/// (a name set twice keeps its last value), reading and writing the URL once: linear in
/// the size of the URL and the items. A text that is not a URL comes back unchanged.
[[nodiscard]] std::string appendURLQueryItems(const std::string& url, const QueryItems& items);

/// A JSON object whose values are all strings, as a map; an empty map for any other
/// text (not JSON, not an object, any non-string value).
[[nodiscard]] std::map<std::string, std::string> toDictionary(std::string_view jsonText);

/// The map as compact JSON text (keys in the map's order); "" if it cannot be
/// serialised (a key or value that is not valid UTF-8).
[[nodiscard]] std::string toString(const std::map<std::string, std::string>& map);
/// A JSON value, normally an object, as compact JSON text; "" for invalid UTF-8 in a
/// string or for the discarded value of a failed parse.
[[nodiscard]] std::string toString(const nlohmann::json& object);

}  // namespace orlevo::detail
