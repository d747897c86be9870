// KeyValueStore: the persisted key-value store the library keeps its
// registration state and pending final beacon in (the user-defaults store).
//
// Values are typed: a string, a boolean or bytes; a read with the wrong type
// gives no value. SqliteKeyValueStore keeps them in a file; InMemoryKeyValueStore
// keeps them for the life of the object (tests, and the fallback when no file can
// be opened).
//
// Threading: implementations may be used from any thread; the library uses them
// from the main loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orlevo::detail {

using StoredValue = std::variant<std::string, bool, std::vector<std::uint8_t>>;

class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    /// The value under `key`, whatever its type; no value when absent or unreadable.
    [[nodiscard]] virtual std::optional<StoredValue> value(std::string_view key) const = 0;
    /// Stores `value` under `key`, replacing any value of any type.
    virtual void setValue(std::string_view key, StoredValue value) = 0;
    /// Removes `key`; nothing happens when it is absent.
    virtual void remove(std::string_view key) = 0;

    [[nodiscard]] std::optional<std::string> string(std::string_view key) const {
        return typed<std::string>(key);
    }
    [[nodiscard]] std::optional<bool> boolean(std::string_view key) const {
        return typed<bool>(key);
    }
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> bytes(std::string_view key) const {
        return typed<std::vector<std::uint8_t>>(key);
    }
    void setString(std::string_view key, std::string value) { setValue(key, std::move(value)); }
    void setBool(std::string_view key, bool value) { setValue(key, value); }
    void setBytes(std::string_view key, std::vector<std::uint8_t> value) {
        setValue(key, std::move(value));
    }

private:
    template <typename T>
    std::optional<T> typed(std::string_view key) const {
        auto stored = value(key);
        if (!stored || !std::holds_alternative<T>(*stored)) {
            return std::nullopt;
        }
        return std::get<T>(std::move(*stored));
    }
};

}  // namespace orlevo::detail
