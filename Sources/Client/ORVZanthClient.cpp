#include "Client/ORVZanthClient.h"

#include "Util/ORVLog.h"

#include <uuid/uuid.h>

#include <utility>

using orlevo::detail::HttpMethod;

namespace {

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

// Requests

void ORVZanthClient::registration(const ORVSourceConfiguration& sourceConfiguration,
                                  ZanthCompletion completion) {
    const auto& sourceMediaId = sourceConfiguration.mediaId();
    if (!sourceMediaId || sourceMediaId->empty()) {
        ORV_LOG_E("Invalid mediaId!");
        completion(ZanthResult::failure(makeORVError(ORVZanthError(
            ORVZanthError::ErrorModule::registrations, ORVCustomError::invalidMediaId))));
        return;
    }
    const auto storedToken = store_->string(authTokenKey_);
    if (!storedToken || *storedToken != authToken_) {
        store_->setString(authTokenKey_, authToken_);
        store_->setBool(isRegisteredKey_, false);
    }
    isRegistered_ = store_->boolean(isRegisteredKey_).value_or(false);
    mediaId_ = *sourceMediaId;
    isLive_ = sourceConfiguration.isLive().value_or(false);
    applicationToken_ = sourceConfiguration.applicationToken();

    if (isRegistered_) {
        ORV_LOG_D("Already registered!");
        completion(ZanthResult::success(std::nullopt, 0));
        return;
    }
    send(registrationEndpoint(), std::move(completion));
}

void ORVZanthClient::roll(ZanthCompletion completion) {
    auto endpoint = rollEndpoint();
    const auto pending = pendingBeaconData();
    if (!pending) {
        send(endpoint, std::move(completion));
        return;
    }
    // The earlier session's final beacon goes first; whatever it answers, its record
    // goes and the roll follows.
    beacon(true, pending->mediaId, pending->sessionId, pending->applicationToken,
           [self = shared_from_this(), endpoint = std::move(endpoint),
            completion = std::move(completion)](const ZanthResult&) mutable {
               self->store_->remove(pendingBeaconDataKey);
               self->send(endpoint, std::move(completion));
           });
}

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

void ORVZanthClient::programQuery(Instant startDate, Instant endDate, ZanthCompletion completion) {
    send(queryEndpoint(startDate, endDate), std::move(completion));
}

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
    const auto bytes = store_->bytes(pendingBeaconDataKey);
    if (!bytes) {
        return std::nullopt;
    }
    return ORVPendingBeaconData::decode(*bytes);
}

void ORVZanthClient::setPendingBeaconData(const std::optional<ORVPendingBeaconData>& value) {
    if (!value) {
        store_->remove(pendingBeaconDataKey);
        return;
    }
    const auto text = value->encode();
    if (!text) {
        return;
    }
    store_->setBytes(pendingBeaconDataKey, std::vector<std::uint8_t>(text->begin(), text->end()));
}

bool ORVZanthClient::removePendingBeaconData(std::string_view ifSessionId) {
    const auto pending = pendingBeaconData();
    if (!pending || pending->sessionId != ifSessionId) {
        return false;
    }
    store_->remove(pendingBeaconDataKey);
    return true;
}

// Endpoints

ORVZanthEndpoint ORVZanthClient::registrationEndpoint() const {
    return ORVZanthEndpoint(serverUrl_, std::string(registrationsPath),
                            ORVZanthEndpoint::Parameters::registration(ownerUid_, accountId_).get(),
                            ORVZanthEndpoint::Headers::registration(authToken_).get(),
                            HttpMethod::post, std::nullopt);
}

ORVZanthEndpoint ORVZanthClient::rollEndpoint() const {
    return ORVZanthEndpoint(
        serverUrl_, std::string(rollPath),
        ORVZanthEndpoint::Parameters::roll(ownerUid_, mediaId_, sessionId_, accountId_).get(),
        ORVZanthEndpoint::Headers::roll(authToken_, applicationToken_).get(), HttpMethod::post,
        ORVZanthEndpoint::Body::roll(isLive_ ? "LIVE" : "VOD_STREAMING", "yes").get());
}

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
    auto decoded = ORVZanthResponse::decode(std::span<const std::uint8_t>(body));
    if (!decoded.ok()) {
        return DecodedReply{std::nullopt, decoded.error()->message()};
    }
    return DecodedReply{std::move(decoded).value(), {}};
}

void ORVZanthClient::send(const ORVZanthEndpoint& endpoint, ZanthCompletion completion) {
    request<DecodedReply>(endpoint, &ORVZanthClient::decodeReply,
                          [self = shared_from_this(), path = endpoint.path(),
                           completion = std::move(completion)](Result<DecodedReply> outcome) {
                              self->handleResponse(path, std::move(outcome), completion);
                          });
}

void ORVZanthClient::handleResponse(const std::string& path, Result<DecodedReply> outcome,
                                    const ZanthCompletion& completion) {
    const auto module = moduleOf(path);
    if (!outcome.ok()) {
        const auto* custom = dynamic_cast<const ORVCustomError*>(outcome.error().get());
        const ORVCustomError error = custom != nullptr ? *custom : ORVCustomError::unknown;
        completion(ZanthResult::failure(makeORVError(ORVZanthError(module, error))));
        return;
    }
    const auto responseTime = outcome.responseTime();
    DecodedReply decoded = std::move(outcome).value();
    if (!decoded.response) {
        ORV_LOG_E("JSONDecoder failed to decode response data with error: {}", decoded.error);
        completion(ZanthResult::failure(
            makeORVError(ORVZanthError(module, ORVCustomError::malformedResponse))));
        return;
    }
    ORVZanthResponse response = std::move(*decoded.response);
    if (response.result != "success") {
        const auto& data = response.response;
        if (data.errorCode && data.errorMessage && !data.errorMessage->empty()) {
            completion(ZanthResult::failure(
                makeORVError(ORVZanthError(module, *data.errorCode, *data.errorMessage))));
            return;
        }
        ORV_LOG_E("Failure response does not contain a valid error code and error message!");
        completion(
            ZanthResult::failure(makeORVError(ORVZanthError(module, ORVCustomError::unknown))));
        return;
    }
    if (path == registrationsPath) {
        store_->setBool(isRegisteredKey_, true);
        isRegistered_ = true;
    } else if (path == rollPath) {
        setPendingBeaconData(ORVPendingBeaconData{sessionId_, mediaId_, applicationToken_});
    }
    response.endpointPath = path;
    completion(ZanthResult::success(std::move(response), responseTime));
}
