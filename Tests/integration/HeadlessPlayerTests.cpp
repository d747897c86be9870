// HeadlessPlayer against zanth-sim's HLS channels over loopback. HTTP completions come
// through the real transport thread; playback time, reload periods and the simulator's
// clock are virtual (VirtualTimeScheduler), so a minute of live playback takes
// milliseconds.
#include "Engine/HeadlessPlayer.h"
#include "Util/Base64.h"
#include "support/VirtualTimeSimFixture.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HlsChannelServer.h>
#include <algorithm>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace orlevo::detail {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// 2024-03-01 18:00:00 UTC, where the virtual wall clock starts.
constexpr double kStart = 1709316000;

zanthsim::Config testConfig() {
    zanthsim::Config config = zanthsim::Config::demo();
    zanthsim::ChannelConfig live;
    live.mediaId = "live";
    live.live = true;
    live.liveDvrDuration = 120;
    zanthsim::ChannelConfig vod;
    vod.mediaId = "vod";
    vod.live = false;
    vod.duration = 20;
    zanthsim::ChannelConfig locked = vod;
    locked.mediaId = "locked";
    locked.drmType = "fairplay";
    zanthsim::ChannelConfig encrypted = vod;
    encrypted.mediaId = "aes";
    encrypted.drmType = "aes-128";
    config.channels = {live, vod, locked, encrypted};
    return config;
}

// Records every callback as one line of text, and the date-range metadata it was given.
class RecordingListener final : public VendorPlayerListener {
public:
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<const VendorDaterangeMetadata>> dateRanges;
    std::vector<VendorSeekEvent> seeks;
    std::vector<VendorTimeShiftEvent> timeShifts;
    std::vector<VendorAudioChangedEvent> audioChanges;
    std::vector<VendorSubtitleChangedEvent> subtitleChanges;
    std::vector<VendorVideoDownloadQualityChangedEvent> qualityChanges;
    std::vector<double> times;

    void onReady(const VendorReadyEvent&, VendorPlayer&) override { calls.emplace_back("ready"); }
    void onPlay(const VendorPlayEvent&, VendorPlayer&) override { calls.emplace_back("play"); }
    void onPlaying(const VendorPlayingEvent&, VendorPlayer&) override {
        calls.emplace_back("playing");
    }
    void onPaused(const VendorPausedEvent&, VendorPlayer&) override {
        calls.emplace_back("paused");
    }
    void onTimeChanged(const VendorTimeChangedEvent& event, VendorPlayer&) override {
        calls.emplace_back("time");
        times.push_back(event.currentTime);
    }
    void onDurationChanged(const VendorDurationChangedEvent& event, VendorPlayer&) override {
        calls.push_back(fmt::format("duration:{}", event.duration));
    }
    void onSeek(const VendorSeekEvent& event, VendorPlayer&) override {
        calls.emplace_back("seek");
        seeks.push_back(event);
    }
    void onSeeked(const VendorSeekedEvent&, VendorPlayer&) override {
        calls.emplace_back("seeked");
    }
    void onTimeShift(const VendorTimeShiftEvent& event, VendorPlayer&) override {
        calls.emplace_back("timeShift");
        timeShifts.push_back(event);
    }
    void onTimeShifted(const VendorTimeShiftedEvent&, VendorPlayer&) override {
        calls.emplace_back("timeShifted");
    }
    void onDvrWindowExceeded(const VendorDvrWindowExceededEvent&, VendorPlayer&) override {
        calls.emplace_back("dvrWindowExceeded");
    }
    void onPlaybackFinished(const VendorPlaybackFinishedEvent&, VendorPlayer&) override {
        calls.emplace_back("finished");
    }
    void onSourceLoaded(const VendorSourceLoadedEvent&, VendorPlayer&) override {
        calls.emplace_back("sourceLoaded");
    }
    void onSourceUnloaded(const VendorSourceUnloadedEvent&, VendorPlayer&) override {
        calls.emplace_back("sourceUnloaded");
    }
    void onDestroy(const VendorDestroyEvent&, VendorPlayer&) override {
        calls.emplace_back("destroy");
    }
    void onSourceError(const VendorSourceErrorEvent& event, VendorPlayer&) override {
        calls.push_back(fmt::format("error:{}", event.code));
        errorMessages.push_back(event.message);
    }
    void onMetadataParsed(const VendorMetadataParsedEvent& event, VendorPlayer&) override {
        const auto range = std::dynamic_pointer_cast<const VendorDaterangeMetadata>(event.metadata);
        calls.push_back("metadata:" + (range ? range->entries().at("ID") : std::string("?")));
        if (range) {
            dateRanges.push_back(range);
        }
    }
    void onMuted(const VendorMutedEvent&, VendorPlayer&) override { calls.emplace_back("muted"); }
    void onStallStarted(const VendorStallStartedEvent&, VendorPlayer&) override {
        calls.emplace_back("stallStarted");
    }
    void onStallEnded(const VendorStallEndedEvent&, VendorPlayer&) override {
        calls.emplace_back("stallEnded");
    }
    void onUnmuted(const VendorUnmutedEvent&, VendorPlayer&) override {
        calls.emplace_back("unmuted");
    }
    void onSubtitleChanged(const VendorSubtitleChangedEvent& event, VendorPlayer&) override {
        calls.emplace_back("subtitleChanged");
        subtitleChanges.push_back(event);
    }
    void onAudioChanged(const VendorAudioChangedEvent& event, VendorPlayer&) override {
        calls.emplace_back("audioChanged");
        audioChanges.push_back(event);
    }
    void onVideoDownloadQualityChanged(const VendorVideoDownloadQualityChangedEvent& event,
                                       VendorPlayer&) override {
        calls.emplace_back("qualityChanged");
        qualityChanges.push_back(event);
    }

