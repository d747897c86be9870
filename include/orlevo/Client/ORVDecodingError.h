// ORVDecodingError: JSON that could not be decoded into a library type.
// Code "decodingFailed"; the message is the decoder's own explanation (which key,
// which expected type). Immutable value; any thread may read it.
#pragma once

#include <orlevo/Client/ORVError.h>

#include <string>
#include <string_view>

/// JSON that could not be decoded into a library type. Code "decodingFailed"; the message is the
/// decoder's own explanation (which key, which expected type). Immutable value; any thread may read
/// it.
class ORVDecodingError final : public ORVError {
public:
    /// The code every decoding error carries.
    static constexpr std::string_view decodingErrorCode = "decodingFailed";

    /// An error explaining, in `message`, what could not be decoded.
    explicit ORVDecodingError(std::string message) : message_(std::move(message)) {}

    [[nodiscard]] std::string code() const override { return std::string(decodingErrorCode); }
    [[nodiscard]] std::string message() const override { return message_; }

private:
    std::string message_;
};
