/*
 * Sorts errors into categories. An error whose transport cause is known is sorted by its curl
 * result; otherwise its code string decides. Composite codes are read by their prefix ("4-6",
 * "4-7", "4-8") and by the number after their last hyphen. Bare numeric codes and the literal
 * "decodingFailed" are handled on their own, and anything unrecognised is an engine error.
 * ORVErrorCategoryName gives each category its lower-case name.
 */
#include "Platform/Curl/CurlTlsResults.h"

#include <orlevo/Client/ORVError.h>

#include <charconv>

namespace {

// These numbers mark a configuration error, both after the last hyphen of a composite code and as
// a whole bare code.
bool isConfigurationNumber(std::string_view number) {
    return number == "124" || number == "128" || number == "129" || number == "1201";
}

// The number after the last hyphen of a composite code ("4-62-125" -> "125").
std::string_view numberOf(std::string_view code) {
    const auto hyphen = code.rfind('-');
    return hyphen == std::string_view::npos ? code : code.substr(hyphen + 1);
}

// True only when the whole non-empty text parses as an unsigned decimal. from_chars stops at the
// first non-digit, so `last` must reach `end`: "128" passes, while "12a", "4-7" and "" fail. A
// number too large for unsigned long also fails, with result_out_of_range.
bool isBareNumber(std::string_view code) {
    unsigned long value = 0;
    const auto* end = code.data() + code.size();
    const auto [last, problem] = std::from_chars(code.data(), end, value);
    return !code.empty() && problem == std::errc{} && last == end;
}

}  // namespace

std::string_view ORVErrorCategoryName(ORVErrorCategory category) {
    switch (category) {
        case ORVErrorCategory::backend:
            return "backend";
        case ORVErrorCategory::network:
            return "network";
        case ORVErrorCategory::tls:
            return "tls";
        case ORVErrorCategory::decoding:
            return "decoding";
        case ORVErrorCategory::entitlement:
            return "entitlement";
        case ORVErrorCategory::engine:
            return "engine";
        case ORVErrorCategory::drm:
            return "drm";
        case ORVErrorCategory::configuration:
            return "configuration";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, which is
    // named "engine".
    return "engine";
}

// The checks run in order, so a "4-6" code never reaches the 4-7 rules: "4-62-124" is
// configuration and "4-62-125" is backend.
ORVErrorCategory ORVErrorCategoryForCode(std::string_view code) {
    if (code.starts_with("4-6")) {
        // The module digit follows; only the number tells more.
        return numberOf(code) == "124" ? ORVErrorCategory::configuration
                                       : ORVErrorCategory::backend;
    }
    // The size check keeps code[3] below in range. A bare "4-7" skips this block and ends as
    // engine, because isBareNumber rejects it.
    if (code.starts_with("4-7") && code.size() > 3) {
        if (isConfigurationNumber(numberOf(code))) {
            return ORVErrorCategory::configuration;
        }
        if (numberOf(code) == "127") {
            // The roll answered without a usable manifest.
            return ORVErrorCategory::backend;
        }
        // code[3] is the digit right after "4-7": "4-72-300" is decoding, "4-76-300" network,
        // "4-78-1" drm, and "4-71-300" engine.
        switch (code[3]) {
            case '2':
                return ORVErrorCategory::decoding;
            case '4':
            case '6':
            case '7':
                return ORVErrorCategory::network;
            case '8':
                return ORVErrorCategory::drm;
            default:
                return ORVErrorCategory::engine;
        }
    }
    if (code.starts_with("4-8")) {
        return ORVErrorCategory::entitlement;
    }
    if (code == "decodingFailed") {
        return ORVErrorCategory::decoding;
    }
    // A plain number such as "1201" uses the same configuration list; any other number is a
    // backend error.
    if (isBareNumber(code)) {
        return isConfigurationNumber(code) ? ORVErrorCategory::configuration
                                           : ORVErrorCategory::backend;
    }
    return ORVErrorCategory::engine;
}

// A curl code of 0 (CURLE_OK) means the transfer itself worked, so the error counts as backend;
// otherwise the curl result decides between tls and network.
ORVErrorCategory ORVTransportCause::category() const {
    if (curlCode == 0) {
        return ORVErrorCategory::backend;
    }
    return orlevo::detail::isTlsFailure(static_cast<CURLcode>(curlCode))
               ? ORVErrorCategory::tls
               : ORVErrorCategory::network;
}

// A transport cause takes precedence, so an error with a curl failure is tls or network whatever
// its code says.
ORVErrorCategory ORVError::category() const {
    if (const auto cause = transportCause()) {
        return cause->category();
    }
    return ORVErrorCategoryForCode(code());
}

// This implementation reports no transport cause, so category() here goes by the code alone.
std::optional<ORVTransportCause> ORVError::transportCause() const {
    return std::nullopt;
}
