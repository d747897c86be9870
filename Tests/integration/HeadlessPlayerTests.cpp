// HeadlessPlayer: live and on-demand playback, commands, tracks and its listeners.
#include "integration/HeadlessPlayerFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlevo::detail {
namespace {

using namespace enginetest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST_F(HeadlessPlayerTest, LiveChannelLoadsOnTheProgramDateTimeTimelineAndTicks) {
    ASSERT_TRUE(loadAndWait(channelUrl("live", "live")));

    // Ad breaks at 17:58, 17:59 and (announced ahead) 18:00; the window is 17:58-18:00.
    EXPECT_THAT(listener_->calls,
                ElementsAre("metadata:ad-1709315880", "metadata:ad-1709315940",
                            "metadata:ad-1709316000", "sourceLoaded", "duration:120", "ready"));
    EXPECT_TRUE(player_->isLive());
    EXPECT_DOUBLE_EQ(player_->duration(), 120);
    // Three target durations (3 x 6 s) behind the edge, as the simulator gives no HOLD-BACK.
    constexpr double kAt = kStart - 18;
    EXPECT_DOUBLE_EQ(player_->currentTime(), kAt);
    EXPECT_DOUBLE_EQ(player_->timeShift(), -18);
    EXPECT_DOUBLE_EQ(player_->maxTimeShift(), -120);
    EXPECT_DOUBLE_EQ(player_->currentTimeInMode(VendorTimeMode::relativeTime), 102);
    EXPECT_TRUE(player_->isPaused());
    EXPECT_EQ(player_->mediaPlaylistUrl(), url(kLivePlaylist));

    play();
    scheduler_->advanceBy(1s);
    EXPECT_THAT(listener_->times, ElementsAre(kAt + 0.25, kAt + 0.5, kAt + 0.75, kAt + 1));
    EXPECT_DOUBLE_EQ(player_->timeShift(), -17);

    // A changed interval applies to the running clock.
    config_->tweaksConfig().setTimeChangedInterval(0.5);
    listener_->times.clear();
    scheduler_->advanceBy(1s);
    EXPECT_THAT(listener_->times, ElementsAre(kAt + 1.5, kAt + 2));

    // The engine never asked for a segment.
    for (const auto& entry : sim_.journal()) {
        EXPECT_THAT(entry.path, ::testing::EndsWith(".m3u8"));
    }
}

TEST_F(HeadlessPlayerTest, LivePlaylistReloadsReportEachDateRangeOnceWithItsAttributes) {
    ASSERT_TRUE(loadAndWait(channelUrl("live", "live")));
    play();
    advanceLive(90s);

    // 90 s of reloads every target duration (6 s).
    EXPECT_GE(sim_.requestsTo(kLivePlaylist).size(), 15U);
    std::vector<std::string> ids;
    for (const auto& range : listener_->dateRanges) {
        ids.push_back(range->entries().at("ID"));
    }
    // Each once, though every reload lists the ranges still in the window.
    EXPECT_THAT(ids,
                ElementsAre("ad-1709315880", "ad-1709315940", "ad-1709316000", "ad-1709316060"));

    const auto& ad = *listener_->dateRanges[2];
    EXPECT_EQ(ad.startDate(),
              std::chrono::system_clock::time_point(std::chrono::seconds(1709316000)));
    ASSERT_TRUE(ad.endDate().has_value());
    EXPECT_EQ(*ad.endDate() - ad.startDate(), std::chrono::seconds(30));
    EXPECT_EQ(ad.entries().at("CLASS"), "com.zanth.ad");
    const std::string& adUrls = ad.entries().at("X-AD-URLS");
    EXPECT_THAT(adUrls, ::testing::StartsWith("impression,http%3A%2F%2F127.0.0.1"));
    EXPECT_THAT(adUrls, HasSubstr("elapsedTime%3D15.000"));
    EXPECT_THAT(adUrls, HasSubstr("%2Fads%2Ftrack"));
    EXPECT_EQ(std::count(adUrls.begin(), adUrls.end(), ';'), 4);

    // The edge moved with the reloads: still the hold-back behind it, 90 s later.
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart + 90 - 18);
    EXPECT_DOUBLE_EQ(player_->timeShift(), -18);
}

