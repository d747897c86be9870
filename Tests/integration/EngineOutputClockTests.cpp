// The headless engine driven by an output that keeps its clock (the seam the decoding
// engine plugs into): a scripted output whose played seconds the test moves. Playlists and
// segments come from zanth-sim over loopback; ticks run on virtual time.
#include "Engine/HeadlessPlayer.h"
#include "support/VirtualTimeSimFixture.h"

#include <gtest/gtest.h>

#include <HlsChannelServer.h>
#include <string>
#include <vector>

namespace orlevo::detail {
namespace {

using namespace std::chrono_literals;

// The test reads the recorded calls and sets `played` directly; the engine sees only the MediaSink
// calls.
class ScriptedOutput final : public MediaSink {
public:
    std::vector<double> pushedStarts;
    std::vector<bool> runs;
    int flushes = 0;
    double played = 0;
    MediaSinkEvents events;

    // The video's segments: the playhead waits for them (the audio rendition's come
    // alongside, in any order).
    void push(LoadedSegment segment) override {
        // Only video starts are recorded, so audio pushes arriving in any order never change which
        // start comes first.
        if (segment.rendition == "video") {
            pushedStarts.push_back(segment.start);
        }
    }
    void flush() override { ++flushes; }
    [[nodiscard]] std::optional<double> playedSeconds() const override { return played; }
    [[nodiscard]] bool refillsOnFlush() const override { return true; }
    // Kept so a test can fire the sink's callbacks itself, as a failing output would.
    void setEvents(MediaSinkEvents e) override { events = std::move(e); }
    void setRunning(bool running) override { runs.push_back(running); }
};

// A single 60 s on-demand channel replaces the demo channels; at 6 s segments that is ten
// segments, with 30 s the start of the sixth.
zanthsim::Config vodConfig() {
    zanthsim::Config config = zanthsim::Config::demo();
    zanthsim::ChannelConfig vod;
    vod.mediaId = "vod";
    vod.live = false;
    vod.duration = 60;
    config.channels = {vod};
    return config;
}

class EngineOutputClockTest : public testing::VirtualTimeSimFixture {
protected:
    EngineOutputClockTest() : VirtualTimeSimFixture(vodConfig()) {}

    void SetUp() override {
        VirtualTimeSimFixture::SetUp();
        output_ = std::make_shared<ScriptedOutput>();
        HeadlessPlayerOptions options;
        options.sink = output_;
        options.defaultBufferTarget = 12;
        player_ = HeadlessPlayer::create(nullptr, scheduler_, transport_, options);
        player_->load(std::make_shared<VendorSourceConfig>(
            sim_.baseUrl() + "/cdn/sim/vod/vod/master.m3u8", VendorSourceType::hls));
        player_->play();
        // Every test begins with the output started and the engine neither loading nor stalled.
        ASSERT_TRUE(runUntil([&] { return player_->isPlaying() && !player_->isStalled(); }));
    }

    void TearDown() override {
        player_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    std::shared_ptr<ScriptedOutput> output_;
    std::shared_ptr<HeadlessPlayer> player_;
};

TEST_F(EngineOutputClockTest, ThePlayheadMovesByWhatTheOutputPlayedNotByTheTickClock) {
    EXPECT_EQ(output_->runs, std::vector<bool>{true});
    scheduler_->advanceBy(5s);
    // Five seconds of tick clock move nothing, because the playhead is read from playedSeconds(),
    // still 0.
    EXPECT_DOUBLE_EQ(player_->currentTime(), 0.0);  // the output played nothing yet
    output_->played = 2.5;
    EXPECT_DOUBLE_EQ(player_->currentTime(), 2.5);
    player_->pause();
    EXPECT_EQ(output_->runs, (std::vector<bool>{true, false}));
}

TEST_F(EngineOutputClockTest, ASeekFlushesTheOutputAndLoadsAgainFromTheTarget) {
    output_->played = 1;
    // played is 1 at the seek; pushes are cleared only afterwards, so the first start recorded is
    // a post-seek segment.
    player_->seek(30);
    EXPECT_EQ(output_->flushes, 1);
    output_->pushedStarts.clear();
    ASSERT_TRUE(runUntil([&] { return !output_->pushedStarts.empty(); }));
    // The segment holding the target comes first (6 s segments).
    EXPECT_DOUBLE_EQ(output_->pushedStarts.front(), 30.0);
    EXPECT_DOUBLE_EQ(player_->currentTime(), 30.0);
    output_->played = 3;
    // The playhead counts from what the output had played at the seek: 30 + (3 - 1) = 32.
    EXPECT_DOUBLE_EQ(player_->currentTime(), 32.0);
}

TEST_F(EngineOutputClockTest, AnOutputFailureEndsTheSourceWithItsCode) {
    bool failed = false;
    // Writes through a pointer to the test's local flag, so the result is visible after the
    // callback returns.
    struct Listener final : VendorPlayerListener {
        bool* failed;
        std::uint32_t code = 0;
        void onSourceError(const VendorSourceErrorEvent& event, VendorPlayer&) override {
            *failed = true;
            code = event.code;
        }
    };
    auto listener = std::make_shared<Listener>();
    listener->failed = &failed;
    player_->addPlayerListener(listener);
    // Fired straight through the stored events; the engine is expected to pass 1301 on as the
    // source error code and stop playing.
    output_->events.failed(1301, "GStreamer: no decoder");
    EXPECT_TRUE(failed);
    EXPECT_EQ(listener->code, 1301U);
    EXPECT_FALSE(player_->isPlaying());
}

}  // namespace
}  // namespace orlevo::detail
