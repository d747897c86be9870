/*
 * Tests for OrlevoRuntime, which gives several Orlevo players one shared loop and transport. The
 * first test puts three headless players on one runtime, checks that each registers and rolls with
 * the simulator's backend separately, then unloads them all from the runtime's own thread through
 * post(). The second checks that a header value with a line break makes the runtime factory return
 * nullptr. Helpers build an autoplaying backend configuration pointing at the simulator and a live
 * source for its demo channel.
 */
#include "support/RecordingPlayerEventListener.h"

#include <orlevo/Orlevo.h>
#include <orlevo/OrlevoRuntime.h>

#include <gtest/gtest.h>

#include <DemoConfig.h>
#include <ZanthSim.h>
#include <algorithm>
#include <chrono>
#include <future>

using namespace orlevo;

namespace {

using orlevo::testing::RecordingPlayerEventListener;
using namespace std::chrono_literals;

// Autoplay is on, so the test expects onPlaying without ever calling play; backend calls go to the
// simulator with its demo token, account and owner.
std::shared_ptr<ORVPlayerConfiguration> backendConfiguration(const zanthsim::ZanthSim& sim) {
    auto configuration = std::make_shared<ORVPlayerConfiguration>();
    configuration->setIsAutoplayEnabled(true);
    configuration->setBackendConfiguration(
        ORVBackendConfiguration(sim.baseUrl(), zanthsim::kDemoAuthToken, zanthsim::kDemoAccountId,
                                zanthsim::kDemoOwnerUid));
    return configuration;
}

std::shared_ptr<ORVSourceConfiguration> liveSource() {
    // The seven-argument constructor takes a backend media id, here the simulator's live demo
    // channel with isLive true.
    return std::make_shared<ORVSourceConfiguration>(zanthsim::kDemoLiveMediaId, true, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt);
}

// Scans a fresh copy of the listener's operations for one named operation.
bool heard(const RecordingPlayerEventListener& listener, const std::string& operation) {
    const auto operations = listener.operations();
    return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

// Players on one runtime share its loop and transport, yet each registers and rolls on
// its own: an in-memory store per player keeps their backend sessions apart.
TEST(OrlevoRuntimeTest, PlayersOnOneRuntimeKeepTheirOwnBackendSessions) {
    zanthsim::ZanthSim sim(zanthsim::demoConfig());
    sim.hls().setOptions(zanthsim::demoHlsOptions());
    ASSERT_TRUE(sim.start());
    auto runtime = OrlevoRuntime::create();
    ASSERT_NE(runtime, nullptr);

    Orlevo::Options options;
    options.runtime = runtime;
    options.inMemoryStore = true;
    options.engine = Orlevo::Engine::headless;
    options.loadMedia = false;
    std::vector<std::shared_ptr<Orlevo>> players;
    std::vector<std::shared_ptr<RecordingPlayerEventListener>> listeners;
    // Three players share one runtime and one options object; each gets its own configuration
    // object, listener and live load.
    for (int index = 0; index < 3; ++index) {
        auto player =
            Orlevo::create(std::make_shared<PlatformView>(), backendConfiguration(sim), options);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->persistedStoreProblem(), std::nullopt);
        auto listener = std::make_shared<RecordingPlayerEventListener>();
        player->addEvent(listener);
        player->load(liveSource());
        players.push_back(player);
        listeners.push_back(listener);
    }
    // onError also counts as done, so one failing player ends the wait early; the loop below then
    // tells which event each player heard.
    const auto allPlaying = [&] {
        return std::all_of(listeners.begin(), listeners.end(), [](const auto& listener) {
            return heard(*listener, "onPlaying") || heard(*listener, "onError");
        });
    };
    ASSERT_TRUE(runtime->runUntil(allPlaying, 30s));
    for (const auto& listener : listeners) {
        EXPECT_TRUE(heard(*listener, "onPlaying"));
        EXPECT_FALSE(heard(*listener, "onError"));
    }
    // One registration and one roll request per player, three in all, shows no player reused
    // another's session.
    EXPECT_EQ(sim.requestsTo(zanthsim::kRegistrationsPath).size(), 3U);
    EXPECT_EQ(sim.requestsTo(zanthsim::kRollPath).size(), 3U);
    // The loop is the runtime's: a player's own loop calls have nothing to drive.
    EXPECT_EQ(players.front()->poll(), 0U);

    // On the runtime's own thread, the host reaches its players through post().
    runtime->startOwnThread();
    // The promise is fulfilled by the last unload callback; the test thread waits on it while the
    // runtime's thread runs the posted task.
    std::promise<int> unloaded;
    runtime->post([&] {
        // The countdown lives in a shared_ptr copied into each callback, so it outlives the posted
        // task that creates it; for three players it goes 3, 2, 1, 0.
        auto remaining = std::make_shared<int>(static_cast<int>(players.size()));
        for (const auto& player : players) {
            player->unload([&unloaded, remaining](ORVFinalBeaconFate /*fate*/) {
                if (--*remaining == 0) {
                    unloaded.set_value(3);
                }
            });
        }
    });
    auto done = unloaded.get_future();
    // A 30 s wait on the test thread; the runtime thread drives the unloads meanwhile.
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(done.get(), 3);
    // The runtime's thread is stopped before the players and the runtime are released.
    runtime->stop();
    players.clear();
    runtime.reset();
    sim.stop();
}

TEST(OrlevoRuntimeTest, RefusesHttpSettingsThatCouldSplitARequest) {
    OrlevoRuntime::Options options;
    // A CR LF in a header value is enough for OrlevoRuntime::create to return nullptr.
    options.http.headers = {{"X-Bad", "a\r\nInjected: 1"}};
    EXPECT_EQ(OrlevoRuntime::create(options), nullptr);
}

}  // namespace
