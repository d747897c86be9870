/*
 * Implements the client for the Zanth backend. Each request is built as an endpoint from the
 * client's identity (server, owner, account, token, media and session ids) and sent through
 * send(). Every reply goes through handleResponse, which turns transport failures, undecodable
 * bodies and backend refusals into errors, and applies the state a success changes: the stored
 * registration flag, or this session's pending-final-beacon record plus an in-process claim.
 * Before each roll, claimOwedRecords claims other sessions' stored records in process and in the
 * store by compare-and-set. Their final beacons go out, settle removes each record, and only then
 * is the roll sent. A listed refusal code asks the host once for a new token and repeats the
 * request.
 */
#include "Client/ORVZanthClient.h"

#include "Client/SessionClaims.h"
#include "Util/ORVLog.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <memory>
#include <utility>

using namespace orlevo;

using orlevo::detail::HttpMethod;

namespace {

// Returns a random UUID as 36 upper-case characters; the 37-byte buffer also holds the terminator
// that uuid_unparse_upper writes.
std::string newSessionId() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37] = {};
    uuid_unparse_upper(uuid, text);
    return std::string(text);
}

ORVZanthError::ErrorModule moduleOf(const std::string& path) {
    return ORVZanthError::moduleForPath(path);
}

}  // namespace

// The constructor is private, so every client lives in a shared_ptr; the request callbacks rely on
// that for shared_from_this().
std::shared_ptr<ORVZanthClient> ORVZanthClient::create(
    const ORVBackendConfiguration& backendConfiguration,
    std::shared_ptr<orlevo::detail::HttpTransport> transport,
    std::shared_ptr<orlevo::detail::Scheduler> scheduler,
    std::shared_ptr<orlevo::detail::KeyValueStore> store) {
    return std::shared_ptr<ORVZanthClient>(new ORVZanthClient(
        backendConfiguration, std::move(transport), std::move(scheduler), std::move(store)));
}

ORVZanthClient::ORVZanthClient(const ORVBackendConfiguration& backendConfiguration,
                               std::shared_ptr<orlevo::detail::HttpTransport> transport,
                               std::shared_ptr<orlevo::detail::Scheduler> scheduler,
                               std::shared_ptr<orlevo::detail::KeyValueStore> store)
    : ORVClient(std::move(transport), std::move(scheduler)),
      sessionId_(newSessionId()),
      ownerUid_(backendConfiguration.ownerUid()),
      serverUrl_(backendConfiguration.serverUrl()),
      authToken_(backendConfiguration.authToken()),
      accountId_(backendConfiguration.accountId()),
      store_(std::move(store)) {}

// Runs when the last owner lets go and releases the in-process claim only. The stored record
// stays, so a later roll can settle it.
ORVZanthClient::~ORVZanthClient() {
    endSession();
}

// Keys are "OrlevoPendingBeaconData/<sessionId>". With an empty id this yields the prefix
// "OrlevoPendingBeaconData/", which claimOwedRecords lists keys by.
std::string ORVZanthClient::pendingBeaconDataKeyFor(std::string_view sessionId) {
    std::string key(pendingBeaconDataKey);
    key.push_back('/');
    key.append(sessionId);
    return key;
}

// The flag is cleared before the release, so a second call (or the destructor after an explicit
// call) releases nothing twice.
void ORVZanthClient::endSession() {
    if (holdsClaim_) {
        holdsClaim_ = false;
        orlevo::detail::releaseSession(sessionId_);
    }
}

// Requests

