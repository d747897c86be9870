// VendorFairplayConfig: how the engine acquires FairPlay keys for a protected source:
// where it fetches the application certificate and the licence, which headers it sends
// with the licence request, and three handlers that translate between the engine's raw
// bytes and the key server's formats.
//
// Built by the library on the main loop and attached to a VendorSourceConfig; the engine
// then owns it through the source. The engine may call the handlers on any one thread,
// one at a time; each handler returns its answer before the engine continues.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orlevo {

/// How the engine acquires FairPlay keys for a protected source: where it fetches the application
/// certificate and the licence, which headers it sends with the licence request, and three handlers
/// that translate between the engine's raw bytes and the key server's formats.
class VendorFairplayConfig {
public:
    /// Raw bytes.
    using Bytes = std::vector<std::uint8_t>;
    /// (server playback context, asset identifier) -> licence request body.
    using PrepareMessage = std::function<Bytes(const Bytes& spc, const std::string& assetId)>;
    /// certificate response body -> raw application certificate.
    using PrepareCertificate = std::function<Bytes(const Bytes& response)>;
    /// licence response body -> raw content key context.
    using PrepareLicense = std::function<Bytes(const Bytes& response)>;

    /// Keys from `licenseUrl`, the application certificate from `certificateUrl`; no extra headers,
    /// pass-through handlers.
    VendorFairplayConfig(std::string licenseUrl, std::string certificateUrl)
        : licenseUrl_(std::move(licenseUrl)), certificateUrl_(std::move(certificateUrl)) {}

    /// Where the engine sends licence requests.
    [[nodiscard]] const std::string& licenseUrl() const { return licenseUrl_; }
    /// Where the engine fetches the application certificate.
    [[nodiscard]] const std::string& certificateUrl() const { return certificateUrl_; }

    /// Extra headers sent with every licence request; empty by default.
    [[nodiscard]] const std::map<std::string, std::string>& licenseRequestHeaders() const {
        return licenseRequestHeaders_;
    }
    /// Sets licenseRequestHeaders().
    void setLicenseRequestHeaders(std::map<std::string, std::string> headers) {
        licenseRequestHeaders_ = std::move(headers);
    }

    /// Builds the licence request body from the server playback context and the asset
    /// identifier. Empty handlers here mean "pass the bytes through unchanged".
    [[nodiscard]] const PrepareMessage& prepareMessage() const { return prepareMessage_; }
    /// Sets prepareMessage().
    void setPrepareMessage(PrepareMessage handler) { prepareMessage_ = std::move(handler); }
    /// Turns the certificate response into the raw certificate; empty passes it through.
    [[nodiscard]] const PrepareCertificate& prepareCertificate() const {
        return prepareCertificate_;
    }
    /// Sets prepareCertificate().
    void setPrepareCertificate(PrepareCertificate handler) {
        prepareCertificate_ = std::move(handler);
    }
    /// Turns the licence response into the raw content key context; empty passes it through.
    [[nodiscard]] const PrepareLicense& prepareLicense() const { return prepareLicense_; }
    /// Sets prepareLicense().
    void setPrepareLicense(PrepareLicense handler) { prepareLicense_ = std::move(handler); }

private:
    std::string licenseUrl_;
    std::string certificateUrl_;
    std::map<std::string, std::string> licenseRequestHeaders_;
    PrepareMessage prepareMessage_;
    PrepareCertificate prepareCertificate_;
    PrepareLicense prepareLicense_;
};

}  // namespace orlevo