TEST_F(HeadlessPlayerTest, PauseSeekAndTimeShiftStayInsideTheDvrWindow) {
    ASSERT_TRUE(loadAndWait(channelUrl("live", "live")));
    play();
    scheduler_->advanceBy(2s);
    player_->pause();
    settle();
    EXPECT_TRUE(player_->isPaused());
    EXPECT_FALSE(player_->isPlaying());
    const auto ticks = listener_->count("time");

    // Paused: no ticks, no reloads; the edge is the newest playlist's end.
    scheduler_->advanceBy(12s);
    EXPECT_EQ(listener_->count("time"), ticks);
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart - 16);
    EXPECT_DOUBLE_EQ(player_->timeShift(), -16);

    // Commands place the playhead at once, in the window known so far.
    player_->setTimeShift(-60);
    EXPECT_DOUBLE_EQ(player_->timeShift(), -60);
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart - 60);
    player_->setTimeShift(-1000);  // beyond the window: its start
    EXPECT_DOUBLE_EQ(player_->timeShift(), -120);
    player_->seek(kStart - 30);  // an absolute time inside the window
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart - 30);
    player_->seek(kStart + 3600);  // past the edge: the edge
    EXPECT_DOUBLE_EQ(player_->timeShift(), 0);
    settle();

    ASSERT_EQ(listener_->timeShifts.size(), 2U);
    EXPECT_DOUBLE_EQ(listener_->timeShifts[0].position, -16);
    EXPECT_DOUBLE_EQ(listener_->timeShifts[0].target, -60);
    EXPECT_DOUBLE_EQ(listener_->timeShifts[0].timeShift, -60);
    EXPECT_DOUBLE_EQ(listener_->timeShifts[1].target, -120);
    EXPECT_DOUBLE_EQ(listener_->timeShifts[1].timeShift, -1000);
    ASSERT_EQ(listener_->seeks.size(), 2U);
    EXPECT_DOUBLE_EQ(listener_->seeks[0].from.time, kStart - 120);
    EXPECT_DOUBLE_EQ(listener_->seeks[0].to.time, kStart - 30);
    EXPECT_DOUBLE_EQ(listener_->seeks[1].to.time, kStart);
    EXPECT_THAT(listener_->withoutTicks(),
                ::testing::IsSupersetOf({"paused", "timeShift", "timeShifted", "seek", "seeked"}));

    // The first command while paused reloaded the playlist: the window is 18:00:12's. Paused
    // at its start while the stream goes on, playing resumes there and the next reload
    // moves the playhead to the new window's start.
    ASSERT_TRUE(runUntil([&] { return !player_->isFetchingPlaylist(); }));
    player_->setTimeShift(-120);
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart + 12 - 120);
    const auto loads = player_->mediaPlaylistLoads();
    scheduler_->advanceBy(30s);
    player_->play();
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart + 12 - 120);
    ASSERT_TRUE(runUntil([&] { return player_->mediaPlaylistLoads() == loads + 1; }));
    scheduler_->advanceBy(250ms);
    EXPECT_TRUE(listener_->saw("dvrWindowExceeded"));
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart + 42 - 120);
    EXPECT_DOUBLE_EQ(player_->timeShift(), -120);
}