    [[nodiscard]] bool saw(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    [[nodiscard]] std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    /// Calls other than time ticks.
    [[nodiscard]] std::vector<std::string> withoutTicks() const {
        std::vector<std::string> kept;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(kept),
                     [](const std::string& call) { return call != "time"; });
        return kept;
    }

    std::vector<std::string> errorMessages;
};

class HeadlessPlayerTest : public testing::VirtualTimeSimFixture {
protected:
    HeadlessPlayerTest() : VirtualTimeSimFixture(testConfig()) {}

    void SetUp() override {
        VirtualTimeSimFixture::SetUp();
        zanthsim::HlsOptions hls;
        hls.adBreakInterval = 60s;
        sim_.hls().setOptions(hls);
        config_ = std::make_shared<VendorPlayerConfig>();
        config_->tweaksConfig().setTimeChangedInterval(0.25);
        // The clock and playlist tests run without media: every listed segment counts as
        // loaded, so positions do not depend on how fast loopback answers.
        makePlayer(noMedia());
    }

    static HeadlessPlayerOptions noMedia() {
        HeadlessPlayerOptions options;
        options.loadSegments = false;
        return options;
    }

    void TearDown() override {
        player_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    void makePlayer(HeadlessPlayerOptions options) {
        player_ = HeadlessPlayer::create(config_, scheduler_, transport_, options);
        listener_ = std::make_shared<RecordingListener>();
        player_->addPlayerListener(listener_);
    }

    [[nodiscard]] std::string url(const std::string& path) const { return sim_.baseUrl() + path; }
    [[nodiscard]] std::string channelUrl(const std::string& kind, const std::string& id) const {
        return url("/cdn/sim/" + kind + "/" + id + "/master.m3u8");
    }

    void load(const std::string& sourceUrl,
              std::shared_ptr<const VendorFairplayConfig> drm = nullptr,
              std::optional<VendorSourceOptions> options = std::nullopt) {
        auto source = std::make_shared<VendorSourceConfig>(sourceUrl, VendorSourceType::hls);
        source->setDrmConfig(std::move(drm));
        if (options) {
            source->setOptions(*options);
        }
        player_->load(std::move(source));
    }

    bool loadAndWait(const std::string& sourceUrl,
                     std::shared_ptr<const VendorFairplayConfig> drm = nullptr,
                     std::optional<VendorSourceOptions> options = std::nullopt) {
        load(sourceUrl, std::move(drm), options);
        return runUntil([&] { return listener_->saw("ready"); });
    }

    // Plays and lets the posted play events arrive.
    void play() {
        player_->play();
        runUntil([&] { return listener_->saw("playing"); });
    }

    // Moves virtual time in steps of one target duration, waiting after each for the
    // live reload its timer started.
    void advanceLive(std::chrono::seconds total) {
        for (auto done = 0s; done < total; done += 6s) {
            const auto loads = player_->mediaPlaylistLoads();
            scheduler_->advanceBy(6s);
            runUntil([&] { return player_->mediaPlaylistLoads() > loads; });
        }
    }

    static std::vector<std::string> lastOf(const std::vector<std::string>& calls, std::size_t n) {
        return {calls.end() - static_cast<long>(std::min(n, calls.size())), calls.end()};
    }

    // Moves virtual time (both clocks, or with `ticksOnly` the tick clock alone, which
    // freezes the simulator's live playlists) in quarter seconds until `done`, letting each
    // request of the engine get its answer before time moves on.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::seconds limit,
                      bool ticksOnly = false) {
        for (std::chrono::milliseconds spent{0}; spent < limit; spent += 250ms) {
            if (!runUntil([&] { return !player_->isWaitingForNetwork(); })) {
                return false;
            }
            if (done()) {
                return true;
            }
            if (ticksOnly) {
                scheduler_->advanceTicksBy(250ms);
            } else {
                scheduler_->advanceBy(250ms);
            }
        }
        return done();
    }

    // Runs what commands posted.
    void settle() {
        bool done = false;
        scheduler_->postToMain([&] { done = true; });
        runUntil([&] { return done; });
    }

    static constexpr const char* kLivePlaylist = "/cdn/sim/live/live/v720.m3u8";

    std::shared_ptr<VendorPlayerConfig> config_;
    std::shared_ptr<HeadlessPlayer> player_;
    std::shared_ptr<RecordingListener> listener_;
};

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

