// BeaconOutbox: heartbeat and final beacons that reach the backend once each, in order.
//
// Every beacon gets an idempotency key, sent as the "Idempotency-Key" header, so that a
// beacon sent twice (its answer lost, or a retry after a restart) is counted once. Per
// session one request is in flight at a time and beacons leave in the order they were
// made. A beacon that fails on the way (transport failure, HTTP error, unreadable answer)
// is written to the store under "OrlevoBeaconOutbox/<sessionId>/<sequence>" and retried
// with exponential backoff and jitter until it goes out, or its attempts or age run out.
// A final beacon is written before it is first sent; a beacon queued behind another is
// written when it is queued. A refusal the backend answers with a code is an answer, not
// retried.
//
// Each stored beacon carries the lease of the process sending it. adopt() takes over the
// stored beacons of one backend that no running process sends (their writer ended, or a
// player of this process that was destroyed), so that what is left at exit goes out from
// the next player on the same store and backend. A process-wide claim ("outbox:" and the
// session id, SessionClaims.h) keeps two outboxes of one process off the same session.
//
// Ownership: shared; completions hold it weakly. Destroying it cancels its timers and
// leaves its stored beacons for a later adopt(). Threading: main loop only.
#pragma once

#include "Client/ORVZanthClient.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Scheduler.h"

#include <orlevo/Configuration/ORVBeaconOutboxOptions.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orlevo::detail {

class BeaconOutbox : public std::enable_shared_from_this<BeaconOutbox> {
public:
    /// Store keys of stored beacons begin with this.
    static constexpr std::string_view keyPrefix = "OrlevoBeaconOutbox/";

    /// One beacon as stored: who it is for, what it says, and how far its sending got.
    struct Entry {
        std::string idempotencyKey;
        std::string sessionId;
        std::string mediaId;
        std::optional<std::string> applicationToken;
        std::string serverUrl;
        std::string ownerUid;
        bool isLive = false;
        bool isFinal = false;
        /// When the beacon was made, seconds since 1970 (wall clock).
        double createdAt = 0;
        int attempts = 0;
        std::string lease;

        /// Compact JSON bytes; no value when a text is not valid UTF-8.
        [[nodiscard]] std::optional<std::vector<std::uint8_t>> encode() const;
        /// No value for anything but an object with the members encode() writes.
        [[nodiscard]] static std::optional<Entry> decode(const std::vector<std::uint8_t>& bytes);
    };

    BeaconOutbox(ORVBeaconOutboxOptions options, std::shared_ptr<Scheduler> scheduler,
                 std::shared_ptr<KeyValueStore> store);
    ~BeaconOutbox();
    BeaconOutbox(const BeaconOutbox&) = delete;
    BeaconOutbox& operator=(const BeaconOutbox&) = delete;

    /// Applies to beacons sent from now on (and to the retries of earlier ones).
    void setOptions(const ORVBeaconOutboxOptions& options) { options_ = options; }
    [[nodiscard]] const ORVBeaconOutboxOptions& options() const { return options_; }

    /// Sends a beacon of `client`'s session behind the beacons it still has outstanding.
    /// `completion` runs once, on the main loop, with the outcome of the beacon's first
    /// attempt; later attempts report to nobody.
    void send(const std::shared_ptr<ORVZanthClient>& client, bool isFinal,
              ORVZanthClient::ZanthCompletion completion);
    /// Takes over the stored beacons of `client`'s backend that nobody sends and sends
    /// them through `client` (its token), each session in its own order.
    void adopt(const std::shared_ptr<ORVZanthClient>& client);
    /// `done(true)` once `sessionId` has no beacon outstanding (at once when it has none),
    /// or `done(false)` after `wait`; on the main loop, never inside this call.
    void whenDrained(const std::string& sessionId, Duration wait, std::function<void(bool)> done);
    /// Beacons of `sessionId` not yet delivered (sent or waiting).
    [[nodiscard]] std::size_t outstanding(const std::string& sessionId) const;

private:
    struct Item {
        Entry entry;
        /// Where it is stored; empty while it lives only in memory.
        std::string storeKey;
        ORVZanthClient::ZanthCompletion completion;
    };
    struct Waiter {
        std::uint64_t id = 0;
        std::function<void(bool)> done;
        std::shared_ptr<TimerHandle> timer;
    };
    struct Session {
        std::shared_ptr<ORVZanthClient> client;
        std::deque<Item> queue;
        bool isInFlight = false;
        std::shared_ptr<TimerHandle> retry;
        std::uint64_t nextSequence = 0;
        std::vector<Waiter> waiters;
    };

    /// The session's state, claimed for this outbox; null when another outbox has it.
    Session* sessionFor(const std::string& sessionId,
                        const std::shared_ptr<ORVZanthClient>& client);
    void store(Session& session, Item& item);
    void pump(const std::string& sessionId);
    void onAnswer(const std::string& sessionId, const ORVZanthClient::ZanthResult& result);
    /// Forgets a session with nothing outstanding and tells its waiters.
    void settleIfDrained(const std::string& sessionId);
    [[nodiscard]] Duration backoff(int attempts);

    ORVBeaconOutboxOptions options_;
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<KeyValueStore> store_;
    std::map<std::string, Session> sessions_;
    std::uint64_t nextWaiterId_ = 0;
    std::mt19937_64 random_;
};

}  // namespace orlevo::detail
