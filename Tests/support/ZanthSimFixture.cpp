/*
 * Runs the simulator against a real asio main loop. The scheduler is built before the curl
 * transport that takes it. TearDown drops the fixture's transport reference before stopping the
 * simulator.
 */
#include "support/ZanthSimFixture.h"

namespace orlevo::testing {

ZanthSimFixture::ZanthSimFixture(zanthsim::Config config)
    : sim_(std::move(config)),
      scheduler_(std::make_shared<detail::AsioScheduler>()),
      transport_(std::make_shared<detail::CurlHttpTransport>(scheduler_)) {}

void ZanthSimFixture::SetUp() {
    ASSERT_TRUE(sim_.start()) << "zanth-sim cannot listen";
}

void ZanthSimFixture::TearDown() {
    transport_.reset();
    sim_.stop();
}

bool ZanthSimFixture::runUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) {
    const bool held = scheduler_->runUntil(done, timeout);
    EXPECT_TRUE(held) << "the main loop did not reach the expected state in time";
    return held;
}

}  // namespace orlevo::testing