struct FailureCase {
    const char* name;
    std::function<void(zanthsim::ZanthSim&)> arrange;
    // Path under the simulator, or a whole URL when it has a scheme.
    std::string source;
    std::uint32_t code;
};

class HeadlessPlayerFailureTest : public HeadlessPlayerTest,
                                  public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HeadlessPlayerFailureTest, RaisesOneSourceErrorAndStaysUsable) {
    const auto& failure = GetParam();
    HeadlessPlayerOptions options = noMedia();
    options.requestTimeout = 300ms;
    options.retryPolicy = RetryPolicy::noRetries(300ms);
    makePlayer(options);
    failure.arrange(sim_);
    const std::string source =
        failure.source.find("://") != std::string::npos ? failure.source : url(failure.source);
    load(source);
    ASSERT_TRUE(runUntil([&] { return !listener_->errorMessages.empty(); }));
    settle();
    EXPECT_THAT(listener_->calls, ElementsAre(fmt::format("error:{}", failure.code)));
    EXPECT_THAT(listener_->errorMessages[0], ::testing::Not(IsEmpty()));
    EXPECT_FALSE(player_->isPlaying());

    // The same player then loads a good source.
    sim_.clearFaults();
    EXPECT_TRUE(loadAndWait(channelUrl("live", "live")));
}

const std::string kVodMaster = "/cdn/sim/vod/vod/master.m3u8";

