// StrictJsonReader: reads the members of one JSON object into typed fields with the
// backend's rules: strict about JSON kinds, lenient about presence.
//
// An optional member that is absent or null leaves its field empty; a required member
// that is absent or null, or any member of the wrong kind, is an error. The reader keeps
// the first error (with the member's key path) and ignores every read after it, so a
// decoder reads all its members and checks `failed()` once at the end.
//
// Kinds: bool accepts only true/false; integers accept JSON integers in range and
// integral numbers written with a fraction or exponent (30.0, 1e3), never a fractional
// value; double accepts any number; string accepts only strings.
//
// Pure value code, no shared state: any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlevo::detail {

class StrictJsonReader {
public:
    /// `object` must outlive the reader. `path` is the object's key path inside its
    /// document ("" for the top level); error messages name members below it.
    explicit StrictJsonReader(const nlohmann::json& object, std::string path = {});

    /// False (with an error recorded) when the value given is not a JSON object.
    [[nodiscard]] bool isObject() const { return object_.is_object(); }

    void optional(std::string_view key, std::optional<bool>& out);
    void optional(std::string_view key, std::optional<std::uint64_t>& out);
    void optional(std::string_view key, std::optional<std::int64_t>& out);
    void optional(std::string_view key, std::optional<double>& out);
    void optional(std::string_view key, std::optional<std::string>& out);

    void required(std::string_view key, bool& out);
    void required(std::string_view key, std::uint64_t& out);
    void required(std::string_view key, std::int64_t& out);
    void required(std::string_view key, double& out);
    void required(std::string_view key, std::string& out);

    /// The member `key` when it is present and not null; null otherwise. Used for
    /// nested objects and arrays, which the caller decodes with `memberPath(key)`.
    [[nodiscard]] const nlohmann::json* member(std::string_view key) const;
    /// The key path of member `key`, for nested decoders and messages.
    [[nodiscard]] std::string memberPath(std::string_view key) const;

    /// Records an error about member `key` (if none is recorded yet).
    void fail(std::string_view key, std::string_view problem);

    [[nodiscard]] bool failed() const { return error_.has_value(); }
    /// The first error, e.g. `Key "ap": expected a boolean, found a string.`
    [[nodiscard]] const std::string& errorMessage() const;

    /// How a JSON value is described in messages: "a string", "the number -3", ...
    [[nodiscard]] static std::string describe(const nlohmann::json& value);
    /// The message for a value that should have been an object, at `path`.
    [[nodiscard]] static std::string notAnObjectMessage(std::string_view path,
                                                        const nlohmann::json& value);

private:
    template <typename T>
    void readOptional(std::string_view key, std::optional<T>& out);
    template <typename T>
    void readRequired(std::string_view key, T& out);

    const nlohmann::json& object_;
    std::string path_;
    std::optional<std::string> error_;
};

}  // namespace orlevo::detail
