// How orlevo-play ends a session that failed: with the error's exit status, and waiting
// for a final beacon only when the session owes one.
#include "OrlevoPlayRun.h"
#include "Subprocess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ZanthSim.h>
#include <algorithm>

namespace orlevo::e2e {
namespace {

using namespace std::chrono_literals;

class OrlevoPlayStop : public SimulatedBackendTest {};

// The roll succeeds, then the engine cannot fetch the manifest: no source loaded, so no
// beacon started and no final beacon is owed; the player exits with the error at once
// instead of waiting out the final beacon's grace for an answer nothing will send.
// The backend opened the session, so the engine's error closes it with its final beacon
// (and orlevo-play waits for that answer only, not for a heartbeat that never began).
TEST_F(OrlevoPlayStop, AnEngineErrorAfterTheRollClosesTheSessionAndEndsTheRun) {
    sim_.setFault("/cdn/*", zanthsim::Fault::httpStatus(404));
    auto child = play(backendArguments("demo-token"), "engine-error");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->waitForExit(60s), 1);

    const auto calls = jsonCalls(*child);
    // The guide's answer may still come after the error.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const nlohmann::json& call) { return call["on"] == "onError"; }),
              1);
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const nlohmann::json& call) {
        return call["on"] == "onSourceLoaded";
    }));
    const auto rolls = sim_.requestsTo(zanthsim::kRollPath);
    ASSERT_EQ(rolls.size(), 1U);
    const auto beacons = sim_.requestsTo(zanthsim::kBeaconsPath);
    ASSERT_EQ(beacons.size(), 1U);
    EXPECT_TRUE(isFinalBeaconBody(beacons[0].body));
    EXPECT_EQ(beacons[0].queryItems().at("sessionId"), rolls[0].queryItems().at("sessionId"));
}

}  // namespace
}  // namespace orlevo::e2e