INSTANTIATE_TEST_SUITE_P(
    Failures, HeadlessPlayerFailureTest,
    ::testing::Values(
        FailureCase{"ManifestNotFound",
                    [](zanthsim::ZanthSim& sim) {
                        sim.setFault(kVodMaster, zanthsim::Fault::httpStatus(404));
                    },
                    kVodMaster, 1210},
        FailureCase{"MediaPlaylistServerError",
                    [](zanthsim::ZanthSim& sim) {
                        // Every variant: the engine turns to the others first.
                        for (const char* name : {"v360", "v540", "v720"}) {
                            sim.setFault(fmt::format("/cdn/sim/vod/vod/{}.m3u8", name),
                                         zanthsim::Fault::httpStatus(503));
                        }
                    },
                    kVodMaster, 1210},
        FailureCase{"GarbagePlaylist",
                    [](zanthsim::ZanthSim& sim) {
                        sim.setFault(kVodMaster,
                                     zanthsim::Fault::httpStatus(200, "<html>not a playlist"));
                    },
                    kVodMaster, 1211},
        FailureCase{"MasterWithoutVariants",
                    [](zanthsim::ZanthSim& sim) {
                        sim.setFault(kVodMaster,
                                     zanthsim::Fault::httpStatus(
                                         200,
                                         "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\","
                                         "NAME=\"x\",URI=\"a.m3u8\"\n"));
                    },
                    kVodMaster, 1212},
        FailureCase{"NotAnHttpUrl", [](zanthsim::ZanthSim&) {}, "ftp://127.0.0.1/x.m3u8", 1213},
        FailureCase{"UnreachableHost", [](zanthsim::ZanthSim&) {}, "http://127.0.0.1:1/master.m3u8",
                    2001},
        FailureCase{"DroppedConnection",
                    [](zanthsim::ZanthSim& sim) {
                        sim.setFault(kVodMaster, zanthsim::Fault::dropConnection());
                    },
                    kVodMaster, 2001},
        FailureCase{
            "SlowServer",
            [](zanthsim::ZanthSim& sim) { sim.setFault(kVodMaster, zanthsim::Fault::delayed(3s)); },
            kVodMaster, 2002},
        FailureCase{"ProtectedWithoutFairPlayConfiguration", [](zanthsim::ZanthSim&) {},
                    "/cdn/sim/vod/locked/master.m3u8", 3010}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST_F(HeadlessPlayerTest, AFailingLivePlaylistIsRetriedThenLeftForAnotherVariantUntilNoneIsLeft) {
    HeadlessPlayerOptions options = noMedia();
    RetryRule rule;
    rule.timeout = 2s;
    rule.maxRetries = 1;
    rule.firstDelay = 1s;
    rule.jitter = 0;
    options.retryPolicy = RetryPolicy::standard(2s);
    options.retryPolicy->setRule(EngineRequestKind::playlist, rule);
    options.maxReloadFailures = 2;
    makePlayer(options);
    ASSERT_TRUE(loadAndWait(channelUrl("live", "live")));
    play();
    sim_.setFault(kLivePlaylist, zanthsim::Fault::httpStatus(500));

    // Two reloads of two attempts each fail the variant: playing goes on with the next
    // lower one, and nobody hears of an error.
    const std::string v540 = url("/cdn/sim/live/live/v540.m3u8");
    ASSERT_TRUE(advanceUntil([&] { return player_->mediaPlaylistUrl() == v540; }, 60s));
    EXPECT_EQ(sim_.requestsTo(kLivePlaylist).size(), 1U + 2U * 2U);
    EXPECT_TRUE(listener_->errorMessages.empty());
    EXPECT_EQ(listener_->count("qualityChanged"), 1U);
    ASSERT_TRUE(advanceUntil(
        [&] { return !sim_.requestsTo("/cdn/sim/live/live/v540.m3u8").empty(); }, 10s));

    // Every variant failing ends the source, once, with the playlist's code.
    sim_.setFault("/cdn/sim/live/live/v540.m3u8", zanthsim::Fault::httpStatus(500));
    sim_.setFault("/cdn/sim/live/live/v360.m3u8", zanthsim::Fault::httpStatus(503));
    ASSERT_TRUE(advanceUntil([&] { return !listener_->errorMessages.empty(); }, 120s));
    EXPECT_EQ(listener_->count("error:1210"), 1U);
    EXPECT_THAT(listener_->errorMessages[0], HasSubstr("HTTP 503"));
    const auto requests = sim_.journal().size();
    scheduler_->advanceBy(60s);
    settle();
    EXPECT_EQ(sim_.journal().size(), requests);
    EXPECT_EQ(scheduler_->pendingCount(), 0U);
}

// The backend's FairPlay documents: base64 text inside <cert> or <ckc>.
std::vector<std::uint8_t> elementBytes(const std::vector<std::uint8_t>& xml,
                                       const std::string& element) {
    const std::string text(xml.begin(), xml.end());
    const auto open = text.find("<" + element + ">");
    const auto close = text.find("</" + element + ">");
    if (open == std::string::npos || close == std::string::npos) {
        return {};
    }
    const auto begin = open + element.size() + 2;
    return base64Decode(text.substr(begin, close - begin)).value_or(std::vector<std::uint8_t>{});
}

class HeadlessPlayerFairPlayTest : public HeadlessPlayerTest {
protected:
    std::shared_ptr<VendorFairplayConfig> fairPlay() {
        auto drm = std::make_shared<VendorFairplayConfig>(url(zanthsim::kFairplayLicensePath),
                                                          url(zanthsim::kFairplayCertificatePath));
        drm->setLicenseRequestHeaders({{"AuthorizationToken", "token-1"}});
        drm->setPrepareCertificate([this](const VendorFairplayConfig::Bytes& response) {
            certificate_ = elementBytes(response, "cert");
            return certificate_;
        });
        drm->setPrepareMessage(
            [this](const VendorFairplayConfig::Bytes& spc, const std::string& assetId) {
                spc_ = std::string(spc.begin(), spc.end());
                assetId_ = assetId;
                const std::string body = base64Encode(spc);
                return VendorFairplayConfig::Bytes(body.begin(), body.end());
            });
        drm->setPrepareLicense([this](const VendorFairplayConfig::Bytes& response) {
            ckc_ = elementBytes(response, "ckc");
            return ckc_;
        });
        return drm;
    }

    static std::vector<std::uint8_t> bytes(const std::string& text) {
        return {text.begin(), text.end()};
    }

    std::vector<std::uint8_t> certificate_;
    std::string spc_;
    std::string assetId_;
    std::vector<std::uint8_t> ckc_;
};

TEST_F(HeadlessPlayerFairPlayTest, ProtectedTitleLoadsAfterTheExchangeThroughTheThreeHandlers) {
    ASSERT_TRUE(loadAndWait(channelUrl("vod", "locked"), fairPlay()));

    EXPECT_EQ(certificate_, bytes("zanth-sim fairplay certificate"));
    EXPECT_EQ(assetId_, "locked");
    EXPECT_EQ(spc_, "headless-spc;asset=locked;certificate=30");
    EXPECT_EQ(ckc_, bytes("zanth-sim fairplay ckc"));
    const auto licence = sim_.requestsTo(zanthsim::kFairplayLicensePath);
    ASSERT_EQ(licence.size(), 1U);
    EXPECT_EQ(licence[0].method, "POST");
    EXPECT_EQ(licence[0].header("AuthorizationToken"), "token-1");
    EXPECT_EQ(licence[0].body, base64Encode(std::string_view(spc_)));
    EXPECT_EQ(sim_.requestsTo(zanthsim::kFairplayCertificatePath).size(), 1U);
    EXPECT_THAT(listener_->calls, ElementsAre("sourceLoaded", "duration:20", "ready"));
}

struct FairPlayFailure {
    const char* name;
    std::function<void(zanthsim::ZanthSim&, VendorFairplayConfig&)> arrange;
    std::uint32_t code;
};

class HeadlessPlayerFairPlayFailureTest : public HeadlessPlayerFairPlayTest,
                                          public ::testing::WithParamInterface<FairPlayFailure> {};

TEST_P(HeadlessPlayerFairPlayFailureTest, IsASourceError) {
    HeadlessPlayerOptions options = noMedia();
    options.retryPolicy = RetryPolicy::noRetries(2s);
    makePlayer(options);
    auto drm = fairPlay();
    GetParam().arrange(sim_, *drm);
    load(channelUrl("vod", "locked"), drm);
    ASSERT_TRUE(runUntil([&] { return !listener_->errorMessages.empty(); }));
    settle();
    EXPECT_THAT(listener_->calls, ElementsAre(fmt::format("error:{}", GetParam().code)));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HeadlessPlayerFairPlayFailureTest,
    ::testing::Values(FairPlayFailure{"CertificateUnavailable",
                                      [](zanthsim::ZanthSim& sim, VendorFairplayConfig&) {
                                          sim.setFault(zanthsim::kFairplayCertificatePath,
                                                       zanthsim::Fault::httpStatus(500));
                                      },
                                      3011},
                      FairPlayFailure{"CertificateHandlerGivesNothing",
                                      [](zanthsim::ZanthSim&, VendorFairplayConfig& drm) {
                                          drm.setPrepareCertificate(
                                              [](const VendorFairplayConfig::Bytes&) {
                                                  return VendorFairplayConfig::Bytes{};
                                              });
                                      },
                                      3012},
                      FairPlayFailure{"LicenceRefused",
                                      [](zanthsim::ZanthSim& sim, VendorFairplayConfig&) {
                                          sim.setFault(zanthsim::kFairplayLicensePath,
                                                       zanthsim::Fault::httpStatus(403));
                                      },
                                      3013},
                      FairPlayFailure{"LicenceHandlerThrows",
                                      [](zanthsim::ZanthSim&, VendorFairplayConfig& drm) {
                                          drm.setPrepareLicense(
                                              [](const VendorFairplayConfig::Bytes&)
                                                  -> VendorFairplayConfig::Bytes {
                                                  throw std::runtime_error("bad ckc");
                                              });
                                      },
                                      3014}),
    [](const ::testing::TestParamInfo<FairPlayFailure>& param) { return param.param.name; });

class HeadlessPlayerLoadingTest : public HeadlessPlayerTest {
protected:
    void SetUp() override {
        HeadlessPlayerTest::SetUp();
        HeadlessPlayerOptions options;
        options.defaultThroughput = 10e6;  // the best variant from the start
        makePlayer(options);
    }

    [[nodiscard]] std::vector<std::string> segmentRequests() const {
        std::vector<std::string> paths;
        for (const auto& entry : sim_.journal()) {
            if (entry.path.find(".ts") != std::string::npos) {
                paths.push_back(entry.path);
            }
        }
        return paths;
    }

    [[nodiscard]] double forwardLevel() const {
        return player_->buffer().getLevel(VendorBufferType::forwardDuration).level;
    }
};

TEST_F(HeadlessPlayerLoadingTest, SegmentsAreLoadedUpToTheBufferTargetAndThePlayheadFollows) {
    player_->buffer().setTargetLevel(12);
    ASSERT_TRUE(loadAndWait(channelUrl("vod", "vod")));
    // Paused too, the buffer fills up to its target: segments 0 and 1 (0-12 s).
    ASSERT_TRUE(runUntil(
        [&] { return player_->fetchedSegmentCount() == 2 && !player_->isWaitingForNetwork(); }));
    EXPECT_THAT(segmentRequests(),
                ElementsAre("/cdn/sim/vod/vod/v720/0.ts", "/cdn/sim/vod/vod/v720/1.ts"));
    EXPECT_EQ(player_->fetchedSegmentBytes(), 2U * sim_.hls().options().segmentBytes);
    EXPECT_DOUBLE_EQ(forwardLevel(), 12);
    // The audio rendition loads beside it; of the video, v720 was asked for last.
    const auto journal = sim_.journal();
    const auto lastVideo = std::find_if(journal.rbegin(), journal.rend(), [](const auto& entry) {
        return entry.path.find("/audio-") == std::string::npos;
    });
    ASSERT_NE(lastVideo, journal.rend());
    EXPECT_THAT(lastVideo->path, HasSubstr("v720"));

    play();
    EXPECT_THAT(lastOf(listener_->withoutTicks(), 2), ElementsAre("play", "playing"));
    scheduler_->advanceBy(1s);  // 11 s ahead: the segment at 12-18 s is due
    ASSERT_TRUE(runUntil(
        [&] { return player_->fetchedSegmentCount() == 3 && !player_->isWaitingForNetwork(); }));
    EXPECT_THAT(segmentRequests(),
                ElementsAre("/cdn/sim/vod/vod/v720/0.ts", "/cdn/sim/vod/vod/v720/1.ts",
                            "/cdn/sim/vod/vod/v720/2.ts"));
    EXPECT_DOUBLE_EQ(forwardLevel(), 17);
    EXPECT_FALSE(listener_->saw("stallStarted"));
}

TEST_F(HeadlessPlayerLoadingTest, AFrozenLivePlaylistStallsThePlayheadUntilItMovesAgain) {
    ASSERT_TRUE(loadAndWait(channelUrl("live", "live")));
    play();
    // The simulator's clock stands still while the player's ticks go on: its playlist
    // stops advancing. The playhead plays out the 18 s it has and stops at the edge.
    std::vector<double> seen;
    ASSERT_TRUE(advanceUntil(
        [&] {
            seen.push_back(player_->currentTime());
            return listener_->saw("stallStarted");
        },
        60s, true));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart);
    EXPECT_DOUBLE_EQ(forwardLevel(), 0);
    EXPECT_TRUE(player_->isStalled());
    // Nothing new: reloads come every half target duration.
    const auto reloads = sim_.requestsTo(kLivePlaylist).size();
    (void)advanceUntil([] { return false; }, 7s, true);
    EXPECT_GE(sim_.requestsTo(kLivePlaylist).size(), reloads + 2);
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart);

    // The stream goes on: the next reload brings segments, and playing resumes.
    scheduler_->advanceWallClockBy(12s);
    ASSERT_TRUE(advanceUntil([&] { return listener_->saw("stallEnded"); }, 10s, true));
    EXPECT_EQ(listener_->count("stallStarted"), 1U);
    scheduler_->advanceTicksBy(1s);
    EXPECT_GT(player_->currentTime(), kStart);
    EXPECT_FALSE(player_->isStalled());
}

