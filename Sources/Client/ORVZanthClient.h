// ORVZanthClient: the conversation with the Zanth backend for one loaded source.
//
// Carries the session's identity (a fresh session id, the configured owner,
// account and token, the media id adopted at registration), sends registration,
// roll, beacon and programme-query requests through the HTTP core it derives from,
// and answers each with a decoded ORVZanthResponse or an ORVZanthError
// ("4-6<module>-<number>"). Two things live in the shared key-value store so that
// they survive a restart: whether this device is registered for the current token
// ("authToken", "isRegistered"), and which sessions still owe their final beacon:
// one record per session under "OrlevoPendingBeaconData/<sessionId>" (a record of an
// earlier version sits under "OrlevoPendingBeaconData" itself). A record names the
// backend that opened its session and the lease of the process that owns it; a roll
// settles only the records of its own backend whose sessions no running player
// keeps open, and claims each before sending, so that it goes out once.
//
// Ownership: created with create() and shared. A request in flight keeps its
// client alive until its completion has run, so dropping the client does not lose
// a final beacon's completion.
//
// Threading: call on the main loop; programQuery() may also be started from a
// background thread. Replies are decoded on the transport thread; completions run
// on the main loop, except the immediate ones (invalid media id, already
// registered, a request that cannot be built), which run inside the call.
#pragma once

#include "Client/ORVClient.h"
#include "Client/ORVPendingBeaconData.h"
#include "Client/ORVZanthEndpoint.h"
#include "Client/ORVZanthResponse.h"
#include "Platform/KeyValueStore.h"

#include <orlevo/Client/ORVZanthError.h>
#include <orlevo/Client/Result.h>
#include <orlevo/Configuration/ORVAuthTokenRenewal.h>
#include <orlevo/Configuration/ORVBackendConfiguration.h>
#include <orlevo/Configuration/ORVSourceConfiguration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ORVZanthClient final : public ORVClient, public std::enable_shared_from_this<ORVZanthClient> {
public:
    using Instant = std::chrono::system_clock::time_point;
    /// A decoded reply (absent only for the "already registered" shortcut) with the
    /// response time in milliseconds, or the backend error.
    using ZanthResult = orlevo::Result<std::optional<ORVZanthResponse>, ORVZanthError>;
    using ZanthCompletion = std::function<void(ZanthResult)>;

    static constexpr std::string_view registrationsPath = "/v1/client/registrations";
    static constexpr std::string_view rollPath = "/v1/client/roll";
    static constexpr std::string_view beaconsPath = "/v1/client/beacons";
    static constexpr std::string_view queryPath = "/v1/client/query";
    static constexpr std::string_view fairplayLicensePath = "/v1/client/get-fairplay-license";
    static constexpr std::string_view fairplayCertificatePath = "/v1/client/get-fairplay-cert";
    /// Store key of the pending final beacon record written by earlier versions.
    static constexpr std::string_view pendingBeaconDataKey = "OrlevoPendingBeaconData";
    /// The store key of the record of `sessionId`.
    [[nodiscard]] static std::string pendingBeaconDataKeyFor(std::string_view sessionId);

    /// A client for `backendConfiguration`, with a new session id. `store` is the
    /// application's persisted store, shared by every client.
    [[nodiscard]] static std::shared_ptr<ORVZanthClient> create(
        const ORVBackendConfiguration& backendConfiguration,
        std::shared_ptr<orlevo::detail::HttpTransport> transport,
        std::shared_ptr<orlevo::detail::Scheduler> scheduler,
        std::shared_ptr<orlevo::detail::KeyValueStore> store);

    /// Adopts the source's media id, liveness and application token, then registers
    /// the device unless the store says it is registered for the current token (then
    /// "Already registered!" and an immediate success without response, time 0).
    /// A source without media id fails at once with 4-61-128.
    void registration(const ORVSourceConfiguration& sourceConfiguration,
                      ZanthCompletion completion);
    /// Sends the final beacons still owed to this backend first (records of sessions
    /// that no running player keeps open, and records of earlier versions; their
    /// outcome is reported to no one and each record is removed either way), then
    /// rolls. A successful roll records this session as owing a final beacon and claims
    /// it for this process until endSession().
    void roll(ZanthCompletion completion);
    /// This session is over for its player: its record (if its final beacon has not
    /// removed it) may now be settled by the next roll. The destructor does the same.
    void endSession();
    /// Whether the backend opened this session (a successful roll) and it has not ended.
    [[nodiscard]] bool isSessionOpen() const { return holdsClaim_; }
    /// Heartbeat of this session; `isFinalBeacon` marks its last one.
    void beacon(bool isFinalBeacon, ZanthCompletion completion);
    /// Heartbeat on behalf of another (earlier) session: its media id, session id and
    /// application token; owner, account, token and liveness are this client's.
    void beacon(bool isFinalBeacon, std::string mediaId, std::string sessionId,
                std::optional<std::string> applicationToken, ZanthCompletion completion);
    /// As the five-argument form, with the beacon's own liveness and an idempotency key sent
    /// as the "Idempotency-Key" header (the backend counts a key once).
    void keyedBeacon(bool isFinalBeacon, std::string mediaId, std::string sessionId,
                     std::optional<std::string> applicationToken, bool isLive,
                     std::string idempotencyKey, ZanthCompletion completion);
    /// The programmes of the current media between the two instants.
    void programQuery(Instant startDate, Instant endDate, ZanthCompletion completion);

    /// The FairPlay licence and certificate endpoints of this session; no value (and an
    /// error line) while the client is not registered. Sends nothing.
    [[nodiscard]] std::optional<ORVFairplayEndpoint> getFairplayEndpoint() const;

    /// This session's pending final beacon record; no value when there is none or it
    /// cannot be read.
    [[nodiscard]] std::optional<ORVPendingBeaconData> pendingBeaconData() const;
    /// Stores the record under its own session's key (no value removes this session's
    /// record); a record that cannot be encoded is not stored.
    void setPendingBeaconData(const std::optional<ORVPendingBeaconData>& value);
    /// Removes the record of `ifSessionId` (records of other sessions stay, so a late
    /// final beacon of one session never deletes another's). Returns whether a record
    /// was removed.
    bool removePendingBeaconData(std::string_view ifSessionId);

    [[nodiscard]] const std::string& sessionId() const { return sessionId_; }
    [[nodiscard]] const std::string& ownerUid() const { return ownerUid_; }
    [[nodiscard]] const std::string& serverUrl() const { return serverUrl_; }
    [[nodiscard]] const std::string& authToken() const { return authToken_; }
    /// Replaces the token later requests carry; sends nothing and stores nothing.
    void setAuthToken(std::string authToken) { authToken_ = std::move(authToken); }
    /// How a refusal of the token is answered; off (the refusal is the request's error)
    /// unless the renewal has a callback.
    void setAuthTokenRenewal(ORVAuthTokenRenewal renewal) { renewal_ = std::move(renewal); }
    [[nodiscard]] bool isLive() const { return isLive_; }
    [[nodiscard]] const std::string& mediaId() const { return mediaId_; }
    [[nodiscard]] const std::optional<std::string>& applicationToken() const {
        return applicationToken_;
    }
    [[nodiscard]] const std::string& accountId() const { return accountId_; }
    [[nodiscard]] bool isRegistered() const { return isRegistered_; }
    [[nodiscard]] const std::string& authTokenKey() const { return authTokenKey_; }
    [[nodiscard]] const std::string& isRegisteredKey() const { return isRegisteredKey_; }

