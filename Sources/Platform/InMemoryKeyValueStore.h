// InMemoryKeyValueStore: a KeyValueStore that lives as long as the object.
// Used by unit tests and as the fallback when the store file cannot be opened.
// No other process can see it, so its one lease is always held. Thread-safe.
#pragma once

#include "Platform/KeyValueStore.h"

#include <map>
#include <mutex>
#include <vector>

namespace orlevo::detail {

// Keeps every value in one ordered map behind one mutex, so each call is atomic with respect to
// the others.
class InMemoryKeyValueStore final : public KeyValueStore {
public:
    [[nodiscard]] std::optional<StoredValue> value(std::string_view key) const override {
        const std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        if (found == values_.end()) {
            return std::nullopt;
        }
        // Returns a copy, so later writes do not alter what the caller received.
        return found->second;
    }
    void setValue(std::string_view key, StoredValue value) override {
        const std::lock_guard lock(mutex_);
        values_.insert_or_assign(std::string(key), std::move(value));
    }
    void remove(std::string_view key) override {
        const std::lock_guard lock(mutex_);
        if (const auto found = values_.find(key); found != values_.end()) {
            values_.erase(found);
        }
    }

    [[nodiscard]] std::vector<std::string> keys(std::string_view prefix) const override {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        // lower_bound gives the first key not less than the prefix. Keys sharing the prefix sort
        // contiguously from there, so the loop stops at the first key that does not match.
        // Example: prefix "ab" over {"a","ab","abc","b"} yields "ab" and "abc".
        for (auto it = values_.lower_bound(prefix);
             it != values_.end() && std::string_view(it->first).starts_with(prefix); ++it) {
            found.push_back(it->first);
        }
        return found;
    }
    bool compareAndSet(std::string_view key, const std::optional<StoredValue>& expected,
                       const std::optional<StoredValue>& desired) override {
        const std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        // An absent key matches only an absent expectation, and a present key matches only an
        // equal expected value. So expected nullopt with a desired value acts as insert-if-absent,
        // and a desired nullopt erases the key.
        const bool matches = found == values_.end()
                                 ? !expected.has_value()
                                 : expected.has_value() && *expected == found->second;
        if (!matches) {
            return false;
        }
        if (desired) {
            values_.insert_or_assign(std::string(key), *desired);
        } else if (found != values_.end()) {
            values_.erase(found);
        }
        return true;
    }
    [[nodiscard]] std::string leaseId() const override { return leaseId_; }
    [[nodiscard]] bool isLeaseHeld(std::string_view leaseId) const override {
        return leaseId == leaseId_;
    }

private:
    mutable std::mutex mutex_;
    // std::less<> lets find and lower_bound take a string_view without first building a
    // std::string.
    std::map<std::string, StoredValue, std::less<>> values_;
    std::string leaseId_ = "memory";
};

}  // namespace orlevo::detail
