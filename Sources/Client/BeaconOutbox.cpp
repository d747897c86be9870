/*
 * Queues beacons per backend session and sends at most one at a time through the session's client,
 * each with an idempotency key, so order is kept. send builds an Entry and stores it when it is
 * final or must wait. adopt takes over stored entries that were left under a lease no longer held.
 * pump sends the queue head, and onAnswer either drops it or reschedules it with jittered backoff.
 * settleIfDrained ends an empty session, releases its claim and answers the waiters from
 * whenDrained. A session is worked on only after claimSession succeeds.
 */
#include "Client/BeaconOutbox.h"

#include "Client/SessionClaims.h"
#include "Util/ORVLog.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <uuid/uuid.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace orlevo::detail {
namespace {

using Json = nlohmann::json;

// A random UUID in lowercase text is 36 characters plus the terminator, hence the 37-byte buffer.
std::string newIdempotencyKey() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37] = {};
    uuid_unparse_lower(uuid, text);
    return std::string(text);
}

std::string claimName(std::string_view sessionId) {
    return "outbox:" + std::string(sessionId);
}

std::string sessionPrefix(std::string_view sessionId) {
    return std::string(BeaconOutbox::keyPrefix) + std::string(sessionId) + "/";
}

// The sequence is zero-padded to 20 digits, the width of the largest uint64, so 7 becomes
// 00000000000000000007 and keys of one session compare as text in sequence order.
std::string storeKeyFor(std::string_view sessionId, std::uint64_t sequence) {
    return sessionPrefix(sessionId) + fmt::format("{:020}", sequence);
}

