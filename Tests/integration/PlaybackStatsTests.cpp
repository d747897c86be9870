// A player's statistics against zanth-sim over loopback, with the headless engine loading
// segments: the traffic, beacons and pings it counts are what the simulator's journal
// shows; a frozen live playlist is counted as one stall of the time it lasted; a change of
// variant is counted; the periodic stats event comes at its period. Virtual time.
#include "Engine/HeadlessPlayerFactory.h"
#include "OrlevoFactory.h"
#include "Stats/PlaybackStatsCollector.h"
#include "support/RecordingPlayerEventListener.h"
#include "support/VirtualTimeSimFixture.h"

#include <orlevo/Orlevo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HlsChannelServer.h>
#include <ZanthSim.h>
#include <chrono>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using orlevo::detail::HeadlessPlayer;
using orlevo::detail::HeadlessPlayerFactory;
using ::testing::DoubleNear;
using ::testing::ElementsAre;

const auto kStart = std::chrono::system_clock::time_point(std::chrono::seconds(1709316000));

/// The built-in headless engine, kept at hand so that a test can wait for its requests.
class KeptEngineFactory final : public VendorPlayerFactory {
public:
    KeptEngineFactory(std::shared_ptr<orlevo::detail::Scheduler> scheduler,
                      std::shared_ptr<orlevo::detail::HttpTransport> transport)
        : inner_(std::move(scheduler), std::move(transport)) {}

    std::shared_ptr<VendorPlayer> createPlayer(
        std::shared_ptr<VendorPlayerConfig> config) override {
        auto player = inner_.createPlayer(std::move(config));
        engine = std::dynamic_pointer_cast<HeadlessPlayer>(player);
        return player;
    }
    std::shared_ptr<VendorPlayerView> createPlayerView(
        std::shared_ptr<VendorPlayer> player) override {
        return inner_.createPlayerView(std::move(player));
    }

    std::shared_ptr<HeadlessPlayer> engine;

private:
    HeadlessPlayerFactory inner_;
};

/// Notes the tick time of the calls a test times.
class TimingListener final : public ORVPlayerEventListener {
public:
    explicit TimingListener(std::shared_ptr<orlevo::detail::Scheduler> scheduler)
        : scheduler_(std::move(scheduler)) {}

    void onPlaying(const std::shared_ptr<ORVPlayingEvent>&) override { playing = true; }
    void onStallStarted(const std::shared_ptr<ORVStallStartedEvent>&) override {
        stallStarted.push_back(scheduler_->tickNow());
    }
    void onStallEnded(const std::shared_ptr<ORVStallEndedEvent>&) override {
        stallEnded.push_back(scheduler_->tickNow());
    }
    void onVideoDownloadQualityChanged(
        const std::shared_ptr<ORVVideoDownloadQualityChangedEvent>&) override {
        ++qualityChanges;
    }
    void onError(const std::shared_ptr<ORVErrorEvent>& event) override {
        errors.push_back(event->code());
    }
    void onStats(const std::shared_ptr<ORVStatsEvent>& event) override {
        stats.emplace_back(scheduler_->tickNow(), event);
    }

    bool playing = false;
    std::vector<std::chrono::steady_clock::time_point> stallStarted;
    std::vector<std::chrono::steady_clock::time_point> stallEnded;
    int qualityChanges = 0;
    std::vector<std::string> errors;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::shared_ptr<ORVStatsEvent>>>
        stats;

private:
    std::shared_ptr<orlevo::detail::Scheduler> scheduler_;
};

