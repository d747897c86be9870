/*
 * Builds ad URLs for tests. The event name goes into a beacon URL, which is percent-encoded as the
 * "tracking" query value. The whole tracking URL is then encoded again to form one labelled piece
 * of the attribute.
 */
#include "support/AdUrls.h"

#include <fmt/format.h>

namespace orlevo::testing {

std::string percentEncoded(std::string_view text) {
    std::string encoded;
    for (const char c : text) {
        // Reading the char as unsigned char makes a non-ASCII byte print as two hex digits, not as
        // a negative number.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += fmt::format("%{:02X}", byte);
        }
    }
    return encoded;
}

std::string adTrackingUrl(std::string_view base, std::string_view elapsed, std::string_view name) {
    return fmt::format("{}?elapsedTime={}&tracking={}", base, elapsed,
                       percentEncoded(fmt::format("https://beacon.example/t?e={}", name)));
}

std::string adUrlPiece(std::string_view base, std::string_view elapsed, std::string_view name) {
    // The second encoding turns any ',' or ';' in the URL into %2C or %3B, so it cannot split the
    // piece, and turns the inner '%' signs into %25.
    return "ad," + percentEncoded(adTrackingUrl(base, elapsed, name));
}

}  // namespace orlevo::testing