void ORVZanthClient::registration(const ORVSourceConfiguration& sourceConfiguration,
                                  ZanthCompletion completion) {
    const auto& sourceMediaId = sourceConfiguration.mediaId();
    // An absent or empty media id fails synchronously, before any state is adopted or anything is
    // stored.
    if (!sourceMediaId || sourceMediaId->empty()) {
        ORV_LOG_E("Invalid mediaId!");
        completion(ZanthResult::failure(makeORVError(ORVZanthError(
            ORVZanthError::ErrorModule::registrations, ORVCustomError::invalidMediaId))));
        return;
    }
    // A stored registration belongs to the token it was made with. When the token is new or
    // changed, the stored flag is reset to false, and a registration is sent below.
    const auto storedToken = store_->string(authTokenKey_);
    if (!storedToken || *storedToken != authToken_) {
        store_->setString(authTokenKey_, authToken_);
        store_->setBool(isRegisteredKey_, false);
    }
    isRegistered_ = store_->boolean(isRegisteredKey_).value_or(false);
    mediaId_ = *sourceMediaId;
    isLive_ = sourceConfiguration.isLive().value_or(false);
    applicationToken_ = sourceConfiguration.applicationToken();

    // Already registered: completes at once with no response and response time 0, sending nothing.
    if (isRegistered_) {
        ORV_LOG_D("Already registered!");
        completion(ZanthResult::success(std::nullopt, 0));
        return;
    }
    send(registrationEndpoint(), std::move(completion));
}

void ORVZanthClient::roll(ZanthCompletion completion) {
    // The roll endpoint is built now, from the state at this moment, before any owed beacon runs.
    auto endpoint = rollEndpoint();
    auto owed = claimOwedRecords();
    // With nothing owed, the roll is sent directly.
    if (owed.empty()) {
        send(endpoint, std::move(completion));
        return;
    }
    // The owed final beacons go first, side by side; whatever they answer, their
    // records go, and the roll follows the last of them.
    auto remaining = std::make_shared<std::size_t>(owed.size());
    // Shared by every beacon callback, so whichever finishes last can send the roll.
    auto rollAfter = std::make_shared<std::function<void()>>(
        [self = shared_from_this(), endpoint = std::move(endpoint),
         completion = std::move(completion)]() mutable {
            self->send(endpoint, std::move(completion));
        });
    for (auto& item : owed) {
        // The record is copied because `item` is moved into the callback in the same call whose
        // other arguments still read its fields; argument evaluation order is unspecified.
        const auto record = item.record;
        beacon(true, record.mediaId, record.sessionId, record.applicationToken,
               [self = shared_from_this(), item = std::move(item), remaining,
                rollAfter](const ZanthResult&) mutable {
                   // Settles whatever the beacon answered: the record is removed and its claim
                   // released even on failure, so a failed final beacon is not tried again.
                   self->settle(std::move(item));
                   // The counter starts at the number of records; with three, the third reply to
                   // arrive, in any order, brings it to zero and sends the roll.
                   if (--*remaining == 0) {
                       (*rollAfter)();
                   }
               });
    }
}

// Checks in order. This client's own session is never taken. An earlier version's record without a
// backend is taken by anyone. A record of another server or owner is never taken. Otherwise the
// record is taken only if it has no lease, carries this process's lease, or its lease is no longer
// held.
bool ORVZanthClient::mayTake(const ORVPendingBeaconData& record) const {
    if (record.sessionId == sessionId_) {
        return false;
    }
    if (!record.namesBackend()) {
        return true;  // an earlier version's record: any backend settles it
    }
    if (*record.serverUrl != serverUrl_ || *record.ownerUid != ownerUid_) {
        return false;  // settled with the backend that opened it, never elsewhere
    }
    return !record.lease || *record.lease == store_->leaseId() ||
           !store_->isLeaseHeld(*record.lease);
}

