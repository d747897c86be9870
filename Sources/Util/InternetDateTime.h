// Reading ISO 8601 internet date-times ("2021-05-01T10:00:00Z",
// "2021-05-01T11:00:00+01:00"), the form the backend uses for live start and end
// times. Pure; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace orlevo::detail {

/// Exactly "yyyy-MM-ddTHH:mm:ss" followed by "Z" or a "+HH:mm" / "-HH:mm" offset, as
/// an instant. No fraction digits, no other separator, no missing zone; impossible
/// dates and times give no value.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(
    std::string_view text);

}  // namespace orlevo::detail
