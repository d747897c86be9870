// The fixture of the HeadlessPlayer tests: zanth-sim's HLS channels over loopback. HTTP
// completions come through the real transport thread; playback time, reload periods and
// the simulator's clock are virtual (VirtualTimeScheduler), so a minute of live playback
// takes milliseconds.
#pragma once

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

namespace orlevo::detail::enginetest {

using namespace std::chrono_literals;

// 2024-03-01 18:00:00 UTC, where the virtual wall clock starts.
inline constexpr double kStart = 1709316000;

// Starts from the demo config and replaces its channels with four of its own. Tests reach them
// through channelUrl(kind, id).
inline zanthsim::Config testConfig() {
    zanthsim::Config config = zanthsim::Config::demo();
    zanthsim::ChannelConfig live;
    live.mediaId = "live";
    live.live = true;
    // A 120 s DVR window on the live channel.
    live.liveDvrDuration = 120;
    zanthsim::ChannelConfig vod;
    vod.mediaId = "vod";
    vod.live = false;
    vod.duration = 20;
    // Copies vod, so "locked" and "aes" are also 20 s on-demand titles and differ only in mediaId
    // and drmType.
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
    // One string per callback in arrival order. A few carry a value, e.g. "duration:20" or
    // "error:1210".
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<const VendorDaterangeMetadata>> dateRanges;
    std::vector<VendorSeekEvent> seeks;
    std::vector<VendorTimeShiftEvent> timeShifts;
    std::vector<VendorAudioChangedEvent> audioChanges;
    std::vector<VendorSubtitleChangedEvent> subtitleChanges;
    std::vector<VendorVideoDownloadQualityChangedEvent> qualityChanges;
    // The currentTime of each time tick, in step with the "time" entries in `calls`.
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
        // Metadata that is not a date range is logged as "metadata:?" and is not kept.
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

    // Searches the whole history, so a "ready" from an earlier load also counts.
    [[nodiscard]] bool saw(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    [[nodiscard]] std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    /// Calls other than time ticks.
    [[nodiscard]] std::vector<std::string> withoutTicks() const {
        // Keeps every call except "time" ticks, in order, so tests can match the other events
        // without counting ticks.
        std::vector<std::string> kept;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(kept),
                     [](const std::string& call) { return call != "time"; });
        return kept;
    }

    // The message of each source error, in the same order as the "error:<code>" entries in
    // `calls`.
    std::vector<std::string> errorMessages;
};

// Base fixture: each test gets a simulator on loopback, a virtual-time scheduler, and a player
// with a fresh RecordingListener.
class HeadlessPlayerTest : public testing::VirtualTimeSimFixture {
protected:
    HeadlessPlayerTest() : VirtualTimeSimFixture(testConfig()) {}

    void SetUp() override {
        // The base SetUp must run first, because it provides sim_, scheduler_ and transport_,
        // which the lines below use.
        VirtualTimeSimFixture::SetUp();
        zanthsim::HlsOptions hls;
        hls.adBreakInterval = 60s;
        sim_.hls().setOptions(hls);
        config_ = std::make_shared<VendorPlayerConfig>();
        // Quarter-second ticks, the same step advanceUntil moves time by.
        config_->tweaksConfig().setTimeChangedInterval(0.25);
        // The clock and playlist tests run without media: every listed segment counts as
        // loaded, so positions do not depend on how fast loopback answers.
        makePlayer(noMedia());
    }

    // Starts from default options and turns off segment loading only.
    static HeadlessPlayerOptions noMedia() {
        HeadlessPlayerOptions options;
        options.loadSegments = false;
        return options;
    }