std::vector<ORVZanthClient::OwedRecord> ORVZanthClient::claimOwedRecords() {
    std::vector<std::string> keys;
    // The candidates are the legacy single key, when it holds a value, then every per-session key
    // under the prefix.
    if (store_->value(pendingBeaconDataKey)) {
        keys.emplace_back(pendingBeaconDataKey);
    }
    for (auto& key : store_->keys(pendingBeaconDataKeyFor(""))) {
        keys.push_back(std::move(key));
    }
    std::vector<OwedRecord> owed;
    for (auto& key : keys) {
        auto stored = store_->value(key);
        // Only byte values are decoded; a missing key or a value of another type is skipped like
        // an undecodable record.
        const auto* bytes = stored ? std::get_if<std::vector<std::uint8_t>>(&*stored) : nullptr;
        auto record = bytes != nullptr ? ORVPendingBeaconData::decode(*bytes) : std::nullopt;
        if (!record || !mayTake(*record)) {
            continue;
        }
        // Claimed in this process first (another player may be rolling), then in the
        // store (another process may be): the record now carries this process's lease.
        if (!orlevo::detail::claimSession(record->sessionId)) {
            continue;
        }
        // The claimed copy carries this process's lease, so while this process holds it, other
        // processes' mayTake refuses the record.
        auto mine = *record;
        mine.lease = store_->leaseId();
        const auto text = mine.encode();
        // The legacy key holds one record with no session in its name, so claiming it removes it
        // outright (compare-and-set to no value). Per-session keys are rewritten with the new
        // lease instead.
        const bool isLegacy = key == pendingBeaconDataKey;
        std::optional<orlevo::detail::StoredValue> claimed;
        if (isLegacy) {
            claimed = std::nullopt;  // taken out of the store whole: nothing marks a lease
        } else if (text) {
            claimed = std::vector<std::uint8_t>(text->begin(), text->end());
        }
        // The store claim succeeds only if the key still holds exactly the value read above. A
        // lost race, or a per-session record that cannot be re-encoded, drops the in-process claim
        // and skips the record.
        if ((!isLegacy && !claimed) || !store_->compareAndSet(key, stored, claimed)) {
            orlevo::detail::releaseSession(record->sessionId);
            continue;
        }
        // For the legacy key, `claimed` is empty, so the value as read is kept; settle never
        // compares it.
        owed.push_back(OwedRecord{std::move(key), claimed ? std::move(*claimed) : *stored,
                                  std::move(*record)});
    }
    return owed;
}

// Legacy records were removed when claimed. A per-session record is removed only while it still
// holds the value this roll wrote, so one rewritten meanwhile survives. The in-process claim is
// released either way.
void ORVZanthClient::settle(OwedRecord owed) {
    if (owed.key != pendingBeaconDataKey) {
        (void)store_->compareAndSet(owed.key, owed.claimed, std::nullopt);
    }
    orlevo::detail::releaseSession(owed.record.sessionId);
}

// This session's own heartbeat, using the media id, token and liveness adopted at registration.
void ORVZanthClient::beacon(bool isFinalBeacon, ZanthCompletion completion) {
    send(beaconEndpoint(isFinalBeacon, mediaId_, sessionId_, applicationToken_),
         std::move(completion));
}

void ORVZanthClient::beacon(bool isFinalBeacon, std::string mediaId, std::string sessionId,
                            std::optional<std::string> applicationToken,
                            ZanthCompletion completion) {
    send(beaconEndpoint(isFinalBeacon, std::move(mediaId), std::move(sessionId),
                        std::move(applicationToken)),
         std::move(completion));
}

// Built by hand rather than through beaconEndpoint, because the liveness comes from the caller
// instead of isLive_ and an extra header is added to the beacon headers.
void ORVZanthClient::keyedBeacon(bool isFinalBeacon, std::string mediaId, std::string sessionId,
                                 std::optional<std::string> applicationToken, bool isLive,
                                 std::string idempotencyKey, ZanthCompletion completion) {
    auto headers = ORVZanthEndpoint::Headers::beacon(authToken_, std::move(applicationToken)).get();
    headers["Idempotency-Key"] = std::move(idempotencyKey);
    send(ORVZanthEndpoint(serverUrl_, std::string(beaconsPath),
                          ORVZanthEndpoint::Parameters::beacon(ownerUid_, std::move(mediaId),
                                                               std::move(sessionId), accountId_)
                              .get(),
                          std::move(headers), HttpMethod::post,
                          ORVZanthEndpoint::Body::beacon(isFinalBeacon, isLive, "yes").get()),
         std::move(completion));
}

void ORVZanthClient::programQuery(Instant startDate, Instant endDate, ZanthCompletion completion) {
    send(queryEndpoint(startDate, endDate), std::move(completion));
}

