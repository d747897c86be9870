// Builders for the "X-AD-URLS" date-range attribute that ad tracking reads: pieces
// "<label>,<percent-encoded URL>" joined by ";", where the URL's query carries
// "elapsedTime" and "tracking" (a URL whose query carries the event name "e").
#pragma once

#include <string>
#include <string_view>

namespace orlevo::testing {

/// Percent-encodes every byte but ALPHA, DIGIT and "-._~".
[[nodiscard]] std::string percentEncoded(std::string_view text);

/// The tracking URL of one piece: `base` + "?elapsedTime=<elapsed>&tracking=" + the
/// encoded "https://beacon.example/t?e=<name>".
[[nodiscard]] std::string adTrackingUrl(std::string_view base, std::string_view elapsed,
                                        std::string_view name);

/// One piece of the attribute for adTrackingUrl(base, elapsed, name).
[[nodiscard]] std::string adUrlPiece(std::string_view base, std::string_view elapsed,
                                     std::string_view name);

}  // namespace orlevo::testing
