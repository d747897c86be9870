// A live backend source with mid-stream CDN failover on, played with the headless engine
// against zanth-sim: when the roll's CDN dies, playback goes on with the next CDN, the
// player names that CDN from then on, and the heartbeat beacons go on.
#include "Engine/HeadlessPlayerFactory.h"
#include "OrlevoFactory.h"
#include "Platform/Headless/HeadlessPictureInPictureController.h"
#include "support/RecordingCollectorFactory.h"
#include "support/RecordingPlayerEventListener.h"
#include "support/VirtualTimeSimFixture.h"

#include <orlevo/Orlevo.h>

#include <gtest/gtest.h>

#include <HlsChannelServer.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;

// The headless engines, with a hold on the last one made (to wait for its requests).
class KeepingFactory final : public VendorPlayerFactory {
public:
    // Takes the headless factory by value and keeps it, so the wrapper can be handed to makeOrlevo
    // while it still sees every player created through it.
    explicit KeepingFactory(orlevo::detail::HeadlessPlayerFactory engines)
        : engines_(std::move(engines)) {}
    // Delegates to the headless factory and records the new player in `last`, cast to the headless
    // type so the fixture can ask whether it is waiting on the network.
    std::shared_ptr<VendorPlayer> createPlayer(
        std::shared_ptr<VendorPlayerConfig> config) override {
        auto player = engines_.createPlayer(std::move(config));
        last = std::static_pointer_cast<orlevo::detail::HeadlessPlayer>(player);
        return player;
    }
    std::shared_ptr<VendorPlayerView> createPlayerView(
        std::shared_ptr<VendorPlayer> player) override {
        return engines_.createPlayerView(std::move(player));
    }
    // Held weakly, so the Orlevo player stays the engine's only owner; once it is reset, lock()
    // yields null and advanceUntil gives up.
    std::weak_ptr<orlevo::detail::HeadlessPlayer> last;

private:
    orlevo::detail::HeadlessPlayerFactory engines_;
};

class CdnFailoverTest : public orlevo::testing::VirtualTimeSimFixture {
protected:
    void SetUp() override {
        VirtualTimeSimFixture::SetUp();
        // The simulator is reconfigured before the player exists, so the first registration and
        // roll already see the two CDNs and the shorter beacon interval.
        sim_.updateConfig([](zanthsim::Config& config) {
            config.beaconInterval = 10;
            for (auto& channel : config.channels) {
                if (channel.mediaId == "demo-live") {
                    // Only demo-live gets the pair: "primary" is listed first and is what the
                    // player names after loading, and "backup" is the one failover must reach.
                    channel.cdns = {{"primary", "http", std::nullopt, 5, 0},
                                    {"backup", "http", std::nullopt, 1, 0}};
                }
            }
        });
        configuration_->setBackendConfiguration(backendConfiguration());
        auto with = services();
        with.analyticsCollectorFactory = collectors_.factory();
        with.pictureInPictureControllerFactory =
            orlevo::detail::HeadlessPictureInPictureController::factory(scheduler_);
        orlevo::detail::HeadlessPlayerOptions engineOptions;
        engineOptions.defaultThroughput = 10e6;
        // The wrapper lives only in SetUp; engine_ is read from it after makeOrlevo, so it is
        // empty if makeOrlevo made no player through it.
        KeepingFactory engines(
            orlevo::detail::HeadlessPlayerFactory(scheduler_, transport_, engineOptions));
        player_ = orlevo::detail::makeOrlevo(parent_, configuration_, with, engines);
        engine_ = engines.last;
        ASSERT_TRUE(player_);
        player_->addEvent(listener_);
    }

    void TearDown() override {
        player_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    // Advances virtual time in quarter seconds, each time once the engine's request on
    // the wire has been answered, until `done` holds or `limit` has passed.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        // With a 180 s limit this is 720 quarter-second steps; done() is checked before time
        // moves, so a condition already true returns without advancing.
        for (std::chrono::milliseconds spent{0}; spent < limit; spent += 250ms) {
            auto engine = engine_.lock();
            // The engine's requests cross real loopback sockets, so time only moves once its
            // request in flight is answered; a vanished engine or a runUntil that fails ends the
            // wait as a failure.
            if (!engine || !runUntil([&] { return !engine->isWaitingForNetwork(); })) {
                return false;
            }
            if (done()) {
                return true;
            }
            scheduler_->advanceBy(250ms);
        }
        return done();
    }

    [[nodiscard]] bool heard(const std::string& operation) const {
        const auto operations = listener_->operations();
        return std::find(operations.begin(), operations.end(), operation) != operations.end();
    }

    std::shared_ptr<PlatformView> parent_ =
        std::make_shared<PlatformView>(ViewRect{0, 0, 640, 360});
    std::shared_ptr<ORVPlayerConfiguration> configuration_ =
        std::make_shared<ORVPlayerConfiguration>();
    orlevo::testing::RecordingCollectorFactory collectors_;
    std::shared_ptr<orlevo::testing::RecordingPlayerEventListener> listener_ =
        std::make_shared<orlevo::testing::RecordingPlayerEventListener>();
    std::shared_ptr<Orlevo> player_;
    std::weak_ptr<orlevo::detail::HeadlessPlayer> engine_;
};

TEST_F(CdnFailoverTest, AfterTheRollsCdnDiesThePlayerNamesTheCdnInUseAndBeaconsGoOn) {
    ORVCdnOptions cdnOptions({{"token", "t1"}}, 0);
    cdnOptions.midStreamFailover = true;
    auto hls = sim_.hls().options();
    // The death time is absolute virtual time, fixed before the load, so primary serves normally
    // for the first 40 s of playback and then fails.
    const auto deathAt = scheduler_->now() + 40s;
    hls.deadCdns = {{"primary", deathAt}};
    sim_.hls().setOptions(hls);

    player_->load(std::make_shared<ORVSourceConfiguration>(
        "demo-live", true, std::nullopt, std::nullopt, std::nullopt, cdnOptions, std::nullopt));
    ASSERT_TRUE(runUntil([&] { return heard("onSourceLoaded"); }));
    EXPECT_EQ(player_->cdnProvider(), "primary");
    player_->play();

    // Only media segments count: a playlist fetched from the backup CDN alone would not show that
    // playback moved there.
    const auto onBackup = [&] {
        for (const auto& entry : sim_.journal()) {
            if (entry.path.starts_with("/cdn/backup/") && entry.path.ends_with(".ts")) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(advanceUntil(onBackup, 180s))
        << "no segment from the backup CDN within three minutes";
    EXPECT_EQ(player_->cdnProvider(), "backup");
    EXPECT_FALSE(heard("onError"));

    // Heartbeats of the same session carry on after the switch.
    const auto beaconsBefore = sim_.requestsTo(zanthsim::kBeaconsPath).size();
    // Requiring more than one new beacon means at least one was both started and answered after
    // the switch; the 10 s interval set in SetUp fits two into the 30 s limit.
    ASSERT_TRUE(advanceUntil(
        [&] { return sim_.requestsTo(zanthsim::kBeaconsPath).size() > beaconsBefore + 1; }, 30s));
    const auto beacons = sim_.requestsTo(zanthsim::kBeaconsPath);
    // at() throws if a beacon lacks sessionId; equal ids at both ends show the failover kept the
    // session rather than registering a new one.
    EXPECT_EQ(beacons.back().queryItems().at("sessionId"),
              beacons.front().queryItems().at("sessionId"));
    EXPECT_EQ(player_->cdnProvider(), "backup");
}

}  // namespace