// Refuses before registration, because the licence endpoint carries the registered media and
// session ids. The certificate endpoint is built with no headers.
std::optional<ORVFairplayEndpoint> ORVZanthClient::getFairplayEndpoint() const {
    if (!isRegistered_) {
        ORV_LOG_E("ZanthClient is not registered yet!");
        return std::nullopt;
    }
    ORVZanthEndpoint license(
        serverUrl_, std::string(fairplayLicensePath),
        ORVZanthEndpoint::Parameters::getFPLicense(ownerUid_, mediaId_, sessionId_, accountId_)
            .get(),
        ORVZanthEndpoint::Headers::getFPLicense(authToken_, applicationToken_).get(),
        HttpMethod::post, std::nullopt);
    ORVZanthEndpoint certificate(
        serverUrl_, std::string(fairplayCertificatePath),
        ORVZanthEndpoint::Parameters::getFPCertificate(ownerUid_, accountId_).get(), {},
        HttpMethod::post, std::nullopt);
    return ORVFairplayEndpoint{std::move(license), std::move(certificate)};
}

// The pending final beacon

std::optional<ORVPendingBeaconData> ORVZanthClient::pendingBeaconData() const {
    // Reads only this session's key; the legacy key and other sessions' records are never seen
    // here.
    const auto bytes = store_->bytes(pendingBeaconDataKeyFor(sessionId_));
    if (!bytes) {
        return std::nullopt;
    }
    return ORVPendingBeaconData::decode(*bytes);
}

// Storing uses the record's own session id, which may differ from this client's, but clearing
// always targets this client's session.
void ORVZanthClient::setPendingBeaconData(const std::optional<ORVPendingBeaconData>& value) {
    if (!value) {
        store_->remove(pendingBeaconDataKeyFor(sessionId_));
        return;
    }
    const auto text = value->encode();
    // Encoding fails on invalid UTF-8; the store is then left unchanged, and any earlier record
    // stays.
    if (!text) {
        return;
    }
    store_->setBytes(pendingBeaconDataKeyFor(value->sessionId),
                     std::vector<std::uint8_t>(text->begin(), text->end()));
}

bool ORVZanthClient::removePendingBeaconData(std::string_view ifSessionId) {
    const auto key = pendingBeaconDataKeyFor(ifSessionId);
    // Checks presence first so the return value tells whether a record existed; a missing key
    // returns false and touches nothing.
    if (!store_->value(key)) {
        return false;
    }
    store_->remove(key);
    return true;
}

// Endpoints

ORVZanthEndpoint ORVZanthClient::registrationEndpoint() const {
    return ORVZanthEndpoint(serverUrl_, std::string(registrationsPath),
                            ORVZanthEndpoint::Parameters::registration(ownerUid_, accountId_).get(),
                            ORVZanthEndpoint::Headers::registration(authToken_).get(),
                            HttpMethod::post, std::nullopt);
}

// The roll body names the stream type from isLive_: "LIVE" for live sources, "VOD_STREAMING"
// otherwise.
ORVZanthEndpoint ORVZanthClient::rollEndpoint() const {
    return ORVZanthEndpoint(
        serverUrl_, std::string(rollPath),
        ORVZanthEndpoint::Parameters::roll(ownerUid_, mediaId_, sessionId_, accountId_).get(),
        ORVZanthEndpoint::Headers::roll(authToken_, applicationToken_).get(), HttpMethod::post,
        ORVZanthEndpoint::Body::roll(isLive_ ? "LIVE" : "VOD_STREAMING", "yes").get());
}

// Owner, account, token and liveness are this client's, even when the beacon is sent for another
// session.
ORVZanthEndpoint ORVZanthClient::beaconEndpoint(bool isFinalBeacon, std::string mediaId,
                                                std::string sessionId,
                                                std::optional<std::string> applicationToken) const {
    return ORVZanthEndpoint(
        serverUrl_, std::string(beaconsPath),
        ORVZanthEndpoint::Parameters::beacon(ownerUid_, std::move(mediaId), std::move(sessionId),
                                             accountId_)
            .get(),
        ORVZanthEndpoint::Headers::beacon(authToken_, std::move(applicationToken)).get(),
        HttpMethod::post, ORVZanthEndpoint::Body::beacon(isFinalBeacon, isLive_, "yes").get());
}