private:
    /// What the transport thread makes of a reply body: the decoded document, or why
    /// it could not be decoded.
    struct DecodedReply {
        std::optional<ORVZanthResponse> response;
        std::string error;
    };

    /// A stored record this roll has claimed and will settle.
    struct OwedRecord {
        std::string key;
        /// The stored value as claimed: removed only while it is still this value.
        orlevo::detail::StoredValue claimed;
        ORVPendingBeaconData record;
    };

    ORVZanthClient(const ORVBackendConfiguration& backendConfiguration,
                   std::shared_ptr<orlevo::detail::HttpTransport> transport,
                   std::shared_ptr<orlevo::detail::Scheduler> scheduler,
                   std::shared_ptr<orlevo::detail::KeyValueStore> store);

public:
    ~ORVZanthClient() override;
    ORVZanthClient(const ORVZanthClient&) = delete;
    ORVZanthClient& operator=(const ORVZanthClient&) = delete;

private:
    /// The records this roll may settle, each claimed for this process.
    [[nodiscard]] std::vector<OwedRecord> claimOwedRecords();
    /// Whether this client's roll may settle `record`.
    [[nodiscard]] bool mayTake(const ORVPendingBeaconData& record) const;
    void settle(OwedRecord owed);

    [[nodiscard]] ORVZanthEndpoint registrationEndpoint() const;
    [[nodiscard]] ORVZanthEndpoint rollEndpoint() const;
    [[nodiscard]] ORVZanthEndpoint beaconEndpoint(
        bool isFinalBeacon, std::string mediaId, std::string sessionId,
        std::optional<std::string> applicationToken) const;
    [[nodiscard]] ORVZanthEndpoint queryEndpoint(Instant startDate, Instant endDate) const;

    static DecodedReply decodeReply(Body body);
    /// Sends `endpoint` and hands the outcome to handleResponse. `mayRenewToken`: a token
    /// refusal may still ask the host for a new token (not for the repeated request).
    void send(const ORVZanthEndpoint& endpoint, ZanthCompletion completion,
              bool mayRenewToken = true);
    /// The common handling of every reply: error mapping, decoding failures, refusals,
    /// and the state a success changes.
    void handleResponse(const ORVZanthEndpoint& endpoint, orlevo::Result<DecodedReply> outcome,
                        const ZanthCompletion& completion, bool mayRenewToken);
    /// Asks the host for a new token after `refusal`; with one, applies it and sends
    /// `endpoint` again with it; otherwise (or after the time-out) completes with `refusal`.
    void renewTokenAndRepeat(const ORVZanthEndpoint& endpoint,
                             std::shared_ptr<const ORVZanthError> refusal,
                             ZanthCompletion completion);

    std::string sessionId_;
    std::string ownerUid_;
    std::string serverUrl_;
    std::string authToken_;
    bool isLive_ = false;
    std::string mediaId_;
    std::optional<std::string> applicationToken_;
    std::string accountId_;
    bool isRegistered_ = false;
    std::string authTokenKey_ = "authToken";
    std::string isRegisteredKey_ = "isRegistered";

    std::shared_ptr<orlevo::detail::KeyValueStore> store_;
    ORVAuthTokenRenewal renewal_;
    /// Whether this session is claimed for this process (from a successful roll until
    /// endSession()).
    bool holdsClaim_ = false;
};
