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
TEST_F(OrlevoPlayStop, AnEngineErrorAfterTheRollOwesNoFinalBeacon) {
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
    EXPECT_EQ(sim_.requestsTo(zanthsim::kRollPath).size(), 1U);
    EXPECT_TRUE(sim_.requestsTo(zanthsim::kBeaconsPath).empty());
}

}  // namespace
}  // namespace orlevo::e2e
