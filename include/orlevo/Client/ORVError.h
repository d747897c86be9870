// ORVError: the one protocol every failure reported by the library conforms to.
//
// Errors are immutable values. They travel as std::shared_ptr<const ORVError>
// (ORVErrorPtr) so one error can reach many listeners; nothing is thrown across
// the library's interface. Any thread may read an error.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

/// What kind of failure an error is, for hosts that react by kind (retry on network
/// trouble, ask for a login on an entitlement, report a build fault on configuration).
/// The documented code and message stay the error's identity; the category is a
/// reading of them, and of the transport cause where there is one.
enum class ORVErrorCategory {
    backend,        ///< The operator's backend refused or answered unusably (HTTP status, body).
    network,        ///< No complete answer: refused connection, time-out, reset, DNS.
    tls,            ///< The TLS handshake or the server's certificate failed.
    decoding,       ///< Media or a document could not be decoded.
    entitlement,    ///< A playback restriction blocks the programme.
    engine,         ///< The playback engine failed (source, pipeline, anything else).
    drm,            ///< The DRM licence or certificate exchange failed.
    configuration,  ///< The host's configuration or source cannot work (URLs, identifiers).
};

/// The category's name in lower case ("backend", "network", "tls", ...), as logs and
/// JSON output write it.
[[nodiscard]] std::string_view ORVErrorCategoryName(ORVErrorCategory category);

/// The category a code alone tells: "4-6" backend (124: configuration), "4-7" by module
/// digit (2 decoding; 4, 6, 7 network; 8 DRM; 124, 128, 129 and 1201: configuration;
/// else engine), "4-8" entitlement, "decodingFailed" decoding, the bare catalogue
/// numbers 124, 128, 129 and 1201 configuration, other bare numbers backend, anything
/// else engine.
[[nodiscard]] ORVErrorCategory ORVErrorCategoryForCode(std::string_view code);

/// Why a request failed underneath an error: what the HTTP exchange gave.
struct ORVTransportCause {
    /// The HTTP status of the answer; 0 when none arrived.
    long httpStatus = 0;
    /// libcurl's result code (a CURLcode: 7 could not connect, 28 time-out, 35 TLS
    /// handshake, 60 certificate) when the exchange failed below HTTP; 0 when an answer
    /// arrived complete.
    int curlCode = 0;
    /// libcurl's text for the failure, or what the library found wrong with the answer;
    /// URLs in it are redacted. Empty when there is nothing to add to the status.
    std::string description;

    /// The category this cause gives an error: tls for TLS result codes, network for
    /// any other result code, backend for an answer with a status.
    [[nodiscard]] ORVErrorCategory category() const;

    /// Same members.
    friend bool operator==(const ORVTransportCause&, const ORVTransportCause&) = default;
};

/// The one protocol every failure reported by the library conforms to.
class ORVError {
public:
    virtual ~ORVError() = default;

    /// The error's code: a composite "4-<family><module>-<number>" text, or a
    /// bare catalogue number. Opaque to the library.
    [[nodiscard]] virtual std::string code() const = 0;
    /// Human-readable text.
    [[nodiscard]] virtual std::string message() const = 0;
    /// What kind of failure this is. By default the reading of code() that
    /// ORVErrorCategoryForCode gives; errors with a transport cause read that first.
    [[nodiscard]] virtual ORVErrorCategory category() const;
    /// The HTTP exchange underneath, when a request failed; absent otherwise. None by
    /// default.
    [[nodiscard]] virtual std::optional<ORVTransportCause> transportCause() const;

protected:
    /// For implementations only.
    ORVError() = default;
    /// For implementations only.
    ORVError(const ORVError&) = default;
    /// For implementations only.
    ORVError& operator=(const ORVError&) = default;
    /// For implementations only.
    ORVError(ORVError&&) = default;
    /// For implementations only.
    ORVError& operator=(ORVError&&) = default;
};

using ORVErrorPtr = std::shared_ptr<const ORVError>;

/// Shared ownership of an error value, for delivery to completions and listeners.
template <typename E>
[[nodiscard]] std::shared_ptr<const E> makeORVError(E error) {
    return std::make_shared<const E>(std::move(error));
}