TEST_F(HeadlessPlayerTest, APausedLivePlayerMakesNoRequestsAndCatchesUpOnPlay) {
    ASSERT_TRUE(loadAndWait(channelUrl("live", "live")));
    // Loaded but not started: nothing is due.
    EXPECT_EQ(scheduler_->timerCount(), 0U);
    play();
    advanceLive(6s);
    player_->pause();
    settle();
    const auto requests = sim_.requestsTo(kLivePlaylist).size();
    const auto loads = player_->mediaPlaylistLoads();

    // A minute paused: no timer, no request; the window stays the last one seen.
    scheduler_->advanceBy(60s);
    settle();
    EXPECT_EQ(scheduler_->timerCount(), 0U);
    EXPECT_EQ(sim_.requestsTo(kLivePlaylist).size(), requests);
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart - 12);
    EXPECT_DOUBLE_EQ(player_->timeShift(), -18);
    EXPECT_FALSE(listener_->saw("metadata:ad-1709316060"));

    // A time shift while paused shows the current window: one reload, no timer armed, and
    // the shift counts from the new edge.
    player_->setTimeShift(-30);
    ASSERT_TRUE(runUntil([&] { return player_->mediaPlaylistLoads() == loads + 1; }));
    settle();
    EXPECT_EQ(scheduler_->timerCount(), 0U);
    EXPECT_TRUE(listener_->saw("metadata:ad-1709316060"));  // the break that began meanwhile
    EXPECT_DOUBLE_EQ(player_->duration(), 120);
    EXPECT_DOUBLE_EQ(player_->timeShift(), -30);
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart + 66 - 30);

    // Ten more seconds paused, then play: a reload at once, without waiting a period, and
    // reloads every target duration again from there.
    scheduler_->advanceBy(10s);
    player_->play();
    ASSERT_TRUE(runUntil([&] { return player_->mediaPlaylistLoads() == loads + 2; }));
    EXPECT_DOUBLE_EQ(player_->timeShift(), -36);
    EXPECT_DOUBLE_EQ(player_->duration(), 120);
    advanceLive(12s);
    EXPECT_EQ(player_->mediaPlaylistLoads(), loads + 4);
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart + 66 - 30 + 12);
    EXPECT_DOUBLE_EQ(player_->timeShift(), -36);
    EXPECT_EQ(listener_->count("dvrWindowExceeded"), 0U);
}

TEST_F(HeadlessPlayerTest, QualitiesAndTracksAreListedAndSelectable) {
    ASSERT_TRUE(loadAndWait(channelUrl("live", "live")));

    const auto qualities = player_->availableVideoQualities();
    ASSERT_EQ(qualities.size(), 3U);
    EXPECT_EQ(qualities[0].label, "360p");
    EXPECT_EQ(qualities[0].bitrate, 800000U);
    EXPECT_EQ(qualities[2].width, 1280U);
    EXPECT_EQ(qualities[2].codec, "avc1.640020,mp4a.40.2");
    EXPECT_EQ(player_->videoQuality(), qualities[2]);  // no cap: the best
    EXPECT_FLOAT_EQ(player_->currentVideoFrameRate(), 50);

    const auto audio = player_->availableAudio();
    ASSERT_EQ(audio.size(), 2U);
    EXPECT_EQ(audio[0].label, "English");
    EXPECT_TRUE(audio[0].isDefaultTrack);
    EXPECT_EQ(audio[1].language, "de");
    EXPECT_EQ(player_->audio(), audio[0]);

    const auto subtitles = player_->availableSubtitles();
    ASSERT_EQ(subtitles.size(), 3U);
    EXPECT_EQ(subtitles[0].identifier, "off");
    EXPECT_EQ(subtitles[2].label,
              "Fran\xC3\xA7"
              "ais");
    EXPECT_EQ(player_->subtitle().identifier, "off");

    player_->setAudio(audio[1].identifier);
    player_->setAudio(audio[1].identifier);  // already selected
    player_->setAudio("audio-99");           // unknown
    player_->setSubtitle(subtitles[2].identifier);
    player_->setSubtitle(std::nullopt);
    player_->setSubtitle("nonsense");
    player_->setMaxSelectableBitrate(2'000'000);
    EXPECT_EQ(player_->audio(), audio[1]);
    EXPECT_EQ(player_->videoQuality(), qualities[1]);
    EXPECT_EQ(player_->subtitle().identifier, "off");
    settle();

    EXPECT_THAT(
        lastOf(listener_->withoutTicks(), 4),
        ElementsAre("audioChanged", "subtitleChanged", "subtitleChanged", "qualityChanged"));
    EXPECT_EQ(listener_->audioChanges[0].audioTrackOld, audio[0]);
    EXPECT_EQ(listener_->audioChanges[0].audioTrackNew, audio[1]);
    EXPECT_FALSE(listener_->subtitleChanges[0].subtitleTrackOld.has_value());
    EXPECT_EQ(listener_->subtitleChanges[0].subtitleTrackNew, subtitles[2]);
    EXPECT_EQ(listener_->subtitleChanges[1].subtitleTrackOld, subtitles[2]);
    EXPECT_FALSE(listener_->subtitleChanges[1].subtitleTrackNew.has_value());
    EXPECT_EQ(listener_->qualityChanges[0].videoQualityOld, qualities[2]);
    EXPECT_EQ(listener_->qualityChanges[0].videoQualityNew, qualities[1]);

    // The engine follows the newly chosen variant.
    EXPECT_TRUE(runUntil([&] { return !sim_.requestsTo("/cdn/sim/live/live/v540.m3u8").empty(); }));
    EXPECT_EQ(player_->mediaPlaylistUrl(), url("/cdn/sim/live/live/v540.m3u8"));
    player_->setMaxSelectableBitrate(1);  // below every variant: the lowest
    EXPECT_EQ(player_->videoQuality(), qualities[0]);
}

