/*
 * Looks up each ORVCustomError case in one table of eight case-message pairs, used both to check
 * raw values and to give messages.
 */
#include <orlevo/Client/ORVCustomError.h>

#include <array>

namespace {

struct Entry {
    ORVCustomError::Case value;
    const char* message;
};

constexpr std::array<Entry, 8> kCatalogue{{
    {ORVCustomError::unknown, "Unknown error."},
    {ORVCustomError::invalidEndpointUrl, "Invalid endpoint URL."},
    {ORVCustomError::httpError, "Request failed with HTTP Error."},
    {ORVCustomError::malformedResponse, "Malformed response, failed to parse the response data."},
    {ORVCustomError::invalidManifestUrl, "Invalid manifest URL."},
    {ORVCustomError::invalidMediaId, "MediaId is not valid."},
    {ORVCustomError::invalidBackendConfiguration, "Backend configuration is not valid."},
    {ORVCustomError::invalidSource, "No valid source was provided."},
}};

}  // namespace

// Raw values with no table entry give no value rather than an error.
std::optional<ORVCustomError> ORVCustomError::fromRaw(std::uint32_t rawValue) {
    for (const auto& entry : kCatalogue) {
        if (entry.value == rawValue) {
            return ORVCustomError(entry.value);
        }
    }
    return std::nullopt;
}

// The decimal raw value, without any prefix.
std::string ORVCustomError::code() const {
    return std::to_string(rawValue());
}

// A case missing from the table yields an empty message.
std::string ORVCustomError::message() const {
    for (const auto& entry : kCatalogue) {
        if (entry.value == value_) {
            return entry.message;
        }
    }
    return {};
}

// Returns a changed copy; the error it is called on keeps its own cause.
ORVCustomError ORVCustomError::withTransportCause(ORVTransportCause cause) const {
    ORVCustomError caused = *this;
    caused.cause_ = std::move(cause);
    return caused;
}
