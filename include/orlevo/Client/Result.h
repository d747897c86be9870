// Result<T, E>: the two-case completion value of every asynchronous request.
//
// success(value, responseTime) carries the payload and the request's response
// time in whole milliseconds; failure(error) carries a shared, immutable error.
// Modelled on absl::StatusOr: ok(), value(), error(). A Result is a plain value
// that may be moved between threads.
#pragma once

#include <orlevo/Client/ORVError.h>

#include <cassert>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

namespace orlevo {

/// The outcome of an operation: a value of type `T` (with the exchange's response time), or an
/// error of type `E` shared as `std::shared_ptr<const E>`. Modelled on absl::StatusOr; g++ 12 has
/// no std::expected. A plain value; copy freely.
template <typename T, typename E = ORVError>
class Result {
public:
    /// The shared, immutable error.
    using ErrorPtr = std::shared_ptr<const E>;

    /// A success holding `value`; `responseTime` in whole milliseconds (0 when not measured).
    [[nodiscard]] static Result success(T value, std::int64_t responseTime = 0) {
        return Result(Success{std::move(value), responseTime});
    }
    /// A failure holding `error`, which must not be null (asserted in debug builds).
    [[nodiscard]] static Result failure(ErrorPtr error) {
        assert(error != nullptr);
        return Result(std::move(error));
    }

    /// Converts a failure of a more specific error type (Result<U, ORVZanthError> to
    /// Result<T, ORVError>) keeping the error object.
    template <typename E2>
    [[nodiscard]] static Result failure(std::shared_ptr<const E2> error) {
        return failure(ErrorPtr(std::move(error)));
    }

    /// Whether this is a success.
    [[nodiscard]] bool ok() const { return std::holds_alternative<Success>(state_); }
    /// Same as ok().
    explicit operator bool() const { return ok(); }

    /// The payload. Precondition: ok().
    [[nodiscard]] const T& value() const& { return std::get<Success>(state_).value; }
    /// The payload. Precondition: ok().
    [[nodiscard]] T& value() & { return std::get<Success>(state_).value; }
    /// The payload, moved out. Precondition: ok().
    [[nodiscard]] T&& value() && { return std::move(std::get<Success>(state_).value); }

    /// Response time in whole milliseconds; 0 for a failure.
    [[nodiscard]] std::int64_t responseTime() const {
        const auto* success = std::get_if<Success>(&state_);
        return success != nullptr ? success->responseTime : 0;
    }

    /// The error. Precondition: !ok().
    [[nodiscard]] const ErrorPtr& error() const { return std::get<ErrorPtr>(state_); }

private:
    struct Success {
        T value;
        std::int64_t responseTime;
    };
    explicit Result(Success success) : state_(std::move(success)) {}
    explicit Result(ErrorPtr error) : state_(std::move(error)) {}

    std::variant<Success, ErrorPtr> state_;
};

}  // namespace orlevo
