/*
 * Licenses the FairPlay keys of the current media playlist one at a time: certificate fetch,
 * message built through the host's handlers, licence POST, then the next unlicensed key.
 * pendingKey_ holds the URI of the key being exchanged, and each callback checks both it and
 * generation_ so that stale answers are dropped. Host handlers can act on the player, so
 * generation_ is checked again after each one runs. Once every key is licensed, the sink's
 * FairPlay support is checked and a first load is finished. An HTTP failure or an empty handler
 * result fails the player with a code specific to that step.
 */
#include "Engine/HeadlessMedia.h"
#include "Engine/HeadlessPlayer.h"
#include "Util/ORVLog.h"
#include "Util/UrlRedaction.h"

#include <fmt/format.h>

#include <utility>

namespace orlevo::detail {

// Returns true when every FairPlay key is licensed. While an exchange is pending or has just
// started, it returns true only in the loaded phase, so a loading caller waits for onLicense. It
// returns false after failing for missing configuration.
bool HeadlessPlayer::startKeyExchanges() {
    if (!pendingKey_.empty()) {
        return phase_ == Phase::loaded;
    }
    const HlsKey* needed = nullptr;
    for (const auto& key : media_.keys) {
        // Keys are tracked by URI, so a URI listed more than once is licensed only once.
        if (key.isFairPlay() && licensedKeys_.count(key.uri) == 0) {
            needed = &key;
            break;
        }
    }
    if (needed == nullptr) {
        return true;
    }
    const auto& drm = source_->drmConfig();
    if (!drm) {
        fail(HeadlessErrorCode::drmConfigurationMissing,
             "The stream is FairPlay-protected but the source has no FairPlay configuration");
        return false;
    }
    // Set before the fetch so that onCertificate and onLicense accept the answers.
    pendingKey_ = needed->uri;
    ORV_LOG_D("FairPlay certificate from {}", redactUrl(drm->certificateUrl()));
    drmRequest_ = fetch(EngineRequestKind::key, HttpMethod::get, drm->certificateUrl(), {},
                        std::nullopt, &HeadlessPlayer::onCertificate);
    return phase_ == Phase::loaded;
}

namespace {

// Why an exchange with a key server did not give a usable answer.
std::string exchangeFailure(const char* what, const HttpOutcome& outcome) {
    // Gives the HTTP status when a response came back, otherwise the transport's description with
    // URLs redacted.
    return outcome.hasResponse()
               ? fmt::format("{} answered HTTP {}", what, outcome.response().statusCode)
               : fmt::format("{} failed: {}", what,
                             redactUrlsInText(outcome.failure().description));
}

// Runs a host-supplied FairPlay handler; a handler that throws counts as a rejection.
template <typename Handler, typename... Args>
VendorFairplayConfig::Bytes runFairplayHandler(const Handler& handler,
                                               VendorFairplayConfig::Bytes bytes, Args&&... args) {
    try {
        // Without a handler the bytes pass through unchanged; a throwing handler yields empty
        // bytes, which callers treat as a rejection.
        if (handler) {
            return handler(bytes, std::forward<Args>(args)...);
        }
        return bytes;
    } catch (...) {
        return {};
    }
}

}  // namespace

void HeadlessPlayer::onCertificate(std::uint64_t generation, LoadResult result) {
    if (generation != generation_ || pendingKey_.empty()) {
        return;
    }
    drmRequest_.reset();
    const auto drm = source_->drmConfig();
    if (!result.ok()) {
        fail(HeadlessErrorCode::drmCertificateRequestFailed,
             exchangeFailure("FairPlay certificate request", result.outcome));
        return;
    }
    VendorFairplayConfig::Bytes certificate =
        runFairplayHandler(drm->prepareCertificate(), std::move(result.outcome).response().body);
    // The handler is host code; a changed generation means the player was reset meanwhile and this
    // exchange no longer counts.
    if (generation != generation_) {
        return;
    }
    if (certificate.empty()) {
        fail(HeadlessErrorCode::drmCertificateRejected, "FairPlay certificate was rejected");
        return;
    }
    certificate_ = std::move(certificate);
    // The asset id is derived from the URI of the key under exchange.
    const std::string assetId = fairPlayAssetId(pendingKey_);
    const VendorFairplayConfig::Bytes message = runFairplayHandler(
        drm->prepareMessage(), standInServerPlaybackContext(assetId, certificate_), assetId);
    if (generation != generation_) {
        return;
    }
    // The configured licence headers are copied into the request's header type.
    HttpHeaders headers(drm->licenseRequestHeaders().begin(), drm->licenseRequestHeaders().end());
    ORV_LOG_D("FairPlay licence for {} from {}", assetId, redactUrl(drm->licenseUrl()));
    drmRequest_ =
        fetch(EngineRequestKind::key, HttpMethod::post, drm->licenseUrl(), std::move(headers),
              std::string(message.begin(), message.end()), &HeadlessPlayer::onLicense);
}

void HeadlessPlayer::onLicense(std::uint64_t generation, LoadResult result) {
    if (generation != generation_ || pendingKey_.empty()) {
        return;
    }
    drmRequest_.reset();
    const auto drm = source_->drmConfig();
    if (!result.ok()) {
        fail(HeadlessErrorCode::drmLicenseRequestFailed,
             exchangeFailure("FairPlay licence request", result.outcome));
        return;
    }
    VendorFairplayConfig::Bytes key =
        runFairplayHandler(drm->prepareLicense(), std::move(result.outcome).response().body);
    if (generation != generation_) {
        return;
    }
    // A non-empty answer counts as success: the key URI is recorded as licensed and pendingKey_ is
    // cleared for the next exchange.
    if (key.empty()) {
        fail(HeadlessErrorCode::drmLicenseRejected, "FairPlay licence was rejected");
        return;
    }
    licensedKeys_.insert(pendingKey_);
    pendingKey_.clear();
    // Starts the next unlicensed key, if any. In the loading phase a new exchange returns false,
    // so finishLoad waits for that licence.
    if (!startKeyExchanges()) {
        return;
    }
    // Checked only when a sink is configured; licensing still succeeds first, so the failure names
    // the missing decryption.
    if (options_.sink && !options_.sink->playsFairPlay()) {
        fail(HeadlessErrorCode::fairPlayUnsupported,
             "FairPlay-protected media cannot be played by this engine: the keys are licensed, "
             "but there is no FairPlay decryption module on this platform");
        return;
    }
    // Only the first load is finished here; keys licensed during playback need no further step.
    if (phase_ == Phase::loading) {
        finishLoad();
    }
}

}  // namespace orlevo::detail