TEST_F(HeadlessPlayerTest, OnDemandPlaysFromItsStartOptionToPlaybackFinished) {
    config_->playbackConfig().setIsAutoplayEnabled(true);
    ASSERT_TRUE(loadAndWait(channelUrl("vod", "vod"), nullptr, VendorSourceOptions{5.0, {}}));
    runUntil([&] { return listener_->saw("playing"); });
    EXPECT_FALSE(player_->isLive());
    EXPECT_DOUBLE_EQ(player_->duration(), 20);
    EXPECT_DOUBLE_EQ(player_->maxTimeShift(), 0);
    EXPECT_DOUBLE_EQ(player_->currentTime(), 5);

    scheduler_->advanceBy(10s);
    EXPECT_DOUBLE_EQ(player_->currentTime(), 15);
    player_->setTimeShift(-3);  // no time shift on demand
    EXPECT_DOUBLE_EQ(player_->currentTime(), 15);
    player_->setPlaybackSpeed(2);
    scheduler_->advanceBy(5s);
    settle();

    EXPECT_THAT(listener_->withoutTicks(),
                ElementsAre("sourceLoaded", "duration:20", "ready", "play", "playing", "finished"));
    EXPECT_DOUBLE_EQ(listener_->times.back(), 20);
    EXPECT_FALSE(player_->isPlaying());
    EXPECT_DOUBLE_EQ(player_->currentTime(), 20);
    const auto ticks = listener_->count("time");
    scheduler_->advanceBy(5s);
    EXPECT_EQ(listener_->count("time"), ticks);  // finished: the clock stopped

    // Unloading reports it and forgets the source.
    player_->unload();
    settle();
    EXPECT_EQ(listener_->calls.back(), "sourceUnloaded");
    EXPECT_DOUBLE_EQ(player_->duration(), 0);
    EXPECT_THAT(player_->availableVideoQualities(), IsEmpty());
}

TEST_F(HeadlessPlayerTest, AListenerMayReleaseThePlayerInsideACallback) {
    auto second = std::make_shared<RecordingListener>();
    struct Releaser final : VendorPlayerListener {
        std::shared_ptr<HeadlessPlayer>* owner = nullptr;
        void onSourceLoaded(const VendorSourceLoadedEvent&, VendorPlayer&) override {
            owner->reset();
        }
    };
    auto releaser = std::make_shared<Releaser>();
    releaser->owner = &player_;
    player_->addPlayerListener(releaser);
    player_->addPlayerListener(second);
    const std::weak_ptr<HeadlessPlayer> weak = player_;

    load(channelUrl("vod", "vod"));
    ASSERT_TRUE(runUntil([&] { return weak.expired(); }));
    settle();
    EXPECT_THAT(listener_->calls, ElementsAre("sourceLoaded"));
    EXPECT_THAT(second->calls, IsEmpty());
}

TEST_F(HeadlessPlayerTest, DestroyEndsTheSourceAndIgnoresLaterCommands) {
    ASSERT_TRUE(loadAndWait(channelUrl("live", "live")));
    play();
    player_->mute();
    player_->mute();
    player_->destroy();
    player_->load(
        std::make_shared<VendorSourceConfig>(channelUrl("vod", "vod"), VendorSourceType::hls));
    player_->play();
    settle();
    EXPECT_TRUE(player_->isDestroyed());
    EXPECT_FALSE(player_->isPlaying());
    EXPECT_THAT(lastOf(listener_->withoutTicks(), 3),
                ElementsAre("muted", "sourceUnloaded", "destroy"));
    const auto requests = sim_.journal().size();
    scheduler_->advanceBy(60s);
    settle();
    EXPECT_EQ(sim_.journal().size(), requests);  // no reloads after destruction
}

}  // namespace
}  // namespace orlevo::detail
