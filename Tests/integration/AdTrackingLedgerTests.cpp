// The ad-tracking ledger against zanth-sim's tracking endpoint: with it on, a ping goes
// out once per session, across seeks back and a restart of the session on the same
// store, while the host's ad events stay as they always were; a failed ping is retried
// a bounded number of times while its ad is in the window. Retry delays run on virtual
// time.
#include "AdTrackingLedger.h"
#include "ORVQuartileEventManager.h"
#include "support/AdUrls.h"
#include "support/CountingHttpTransport.h"
#include "support/LogCapture.h"
#include "support/RecordingPlayerEventListener.h"
#include "support/VirtualTimeSimFixture.h"

#include <orlevo/Events/ORVPlayerEventDispatcher.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ZanthSim.h>
#include <chrono>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using orlevo::testing::adTrackingUrl;
using orlevo::testing::adUrlPiece;
using orlevo::testing::RecordingPlayerEventListener;
using Clock = std::chrono::system_clock;

constexpr double kStart = 1'709'316'000;  // 2024-03-01 18:00:00 UTC

Clock::time_point at(double seconds) {
    return Clock::time_point{
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))};
}

struct PlayerLikeReceiver : ORVPlayerEventDispatcher, ORVQuartileEventListener {};

class AdTrackingLedgerTest : public orlevo::testing::VirtualTimeSimFixture {
protected:
    void SetUp() override {
        VirtualTimeSimFixture::SetUp();
        trackingBase_ = sim_.baseUrl() + zanthsim::kTrackingPath;
        receiver_->addEvent(host_);
    }

    void TearDown() override {
        manager_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    // A player's quartile manager for the source of `session`, with the ledger on.
    void startSession(const std::string& session) {
        manager_ = std::make_shared<ORVQuartileEventManager>(scheduler_, counting_);
        manager_->addEventListener(receiver_);
        ORVAdTrackingLedgerOptions options;
        options.isEnabled = true;
        manager_->setTrackingLedger(options, store_, session);
        const std::vector<std::string> pieces = {
            adUrlPiece(trackingBase_, "0", "impression"),
            adUrlPiece(trackingBase_, "15", "midpoint"),
            adUrlPiece(trackingBase_, "30", "complete"),
        };
        std::string attribute;
        for (const auto& piece : pieces) {
            attribute += piece + ";";
        }
        manager_->processMetadata(std::make_shared<VendorDaterangeMetadata>(
            std::map<std::string, std::string>{{"X-AD-URLS", attribute}}, at(kStart),
            at(kStart + 30)));
    }

    // Plays through the ad, one time change per entry; waits for each ping's answer.
    void playThroughAd() {
        for (const double offset : {0.0, 15.0, 30.0}) {
            manager_->processTimeChanged(kStart + offset);
            settle();
        }
    }

    // Every ping started so far has been answered and handled.
    void settle() {
        runUntil([&] { return counting_->isIdle(); });
    }

    [[nodiscard]] std::size_t pingsOf(const char* name) const {
        std::size_t count = 0;
        for (const auto& entry : sim_.requestsTo(zanthsim::kTrackingPath)) {
            count +=
                (trackingBase_ + "?" + entry.query) ==
                adTrackingUrl(trackingBase_, name == std::string("impression") ? "0" : "15", name);
        }
        return count;
    }

    orlevo::testing::LogCapture log_{false};
    std::shared_ptr<orlevo::testing::CountingHttpTransport> counting_ =
        std::make_shared<orlevo::testing::CountingHttpTransport>(transport_);
    std::shared_ptr<ORVQuartileEventManager> manager_;
    std::shared_ptr<PlayerLikeReceiver> receiver_ = std::make_shared<PlayerLikeReceiver>();
    std::shared_ptr<RecordingPlayerEventListener> host_ =
        std::make_shared<RecordingPlayerEventListener>();
    std::string trackingBase_;
};

TEST_F(AdTrackingLedgerTest, EachPingOncePerSessionAcrossSeeksAndARestart) {
    startSession("S1");
    playThroughAd();
    manager_->processSeek(kStart - 5);  // back over the whole ad
    playThroughAd();
    EXPECT_EQ(sim_.requestsTo(zanthsim::kTrackingPath).size(), 3U);
    // The host hears every firing, as documented: twice each.
    EXPECT_EQ(host_->calls().size(), 6U);

    // The session resumes in a new player on the same store: nothing is sent again.
    startSession("S1");
    playThroughAd();
    EXPECT_EQ(sim_.requestsTo(zanthsim::kTrackingPath).size(), 3U);
    EXPECT_EQ(host_->calls().size(), 9U);

    // Another session counts its own.
    startSession("S2");
    playThroughAd();
    EXPECT_EQ(sim_.requestsTo(zanthsim::kTrackingPath).size(), 6U);
}

TEST_F(AdTrackingLedgerTest, AFailedPingIsRetriedThenCountedOnce) {
    auto fault = zanthsim::Fault::httpStatus(503);
    fault.times = 2;
    sim_.setFault(zanthsim::kTrackingPath, fault);
    startSession("S1");
    manager_->processTimeChanged(kStart);
    settle();
    for (int retry = 0; retry < 2; ++retry) {
        scheduler_->advanceBy(2s);
        settle();
    }
    EXPECT_EQ(pingsOf("impression"), 3U);
    // A seek back while nothing is outstanding: counted, so not sent again.
    manager_->processSeek(kStart - 5);
    manager_->processTimeChanged(kStart);
    settle();
    scheduler_->advanceBy(10s);
    settle();
    EXPECT_EQ(pingsOf("impression"), 3U);
    log_.takeErrors();
}

TEST_F(AdTrackingLedgerTest, RetriesAreBoundedAndEndWhenTheAdLeavesTheWindow) {
    sim_.setFault(zanthsim::kTrackingPath, zanthsim::Fault::httpStatus(503));
    startSession("S1");
    manager_->processTimeChanged(kStart);
    settle();
    for (int step = 0; step < 10; ++step) {
        scheduler_->advanceBy(2s);
        settle();
    }
    EXPECT_EQ(pingsOf("impression"), 4U) << "one attempt and three retries";

    // A ping that fails after its ad has left the window is not tried again.
    manager_->processTimeChanged(kStart + 15);
    settle();
    manager_->dropPassedBefore(kStart + 100);
    for (int step = 0; step < 10; ++step) {
        scheduler_->advanceBy(2s);
        settle();
    }
    EXPECT_EQ(pingsOf("midpoint"), 1U);
    log_.takeErrors();
}

}  // namespace
