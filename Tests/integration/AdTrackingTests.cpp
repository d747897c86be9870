/*
 * Integration tests of ORVQuartileEventManager's ad tracking against the zanth-sim tracking
 * endpoint, run on the simulator's real transport. The fixture wires the manager to a
 * PlayerLikeReceiver, which forwards each ad event to two recording host listeners. adBreak
 * supplies the ad metadata, and timeChanged drives playback one step at a time, waiting until the
 * simulator has the expected number of requests and the log has as many "Tracking " lines.
 * Assertions compare three views of one run: the URLs the simulator received, the logged outcomes
 * and the events the hosts heard.
 */
#include "ORVQuartileEventManager.h"
#include "Util/UrlRedaction.h"
#include "support/AdUrls.h"
#include "support/LogCapture.h"
#include "support/RecordingPlayerEventListener.h"
#include "support/ZanthSimFixture.h"

#include <orlevo/Events/ORVPlayerEventDispatcher.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace orlevo;

namespace {

using orlevo::testing::adTrackingUrl;
using orlevo::testing::adUrlPiece;
using orlevo::testing::LogCapture;
using orlevo::testing::RecordingPlayerEventListener;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Clock = std::chrono::system_clock;

// Every offset in these tests is added to this start, so offset 15 means kStart + 15, the ad's
// midpoint.
constexpr double kStart = 1'709'316'000;  // 2024-03-01 18:00:00 UTC

// Converts fractional epoch seconds through a double-seconds duration, so at(kStart + 30) is the
// ad's end 30 seconds after its start.
Clock::time_point at(double seconds) {
    return Clock::time_point{
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))};
}

// Being both a quartile listener and a dispatcher lets one object be registered on the manager and
// fan events out to hosts added with addEvent.
struct PlayerLikeReceiver : ORVPlayerEventDispatcher, ORVQuartileEventListener {};

class AdTrackingTest : public orlevo::testing::ZanthSimFixture {
protected:
    // Base SetUp runs first because the manager is built on the fixture's scheduler_ and
    // transport_.
    void SetUp() override {
        ZanthSimFixture::SetUp();
        manager_ = std::make_shared<ORVQuartileEventManager>(scheduler_, transport_);
        manager_->addEventListener(receiver_);
        receiver_->addEvent(first_);
        receiver_->addEvent(second_);
        trackingBase_ = sim_.baseUrl() + zanthsim::kTrackingPath;
    }

    // The manager is released before the base fixture tears down its scheduler and simulator.
    void TearDown() override {
        manager_.reset();
        ZanthSimFixture::TearDown();
    }

    [[nodiscard]] std::string url(const char* elapsed, const char* name) const {
        return adTrackingUrl(trackingBase_, elapsed, name);
    }

    [[nodiscard]] std::shared_ptr<const VendorMetadata> adBreak() const {
        // Six pieces, but "broken,%%zz" is not a valid piece, so the manager keeps five entries;
        // the test below checks quartileEvents().size() == 5.
        const std::vector<std::string> pieces = {
            adUrlPiece(trackingBase_, "0", "impression"),
            adUrlPiece(trackingBase_, "7.5", "firstQuartile"),
            "broken,%%zz",
            adUrlPiece(trackingBase_, "15", "midpoint"),
            adUrlPiece(trackingBase_, "22.5", "thirdQuartile"),
            adUrlPiece(trackingBase_, "30", "complete"),
        };
        // Pieces are joined with ';', and a trailing ';' is left after the last one.
        std::string attribute;
        for (const auto& piece : pieces) {
            attribute += piece + ";";
        }
        return std::make_shared<VendorDaterangeMetadata>(
            std::map<std::string, std::string>{{"X-AD-URLS", attribute}, {"CLASS", "ad"}},
            at(kStart), at(kStart + 30));
    }

    // One time change; waits for the ping it may start to be answered and logged.
    void timeChanged(double offset, std::size_t expectedPings) {
        manager_->processTimeChanged(kStart + offset);
        // With expectedPings equal to the count already reached, for example timeChanged(-1, 0),
        // the condition holds at once, so a call that sends nothing does not block.
        runUntil([&] {
            return sim_.requestsTo(zanthsim::kTrackingPath).size() == expectedPings &&
                   outcomes().size() == expectedPings;
        });
    }

    [[nodiscard]] std::vector<std::string> outcomes() const {
        std::vector<std::string> lines;
        for (const auto& message : log_.messages()) {
            // rfind at position 0 is a prefix test: only messages that begin with "Tracking "
            // count as outcomes.
            if (message.rfind("Tracking ", 0) == 0) {
                lines.push_back(message);
            }
        }
        return lines;
    }

    // The full URL of each tracking request the simulator received, in arrival order.
    [[nodiscard]] std::vector<std::string> pings() const {
        std::vector<std::string> urls;
        for (const auto& entry : sim_.requestsTo(zanthsim::kTrackingPath)) {
            // Each tracking request is checked to be a GET while its URL is collected.
            EXPECT_EQ(entry.method, "GET");
            urls.push_back(trackingBase_ + "?" + entry.query);
        }
        return urls;
    }

    LogCapture log_;
    std::shared_ptr<ORVQuartileEventManager> manager_;
    std::shared_ptr<PlayerLikeReceiver> receiver_ = std::make_shared<PlayerLikeReceiver>();
    std::shared_ptr<RecordingPlayerEventListener> first_ =
        std::make_shared<RecordingPlayerEventListener>();
    std::shared_ptr<RecordingPlayerEventListener> second_ =
        std::make_shared<RecordingPlayerEventListener>();
    std::string trackingBase_;
};

