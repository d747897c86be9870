// ORVCustomError: the library's fixed catalogue of failures (codes 123-129 and 1201).
//
// A small value type that behaves like an enumeration: ORVCustomError::invalidSource
// converts implicitly, `value()` gives the case for a switch. Thread-safe (immutable).
#pragma once

#include <orlevo/Client/ORVError.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

/// The library's fixed catalogue of failures (codes 123-129 and 1201).
class ORVCustomError final : public ORVError {
public:
    /// The catalogue; each case's message is given beside it.
    enum Case : std::uint32_t {
        unknown = 123,             ///< "Unknown error."
        invalidEndpointUrl = 124,  ///< "Invalid endpoint URL."
        httpError = 125,           ///< "Request failed with HTTP Error."
        malformedResponse = 126,   ///< "Malformed response, failed to parse the response data."
        invalidManifestUrl = 127,  ///< "Invalid manifest URL."
        invalidMediaId = 128,      ///< "MediaId is not valid."
        invalidBackendConfiguration = 129,  ///< "Backend configuration is not valid."
        invalidSource = 1201,               ///< "No valid source was provided."
    };

    // NOLINTNEXTLINE(google-explicit-constructor): behaves like the enumeration it wraps.
    /// The error `value`; converts implicitly, like the enumeration.
    ORVCustomError(Case value) : value_(value) {}

    /// The case with this raw value; no value for a raw value outside the catalogue.
    [[nodiscard]] static std::optional<ORVCustomError> fromRaw(std::uint32_t rawValue);

    /// The case, for a switch.
    [[nodiscard]] Case value() const { return value_; }
    /// The case's number, e.g. 128.
    [[nodiscard]] std::uint32_t rawValue() const { return value_; }

    /// The raw value in decimal, e.g. "128".
    [[nodiscard]] std::string code() const override;
    /// The catalogue's fixed text, e.g. "MediaId is not valid.".
    [[nodiscard]] std::string message() const override;
    /// The same case with the HTTP exchange that caused it (for httpError).
    [[nodiscard]] ORVCustomError withTransportCause(ORVTransportCause cause) const;
    /// The exchange given by withTransportCause; absent otherwise.
    [[nodiscard]] std::optional<ORVTransportCause> transportCause() const override {
        return cause_;
    }

    /// Equal when the cases are equal, whatever their causes.
    friend bool operator==(const ORVCustomError& a, const ORVCustomError& b) {
        return a.value_ == b.value_;
    }

private:
    Case value_;
    std::optional<ORVTransportCause> cause_;
};

template <>
/// Hashes by number, so errors can key unordered containers.
struct std::hash<ORVCustomError> {
    /// The hash of rawValue().
    std::size_t operator()(const ORVCustomError& error) const noexcept {
        return std::hash<std::uint32_t>{}(error.rawValue());
    }
};
