// PersonalInfoQuery: the query items a roll's "personal_info" adds to the manifest URL.
//
// The text is base64 of a JSON object of strings. A backend that sends more than a
// manifest URL can carry (thousands of pairs, megabytes of text) gets none of it
// appended, with one warning line: a CDN refuses such a URL anyway, and building it
// would hold up the main loop. Pure apart from that line; any thread.
#pragma once

#include "Util/ORVUtil.h"

#include <cstddef>
#include <string_view>

namespace orlevo::detail {

/// At most this many pairs, from at most this much base64 text, are appended.
inline constexpr std::size_t kMaxPersonalInfoPairs = 256;
inline constexpr std::size_t kMaxPersonalInfoBytes = 16 * 1024;

/// The pairs of `base64Text` in name order; none when the text does not decode to a
/// JSON object of strings, or when it is over the limits above (with a warning line).
[[nodiscard]] QueryItems personalInfoQueryItems(std::string_view base64Text);

}  // namespace orlevo::detail
