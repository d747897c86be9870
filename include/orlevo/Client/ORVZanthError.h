// ORVZanthError: a failure of a backend request, code "4-6<module>-<number>".
// Immutable value; any thread may read it.
#pragma once

#include <orlevo/Client/ORVCustomError.h>
#include <orlevo/Client/ORVError.h>

#include <optional>
#include <string>
#include <string_view>

/// A failure of a backend request, code "4-6<module>-<number>". Immutable value; any thread may
/// read it.
class ORVZanthError final : public ORVError {
public:
    /// The start of every backend error code.
    static constexpr std::string_view zanthErrorCodePrefix = "4-6";

    /// Which backend request failed; the raw value is the module digit.
    enum class ErrorModule : char {
        registrations = '1',  ///< Device registration.
        roll = '2',           ///< The roll for a manifest.
        beacons = '3',        ///< Heartbeat and final beacons.
        query = '4',          ///< Programme-guide queries.
        other = '9',          ///< Any other path.
    };

    /// The module for a request path, by exact comparison; "other" for any other path.
    [[nodiscard]] static ErrorModule moduleForPath(std::string_view path);

    /// Memberwise: for failures the backend reports itself.
    ORVZanthError(std::string code, std::string message);
    /// "4-6" + module digit + "-" + the catalogue number, with the catalogue's message
    /// and its transport cause.
    ORVZanthError(ErrorModule module, const ORVCustomError& error);
    /// "4-6" + module digit + "-" + the backend's own number, with its message verbatim.
    ORVZanthError(ErrorModule module, long long backendCode, std::string message);

    [[nodiscard]] std::string code() const override { return code_; }
    [[nodiscard]] std::string message() const override { return message_; }
    /// The HTTP exchange that failed, for errors made from a catalogue case that had one.
    [[nodiscard]] std::optional<ORVTransportCause> transportCause() const override {
        return cause_;
    }

    /// Same code and message. Written out: the base class has no comparison of its own, so
    /// a defaulted one would be deleted.
    friend bool operator==(const ORVZanthError& a, const ORVZanthError& b) {
        return a.code_ == b.code_ && a.message_ == b.message_;
    }

private:
    std::string code_;
    std::string message_;
    std::optional<ORVTransportCause> cause_;
};
