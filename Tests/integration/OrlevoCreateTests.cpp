#include "support/RecordingPlayerEventListener.h"

#include <orlevo/Orlevo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ZanthSim.h>
#include <filesystem>

namespace {

using orlevo::testing::RecordingPlayerEventListener;

// The public factory end to end: its own loop, the real platform pieces and the headless
// engine playing an on-demand channel of the simulator.
TEST(OrlevoCreateTest, ThePublicFactoryPlaysAManifestOnItsOwnLoop) {
    zanthsim::ZanthSim sim;
    ASSERT_TRUE(sim.start());
    const auto stateDir =
        std::filesystem::temp_directory_path() /
        ("orlevo-create-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(stateDir);

    auto parent = std::make_shared<PlatformView>(ViewRect{0, 0, 320, 180});
    auto player = Orlevo::create(parent, std::make_shared<ORVPlayerConfiguration>(), [&] {
        Orlevo::Options options;
        options.storePath = stateDir / "store.sqlite3";
        return options;
    }());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(parent->subviews().size(), 1U);
    auto listener = std::make_shared<RecordingPlayerEventListener>();
    player->addEvent(listener);

    player->load(std::make_shared<ORVSourceConfiguration>(
        sim.baseUrl() + "/cdn/sim/vod/demo-vod/master.m3u8", false, "Demo", std::nullopt,
        std::nullopt));
    const auto heard = [&](const std::string& operation) {
        const auto operations = listener->operations();
        return std::find(operations.begin(), operations.end(), operation) != operations.end();
    };
    EXPECT_TRUE(player->runUntil([&] { return heard("onSourceLoaded") || heard("onError"); },
                                 std::chrono::seconds(20)));
    EXPECT_TRUE(heard("onSourceLoaded"));
    EXPECT_FALSE(heard("onError"));
    EXPECT_EQ(player->streamType(), ORVMediaSourceType::hls);
    EXPECT_GT(player->duration(), 0);

    bool ran = false;
    player->post([&] { ran = true; });
    EXPECT_EQ(player->poll() > 0, true);
    EXPECT_TRUE(ran);

    player.reset();
    sim.stop();
    std::filesystem::remove_all(stateDir);
}

TEST(OrlevoCreateTest, ThePublicFactoryRefusesMissingArguments) {
    EXPECT_EQ(Orlevo::create(nullptr, std::make_shared<ORVPlayerConfiguration>()), nullptr);
    EXPECT_EQ(Orlevo::create(std::make_shared<PlatformView>(), nullptr), nullptr);
}

}  // namespace
