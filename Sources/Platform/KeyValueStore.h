// KeyValueStore: the persisted key-value store the library keeps its
// registration state and pending final beacon in (the user-defaults store).
//
// Values are typed: a string, a boolean or bytes; a read with the wrong type
// gives no value. SqliteKeyValueStore keeps them in a file; InMemoryKeyValueStore
// keeps them for the life of the object (tests, and the fallback when no file can
// be opened).
//
// Several players, in one process or in several, may share one store. Two things
// let them do so safely: compareAndSet(), so that of two writers racing for one
// record exactly one wins, and leases: every store handle belongs to a lease that
// stays held while its process runs, so a record stamped with a lease tells whether
// its writer is still alive (a crashed process's lease is free again).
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
    /// The keys that begin with `prefix`, in ascending order.
    [[nodiscard]] virtual std::vector<std::string> keys(std::string_view prefix) const = 0;
    /// Atomically, also against other processes sharing the store: when the value under
    /// `key` equals `expected` (no value: the key is absent), replaces it with `desired`
    /// (no value: removes it) and returns true; otherwise changes nothing and returns
    /// false.
    virtual bool compareAndSet(std::string_view key, const std::optional<StoredValue>& expected,
                               const std::optional<StoredValue>& desired) = 0;
    /// The lease of this process on the store: the same for every handle of one process
    /// on one store, held until the process ends.
    [[nodiscard]] virtual std::string leaseId() const = 0;
    /// Whether a running process (this one included) holds `leaseId`. A lease that cannot
    /// be checked counts as held, so a record of a possibly live writer is never taken.
    [[nodiscard]] virtual bool isLeaseHeld(std::string_view leaseId) const = 0;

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
