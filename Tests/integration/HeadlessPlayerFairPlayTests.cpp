// HeadlessPlayer: FairPlay-protected titles.
#include "integration/HeadlessPlayerFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlevo::detail {
namespace {

using namespace enginetest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The backend's FairPlay documents: base64 text inside <cert> or <ckc>.
std::vector<std::uint8_t> elementBytes(const std::vector<std::uint8_t>& xml,
                                       const std::string& element) {
    // Copied into a string only to use find(). Only the first opening tag and the first closing
    // tag are used.
    const std::string text(xml.begin(), xml.end());
    const auto open = text.find("<" + element + ">");
    const auto close = text.find("</" + element + ">");
    // A missing tag gives an empty vector, just as invalid base64 does on the return line, so
    // callers see one empty result for every failure.
    if (open == std::string::npos || close == std::string::npos) {
        return {};
    }
    // Skips "<", the name and ">": for "cert", begin = open + 4 + 2.
    const auto begin = open + element.size() + 2;
    return base64Decode(text.substr(begin, close - begin)).value_or(std::vector<std::uint8_t>{});
}

// Adds a DRM config builder whose handlers record each stage of the licence exchange into the
// members below.
class HeadlessPlayerFairPlayTest : public HeadlessPlayerTest {
protected:
    // Each call builds a fresh config that points at the simulator's licence and certificate
    // paths. A case may replace any handler on it before loading.
    std::shared_ptr<VendorFairplayConfig> fairPlay() {
        auto drm = std::make_shared<VendorFairplayConfig>(url(zanthsim::kFairplayLicensePath),
                                                          url(zanthsim::kFairplayCertificatePath));
        // Checked later on the licence POST; the certificate request is not checked for it.
        drm->setLicenseRequestHeaders({{"AuthorizationToken", "token-1"}});
        // Whatever this returns is the certificate the engine uses. CertificateHandlerGivesNothing
        // swaps it for one that returns empty bytes.
        drm->setPrepareCertificate([this](const VendorFairplayConfig::Bytes& response) {
            certificate_ = elementBytes(response, "cert");
            return certificate_;
        });
        drm->setPrepareMessage(
            [this](const VendorFairplayConfig::Bytes& spc, const std::string& assetId) {
                spc_ = std::string(spc.begin(), spc.end());
                assetId_ = assetId;
                const std::string body = base64Encode(spc);
                return VendorFairplayConfig::Bytes(body.begin(), body.end());
            });
        // Keeps the decoded ckc element as the licence, and LicenceHandlerThrows replaces this
        // handler.
        drm->setPrepareLicense([this](const VendorFairplayConfig::Bytes& response) {
            ckc_ = elementBytes(response, "ckc");
            return ckc_;
        });
        return drm;
    }

    // Turns a literal into bytes for comparison with the recorded byte vectors.
    static std::vector<std::uint8_t> bytes(const std::string& text) {
        return {text.begin(), text.end()};
    }