TEST_F(HeadlessPlayerLoadingTest, ShapedCdnPathsFreezeAndDieAsConfigured) {
    zanthsim::HlsOptions shaping = sim_.hls().options();
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1709316000));
    shaping.liveFreezeAt = start + 6s;
    shaping.deadCdns = {{"sim", start + 40s}};
    sim_.hls().setOptions(shaping);
    ASSERT_TRUE(loadAndWait(channelUrl("live", "live")));
    play();

    // Frozen from 18:00:06: the playhead plays out to that playlist's edge, then stalls.
    ASSERT_TRUE(advanceUntil([&] { return listener_->saw("stallStarted"); }, 60s));
    EXPECT_DOUBLE_EQ(player_->currentTime(), kStart + 6);
    EXPECT_FALSE(listener_->saw("stallEnded"));

    // From 18:00:40 the CDN drops every connection: each variant fails in turn (after its
    // retries), and only then does the source end, with the playlist's code.
    ASSERT_TRUE(advanceUntil([&] { return !listener_->errorMessages.empty(); }, 300s));
    EXPECT_EQ(listener_->count("error:2001"), 1U);
    EXPECT_EQ(listener_->count("qualityChanged"), 2U);
    EXPECT_THAT(listener_->errorMessages[0], HasSubstr("v360.m3u8"));
}