// The only request here sent with GET and no body; every other endpoint in this file is a POST.
ORVZanthEndpoint ORVZanthClient::queryEndpoint(Instant startDate, Instant endDate) const {
    return ORVZanthEndpoint(serverUrl_, std::string(queryPath),
                            ORVZanthEndpoint::Parameters::query(ownerUid_, mediaId_, startDate,
                                                                endDate, true, true, true, false)
                                .get(),
                            ORVZanthEndpoint::Headers::query(authToken_).get(), HttpMethod::get,
                            std::nullopt);
}

// Sending and the common reply handling

ORVZanthClient::DecodedReply ORVZanthClient::decodeReply(Body body) {
    // Runs on the transport thread. A decoding failure keeps its message as text, so
    // handleResponse can log it later.
    auto decoded = ORVZanthResponse::decode(std::span<const std::uint8_t>(body));
    if (!decoded.ok()) {
        return DecodedReply{std::nullopt, decoded.error()->message()};
    }
    return DecodedReply{std::move(decoded).value(), {}};
}

void ORVZanthClient::send(const ORVZanthEndpoint& endpoint, ZanthCompletion completion,
                          bool mayRenewToken) {
    // The callback holds a strong reference to the client, keeping it alive until the reply is
    // handled. It also keeps a copy of the endpoint, so a token renewal can repeat the request.
    request<DecodedReply>(endpoint, &ORVZanthClient::decodeReply,
                          [self = shared_from_this(), endpoint, completion = std::move(completion),
                           mayRenewToken](Result<DecodedReply> outcome) {
                              self->handleResponse(endpoint, std::move(outcome), completion,
                                                   mayRenewToken);
                          });
}

void ORVZanthClient::renewTokenAndRepeat(const ORVZanthEndpoint& endpoint,
                                         std::shared_ptr<const ORVZanthError> refusal,
                                         ZanthCompletion completion) {
    // The host's answer and the time-out race; whichever comes first decides.
    struct Pending {
        // Set by the first of the two outcomes; the later one then returns at once, so decide
        // completes at most once.
        bool isDecided = false;
        // Kept so that a token arriving first can cancel the pending time-out.
        std::shared_ptr<orlevo::detail::TimerHandle> timeout;
    };
    auto pending = std::make_shared<Pending>();
    auto decide = [self = shared_from_this(), pending, endpoint, refusal,
                   completion = std::move(completion)](std::optional<std::string> token,
                                                       bool timedOut) {
        if (pending->isDecided) {
            return;
        }
        pending->isDecided = true;
        // A token that wins cancels the timer, so the time-out never fires afterwards.
        if (pending->timeout) {
            pending->timeout->cancel();
            pending->timeout.reset();
        }
        // An empty token counts as none: the original refusal becomes the request's result.
        if (timedOut || !token || token->empty()) {
            ORV_LOG_W("No new auth token from the host ({}), the request fails with code: {}",
                      timedOut ? "timed out" : "none given", refusal->code());
            completion(ZanthResult::failure(refusal));
            return;
        }
        ORV_LOG_D("Auth token renewed, repeating {} once.", endpoint.path());
        // As Orlevo::updateAuthToken applies a token: later requests carry it, and it is
        // stored as the token the registration state belongs to.
        self->authToken_ = *token;
        self->store_->setString(self->authTokenKey_, *token);
        auto headers = endpoint.headers();
        // Only the token header changes; base URL, path, query, method and body are repeated
        // unchanged.
        headers["AuthorizationToken"] = *token;
        const ORVZanthEndpoint repeated(endpoint.baseUrl(), endpoint.path(), endpoint.parameters(),
                                        std::move(headers), endpoint.httpMethod(), endpoint.body());
        // Renewal is off for the repeat, so a second refusal fails the request instead of asking
        // the host again.
        self->send(repeated, completion, /*mayRenewToken=*/false);
    };
    // A negative configured time-out is clamped to zero, so -5 seconds becomes an immediate
    // time-out.
    const auto seconds = std::chrono::duration<double>(std::max(0.0, renewal_.timeout));
    pending->timeout =
        scheduler()->runAfterOnMain(std::chrono::duration_cast<orlevo::detail::Duration>(seconds),
                                    [decide]() mutable { decide(std::nullopt, true); });
    ORV_LOG_D("The backend refused the auth token (code {}): asking the host for a new one.",
              refusal->code());
    // The host may answer on any thread. The answer is posted to the main loop, where the time-out
    // also runs, so decide's flag is touched from one thread only.
    renewal_.renewToken([scheduler = scheduler(), decide](std::optional<std::string> token) {
        scheduler->postToMain(
            [decide, token = std::move(token)]() mutable { decide(std::move(token), false); });
    });
}