    // These members stay empty until the matching handler runs, so a stage that never ran fails
    // its comparison.
    std::vector<std::uint8_t> certificate_;
    std::string spc_;
    std::string assetId_;
    std::vector<std::uint8_t> ckc_;
};

// Runs a full licence exchange under the fixture's default player and checks each handler's input
// and output, the two requests, and that playback becomes ready.
TEST_F(HeadlessPlayerFairPlayTest, ProtectedTitleLoadsAfterTheExchangeThroughTheThreeHandlers) {
    ASSERT_TRUE(loadAndWait(channelUrl("vod", "locked"), fairPlay()));

    EXPECT_EQ(certificate_, bytes("zanth-sim fairplay certificate"));
    // The asset id handed to the message handler matches the channel's media id "locked".
    EXPECT_EQ(assetId_, "locked");
    EXPECT_EQ(spc_, "headless-spc;asset=locked;certificate=30");
    EXPECT_EQ(ckc_, bytes("zanth-sim fairplay ckc"));
    // Exactly one licence request: no retry or duplicate exchange happens on success.
    const auto licence = sim_.requestsTo(zanthsim::kFairplayLicensePath);
    ASSERT_EQ(licence.size(), 1U);
    EXPECT_EQ(licence[0].method, "POST");
    EXPECT_EQ(licence[0].header("AuthorizationToken"), "token-1");
    EXPECT_EQ(licence[0].body, base64Encode(std::string_view(spc_)));
    EXPECT_EQ(sim_.requestsTo(zanthsim::kFairplayCertificatePath).size(), 1U);
    // The exact sequence with no error. The duration of 20 comes from the vod channel that
    // "locked" copies in testConfig.
    EXPECT_THAT(listener_->calls, ElementsAre("sourceLoaded", "duration:20", "ready"));
}

// A DRM failure case: `arrange` receives both the simulator and the config, so it can either fault
// a server path or replace a handler.
struct FairPlayFailure {
    const char* name;
    std::function<void(zanthsim::ZanthSim&, VendorFairplayConfig&)> arrange;
    std::uint32_t code;
};

class HeadlessPlayerFairPlayFailureTest : public HeadlessPlayerFairPlayTest,
                                          public ::testing::WithParamInterface<FairPlayFailure> {};

// Every failure in the exchange, whether from a server or from a handler, must surface only as one
// source error with the case's code.
TEST_P(HeadlessPlayerFairPlayFailureTest, IsASourceError) {
    HeadlessPlayerOptions options = noMedia();
    // Retries are off, so the first failed request decides the outcome, and 2 s bounds each
    // request.
    options.retryPolicy = RetryPolicy::noRetries(2s);
    makePlayer(options);
    auto drm = fairPlay();
    // Runs after fairPlay(), so a handler set here overrides the recording one.
    GetParam().arrange(sim_, *drm);
    load(channelUrl("vod", "locked"), drm);
    ASSERT_TRUE(runUntil([&] { return !listener_->errorMessages.empty(); }));
    settle();
    EXPECT_THAT(listener_->calls, ElementsAre(fmt::format("error:{}", GetParam().code)));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HeadlessPlayerFairPlayFailureTest,
    ::testing::Values(FairPlayFailure{"CertificateUnavailable",
                                      [](zanthsim::ZanthSim& sim, VendorFairplayConfig&) {
                                          // The certificate fetch fails, so the exchange stops
                                          // before any licence request.
                                          sim.setFault(zanthsim::kFairplayCertificatePath,
                                                       zanthsim::Fault::httpStatus(500));
                                      },
                                      3011},
                      FairPlayFailure{"CertificateHandlerGivesNothing",
                                      [](zanthsim::ZanthSim&, VendorFairplayConfig& drm) {
                                          // The fetch succeeds, but the handler hands back no
                                          // bytes.
                                          drm.setPrepareCertificate(
                                              [](const VendorFairplayConfig::Bytes&) {
                                                  return VendorFairplayConfig::Bytes{};
                                              });
                                      },
                                      3012},
                      FairPlayFailure{"LicenceRefused",
                                      [](zanthsim::ZanthSim& sim, VendorFairplayConfig&) {
                                          // The licence server refuses the POST with 403.
                                          sim.setFault(zanthsim::kFairplayLicensePath,
                                                       zanthsim::Fault::httpStatus(403));
                                      },
                                      3013},
                      FairPlayFailure{"LicenceHandlerThrows",
                                      [](zanthsim::ZanthSim&, VendorFairplayConfig& drm) {
                                          // The test expects the exception to come back as a
                                          // source error with its own code, not to escape the
                                          // player.
                                          drm.setPrepareLicense(
                                              [](const VendorFairplayConfig::Bytes&)
                                                  -> VendorFairplayConfig::Bytes {
                                                  throw std::runtime_error("bad ckc");
                                              });
                                      },
                                      3014}),
    [](const ::testing::TestParamInfo<FairPlayFailure>& param) { return param.param.name; });

}  // namespace
}  // namespace orlevo::detail