TEST_F(AdTrackingTest, FivePingsInOrderOnePerTimeChangeWithHostEvents) {
    manager_->processMetadata(adBreak());
    // Feeding the same break twice must not duplicate marks or entries.
    manager_->processMetadata(adBreak());  // seen before: nothing added
    ASSERT_EQ(manager_->quartileEvents().size(), 5U);
    ASSERT_EQ(manager_->adMarks().size(), 1U);
    EXPECT_EQ(manager_->adMarks()[0]->duration(), 30);

    timeChanged(-1, 0);
    timeChanged(0, 1);
    // Playback jumped past the next two entries: still one per time change.
    timeChanged(16, 2);
    // At 16 both firstQuartile (7.5) and midpoint (15) are due, but only one is sent per time
    // change: the second call sends firstQuartile, this one sends midpoint, and the next call at
    // 16 finds nothing left.
    timeChanged(16, 3);
    timeChanged(16, 3);
    timeChanged(22.5, 4);
    // 31 passes the end, which sends complete; 40 then sends nothing more.
    timeChanged(31, 5);
    timeChanged(40, 5);

    const std::vector<std::string> expected = {url("0", "impression"), url("7.5", "firstQuartile"),
                                               url("15", "midpoint"), url("22.5", "thirdQuartile"),
                                               url("30", "complete")};
    EXPECT_THAT(pings(), ElementsAreArray(expected));
    std::vector<std::string> succeeded;
    for (const auto& each : expected) {
        // The line names the URL with its query values hidden.
        succeeded.push_back("Tracking succeeded for: " + orlevo::detail::redactUrl(each));
    }
    EXPECT_THAT(outcomes(), ElementsAreArray(succeeded));
    for (const auto& line : log_.lines()) {
        if (line.find("Tracking succeeded") != std::string::npos) {
            // Only the presence of these fragments is checked, not the full layout of the log
            // line.
            EXPECT_THAT(line, HasSubstr(" D/"));
            EXPECT_THAT(line, HasSubstr("[ORVQuartileEventManager:postTrackingData:"));
        }
    }

    EXPECT_THAT(first_->operations(), ElementsAre("onAdStarted", "onAdQuartile", "onAdQuartile",
                                                  "onAdQuartile", "onAdFinished"));
    ASSERT_EQ(second_->calls().size(), 5U);
    // The start and finish events carry no quartile, so only the middle three are cast and
    // compared.
    const std::vector<std::optional<ORVAdQuartile>> quartiles = {
        std::nullopt, ORVAdQuartile::firstQuartile, ORVAdQuartile::midpoint,
        ORVAdQuartile::thirdQuartile, std::nullopt};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& event = first_->calls()[i].event;
        // Both listeners receive the same event pointer, not equal copies.
        EXPECT_EQ(event, second_->calls()[i].event) << "listeners share one ad event";
        const auto* ad = dynamic_cast<const ORVAdEvent*>(event.get());
        ASSERT_NE(ad, nullptr);
        // Each ad event's data is the tracking URL that was pinged for it, in the same order.
        EXPECT_EQ(ad->data(), expected[i]);
        if (quartiles[i]) {
            EXPECT_EQ(dynamic_cast<const ORVAdQuartileEvent&>(*ad).quartile(), *quartiles[i]);
        }
    }
}

TEST_F(AdTrackingTest, SeekBackReplaysAndSeekForwardSkips) {
    manager_->processMetadata(adBreak());
    timeChanged(0, 1);
    timeChanged(8, 2);

    manager_->processSeek(kStart - 5);
    // After a seek back, time 1 sends the impression again; firstQuartile at 7.5 is not yet due,
    // so one ping is expected.
    timeChanged(1, 3);  // the impression again

    manager_->processSeek(kStart + 20);
    // After a seek forward to +20, time 25 sends thirdQuartile and skips midpoint entirely, so the
    // skipped entry is never caught up.
    timeChanged(25, 4);  // straight to the third quartile
    timeChanged(30, 5);

    EXPECT_THAT(pings(), ElementsAre(url("0", "impression"), url("7.5", "firstQuartile"),
                                     url("0", "impression"), url("22.5", "thirdQuartile"),
                                     url("30", "complete")));
    // The replayed impression raises onAdStarted a second time.
    EXPECT_THAT(first_->operations(), ElementsAre("onAdStarted", "onAdQuartile", "onAdStarted",
                                                  "onAdQuartile", "onAdFinished"));
}

TEST_F(AdTrackingTest, FailedPingIsLoggedAndTheScheduleMovesOn) {
    sim_.setFault(zanthsim::kTrackingPath, zanthsim::Fault::httpStatus(500));
    manager_->processMetadata(adBreak());
    timeChanged(0, 1);
    EXPECT_THAT(outcomes(), ElementsAre("Tracking failed for: " +
                                        orlevo::detail::redactUrl(url("0", "impression"))));
    EXPECT_THAT(log_.takeErrors(), ElementsAre(HasSubstr("500")));
    // The failed impression still counts as triggered, so the schedule advances past it.
    EXPECT_EQ(manager_->tiggeredQuartileEventCount(), 1);
    EXPECT_THAT(first_->operations(), ElementsAre("onAdStarted"));
}

}  // namespace