    // The player is dropped first, while the scheduler and transport owned by the base fixture
    // still exist.
    void TearDown() override {
        player_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    // Replaces both the player and the listener. Tests that call this in their body discard the
    // pair SetUp built, with its recorded calls.
    void makePlayer(HeadlessPlayerOptions options) {
        player_ = HeadlessPlayer::create(config_, scheduler_, transport_, options);
        listener_ = std::make_shared<RecordingListener>();
        player_->addPlayerListener(listener_);
    }

    [[nodiscard]] std::string url(const std::string& path) const { return sim_.baseUrl() + path; }
    [[nodiscard]] std::string channelUrl(const std::string& kind, const std::string& id) const {
        // E.g. ("vod", "locked") gives base URL + "/cdn/sim/vod/locked/master.m3u8".
        return url("/cdn/sim/" + kind + "/" + id + "/master.m3u8");
    }

    void load(const std::string& sourceUrl,
              std::shared_ptr<const VendorFairplayConfig> drm = nullptr,
              std::optional<VendorSourceOptions> options = std::nullopt) {
        // Always an HLS source. With no DRM given, a null config is set.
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
        // Returns false if runUntil gives up before "ready". Because saw() checks the whole
        // history, a listener that already saw "ready" returns true at once.
        return runUntil([&] { return listener_->saw("ready"); });
    }

    // Plays and lets the posted play events arrive.
    void play() {
        player_->play();
        // The result of runUntil is ignored, so a player that never reports "playing" does not
        // fail here.
        runUntil([&] { return listener_->saw("playing"); });
    }

    // Moves virtual time in steps of one target duration, waiting after each for the
    // live reload its timer started.
    void advanceLive(std::chrono::seconds total) {
        // Steps of 6 s that round up: a total of 10 s runs two steps and moves 12 s.
        for (auto done = 0s; done < total; done += 6s) {
            // Each step waits for the load counter to pass its value from before the step, so the
            // reload that the timer started has finished.
            const auto loads = player_->mediaPlaylistLoads();
            scheduler_->advanceBy(6s);
            runUntil([&] { return player_->mediaPlaylistLoads() > loads; });
        }
    }

    // If n exceeds the size, every call is returned.
    static std::vector<std::string> lastOf(const std::vector<std::string>& calls, std::size_t n) {
        return {calls.end() - static_cast<long>(std::min(n, calls.size())), calls.end()};
    }

    // Moves virtual time (both clocks, or with `ticksOnly` the tick clock alone, which
    // freezes the simulator's live playlists) in quarter seconds until `done`, letting each
    // request of the engine get its answer before time moves on.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::seconds limit,
                      bool ticksOnly = false) {
        for (std::chrono::milliseconds spent{0}; spent < limit; spent += 250ms) {
            // Fails the whole wait if the engine's requests never finish, so time never moves
            // while a request is still open.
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
        // A last check after the final step, so a condition met right at the limit still counts.
        return done();
    }

    // Runs what commands posted.
    void settle() {
        bool done = false;
        // Posts a marker and waits until it runs, which lets earlier posted work get its turn.
        scheduler_->postToMain([&] { done = true; });
        runUntil([&] { return done; });
    }

    // The live channel's v720 playlist, which the retry test faults and expects the player to
    // leave for v540.
    static constexpr const char* kLivePlaylist = "/cdn/sim/live/live/v720.m3u8";

    std::shared_ptr<VendorPlayerConfig> config_;
    std::shared_ptr<HeadlessPlayer> player_;
    std::shared_ptr<RecordingListener> listener_;
};

// Uses default options, so segments are loaded, unlike the noMedia() player that the base SetUp
// builds.
class HeadlessPlayerLoadingTest : public HeadlessPlayerTest {
protected:
    void SetUp() override {
        HeadlessPlayerTest::SetUp();
        HeadlessPlayerOptions options;
        // A throughput estimate high enough that the best variant is chosen from the start.
        options.defaultThroughput = 10e6;  // the best variant from the start
        makePlayer(options);
    }

    // Every journal path containing ".ts", in the order requested, across all renditions.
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
        // The forward buffer level in seconds of media, as reported by the player.
        return player_->buffer().getLevel(VendorBufferType::forwardDuration).level;
    }
};

// Keeps what the engine hands over.
class RecordingSink final : public MediaSink {
public:
    // Keeps each segment in the order received, for pushed() and the tests to inspect.
    void push(LoadedSegment segment) override { segments.push_back(std::move(segment)); }
    // Only counts flushes and keeps the segments, so tests can see what came before and after a
    // flush.
    void flush() override { ++flushes; }
    std::vector<LoadedSegment> segments;
    int flushes = 0;
};

// The segments of one rendition in the sink, as "<name>@<start>" in the order pushed.
inline std::vector<std::string> pushed(const RecordingSink& sink, const std::string& rendition) {
    // Filters by rendition name. E.g. a segment named "a" starting at 6 becomes "a@6".
    std::vector<std::string> found;
    for (const auto& segment : sink.segments) {
        if (segment.rendition == rendition) {
            found.push_back(fmt::format("{}@{}", segment.name, segment.start));
        }
    }
    return found;
}

}  // namespace orlevo::detail::enginetest
