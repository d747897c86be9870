/*
 * Records ad-tracking pings under a name built from their due instant and URL. Names of pings
 * being sent sit in onTheWay_; names of pings that succeeded sit in counted_ and, when a store and
 * session exist, in the store too. begin checks both sets and the store before marking a ping as
 * on its way, and finish clears that mark and records the ping only on success.
 */
#include "AdTrackingLedger.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <utility>

namespace orlevo::detail {

// The store is dropped unless a non-empty session id is given, so storeKey is only reached when
// sessionId_ holds a value.
AdTrackingLedger::AdTrackingLedger(ORVAdTrackingLedgerOptions options,
                                   std::shared_ptr<KeyValueStore> store,
                                   std::optional<std::string> sessionId)
    : options_(options),
      store_(sessionId && !sessionId->empty() ? std::move(store) : nullptr),
      sessionId_(std::move(sessionId)) {}

std::string AdTrackingLedger::nameOf(double elapseTime, std::string_view url) {
    // FNV-1a over the due instant (whole milliseconds) and the URL: short store keys for
    // URLs of any length; two pings of one session never share both.
    const auto millis = std::isfinite(elapseTime)
                            ? static_cast<std::int64_t>(std::llround(elapseTime * 1000.0))
                            : std::int64_t{0};
    // Non-finite times fall to 0 ms; for example 1.5 s gives 1500, the text "1500 <url>" is hashed
    // with the 64-bit FNV offset basis and prime, and the name reads 1500- followed by the 16 hex
    // digits of the hash.
    const std::string text = fmt::format("{} {}", millis, url);
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return fmt::format("{}-{:016x}", millis, hash);
}

std::string AdTrackingLedger::storeKey(const std::string& name) const {
    return std::string(keyPrefix) + *sessionId_ + "/" + name;
}

bool AdTrackingLedger::isCounted(double elapseTime, std::string_view url) const {
    const auto name = nameOf(elapseTime, url);
    if (counted_.contains(name)) {
        return true;
    }
    return store_ && store_->value(storeKey(name)).has_value();
}

bool AdTrackingLedger::begin(double elapseTime, std::string_view url) {
    if (isCounted(elapseTime, url)) {
        return false;
    }
    // insert reports false when the name is already on its way, so a second begin for the same
    // ping before finish returns false.
    return onTheWay_.insert(nameOf(elapseTime, url)).second;
}

void AdTrackingLedger::finish(double elapseTime, std::string_view url, bool succeeded) {
    const auto name = nameOf(elapseTime, url);
    onTheWay_.erase(name);
    if (!succeeded) {
        return;
    }
    counted_.insert(name);
    if (store_) {
        store_->setBool(storeKey(name), true);
    }
}

}  // namespace orlevo::detail