void ORVZanthClient::handleResponse(const ORVZanthEndpoint& endpoint, Result<DecodedReply> outcome,
                                    const ZanthCompletion& completion, bool mayRenewToken) {
    const std::string path = endpoint.path();
    const auto module = moduleOf(path);
    // A transport failure becomes an error of the request's module; a cause that is not an
    // ORVCustomError is reported as unknown.
    if (!outcome.ok()) {
        const auto* custom = dynamic_cast<const ORVCustomError*>(outcome.error().get());
        const ORVCustomError error = custom != nullptr ? *custom : ORVCustomError::unknown;
        completion(ZanthResult::failure(makeORVError(ORVZanthError(module, error))));
        return;
    }
    const auto responseTime = outcome.responseTime();
    DecodedReply decoded = std::move(outcome).value();
    // A body that did not decode is a malformed response, and the decoder's message is logged.
    if (!decoded.response) {
        ORV_LOG_E("JSONDecoder failed to decode response data with error: {}", decoded.error);
        completion(ZanthResult::failure(
            makeORVError(ORVZanthError(module, ORVCustomError::malformedResponse))));
        return;
    }
    ORVZanthResponse response = std::move(*decoded.response);
    // Any result other than "success" is a failure. Only a code with a non-empty message is passed
    // on; anything less becomes unknown.
    if (response.result != "success") {
        const auto& data = response.response;
        if (data.errorCode && data.errorMessage && !data.errorMessage->empty()) {
            auto error = makeORVError(ORVZanthError(module, *data.errorCode, *data.errorMessage));
            const auto& codes = renewal_.refusalCodes;
            // Renewal is tried only on a first attempt, with renewal enabled, and for a code in
            // the configured refusal list; a refused repeat completes with its refusal.
            if (mayRenewToken && renewal_.isEnabled() &&
                std::find(codes.begin(), codes.end(), *data.errorCode) != codes.end()) {
                renewTokenAndRepeat(endpoint, std::move(error), completion);
                return;
            }
            completion(ZanthResult::failure(std::move(error)));
            return;
        }
        ORV_LOG_E("Failure response does not contain a valid error code and error message!");
        completion(
            ZanthResult::failure(makeORVError(ORVZanthError(module, ORVCustomError::unknown))));
        return;
    }
    // Success changes state according to the path. A registration persists the flag. A roll stores
    // this session's record with this process's lease and claims the session only if it is not
    // already held, so repeated rolls never claim twice.
    if (path == registrationsPath) {
        store_->setBool(isRegisteredKey_, true);
        isRegistered_ = true;
    } else if (path == rollPath) {
        setPendingBeaconData(ORVPendingBeaconData{sessionId_, mediaId_, applicationToken_,
                                                  serverUrl_, ownerUid_, store_->leaseId()});
        if (!holdsClaim_) {
            holdsClaim_ = orlevo::detail::claimSession(sessionId_);
        }
    }
    // Stamps the response with the request's path before handing it over together with the
    // measured response time.
    response.endpointPath = path;
    completion(ZanthResult::success(std::move(response), responseTime));
}
