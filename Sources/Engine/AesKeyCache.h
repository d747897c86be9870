// AesKeyCache: the AES-128 keys of one source by URI, shared by the video loader and the
// rendition loaders, so that a key (a rotated one too) is fetched once for all of them.
// A loader that needs a key another loader is fetching waits for that fetch rather than
// sending its own.
//
// Fetching a key takes a Claim. The claim ends when the key is stored or when the claim is
// released (its request failed or was cancelled); either way the loaders waiting on it
// hear of it on a later turn of the main loop and look again (the first of them then
// claims the key itself when it is still missing).
//
// A live stream that rotates its key brings a new URI every few segments: the keys of
// segments long played are dropped rather than kept for the whole session.
//
// Main loop only.
#pragma once

#include "Engine/SegmentDecryptor.h"
#include "Platform/Scheduler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlevo::detail {

class AesKeyCache : public std::enable_shared_from_this<AesKeyCache> {
public:
    /// The right (and duty) to fetch one key. Destroying it before the key is stored
    /// wakes the loaders waiting for that key.
    class Claim {
    public:
        Claim(std::weak_ptr<AesKeyCache> cache, std::string uri, std::uint64_t id)
            : cache_(std::move(cache)), uri_(std::move(uri)), id_(id) {}
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

    private:
        std::weak_ptr<AesKeyCache> cache_;
        std::string uri_;
        std::uint64_t id_;
    };

    /// At most this many keys are kept; a full cache starts afresh.
    static constexpr std::size_t kKeptKeys = 32;

    explicit AesKeyCache(std::shared_ptr<Scheduler> scheduler) : scheduler_(std::move(scheduler)) {}

    [[nodiscard]] std::optional<AesKey> find(const std::string& uri) const;
    /// Whether a loader holds a claim on `uri`.
    [[nodiscard]] bool isBeingFetched(const std::string& uri) const;
    /// A claim when nobody fetches `uri`: the caller fetches it and stores it. Null when
    /// another loader fetches it: `ready` runs once that fetch has ended, loaded or not,
    /// and once per `waiter` however often that one asks meanwhile.
    [[nodiscard]] std::shared_ptr<Claim> claim(const std::string& uri, const void* waiter,
                                               std::function<void()> ready);
    /// Keeps `key` for `uri` and wakes whoever waits for it.
    void store(const std::string& uri, const AesKey& key);
    /// Drops the key of `uri` (it no longer decrypts: rotated under the same URI).
    void forget(const std::string& uri);

private:
    struct Pending {
        // Which claim fetches the key: an older claim of the same URI ending late
        // leaves the newer one alone.
        std::uint64_t claim = 0;
        std::map<const void*, std::function<void()>> waiting;
    };

    void release(const std::string& uri, std::optional<std::uint64_t> claim);

    std::shared_ptr<Scheduler> scheduler_;
    std::map<std::string, AesKey, std::less<>> keys_;
    std::map<std::string, Pending, std::less<>> pending_;
    std::uint64_t nextClaim_ = 0;
};

}  // namespace orlevo::detail
