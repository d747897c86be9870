// Auth-token renewal against zanth-sim: the backend refuses an expired token (4011),
// the library asks the host once for a new one, applies it and repeats the refused
// request once; a host that gives none, answers too late, or gives a token the backend
// refuses again, leaves the refusal as the load's error. Time-outs run on virtual time.
#include "Client/ORVZanthClient.h"
#include "ORVProgramManager.h"
#include "support/FakeVendorPlayer.h"
#include "support/LogCapture.h"
#include "support/RecordingProgramEventListener.h"
#include "support/VirtualTimeSimFixture.h"

#include <orlevo/Configuration/ORVSourceConfiguration.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ZanthSim.h>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using orlevo::testing::FakeVendorPlayer;
using orlevo::testing::RecordingProgramEventListener;
using ::testing::ElementsAre;

// How the host answers: with an accepted token, with one the simulator also treats as expired,
// with none, or by holding the reply past the time-out.
enum class HostAnswer { freshToken, expiredToken, noToken, tooLate };

struct Case {
    const char* name;
    HostAnswer answer;
    const char* outcome;
    /// The token requests carry afterwards, and the one stored.
    const char* tokenAfter;
};

class AuthTokenRenewalTest : public orlevo::testing::VirtualTimeSimFixture,
                             public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        VirtualTimeSimFixture::SetUp();
        // "token" and "stale" both expire one second before virtual now, so the simulator refuses
        // them; "fresh" is absent from the map and is accepted.
        const auto now = scheduler_->now();
        sim_.updateConfig([&](zanthsim::Config& config) {
            config.tokenExpiry = {{"token", now - 1s}, {"stale", now - 1s}};
        });
        player_ = std::make_shared<FakeVendorPlayer>();
        manager_ = ORVProgramManager::create(player_, services());
        manager_->addListener(listener_);
    }

    void TearDown() override {
        manager_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    ORVAuthTokenRenewal renewal(HostAnswer answer) {
        ORVAuthTokenRenewal renewal;
        // Taken in seconds: in TooLate, nothing happens after 9s of virtual time, and the error
        // appears after 1s more.
        renewal.timeout = 10;
        renewal.renewToken = [this, answer](ORVAuthTokenRenewal::Answer reply) {
            // Counts each call to the host; every case expects exactly one.
            ++asked_;
            switch (answer) {
                case HostAnswer::freshToken:
                    reply("fresh");
                    break;
                case HostAnswer::expiredToken:
                    reply("stale");
                    break;
                case HostAnswer::noToken:
                    reply(std::nullopt);
                    break;
                case HostAnswer::tooLate:
                    // Keeps the reply uncalled, so the library must run out its time-out.
                    lateReply_ = std::move(reply);
                    break;
            }
        };
        return renewal;
    }

    orlevo::testing::LogCapture log_{false};
    std::shared_ptr<FakeVendorPlayer> player_;
    std::shared_ptr<RecordingProgramEventListener> listener_ =
        std::make_shared<RecordingProgramEventListener>();
    std::shared_ptr<ORVProgramManager> manager_;
    int asked_ = 0;
    ORVAuthTokenRenewal::Answer lateReply_;
};

TEST_P(AuthTokenRenewalTest, AnExpiredTokenIsRenewedOnceAtMost) {
    const auto& c = GetParam();
    manager_->setDeliveryOptions({}, renewal(c.answer));
    manager_->load(
        std::make_shared<ORVSourceConfiguration>("demo-vod", false, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt),
        backendConfiguration());
    // Advancing 9s and then draining the scheduler shows that nothing is reported before the
    // 10-second time-out; the final 1s reaches it.
    if (c.answer == HostAnswer::tooLate) {
        runUntil([&] { return asked_ == 1; });
        scheduler_->advanceBy(9s);
        scheduler_->runUntilIdle();
        EXPECT_TRUE(listener_->calls().empty()) << "gave up before the time-out";
        scheduler_->advanceBy(1s);
    }
    runUntil([&] { return !listener_->calls().empty(); });
    // Set only in TooLate. Answering after the time-out must leave a single error as the only
    // listener call.
    if (lateReply_) {
        lateReply_("fresh");  // after the time-out: ignored
        scheduler_->runUntilIdle();
    }

    EXPECT_THAT(listener_->calls(), ElementsAre(c.outcome));
    EXPECT_EQ(asked_, 1);
    const auto registrations = sim_.requestsTo(zanthsim::kRegistrationsPath);
    // Only an answer that supplies a token repeats the registration: 2 requests, otherwise 1.
    const bool repeated =
        c.answer == HostAnswer::freshToken || c.answer == HostAnswer::expiredToken;
    ASSERT_EQ(registrations.size(), repeated ? 2U : 1U);
    // The first attempt always carries the original token, whatever the host answers later.
    EXPECT_EQ(registrations.front().header("AuthorizationToken"), "token");
    EXPECT_EQ(registrations.back().header("AuthorizationToken"), c.tokenAfter);
    EXPECT_EQ(manager_->zanthClient()->authToken(), c.tokenAfter);
    EXPECT_EQ(store_->string("authToken"), c.tokenAfter);
    // Every roll request that reached the simulator must carry the renewed token.
    for (const auto& roll : sim_.requestsTo(zanthsim::kRollPath)) {
        EXPECT_EQ(roll.header("AuthorizationToken"), "fresh");
    }
}

// RefusedAgain still ends with "stale" applied and stored, although the load fails; NoToken and
// TooLate keep "token".
const Case kCases[] = {
    {"FreshToken", HostAnswer::freshToken, "onProgramLoaded", "fresh"},
    {"RefusedAgain", HostAnswer::expiredToken, "onProgramError:4-61-4011", "stale"},
    {"NoToken", HostAnswer::noToken, "onProgramError:4-61-4011", "token"},
    {"TooLate", HostAnswer::tooLate, "onProgramError:4-61-4011", "token"},
};

// Each instance is named after its Case::name.
INSTANTIATE_TEST_SUITE_P(Answers, AuthTokenRenewalTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// With no renewal set through setDeliveryOptions, the first refusal is reported, and no second
// registration is sent.
TEST_F(AuthTokenRenewalTest, WithoutRenewalTheRefusalIsTheError) {
    manager_->load(
        std::make_shared<ORVSourceConfiguration>("demo-vod", false, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt),
        backendConfiguration());
    runUntil([&] { return !listener_->calls().empty(); });
    EXPECT_THAT(listener_->calls(), ElementsAre("onProgramError:4-61-4011"));
    EXPECT_EQ(sim_.requestsTo(zanthsim::kRegistrationsPath).size(), 1U);
}

}  // namespace