// The sequence number at the end of a store key; no value for a key of another shape.
std::optional<std::uint64_t> sequenceOf(std::string_view key) {
    // from_chars must consume every character after the last slash, so a tail such as "12x", a
    // sign or an empty tail gives no value.
    const auto slash = key.rfind('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto digits = key.substr(slash + 1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// Failures on the way (no answer, an HTTP error, an answer that cannot be read) are worth
// another attempt; a refusal with the backend's own code is its answer.
bool isWorthRetrying(const ORVErrorPtr& error) {
    // Only codes ending in -125 or -126 are retried; any other error ends the item just as a
    // success does.
    const auto& code = error->code();
    return code.ends_with("-125") || code.ends_with("-126");
}

double secondsSince1970(std::chrono::system_clock::time_point instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

}  // namespace

std::optional<std::vector<std::uint8_t>> BeaconOutbox::Entry::encode() const {
    // Every field but applicationToken is always written; an absent token is left out rather than
    // written as null, because decode rejects a token key whose value is not a string.
    Json document = {{"key", idempotencyKey},  {"sessionId", sessionId}, {"mediaId", mediaId},
                     {"serverUrl", serverUrl}, {"ownerUid", ownerUid},   {"live", isLive},
                     {"final", isFinal},       {"createdAt", createdAt}, {"attempts", attempts},
                     {"lease", lease}};
    if (applicationToken) {
        document["applicationToken"] = *applicationToken;
    }
    try {
        // The strict handler throws on a string that is not valid UTF-8; that becomes no value,
        // and store() then writes nothing.
        const auto text = document.dump(-1, ' ', false, Json::error_handler_t::strict);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const Json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

std::optional<BeaconOutbox::Entry> BeaconOutbox::Entry::decode(
    const std::vector<std::uint8_t>& bytes) {
    // Parsing without exceptions yields a discarded value on malformed input instead of throwing.
    const auto document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    const auto text = [&](const char* name) -> const std::string* {
        const auto found = document.find(name);
        return found != document.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                             : nullptr;
    };
    const auto flag = [&](const char* name) -> std::optional<bool> {
        const auto found = document.find(name);
        return found != document.end() && found->is_boolean() ? std::optional(found->get<bool>())
                                                              : std::nullopt;
    };
    const auto* key = text("key");
    const auto* session = text("sessionId");
    const auto* media = text("mediaId");
    const auto* server = text("serverUrl");
    const auto* owner = text("ownerUid");
    const auto* lease = text("lease");
    const auto live = flag("live");
    const auto final = flag("final");
    const auto created = document.find("createdAt");
    const auto attempts = document.find("attempts");
    // Every field except applicationToken is required with its type; createdAt may be any number,
    // but attempts must be an integer.
    if (!key || !session || !media || !server || !owner || !lease || !live || !final ||
        created == document.end() || !created->is_number() || attempts == document.end() ||
        !attempts->is_number_integer()) {
        return std::nullopt;
    }
    Entry entry;
    entry.idempotencyKey = *key;
    entry.sessionId = *session;
    entry.mediaId = *media;
    entry.serverUrl = *server;
    entry.ownerUid = *owner;
    entry.lease = *lease;
    entry.isLive = *live;
    entry.isFinal = *final;
    entry.createdAt = created->get<double>();
    // The stored count is clamped to 0..1048576 before narrowing to int, so a negative or huge
    // stored value cannot wrap.
    entry.attempts =
        static_cast<int>(std::clamp<std::int64_t>(attempts->get<std::int64_t>(), 0, 1 << 20));
    if (const auto* token = text("applicationToken")) {
        entry.applicationToken = *token;
    } else if (document.contains("applicationToken")) {
        return std::nullopt;
    }
    return entry;
}

BeaconOutbox::BeaconOutbox(ORVBeaconOutboxOptions options, std::shared_ptr<Scheduler> scheduler,
                           std::shared_ptr<KeyValueStore> store)
    : options_(options),
      scheduler_(std::move(scheduler)),
      store_(std::move(store)),
      random_(std::random_device{}()) {}

// Each retry timer and waiter timer is cancelled, and each waiter is answered false on the main
// loop, because its beacons were not all sent. Every claim is released so another player can take
// the sessions over.
BeaconOutbox::~BeaconOutbox() {
    for (auto& [sessionId, session] : sessions_) {
        if (session.retry) {
            session.retry->cancel();
        }
        for (auto& waiter : session.waiters) {
            waiter.timer->cancel();
            // Whatever is left stays stored for a later player.
            scheduler_->postToMain([done = std::move(waiter.done)] { done(false); });
        }
        releaseSession(claimName(sessionId));
    }
}

// Returns the session already held here, or claims the session and creates it; null when the claim
// fails. A new session's nextSequence starts past the highest stored sequence of that session, so
// stored keys ending ...0003 and ...0007 give 8.
BeaconOutbox::Session* BeaconOutbox::sessionFor(const std::string& sessionId,
                                                const std::shared_ptr<ORVZanthClient>& client) {
    if (const auto found = sessions_.find(sessionId); found != sessions_.end()) {
        return &found->second;
    }
    if (!claimSession(claimName(sessionId))) {
        return nullptr;
    }
    Session& session = sessions_[sessionId];
    session.client = client;
    // Continue after any beacon of this session still stored, so that order holds.
    const auto keys = store_->keys(sessionPrefix(sessionId));
    for (const auto& key : keys) {
        if (const auto sequence = sequenceOf(key)) {
            session.nextSequence = std::max(session.nextSequence, *sequence + 1);
        }
    }
    return &session;
}

// A key is assigned only on the first store, so rewrites after each attempt keep the item's place
// in the order. An entry that does not encode leaves any earlier stored copy as it was.
void BeaconOutbox::store(Session& session, Item& item) {
    if (item.storeKey.empty()) {
        item.storeKey = storeKeyFor(item.entry.sessionId, session.nextSequence++);
    }
    if (auto bytes = item.entry.encode()) {
        store_->setBytes(item.storeKey, std::move(*bytes));
    }
}

void BeaconOutbox::send(const std::shared_ptr<ORVZanthClient>& client, bool isFinal,
                        ORVZanthClient::ZanthCompletion completion) {
    // sessionFor returns null only when the claim fails. The beacon then goes straight through the
    // client's plain beacon call, with no idempotency key, queue or retry from here.
    Session* session = sessionFor(client->sessionId(), client);
    if (session == nullptr) {
        // Another player of this process sends this session's beacons; keep them in its
        // order rather than racing it.
        ORV_LOG_W("Beacons of session {} are sent by another player.", client->sessionId());
        client->beacon(isFinal, std::move(completion));
        return;
    }
    // The newest client replaces the session's client, so later sends of this session, retries
    // included, go through it.
    session->client = client;
    Item item;
    item.entry.idempotencyKey = newIdempotencyKey();
    item.entry.sessionId = client->sessionId();
    item.entry.mediaId = client->mediaId();
    item.entry.applicationToken = client->applicationToken();
    item.entry.serverUrl = client->serverUrl();
    item.entry.ownerUid = client->ownerUid();
    item.entry.isLive = client->isLive();
    item.entry.isFinal = isFinal;
    item.entry.createdAt = secondsSince1970(scheduler_->now());
    // The lease ties the stored copy to this process; adopt elsewhere skips entries whose lease is
    // still held.
    item.entry.lease = store_->leaseId();
    item.completion = std::move(completion);
    // A final beacon must survive the process from the start; any beacon that has to
    // wait behind another is kept as well.
    if (isFinal || session->isInFlight || !session->queue.empty()) {
        store(*session, item);
    }
    // A beacon sent at once without waiting stays in memory only; onAnswer stores it when an
    // attempt fails and a retry is due.
    session->queue.push_back(std::move(item));
    pump(client->sessionId());
}

// Scans every stored beacon. Unreadable ones are removed. Ones for another server or owner, for a
// session already handled here, or under a lease that is still held are skipped. The rest are
// stamped with this process's lease and queued per session, in the order the keys were listed.
void BeaconOutbox::adopt(const std::shared_ptr<ORVZanthClient>& client) {
    const auto lease = store_->leaseId();
    std::map<std::string, std::vector<std::pair<std::string, Entry>>> found;
    for (const auto& key : store_->keys(keyPrefix)) {
        const auto stored = store_->value(key);
        const auto* bytes = stored ? std::get_if<std::vector<std::uint8_t>>(&*stored) : nullptr;
        auto entry = bytes != nullptr ? Entry::decode(*bytes) : std::nullopt;
        if (!entry || !sequenceOf(key)) {
            ORV_LOG_W("Dropping an unreadable stored beacon: {}", key);
            (void)store_->compareAndSet(key, stored, std::nullopt);
            continue;
        }
        if (entry->serverUrl != client->serverUrl() || entry->ownerUid != client->ownerUid() ||
            sessions_.contains(entry->sessionId)) {
            continue;
        }
        if (entry->lease != lease && store_->isLeaseHeld(entry->lease)) {
            continue;  // its writer still runs and sends it
        }
        // Stamped with this process's lease; of two processes adopting at once, one wins.
        auto mine = *entry;
        mine.lease = lease;
        const auto encoded = mine.encode();
        // A failed compare-and-set means the value changed since it was read, for example because
        // another process adopted it first; the entry is then left to that process.
        if (!encoded || !store_->compareAndSet(key, stored, StoredValue(*encoded))) {
            continue;
        }
        found[mine.sessionId].emplace_back(key, std::move(mine));
    }
    for (auto& [sessionId, entries] : found) {
        // Adopted sessions take this client, so their stored beacons are sent through it.
        Session* session = sessionFor(sessionId, client);
        if (session == nullptr) {
            continue;  // another player of this process has just taken it
        }
        ORV_LOG_D("Taking over {} stored beacon(s) of session {}.", entries.size(), sessionId);
        for (auto& [key, entry] : entries) {
            Item item;
            item.entry = std::move(entry);
            item.storeKey = key;
            session->queue.push_back(std::move(item));
        }
        pump(sessionId);
    }
}

// Sends the head only when nothing is in flight and no retry timer is active. A head at
// maxAttempts (taken as at least 1) or older than maxAge seconds is dropped and unstored. With
// maxAttempts 3, a beacon goes out at most three times. An emptied queue settles the session.
void BeaconOutbox::pump(const std::string& sessionId) {
    const auto found = sessions_.find(sessionId);
    if (found == sessions_.end()) {
        return;
    }
    Session& session = found->second;
    const double now = secondsSince1970(scheduler_->now());
    while (!session.isInFlight && !(session.retry && session.retry->isActive()) &&
           !session.queue.empty()) {
        Item& head = session.queue.front();
        const bool tooOld = now - head.entry.createdAt > options_.maxAge;
        if (head.entry.attempts >= std::max(1, options_.maxAttempts) || tooOld) {
            ORV_LOG_W("Giving up a {}beacon of session {} after {} attempt(s).",
                      head.entry.isFinal ? "final " : "", sessionId, head.entry.attempts);
            if (!head.storeKey.empty()) {
                store_->remove(head.storeKey);
            }
            session.queue.pop_front();
            continue;
        }
        // The attempt is counted, and for a stored item written back, before the request goes out,
        // so an entry adopted after a crash mid-request still counts that attempt.
        ++head.entry.attempts;
        if (!head.storeKey.empty()) {
            store(session, head);
        }
        session.isInFlight = true;
        // The callback holds only a weak pointer, so an answer that arrives after the outbox is
        // gone is ignored.
        std::weak_ptr<BeaconOutbox> weak = weak_from_this();
        session.client->keyedBeacon(head.entry.isFinal, head.entry.mediaId, head.entry.sessionId,
                                    head.entry.applicationToken, head.entry.isLive,
                                    head.entry.idempotencyKey,
                                    [weak, sessionId](const ORVZanthClient::ZanthResult& result) {
                                        if (auto self = weak.lock()) {
                                            self->onAnswer(sessionId, result);
                                        }
                                    });
        // One beacon per call: the loop resumes from onAnswer or the retry timer.
        return;
    }
    settleIfDrained(sessionId);
}

void BeaconOutbox::onAnswer(const std::string& sessionId,
                            const ORVZanthClient::ZanthResult& result) {
    const auto found = sessions_.find(sessionId);
    // An answer for a session already settled, or whose queue has emptied, is ignored.
    if (found == sessions_.end() || found->second.queue.empty()) {
        return;
    }
    Session& session = found->second;
    session.isInFlight = false;
    Item& head = session.queue.front();
    // The completion is taken out on the first answer, so a retried item reports only its first
    // result; adopted items have no completion at all.
    auto completion = std::exchange(head.completion, {});
    if (result.ok() || !isWorthRetrying(result.error())) {
        if (!head.storeKey.empty()) {
            store_->remove(head.storeKey);
        }
        session.queue.pop_front();
    } else {
        // The item is written back with its counted attempts, which gives a first-try beacon a
        // store key too. pump is then scheduled after the backoff, and it will not send while that
        // timer is active.
        store(session, head);
        const auto wait = backoff(head.entry.attempts);
        ORV_LOG_D("Beacon of session {} failed (attempt {}), next try in {} ms.", sessionId,
                  head.entry.attempts,
                  std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
        std::weak_ptr<BeaconOutbox> weak = weak_from_this();
        session.retry = scheduler_->runAfterOnMain(wait, [weak, sessionId] {
            if (auto self = weak.lock()) {
                if (const auto again = self->sessions_.find(sessionId);
                    again != self->sessions_.end()) {
                    // The handle is reset before pump runs, so the retry gate in pump is open
                    // again.
                    again->second.retry.reset();
                }
                self->pump(sessionId);
            }
        });
    }
    // The completion may send again (a heartbeat answer that changes the period): the
    // queue is consistent before it runs, and pump() after it sees what it added.
    auto self = shared_from_this();
    if (completion) {
        completion(result);
    }
    pump(sessionId);
}

// Ends a session only when nothing is in flight and its queue is empty. Its waiters are moved out
// first because erasing the session destroys them. The retry is cancelled and the claim released,
// and each waiter's timer is cancelled before done(true) is posted.
void BeaconOutbox::settleIfDrained(const std::string& sessionId) {
    const auto found = sessions_.find(sessionId);
    if (found == sessions_.end() || found->second.isInFlight || !found->second.queue.empty()) {
        return;
    }
    auto waiters = std::move(found->second.waiters);
    if (found->second.retry) {
        found->second.retry->cancel();
    }
    sessions_.erase(found);
    releaseSession(claimName(sessionId));
    for (auto& waiter : waiters) {
        waiter.timer->cancel();
        scheduler_->postToMain([done = std::move(waiter.done)] { done(true); });
    }
}

// A session not held here counts as drained, so done(true) is posted at once. Otherwise the waiter
// gets an id and a timer. If the session still lists that id when the wait ends, the timer removes
// the waiter and calls done(false).
void BeaconOutbox::whenDrained(const std::string& sessionId, Duration wait,
                               std::function<void(bool)> done) {
    const auto found = sessions_.find(sessionId);
    if (found == sessions_.end()) {
        scheduler_->postToMain([done = std::move(done)] { done(true); });
        return;
    }
    const auto id = nextWaiterId_++;
    std::weak_ptr<BeaconOutbox> weak = weak_from_this();
    auto timer = scheduler_->runAfterOnMain(wait, [weak, sessionId, id] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        const auto session = self->sessions_.find(sessionId);
        if (session == self->sessions_.end()) {
            return;
        }
        auto& waiters = session->second.waiters;
        const auto waiter = std::find_if(waiters.begin(), waiters.end(),
                                         [id](const Waiter& item) { return item.id == id; });
        if (waiter == waiters.end()) {
            return;
        }
        auto expired = std::move(waiter->done);
        waiters.erase(waiter);
        // The waiter is removed before done runs, so a callback that calls whenDrained again finds
        // a consistent list.
        expired(false);
    });
    found->second.waiters.push_back(Waiter{id, std::move(done), std::move(timer)});
}

std::size_t BeaconOutbox::outstanding(const std::string& sessionId) const {
    const auto found = sessions_.find(sessionId);
    return found == sessions_.end() ? 0 : found->second.queue.size();
}

// With initialBackoff 1 s, maxBackoff 30 s and attempts 3, the exponent is 2 and the wait is 4 s,
// so the result is uniform between 2 and 4 s. Attempts of 0 or 1 use the initial wait. The
// exponent stops at 30, and the initial wait is at least 1 ms.
Duration BeaconOutbox::backoff(int attempts) {
    // Exponential from the initial wait, capped, then "equal jitter": between half the
    // wait and the whole of it, so retries of many players spread out but never bunch at 0.
    const double initial = std::max(0.001, options_.initialBackoff);
    const double cap = std::max(initial, options_.maxBackoff);
    const double exponent = std::min(30, std::max(0, attempts - 1));
    const double wait = std::min(cap, initial * std::pow(2.0, exponent));
    const double jittered = std::uniform_real_distribution<double>(wait / 2, wait)(random_);
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(jittered));
}

}  // namespace orlevo::detail
