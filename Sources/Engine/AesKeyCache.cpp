/*
 * Keeps fetched keys in keys_ and open fetches in pending_, each open fetch tagged with a claim
 * number from nextClaim_. A fetch ends through store or through its Claim's destructor, and both
 * reach release, which wakes the loaders waiting on that URI through the scheduler.
 */
#include "Engine/AesKeyCache.h"

namespace orlevo::detail {

AesKeyCache::Claim::~Claim() {
    // The lock fails once the cache itself is gone, and then nobody is left to wake.
    if (auto cache = cache_.lock()) {
        cache->release(uri_, id_);
    }
}

std::optional<AesKey> AesKeyCache::find(const std::string& uri) const {
    const auto found = keys_.find(uri);
    return found != keys_.end() ? std::optional<AesKey>(found->second) : std::nullopt;
}

bool AesKeyCache::isBeingFetched(const std::string& uri) const {
    return pending_.count(uri) != 0;
}

std::shared_ptr<AesKeyCache::Claim> AesKeyCache::claim(const std::string& uri, const void* waiter,
                                                       std::function<void()> ready) {
    const auto found = pending_.find(uri);
    if (found != pending_.end()) {
        // emplace leaves an existing entry of this waiter untouched, so a waiter that asks twice
        // keeps its first callback and runs once.
        found->second.waiting.emplace(waiter, std::move(ready));
        return nullptr;
    }
    const auto id = ++nextClaim_;
    pending_.emplace(uri, Pending{id, {}});
    return std::make_shared<Claim>(weak_from_this(), uri, id);
}

void AesKeyCache::store(const std::string& uri, const AesKey& key) {
    // A full cache drops every key, not only the oldest: storing a 33rd URI leaves just that one
    // kept.
    if (keys_.size() >= kKeptKeys) {
        keys_.clear();
    }
    keys_[uri] = key;
    release(uri, std::nullopt);
}

void AesKeyCache::forget(const std::string& uri) {
    keys_.erase(uri);
}

void AesKeyCache::release(const std::string& uri, std::optional<std::uint64_t> claim) {
    const auto found = pending_.find(uri);
    // store passes no claim and so ends any fetch of the URI; a Claim's destructor ends only the
    // fetch it still owns.
    if (found == pending_.end() || (claim && *claim != found->second.claim)) {
        return;
    }
    auto waiting = std::move(found->second.waiting);
    pending_.erase(found);
    // Later, so that a loader that stores or cancels is never re-entered by another one.
    for (auto& entry : waiting) {
        scheduler_->postToMain(std::move(entry.second));
    }
}

}  // namespace orlevo::detail
