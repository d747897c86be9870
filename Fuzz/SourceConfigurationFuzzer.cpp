// Source configuration JSON from the host: decoding never fails loudly, and whatever
// decodes encodes to a text that decodes to the same configuration and encodes to the
// same text again.
#include "FuzzCheck.h"

#include <orlevo/Configuration/ORVSourceConfiguration.h>

#include <cmath>

namespace {

using orlevo::detail::fuzzCheck;

bool sameFields(const ORVSourceConfiguration& a, const ORVSourceConfiguration& b) {
    return a.isLive() == b.isLive() && a.sourceUrl() == b.sourceUrl() &&
           a.mediaId() == b.mediaId() && a.applicationToken() == b.applicationToken() &&
           a.title() == b.title() && a.sourceOptions() == b.sourceOptions() &&
           a.cdnOptions() == b.cdnOptions() &&
           a.analyticsConfiguration() == b.analyticsConfiguration();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = ORVSourceConfiguration::decode(orlevo::detail::fuzzText(data, size));
    if (!decoded.ok()) {
        fuzzCheck(decoded.error() != nullptr, "a failed decode carries an error");
        fuzzCheck(!decoded.error()->message().empty(), "a decoding error says what is wrong");
        return 0;
    }
    const auto& configuration = decoded.value();
    fuzzCheck(configuration != nullptr, "a decoded configuration exists");
    const auto encoded = configuration->encode();
    if (!encoded) {
        // Only a value without a JSON form may refuse to encode: a start offset out of range.
        const auto& options = configuration->sourceOptions();
        fuzzCheck(options && !std::isfinite(options->startOffset),
                  "only a non-finite start offset has no JSON form");
        return 0;
    }
    const auto again = ORVSourceConfiguration::decode(*encoded);
    fuzzCheck(again.ok(), "an encoded configuration decodes");
    fuzzCheck(sameFields(*configuration, *again.value()), "encode/decode keeps every field");
    fuzzCheck(*configuration == *again.value(), "encode/decode keeps equality");
    const auto reencoded = again.value()->encode();
    fuzzCheck(reencoded && *reencoded == *encoded, "encoding is stable");
    return 0;
}
