// InMemoryKeyValueStore: a KeyValueStore that lives as long as the object.
// Used by unit tests and as the fallback when the store file cannot be opened.
// Thread-safe.
#pragma once

#include "Platform/KeyValueStore.h"

#include <map>
#include <mutex>

namespace orlevo::detail {

class InMemoryKeyValueStore final : public KeyValueStore {
public:
    [[nodiscard]] std::optional<StoredValue> value(std::string_view key) const override {
        const std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        if (found == values_.end()) {
            return std::nullopt;
        }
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

private:
    mutable std::mutex mutex_;
    std::map<std::string, StoredValue, std::less<>> values_;
};

}  // namespace orlevo::detail
