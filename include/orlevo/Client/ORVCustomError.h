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
    enum Case : std::uint32_t {
        unknown = 123,
        invalidEndpointUrl = 124,
        httpError = 125,
        malformedResponse = 126,
        invalidManifestUrl = 127,
        invalidMediaId = 128,
        invalidBackendConfiguration = 129,
        invalidSource = 1201,
    };

    // NOLINTNEXTLINE(google-explicit-constructor): behaves like the enumeration it wraps.
    ORVCustomError(Case value) : value_(value) {}

    /// The case with this raw value; no value for a raw value outside the catalogue.
    [[nodiscard]] static std::optional<ORVCustomError> fromRaw(std::uint32_t rawValue);

    [[nodiscard]] Case value() const { return value_; }
    [[nodiscard]] std::uint32_t rawValue() const { return value_; }

    /// The raw value in decimal, e.g. "128".
    [[nodiscard]] std::string code() const override;
    /// The catalogue's fixed text, e.g. "MediaId is not valid.".
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const ORVCustomError& a, const ORVCustomError& b) {
        return a.value_ == b.value_;
    }

private:
    Case value_;
};

template <>
struct std::hash<ORVCustomError> {
    std::size_t operator()(const ORVCustomError& error) const noexcept {
        return std::hash<std::uint32_t>{}(error.rawValue());
    }
};
