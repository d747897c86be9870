// ORVEntitlementError: a blocking playback restriction, code "4-80-<restriction number>".
// Immutable value; any thread may read it.
#pragma once

#include <orlevo/Client/ORVError.h>

#include <string>

/// A blocking playback restriction, code "4-80-<restriction number>". Immutable value; any thread
/// may read it.
class ORVEntitlementError final : public ORVError {
public:
    /// Memberwise: callers pass the restriction's code and message.
    ORVEntitlementError(std::string code, std::string message)
        : code_(std::move(code)), message_(std::move(message)) {}

    [[nodiscard]] std::string code() const override { return code_; }
    [[nodiscard]] std::string message() const override { return message_; }

    /// Same code and message.
    friend bool operator==(const ORVEntitlementError& a, const ORVEntitlementError& b) {
        return a.code_ == b.code_ && a.message_ == b.message_;
    }

private:
    std::string code_;
    std::string message_;
};