TEST_F(HeadlessPlayerLoadingTest, WithAlternateCdnsADyingCdnIsLeftMidStreamAtTheSamePosition) {
    zanthsim::HlsOptions shaping = sim_.hls().options();
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1709316000));
    shaping.deadCdns = {{"sim", start + 30s}, {"dead", start}};
    sim_.hls().setOptions(shaping);
    auto source = std::make_shared<VendorSourceConfig>(
        url("/cdn/sim/live/live/master.m3u8?token=t1"), VendorSourceType::hls);
    // The first alternate is gone too: the engine goes on to the one after it.
    source->setAlternateUrls({url("/cdn/dead/live/live/master.m3u8?token=t1"),
                              url("/cdn/backup/live/live/master.m3u8?token=t1")});
    player_->load(source);
    ASSERT_TRUE(runUntil([&] { return listener_->saw("ready"); }));
    play();

    std::vector<double> seen;
    ASSERT_TRUE(advanceUntil(
        [&] {
            seen.push_back(player_->currentTime());
            return player_->currentTime() > kStart + 60;
        },
        180s));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_THAT(listener_->errorMessages, IsEmpty());
    EXPECT_EQ(player_->cdnIndex(), 2U);
    EXPECT_EQ(listener_->count("qualityChanged"), 1U);
    const auto backupManifests = sim_.requestsTo("/cdn/backup/live/live/master.m3u8");
    ASSERT_EQ(backupManifests.size(), 1U);
    EXPECT_EQ(backupManifests[0].queryItems().at("token"), "t1");
    // The backup's segments carry on from where the dead CDN's stopped.
    unsigned long long lastOnSim = 0;
    unsigned long long firstOnBackup = 0;
    for (const auto& entry : sim_.journal()) {
        const auto slash = entry.path.rfind('/');
        if (entry.path.ends_with(".ts") && entry.path.find("/v") != std::string::npos) {
            const auto number = std::stoull(entry.path.substr(slash + 1));
            if (entry.path.starts_with("/cdn/sim/")) {
                lastOnSim = std::max(lastOnSim, number);
            } else if (entry.path.starts_with("/cdn/backup/") && firstOnBackup == 0) {
                firstOnBackup = number;
            }
        }
    }
    EXPECT_GT(firstOnBackup, 0ULL);
    EXPECT_LE(firstOnBackup, lastOnSim + 1);
    EXPECT_FALSE(player_->isStalled());
}