class PlaybackStatsTest : public orlevo::testing::VirtualTimeSimFixture {
protected:
    void TearDown() override {
        player_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    void makePlayer(ORVPlaybackStatsOptions options) {
        auto with = services();
        orlevo::detail::PlaybackStatsCollector::install(with, options);
        engines_ = std::make_unique<KeptEngineFactory>(scheduler_, with.httpTransport);
        configuration_->setIsAutoplayEnabled(true);
        configuration_->setBackendConfiguration(backendConfiguration());
        player_ =
            orlevo::detail::makeOrlevo(std::make_shared<PlatformView>(ViewRect{0, 0, 640, 360}),
                                       configuration_, with, *engines_);
        listener_ = std::make_shared<TimingListener>(scheduler_);
        player_->addEvent(listener_);
    }

    void load(const std::string& mediaId, bool live) {
        player_->load(std::make_shared<ORVSourceConfiguration>(
            mediaId, live, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        ASSERT_TRUE(runUntil([&] { return listener_->playing || !listener_->errors.empty(); }));
        ASSERT_TRUE(listener_->errors.empty());
    }

    // Moves virtual time in quarter seconds until `done` or `limit`, letting each engine
    // request get its answer before time moves on.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        for (std::chrono::milliseconds spent{0}; spent < limit; spent += 250ms) {
            if (!runUntil([&] { return !engines_->engine->isWaitingForNetwork(); })) {
                return false;
            }
            if (done()) {
                return true;
            }
            scheduler_->advanceBy(250ms);
        }
        return done();
    }

    // Moves virtual time by `total` as advanceUntil does; false when a request hung.
    bool advanceFor(std::chrono::seconds total) {
        const auto until = scheduler_->tickNow() + total;
        return advanceUntil([&] { return scheduler_->tickNow() >= until; }, total + 1s);
    }

    std::shared_ptr<ORVPlayerConfiguration> configuration_ =
        std::make_shared<ORVPlayerConfiguration>();
    std::unique_ptr<KeptEngineFactory> engines_;
    std::shared_ptr<Orlevo> player_;
    std::shared_ptr<TimingListener> listener_;
};

/// What the simulator's journal shows of one player's traffic.
struct JournalTally {
    ORVHostTraffic media;
    ORVHostTraffic backend;
    std::uint64_t beacons = 0;
    std::uint64_t pings = 0;
};

JournalTally tally(const std::vector<zanthsim::JournalEntry>& journal) {
    JournalTally tally;
    for (const auto& entry : journal) {
        ORVHostTraffic* traffic = nullptr;
        if (entry.path.starts_with("/cdn/")) {
            traffic = &tally.media;
        } else if (entry.path.starts_with("/v1/client/")) {
            traffic = &tally.backend;
            tally.beacons += entry.path == zanthsim::kBeaconsPath ? 1 : 0;
        } else if (entry.path == zanthsim::kTrackingPath) {
            ++tally.pings;
            continue;
        } else {
            continue;
        }
        traffic->host = entry.header("Host").value_or("");
        ++traffic->requests;
        traffic->bytes += entry.replyBytes;
    }
    return tally;
}

TEST_F(PlaybackStatsTest, TrafficBeaconsAndPingsMatchTheSimulatorsJournal) {
    // One variant: no switch cancels a segment that the simulator has already served.
    zanthsim::HlsOptions hls = sim_.hls().options();
    hls.ladder = {500'000};
    sim_.hls().setOptions(hls);
    makePlayer({true, 0});
    load("demo-live", true);
    // Past the ad break at 18:00:00-18:00:30 and two heartbeat periods.
    ASSERT_TRUE(advanceFor(70s));
    bool unloaded = false;
    player_->unload([&](ORVFinalBeaconFate) { unloaded = true; });
    ASSERT_TRUE(runUntil([&] { return unloaded; }));

    // Every request the simulator saw has had its answer counted.
    JournalTally expected;
    ORVPlaybackStats stats;
    ASSERT_TRUE(runUntil([&] {
        expected = tally(sim_.journal());
        stats = player_->stats();
        return stats.mediaHosts.size() == 1 &&
               stats.mediaHosts[0].requests == expected.media.requests &&
               stats.backend.requests == expected.backend.requests &&
               stats.adPingsSent + stats.adPingsFailed == expected.pings;
    }));
    EXPECT_THAT(stats.mediaHosts, ElementsAre(expected.media));
    EXPECT_GT(expected.media.bytes, 0U);
    EXPECT_EQ(stats.backend, expected.backend);
    EXPECT_EQ(stats.beaconsSent, expected.beacons);
    EXPECT_EQ(stats.beaconsSent, sim_.countedBeacons().size());
    EXPECT_GE(stats.beaconsSent, 3U);  // heartbeats at 0 s and 30 s, and the final beacon
    EXPECT_EQ(stats.beaconsFailed, 0U);
    EXPECT_EQ(stats.adPingsSent, expected.pings);
    EXPECT_EQ(stats.adPingsSent, 5U);  // impression, three quartiles, completion
    EXPECT_EQ(stats.variantSwitches, 0U);
    EXPECT_EQ(stats.currentVideoBitrate, 500'000U);
    EXPECT_THAT(stats.meanVideoBitrate, DoubleNear(500'000, 1e-6));
    EXPECT_GT(stats.playingTime, 60);
}

TEST_F(PlaybackStatsTest, AFrozenPlaylistIsOneStallOfItsTimeAndTheEventComesEachPeriod) {
    zanthsim::HlsOptions hls = sim_.hls().options();
    hls.liveFreezeAt = kStart + 6s;
    sim_.hls().setOptions(hls);
    makePlayer({true, 5});
    const auto loadedAt = scheduler_->tickNow();
    load("demo-live", true);
    ASSERT_TRUE(advanceUntil([&] { return !listener_->stallStarted.empty(); }, 60s));
    ASSERT_TRUE(advanceFor(20s));
    hls.liveFreezeAt.reset();
    sim_.hls().setOptions(hls);
    ASSERT_TRUE(advanceUntil([&] { return !listener_->stallEnded.empty(); }, 30s));

    const ORVPlaybackStats stats = player_->stats();
    EXPECT_EQ(stats.stallCount, 1U);
    EXPECT_THAT(stats.totalStallTime,
                DoubleNear(std::chrono::duration<double>(listener_->stallEnded[0] -
                                                         listener_->stallStarted[0])
                               .count(),
                           1e-9));
    EXPECT_GE(stats.totalStallTime, 20);

    // One event every 5 s of the player's clock since the load, none in between.
    ASSERT_GE(listener_->stats.size(), 6U);
    for (std::size_t i = 0; i < listener_->stats.size(); ++i) {
        EXPECT_EQ(listener_->stats[i].first - loadedAt, 5s * static_cast<int>(i + 1));
    }
    // An event during the stall already counts it, with the time stalled so far.
    const auto during =
        std::find_if(listener_->stats.begin(), listener_->stats.end(), [&](const auto& seen) {
            return seen.first > listener_->stallStarted[0] && seen.first < listener_->stallEnded[0];
        });
    ASSERT_NE(during, listener_->stats.end());
    EXPECT_EQ(during->second->stats().stallCount, 1U);
    EXPECT_THAT(
        during->second->stats().totalStallTime,
        DoubleNear(
            std::chrono::duration<double>(during->first - listener_->stallStarted[0]).count(),
            1e-9));

    // Unloaded, the events stop.
    bool unloaded = false;
    player_->unload([&](ORVFinalBeaconFate) { unloaded = true; });
    ASSERT_TRUE(runUntil([&] { return unloaded; }));
    const auto seen = listener_->stats.size();
    scheduler_->advanceBy(30s);
    EXPECT_EQ(listener_->stats.size(), seen);
}

TEST_F(PlaybackStatsTest, AVariantSwitchIsCountedAndWeighsTheMeanBitrate) {
    zanthsim::HlsOptions hls = sim_.hls().options();
    hls.ladder = {300'000, 600'000};
    hls.bodiesFollowBitrate = true;
    sim_.hls().setOptions(hls);
    makePlayer({true, 0});
    player_->setMaxSelectableBitrate(300'000);
    load("demo-vod", false);
    ASSERT_TRUE(advanceFor(10s));
    EXPECT_EQ(player_->stats().currentVideoBitrate, 300'000U);

    player_->setMaxSelectableBitrate(600'000);
    ASSERT_TRUE(advanceFor(10s));
    const ORVPlaybackStats stats = player_->stats();
    EXPECT_EQ(stats.variantSwitches, 1U);
    EXPECT_EQ(stats.currentVideoBitrate, 600'000U);
    EXPECT_GT(stats.meanVideoBitrate, 300'000);
    EXPECT_LT(stats.meanVideoBitrate, 600'000);
    EXPECT_EQ(stats.stallCount, 0U);
}

}  // namespace
