// ORVError: the one protocol every failure reported by the library conforms to.
//
// Errors are immutable values. They travel as std::shared_ptr<const ORVError>
// (ORVErrorPtr) so one error can reach many listeners; nothing is thrown across
// the library's interface. Any thread may read an error.
#pragma once

#include <memory>
#include <string>

/// The one protocol every failure reported by the library conforms to.
class ORVError {
public:
    virtual ~ORVError() = default;

    /// The error's code: a composite "4-<family><module>-<number>" text, or a
    /// bare catalogue number. Opaque to the library.
    [[nodiscard]] virtual std::string code() const = 0;
    /// Human-readable text.
    [[nodiscard]] virtual std::string message() const = 0;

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