TEST_F(HeadlessPlayerLoadingTest, ASegmentTooSlowForTheBufferIsGivenUpForALowerVariant) {
    // Bodies as large as their bitrate says, so that the throughput is measured.
    zanthsim::HlsOptions shaping = sim_.hls().options();
    shaping.ladder = {300'000, 600'000};
    shaping.bodiesFollowBitrate = true;
    sim_.hls().setOptions(shaping);
    std::promise<void> release;
    sim_.setFault("/cdn/sim/vod/vod/ladder-1/2.ts",
                  zanthsim::Fault::held(release.get_future().share()));
    // The held answer goes when the test ends, however it ends.
    const std::shared_ptr<void> releaseAtEnd(nullptr, [&](void*) { release.set_value(); });
    player_->buffer().setTargetLevel(30);
    ASSERT_TRUE(loadAndWait(channelUrl("vod", "vod")));
    ASSERT_TRUE(runUntil([&] {
        return !sim_.requestsTo("/cdn/sim/vod/vod/ladder-1/2.ts").empty() &&
               player_->fetchedSegmentCount() == 2;
    }));
    EXPECT_EQ(player_->abandonedSegmentCount(), 0U);

    // 12 s buffered, the segment expected in well under a second: after half its
    // duration the engine stops waiting and goes one variant down.
    scheduler_->advanceTicksBy(2900ms);
    settle();
    EXPECT_EQ(player_->abandonedSegmentCount(), 0U);
    scheduler_->advanceTicksBy(200ms);
    ASSERT_TRUE(runUntil([&] { return player_->fetchedSegmentCount() >= 3; }));
    EXPECT_EQ(player_->abandonedSegmentCount(), 1U);
    // Down first; the throughput measured on loopback may take it up again afterwards.
    ASSERT_FALSE(listener_->qualityChanges.empty());
    ASSERT_TRUE(listener_->qualityChanges[0].videoQualityNew.has_value());
    EXPECT_EQ(listener_->qualityChanges[0].videoQualityNew->bitrate, 300'000U);
    EXPECT_FALSE(sim_.requestsTo("/cdn/sim/vod/vod/ladder-0/2.ts").empty());
    EXPECT_THAT(listener_->errorMessages, IsEmpty());
}

// Keeps what the engine hands over.
class RecordingSink final : public MediaSink {
public:
    void push(LoadedSegment segment) override { segments.push_back(std::move(segment)); }
    void flush() override { ++flushes; }
    std::vector<LoadedSegment> segments;
    int flushes = 0;
};

TEST_F(HeadlessPlayerLoadingTest,
       AesSegmentsAreDecryptedWithTheirRotatingKeysEachFetchedOnceForAllRenditions) {
    auto sink = std::make_shared<RecordingSink>();
    HeadlessPlayerOptions options;
    options.defaultThroughput = 10e6;
    options.sink = sink;
    makePlayer(options);
    player_->buffer().setTargetLevel(30);
    ASSERT_TRUE(loadAndWait(channelUrl("vod", "aes")));
    // 20 s: four segments of video and four of audio, two keys (one for every two
    // segments), each loaded once for both renditions (video and audio ask for it at the
    // same moment: one of them waits for the other's request).
    ASSERT_TRUE(runUntil([&] {
        return player_->fetchedSegmentCount() == 4 && sink->segments.size() == 8 &&
               !player_->isWaitingForNetwork();
    }));
    EXPECT_EQ(sim_.requestsTo("/cdn/sim/vod/aes/keys/0.key").size(), 1U);
    EXPECT_EQ(sim_.requestsTo("/cdn/sim/vod/aes/keys/1.key").size(), 1U);
    ASSERT_EQ(sink->segments.size(), 8U);
    for (const auto& segment : sink->segments) {
        ASSERT_EQ(segment.bytes.size(), sim_.hls().options().segmentBytes) << segment.sequence;
        EXPECT_EQ(segment.bytes[0], 0x47) << "an MPEG-TS sync byte, so decrypted";
    }
    EXPECT_THAT(listener_->errorMessages, IsEmpty());
}

// The segments of one rendition in the sink, as "<name>@<start>" in the order pushed.
std::vector<std::string> pushed(const RecordingSink& sink, const std::string& rendition) {
    std::vector<std::string> found;
    for (const auto& segment : sink.segments) {
        if (segment.rendition == rendition) {
            found.push_back(fmt::format("{}@{}", segment.name, segment.start));
        }
    }
    return found;
}

TEST_F(HeadlessPlayerLoadingTest,
       ChosenRenditionsLoadBesideTheVideoOnItsTimelineAndFollowSwitches) {
    auto sink = std::make_shared<RecordingSink>();
    HeadlessPlayerOptions options;
    options.defaultThroughput = 10e6;
    options.sink = sink;
    makePlayer(options);
    player_->buffer().setTargetLevel(12);
    ASSERT_TRUE(loadAndWait(channelUrl("vod", "vod")));
    const auto quiet = [&] {
        return !player_->isWaitingForNetwork() &&
               player_->renditionLoader(HlsMediaType::audio) != nullptr &&
               player_->renditionLoader(HlsMediaType::audio)->hasPlaylist();
    };
    // The DEFAULT audio loads up to the same target as the video; subtitles are off.
    ASSERT_TRUE(runUntil([&] { return quiet() && pushed(*sink, "audio").size() == 2; }));
    EXPECT_THAT(pushed(*sink, "video"), ElementsAre("@0", "@6"));
    EXPECT_THAT(pushed(*sink, "audio"), ElementsAre("English@0", "English@6"));
    EXPECT_THAT(pushed(*sink, "subtitles"), IsEmpty());
    EXPECT_EQ(player_->renditionLoader(HlsMediaType::subtitles), nullptr);

    // Another language and subtitles on: both load from the playhead, the old language
    // stops.
    const auto audio = player_->availableAudio();
    const auto subtitles = player_->availableSubtitles();
    player_->setAudio(audio[1].identifier);
    player_->setSubtitle(subtitles[2].identifier);
    player_->buffer().setTargetLevel(18);
    ASSERT_TRUE(runUntil([&] {
        return quiet() && pushed(*sink, "subtitles").size() == 3 &&
               pushed(*sink, "audio").size() == 5;
    }));
    EXPECT_THAT(pushed(*sink, "audio"),
                ElementsAre("English@0", "English@6", "Deutsch@0", "Deutsch@6", "Deutsch@12"));
    EXPECT_THAT(pushed(*sink, "subtitles"), ElementsAre("Fran\xC3\xA7"
                                                        "ais@0",
                                                        "Fran\xC3\xA7"
                                                        "ais@6",
                                                        "Fran\xC3\xA7"
                                                        "ais@12"));
    EXPECT_TRUE(sim_.requestsTo("/cdn/sim/vod/vod/audio-en/2.aac").empty());
    // Subtitles off again: their loader goes.
    player_->setSubtitle(std::nullopt);
    EXPECT_EQ(player_->renditionLoader(HlsMediaType::subtitles), nullptr);
    EXPECT_THAT(listener_->errorMessages, IsEmpty());
}

TEST_F(HeadlessPlayerLoadingTest,
       LiveRenditionSegmentsSitAtTheVideosDateTimesAndAFailingOneIsRetried) {
    auto sink = std::make_shared<RecordingSink>();
    HeadlessPlayerOptions options;
    options.defaultThroughput = 10e6;
    options.sink = sink;
    makePlayer(options);
    player_->buffer().setTargetLevel(12);
    // The audio playlist fails at first (after its retries): the video plays on, the
    // rendition comes later.
    sim_.setFault("/cdn/sim/live/live/audio-en.m3u8", zanthsim::Fault::httpStatus(500));
    ASSERT_TRUE(loadAndWait(channelUrl("live", "live")));
    play();
    ASSERT_TRUE(advanceUntil(
        [&] { return sim_.requestsTo("/cdn/sim/live/live/audio-en.m3u8").size() >= 2; }, 30s));
    EXPECT_THAT(pushed(*sink, "audio"), IsEmpty());
    sim_.clearFaults();
    ASSERT_TRUE(advanceUntil([&] { return pushed(*sink, "audio").size() >= 3; }, 60s));
    EXPECT_THAT(listener_->errorMessages, IsEmpty());
    EXPECT_FALSE(listener_->saw("qualityChanged"));
    // Each audio segment sits where the video segment of the same sequence sits.
    std::map<std::uint64_t, double> videoStarts;
    for (const auto& segment : sink->segments) {
        if (segment.rendition == "video") {
            videoStarts[segment.sequence] = segment.start;
        }
    }
    std::size_t matched = 0;
    for (const auto& segment : sink->segments) {
        if (segment.rendition == "audio" && videoStarts.count(segment.sequence) != 0) {
            EXPECT_DOUBLE_EQ(segment.start, videoStarts[segment.sequence]) << segment.sequence;
            ++matched;
        }
    }
    EXPECT_GE(matched, 2U);
}

TEST_F(HeadlessPlayerLoadingTest, AFailingSegmentMovesToAnotherVariantAndEndsTheSourceLast) {
    player_->buffer().setTargetLevel(12);
    sim_.setFault("/cdn/sim/vod/vod/v720/1.ts", zanthsim::Fault::httpStatus(404));
    ASSERT_TRUE(loadAndWait(channelUrl("vod", "vod")));
    ASSERT_TRUE(runUntil([&] {
        return player_->mediaPlaylistUrl() == url("/cdn/sim/vod/vod/v540.m3u8") &&
               player_->fetchedSegmentCount() == 2 && !player_->isWaitingForNetwork();
    }));
    EXPECT_THAT(segmentRequests(),
                ElementsAre("/cdn/sim/vod/vod/v720/0.ts", "/cdn/sim/vod/vod/v720/1.ts",
                            "/cdn/sim/vod/vod/v540/1.ts"));
    EXPECT_TRUE(listener_->errorMessages.empty());
    EXPECT_EQ(listener_->count("qualityChanged"), 1U);
    EXPECT_DOUBLE_EQ(forwardLevel(), 12);

    // The same segment missing everywhere: nothing is left, the source ends.
    sim_.setFault("/cdn/sim/vod/vod/v540/2.ts", zanthsim::Fault::httpStatus(404));
    sim_.setFault("/cdn/sim/vod/vod/v360/2.ts", zanthsim::Fault::httpStatus(404));
    play();
    ASSERT_TRUE(advanceUntil([&] { return !listener_->errorMessages.empty(); }, 30s));
    EXPECT_EQ(listener_->count("error:1214"), 1U);
    EXPECT_THAT(listener_->errorMessages[0], HasSubstr("HTTP 404"));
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
