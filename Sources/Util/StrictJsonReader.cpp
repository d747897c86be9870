/*
 * Decodes the members of one JSON object into bool, 64-bit integer, double and string fields, and
 * keeps only the first error with the member's dotted key path. The public optional and required
 * overloads forward to readOptional and readRequired. These look the member up, run the matching
 * convert overload and, on a kind mismatch, build the message from expectedKind and describe.
 * Every read checks failed() first, and the constructor records an error at once for a non-object,
 * so after that every read does nothing.
 */
#include "Util/StrictJsonReader.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace orlevo::detail {

namespace {

// 2^64 and 2^63 as doubles: the first values beyond the integer types' ranges.
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kTwoTo63 = 9223372036854775808.0;

// Only values stored as floats qualify, which nlohmann gives to numbers written with a fraction or
// exponent: 30.0 and 1e3 pass, but 30.5, NaN and the infinities do not.
bool isIntegralFloat(const nlohmann::json& value) {
    if (!value.is_number_float()) {
        return false;
    }
    const double number = value.get<double>();
    return std::isfinite(number) && std::trunc(number) == number;
}

bool convert(const nlohmann::json& value, bool& out) {
    if (!value.is_boolean()) {
        return false;
    }
    out = value.get<bool>();
    return true;
}

bool convert(const nlohmann::json& value, std::uint64_t& out) {
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return true;
    }
    if (value.is_number_integer()) {  // signed storage: values built in code
        const auto number = value.get<std::int64_t>();
        if (number < 0) {
            return false;
        }
        out = static_cast<std::uint64_t>(number);
        return true;
    }
    if (isIntegralFloat(value)) {
        const double number = value.get<double>();
        // UINT64_MAX has no exact double and rounds up to 2^64, so comparing against 2^64 with >=
        // is the exact upper bound: 1.8e19 passes and 1e20 fails.
        if (number < 0 || number >= kTwoTo64) {
            return false;
        }
        out = static_cast<std::uint64_t>(number);
        return true;
    }
    return false;
}

bool convert(const nlohmann::json& value, std::int64_t& out) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // The parser stores non-negative integers as unsigned, so 9223372036854775808 arrives here
        // and is rejected as one past the int64 maximum.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        out = static_cast<std::int64_t>(number);
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return true;
    }
    if (isIntegralFloat(value)) {
        const double number = value.get<double>();
        // -2^63 is exact as a double and allowed; 2^63 is the first value whose cast would
        // overflow, so it is excluded.
        if (number < -kTwoTo63 || number >= kTwoTo63) {
            return false;
        }
        out = static_cast<std::int64_t>(number);
        return true;
    }
    return false;
}

// Any stored number is accepted; integers above 2^53 come back rounded to the nearest double.
bool convert(const nlohmann::json& value, double& out) {
    if (!value.is_number()) {
        return false;
    }
    out = value.get<double>();
    return true;
}

bool convert(const nlohmann::json& value, std::string& out) {
    if (!value.is_string()) {
        return false;
    }
    out = value.get<std::string>();
    return true;
}

// Only the five types of the public overloads instantiate this, and std::string takes the final
// branch.
template <typename T>
constexpr std::string_view expectedKind() {
    if constexpr (std::is_same_v<T, bool>) {
        return "a boolean";
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return "an unsigned integer";
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return "a signed 64-bit integer";
    } else if constexpr (std::is_same_v<T, double>) {
        return "a number";
    } else {
        return "a string";
    }
}

// "" and "ap" give "ap"; "config" and "ap" give "config.ap".
std::string joinPath(std::string_view path, std::string_view key) {
    if (path.empty()) {
        return std::string(key);
    }
    return fmt::format("{}.{}", path, key);
}

}  // namespace

StrictJsonReader::StrictJsonReader(const nlohmann::json& object, std::string path)
    : object_(object), path_(std::move(path)) {
    if (!object_.is_object()) {
        error_ = notAnObjectMessage(path_, object_);
    }
}

