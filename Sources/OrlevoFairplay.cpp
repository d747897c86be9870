// Orlevo's FairPlay set-up: the backend's key endpoints, and the certificate and licence
// replies read out of their XML documents.
#include "Client/FairplayDocumentParser.h"
#include "OrlevoImpl.h"
#include "Util/Base64.h"
#include "Util/ORVLog.h"
#include "Util/ORVUtil.h"

#include <utility>

using namespace orlevo;

// FairPlay

std::optional<std::string> Orlevo::collectKeyText(const std::vector<std::uint8_t>& response,
                                                  const std::string& element) {
    // Every parse starts from empty state, and only text inside the element counts.
    impl_->elementName_.clear();
    // The two text buffers are cleared as well as the element name, so text left over from an
    // earlier certificate or licence parse can never be returned for this response.
    impl_->certStringRaw_.clear();
    impl_->ckcStringRaw_.clear();
    bool found = false;
    orlevo::detail::FairplayDocumentCallbacks callbacks;
    // Opening a cert or ckc element empties that element's buffer, so when a document holds two
    // cert elements only the last one's text is kept. Any other element leaves elementName_ alone,
    // so text inside elements nested in cert or ckc is appended to the outer buffer.
    callbacks.didStartElement = [&](std::string_view name) {
        if (name == "cert") {
            impl_->certStringRaw_.clear();
            impl_->elementName_ = name;
        } else if (name == "ckc") {
            impl_->ckcStringRaw_.clear();
            impl_->elementName_ = name;
        }
        // found becomes true when an element named after the argument opens, even if that element
        // holds no text.
        found = found || name == element;
    };
    // The name is cleared only when the tracked element itself closes, so text after </cert> is no
    // longer collected.
    callbacks.didEndElement = [&](std::string_view name) {
        if (name == impl_->elementName_) {
            impl_->elementName_.clear();
        }
    };
    callbacks.foundCharacters = [&](std::string_view characters) {
        if (impl_->elementName_ == "cert") {
            impl_->certStringRaw_ += characters;
        } else if (impl_->elementName_ == "ckc") {
            impl_->ckcStringRaw_ += characters;
        }
    };
    const bool wellFormed = orlevo::detail::parseFairplayDocument(response, callbacks);
    // A malformed document or a missing element gives nullopt. An element that is present but
    // empty gives an empty string, which the caller then tries to decode.
    if (!wellFormed || !found) {
        return std::nullopt;
    }
    // Any element name other than "cert" reads the ckc buffer.
    return element == "cert" ? impl_->certStringRaw_ : impl_->ckcStringRaw_;
}

std::shared_ptr<VendorFairplayConfig> Orlevo::getFairplayConfiguration() {
    // No FairPlay configuration is built when there is no program manager, when the source is
    // external, or when there is no client to ask for endpoints.
    if (!impl_->programMgr_ || impl_->programMgr_->isExternalSource() ||
        !impl_->programMgr_->zanthClient()) {
        return nullptr;
    }
    const auto endpoints = impl_->programMgr_->zanthClient()->getFairplayEndpoint();
    if (!endpoints) {
        return nullptr;
    }
    // Both endpoint URLs must resolve to absolute URLs. If either one fails, the whole
    // configuration is dropped rather than half built.
    const auto licenseUrl = orlevo::detail::absoluteUrl(endpoints->licenseEndpoint.url());
    if (!licenseUrl) {
        return nullptr;
    }
    const auto certificateUrl = orlevo::detail::absoluteUrl(endpoints->certificateEndpoint.url());
    if (!certificateUrl) {
        return nullptr;
    }
    ORV_LOG_D("Fairplay certificateUrl: {}", *certificateUrl);
    ORV_LOG_D("Fairplay licenseUrl: {}", *licenseUrl);

    auto config = std::make_shared<VendorFairplayConfig>(*licenseUrl, *certificateUrl);
    config->setLicenseRequestHeaders(endpoints->licenseEndpoint.headers());
    // The SPC goes out as the ASCII bytes of its base64 text, and the asset id is ignored. For
    // example, a 3-byte SPC becomes 4 bytes of text.
    config->setPrepareMessage(
        [](const VendorFairplayConfig::Bytes& spc, const std::string& /*assetId*/) {
            const std::string text = orlevo::detail::base64Encode(spc);
            return VendorFairplayConfig::Bytes(text.begin(), text.end());
        });
    // The source holding these handlers belongs to the player: a weak reference keeps
    // the player from owning itself.
    config->setPrepareCertificate(
        [weak = weak_from_this()](const VendorFairplayConfig::Bytes& response) {
            // Once the player is gone the handler returns empty bytes without parsing anything.
            const auto self = weak.lock();
            if (!self) {
                return VendorFairplayConfig::Bytes{};
            }
            // collectKeyText writes the shared buffers in impl_, so a certificate parse and a
            // licence parse running at the same time would mix their text without this lock.
            const std::lock_guard lock(self->impl_->fairplayParseMutex_);
            const auto text = self->collectKeyText(response, "cert");
            // Missing text and text that fails to decode take the same path: an error line and
            // empty bytes.
            auto certificate = text ? orlevo::detail::decodeFairplayBase64(*text) : std::nullopt;
            if (!certificate) {
                ORV_LOG_E("Failed at fpsConfiguration.prepareCertificate!");
                return VendorFairplayConfig::Bytes{};
            }
            return std::move(*certificate);
        });
    config->setPrepareLicense(
        [weak = weak_from_this()](const VendorFairplayConfig::Bytes& response) {
            const auto self = weak.lock();
            if (!self) {
                return VendorFairplayConfig::Bytes{};
            }
            const std::lock_guard lock(self->impl_->fairplayParseMutex_);
            const auto text = self->collectKeyText(response, "ckc");
            auto ckc = text ? orlevo::detail::decodeFairplayBase64(*text) : std::nullopt;
            if (!ckc) {
                ORV_LOG_E("Failed at fpsConfiguration.prepareLicense!");
                return VendorFairplayConfig::Bytes{};
            }
            return std::move(*ckc);
        });
    return config;
}
