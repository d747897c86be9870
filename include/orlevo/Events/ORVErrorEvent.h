// ORVErrorEvent: a failure reported to the host, and itself an ORVError so it can go
// wherever an error value is expected.
//
// Shared ownership (std::shared_ptr<ORVErrorEvent> converts to ORVErrorPtr). Unlike the
// other events its code and message may be reassigned; do that on the main loop only,
// since readers on other threads would race with the write.
#pragma once

#include <orlevo/Client/ORVError.h>
#include <orlevo/Events/ORVEvent.h>

#include <string>
#include <string_view>
#include <utility>

/// A failure reported to the host, and itself an ORVError so it can go wherever an error value is
/// expected.
class ORVErrorEvent : public ORVEvent, public ORVError {
public:
    /// Built by the library; the accessors return these values. URLs in `message` keep
    /// scheme, host, path and query names; their user information and query values read
    /// "***".
    ORVErrorEvent(std::string code, std::string message);
    /// Copies the error's code, message, category and transport cause now; later changes
    /// to either object do not reach the other.
    explicit ORVErrorEvent(const ORVError& error);

    [[nodiscard]] std::string_view eventType() const override;

    [[nodiscard]] std::string code() const override { return code_; }
    /// Replaces the code; for the producer before delivery (listeners share one object).
    void setCode(std::string code) { code_ = std::move(code); }
    [[nodiscard]] std::string message() const override { return message_; }
    /// The copied error's category; for an event built from a code and message, the
    /// reading of the current code (ORVErrorCategoryForCode).
    [[nodiscard]] ORVErrorCategory category() const override;
    /// The copied error's transport cause; absent for an event built from a code and
    /// message.
    [[nodiscard]] std::optional<ORVTransportCause> transportCause() const override {
        return cause_;
    }
    /// Replaces the message; for the producer before delivery (listeners share one object).
    void setMessage(std::string message) { message_ = std::move(message); }

private:
    std::string code_;
    std::string message_;
    std::optional<ORVErrorCategory> category_;
    std::optional<ORVTransportCause> cause_;
};
