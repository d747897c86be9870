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

/// How the engine acquires FairPlay keys for a protected source: where it fetches the application
/// certificate and the licence, which headers it sends with the licence request, and three handlers
/// that translate between the engine's raw bytes and the key server's formats.
class VendorFairplayConfig {
public:
    using Bytes = std::vector<std::uint8_t>;
    /// (server playback context, asset identifier) -> licence request body.
    using PrepareMessage = std::function<Bytes(const Bytes& spc, const std::string& assetId)>;
    /// certificate response body -> raw application certificate.
    using PrepareCertificate = std::function<Bytes(const Bytes& response)>;
    /// licence response body -> raw content key context.
    using PrepareLicense = std::function<Bytes(const Bytes& response)>;

    VendorFairplayConfig(std::string licenseUrl, std::string certificateUrl)
        : licenseUrl_(std::move(licenseUrl)), certificateUrl_(std::move(certificateUrl)) {}

    [[nodiscard]] const std::string& licenseUrl() const { return licenseUrl_; }
    [[nodiscard]] const std::string& certificateUrl() const { return certificateUrl_; }

    [[nodiscard]] const std::map<std::string, std::string>& licenseRequestHeaders() const {
        return licenseRequestHeaders_;
    }
    void setLicenseRequestHeaders(std::map<std::string, std::string> headers) {
        licenseRequestHeaders_ = std::move(headers);
    }

    /// Empty functions mean "pass the bytes through unchanged".
    [[nodiscard]] const PrepareMessage& prepareMessage() const { return prepareMessage_; }
    void setPrepareMessage(PrepareMessage handler) { prepareMessage_ = std::move(handler); }
    [[nodiscard]] const PrepareCertificate& prepareCertificate() const {
        return prepareCertificate_;
    }
    void setPrepareCertificate(PrepareCertificate handler) {
        prepareCertificate_ = std::move(handler);
    }
    [[nodiscard]] const PrepareLicense& prepareLicense() const { return prepareLicense_; }
    void setPrepareLicense(PrepareLicense handler) { prepareLicense_ = std::move(handler); }

private:
    std::string licenseUrl_;
    std::string certificateUrl_;
    std::map<std::string, std::string> licenseRequestHeaders_;
    PrepareMessage prepareMessage_;
    PrepareCertificate prepareCertificate_;
    PrepareLicense prepareLicense_;
};