// Absent and null both give nullptr, which is why an optional member written as null stays empty.
const nlohmann::json* StrictJsonReader::member(std::string_view key) const {
    if (!object_.is_object()) {
        return nullptr;
    }
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::string StrictJsonReader::memberPath(std::string_view key) const {
    return joinPath(path_, key);
}

// Later failures are dropped, so the message names the first problem, the one that made every
// following read stop.
void StrictJsonReader::fail(std::string_view key, std::string_view problem) {
    if (!error_) {
        error_ = fmt::format("Key \"{}\": {}", memberPath(key), problem);
    }
}

const std::string& StrictJsonReader::errorMessage() const {
    // The function-local static lets the method return a reference even when nothing has failed.
    static const std::string kNone;
    return error_ ? *error_ : kNone;
}

// Strings, arrays and objects are named by kind only, so their contents never enter a message;
// booleans and numbers show their value, as in "the number -3".
std::string StrictJsonReader::describe(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return fmt::format("the boolean {}", value.get<bool>());
        case nlohmann::json::value_t::number_integer:
            return fmt::format("the number {}", value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("the number {}", value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return fmt::format("the number {}", value.get<double>());
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::object:
            return "an object";
        default:
            return "an unreadable value";
    }
}

std::string StrictJsonReader::notAnObjectMessage(std::string_view path,
                                                 const nlohmann::json& value) {
    // At the top level there is no key to name, so the message drops the Key prefix.
    if (path.empty()) {
        return fmt::format("Expected an object, found {}.", describe(value));
    }
    return fmt::format("Key \"{}\": expected an object, found {}.", path, describe(value));
}

template <typename T>
void StrictJsonReader::readOptional(std::string_view key, std::optional<T>& out) {
    // Clearing first means that a skipped, missing, null or mistyped member leaves the field empty
    // rather than holding a value from an earlier read.
    out.reset();
    if (failed()) {
        return;
    }
    const nlohmann::json* value = member(key);
    if (value == nullptr) {
        return;
    }
    T decoded{};
    if (!convert(*value, decoded)) {
        fail(key, fmt::format("expected {}, found {}.", expectedKind<T>(), describe(*value)));
        return;
    }
    out = std::move(decoded);
}

template <typename T>
void StrictJsonReader::readRequired(std::string_view key, T& out) {
    if (failed()) {
        return;
    }
    // This looks the key up directly, not through member(), so that the message can tell a missing
    // member from a null one. The earlier failed() check means object_ is an object here.
    const auto found = object_.find(key);
    if (found == object_.end()) {
        fail(key, "required member is missing.");
        return;
    }
    if (found->is_null()) {
        fail(key, fmt::format("required member is null, expected {}.", expectedKind<T>()));
        return;
    }
    // Each convert writes out only on success, so a rejected member leaves the field's previous
    // value in place.
    if (!convert(*found, out)) {
        fail(key, fmt::format("expected {}, found {}.", expectedKind<T>(), describe(*found)));
    }
}

// These overloads instantiate readOptional and readRequired for the five supported types; the
// templates are defined only in this file.
void StrictJsonReader::optional(std::string_view key, std::optional<bool>& out) {
    readOptional(key, out);
}
void StrictJsonReader::optional(std::string_view key, std::optional<std::uint64_t>& out) {
    readOptional(key, out);
}
void StrictJsonReader::optional(std::string_view key, std::optional<std::int64_t>& out) {
    readOptional(key, out);
}
void StrictJsonReader::optional(std::string_view key, std::optional<double>& out) {
    readOptional(key, out);
}
void StrictJsonReader::optional(std::string_view key, std::optional<std::string>& out) {
    readOptional(key, out);
}

void StrictJsonReader::required(std::string_view key, bool& out) {
    readRequired(key, out);
}
void StrictJsonReader::required(std::string_view key, std::uint64_t& out) {
    readRequired(key, out);
}
void StrictJsonReader::required(std::string_view key, std::int64_t& out) {
    readRequired(key, out);
}
void StrictJsonReader::required(std::string_view key, double& out) {
    readRequired(key, out);
}
void StrictJsonReader::required(std::string_view key, std::string& out) {
    readRequired(key, out);
}

}  // namespace orlevo::detail
