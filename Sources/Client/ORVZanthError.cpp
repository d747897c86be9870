/*
 * Maps request paths to error modules and builds ORVZanthError codes from a prefix, a module and
 * either a custom error's raw value or a backend code.
 */
#include <orlevo/Client/ORVZanthError.h>

#include <fmt/format.h>

// Only an exact string match counts, so a path with a trailing slash or query text falls to
// ErrorModule::other.
ORVZanthError::ErrorModule ORVZanthError::moduleForPath(std::string_view path) {
    if (path == "/v1/client/registrations") {
        return ErrorModule::registrations;
    }
    if (path == "/v1/client/roll") {
        return ErrorModule::roll;
    }
    if (path == "/v1/client/beacons") {
        return ErrorModule::beacons;
    }
    if (path == "/v1/client/query") {
        return ErrorModule::query;
    }
    return ErrorModule::other;
}

ORVZanthError::ORVZanthError(std::string code, std::string message)
    : code_(std::move(code)), message_(std::move(message)) {}

// The code is zanthErrorCodePrefix, then the module's enumerator value written as one character, a
// hyphen, and the raw value. The transport cause is kept.
ORVZanthError::ORVZanthError(ErrorModule module, const ORVCustomError& error)
    : code_(fmt::format("{}{}-{}", zanthErrorCodePrefix, static_cast<char>(module),
                        error.rawValue())),
      message_(error.message()),
      cause_(error.transportCause()) {}

ORVZanthError::ORVZanthError(ErrorModule module, long long backendCode, std::string message)
    : code_(fmt::format("{}{}-{}", zanthErrorCodePrefix, static_cast<char>(module), backendCode)),
      message_(std::move(message)) {}
