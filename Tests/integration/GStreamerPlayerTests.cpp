// The decoding engine against zanth-sim's real media over loopback: real pipelines that
// decode into sinks which count and drop the frames, on the real main loop. Media plays in
// real time, so the titles are a few seconds long; every wait is on a condition.
#ifdef ORLEVO_WITH_GSTREAMER

#include "Engine/GStreamer/GStreamerPlayerFactory.h"
#include "Util/Base64.h"
#include "support/LogCapture.h"
#include "support/ZanthSimFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <DemoMedia.h>
#include <HlsChannelServer.h>
#include <cstdlib>
#include <gst/gst.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orlevo::detail {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kSegmentSeconds = 2;
constexpr int kFramesPerSecond = 25;

zanthsim::Config testConfig() {
    zanthsim::Config config = zanthsim::Config::demo();
    zanthsim::ChannelConfig live;
    live.mediaId = "live";
    live.live = true;
    live.liveDvrDuration = 30;
    zanthsim::ChannelConfig shortVod;
    shortVod.mediaId = "short";
    shortVod.live = false;
    shortVod.duration = 6;
    zanthsim::ChannelConfig longVod = shortVod;
    longVod.mediaId = "long";
    longVod.duration = 20;
    zanthsim::ChannelConfig locked = shortVod;
    locked.mediaId = "locked";
    locked.drmType = "fairplay";
    config.channels = {live, shortVod, longVod, locked};
    return config;
}

enum class Container { mpegTs, fragmentedMp4, mixed };

const char* nameOf(Container container) {
    return container == Container::mpegTs          ? "MpegTs"
           : container == Container::fragmentedMp4 ? "FragmentedMp4"
                                                   : "Mixed";
}

void PrintTo(Container container, std::ostream* out) {
    *out << nameOf(container);
}

// Small pictures keep the decoding cheap; the three sizes tell the variants apart. A mixed
// ladder has its lowest variant in fragmented MP4, the others in MPEG-TS.
zanthsim::DemoMediaSpec testMedia(Container container) {
    const bool fragmented = container == Container::fragmentedMp4;
    zanthsim::DemoMediaSpec recipe;
    recipe.segmentSeconds = kSegmentSeconds;
    recipe.segmentsPerLoop = 3;
    recipe.variants = {
        {"v360", 320, 180, kFramesPerSecond, 300, fragmented || container == Container::mixed},
        {"v540", 480, 270, kFramesPerSecond, 500, fragmented},
        {"v720", 640, 360, kFramesPerSecond, 800, fragmented}};
    for (auto& rendition : zanthsim::DemoMediaSpec::audioRenditions()) {
        recipe.variants.push_back(std::move(rendition));
    }
    return recipe;
}

class Listener final : public VendorPlayerListener {
public:
    std::vector<std::string> calls;
    std::vector<std::pair<double, double>> sizes;
    std::vector<VendorSourceErrorEvent> errors;

    [[nodiscard]] bool saw(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    void onReady(const VendorReadyEvent&, VendorPlayer&) override { calls.emplace_back("ready"); }
    void onPlaying(const VendorPlayingEvent&, VendorPlayer&) override {
        calls.emplace_back("playing");
    }
    void onSeeked(const VendorSeekedEvent&, VendorPlayer&) override {
        calls.emplace_back("seeked");
    }
    void onStallStarted(const VendorStallStartedEvent&, VendorPlayer&) override {
        calls.emplace_back("stallStarted");
    }
    void onStallEnded(const VendorStallEndedEvent&, VendorPlayer&) override {
        calls.emplace_back("stallEnded");
    }
    void onRenderFirstFrame(const VendorRenderFirstFrameEvent&, VendorPlayer&) override {
        calls.emplace_back("firstFrame");
    }
    void onVideoSizeChanged(const VendorVideoSizeChangedEvent& event, VendorPlayer&) override {
        sizes.emplace_back(event.width, event.height);
    }
    void onPlaybackFinished(const VendorPlaybackFinishedEvent&, VendorPlayer&) override {
        calls.emplace_back("finished");
    }
    void onVideoDownloadQualityChanged(const VendorVideoDownloadQualityChangedEvent&,
                                       VendorPlayer&) override {
        calls.emplace_back("quality");
    }
    void onSourceError(const VendorSourceErrorEvent& event, VendorPlayer&) override {
        calls.emplace_back("error:" + std::to_string(event.code));
        errors.push_back(event);
    }
};

class GStreamerPlayerTest : public testing::ZanthSimFixture {
protected:
    GStreamerPlayerTest() : ZanthSimFixture(testConfig()) {}

    void SetUp() override {
        ZanthSimFixture::SetUp();
        std::string problem;
        media_ = zanthsim::DemoMedia::load(testMedia(container()), &problem);
        ASSERT_NE(media_, nullptr) << problem;
        zanthsim::HlsOptions hls;
        hls.segmentDuration = kSegmentSeconds;
        hls.adBreakInterval = 0s;
        hls.media = media_;
        sim_.hls().setOptions(hls);
        GStreamerOutputOptions output;
        output.audio = false;
        // Loopback is fast: start on the biggest variant.
        HeadlessPlayerOptions engine;
        engine.defaultThroughput = 50'000'000;
        factory_ = std::make_shared<GStreamerPlayerFactory>(scheduler_, transport_, output, engine);
        makePlayer();
    }

    [[nodiscard]] virtual Container container() const { return Container::mpegTs; }

    void TearDown() override {
        player_.reset();
        ZanthSimFixture::TearDown();
    }

    void makePlayer() {
        player_ = factory_->createPlayer(std::make_shared<VendorPlayerConfig>());
        output_ = factory_->lastOutput();
        listener_ = std::make_shared<Listener>();
        player_->addPlayerListener(listener_);
    }

    [[nodiscard]] std::string channelUrl(const std::string& kind, const std::string& id) const {
        return sim_.baseUrl() + "/cdn/sim/" + kind + "/" + id + "/master.m3u8";
    }

    void load(const std::string& url, std::shared_ptr<const VendorFairplayConfig> drm = nullptr) {
        auto source = std::make_shared<VendorSourceConfig>(url, VendorSourceType::hls);
        source->setDrmConfig(std::move(drm));
        player_->load(std::move(source));
    }

    void loadAndPlay(const std::string& url) {
        load(url);
        ASSERT_TRUE(runUntil([&] { return listener_->saw("ready"); }));
        player_->play();
    }

    [[nodiscard]] std::uint64_t frames() const {
        return output_->renderedFrames() + output_->droppedFrames();
    }

    std::shared_ptr<const zanthsim::DemoMedia> media_;
    std::shared_ptr<GStreamerPlayerFactory> factory_;
    std::shared_ptr<VendorPlayer> player_;
    std::shared_ptr<GStreamerOutput> output_;
    std::shared_ptr<Listener> listener_;
};

// The same media as MPEG-TS, as fragmented MP4 (an init section per variant), and in a
// ladder that mixes them.
class GStreamerContainerTest : public GStreamerPlayerTest,
                               public ::testing::WithParamInterface<Container> {
protected:
    [[nodiscard]] Container container() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Containers, GStreamerContainerTest,
                         ::testing::Values(Container::mpegTs, Container::fragmentedMp4,
                                           Container::mixed),
                         [](const ::testing::TestParamInfo<Container>& container) {
                             return nameOf(container.param);
                         });

TEST_P(GStreamerContainerTest, AnOnDemandTitlePlaysToItsEndWithEveryFrame) {
    loadAndPlay(channelUrl("vod", "short"));
    ASSERT_TRUE(
        runUntil([&] { return listener_->saw("finished") || !listener_->errors.empty(); }, 60s));
    EXPECT_THAT(listener_->calls, Not(Contains(HasSubstr("error"))));
    EXPECT_THAT(listener_->calls, Contains("firstFrame"));
    // The first frame comes before the end, and the size is the decoded one.
    EXPECT_LT(std::find(listener_->calls.begin(), listener_->calls.end(), "firstFrame"),
              std::find(listener_->calls.begin(), listener_->calls.end(), "finished"));
    ASSERT_FALSE(listener_->sizes.empty());
    const auto [width, height] = listener_->sizes.front();
    EXPECT_THAT(height, ::testing::AnyOf(180.0, 270.0, 360.0));
    EXPECT_EQ(width * 9, height * 16);
    const auto expected = static_cast<double>(6 * kFramesPerSecond);
    EXPECT_NEAR(static_cast<double>(frames()), expected, 2.0);
    // The engine reports what its output dropped (none reached this sink late).
    EXPECT_EQ(player_->droppedVideoFrames(), output_->droppedFrames());
    EXPECT_NEAR(player_->currentTime(), 6.0, 0.05);
}

TEST_P(GStreamerContainerTest, LivePlaysAcrossALoopRestartAndAVariantSwitch) {
    loadAndPlay(channelUrl("live", "live"));
    ASSERT_TRUE(runUntil([&] { return listener_->saw("firstFrame"); }, 30s));
    const double start = player_->currentTime();
    EXPECT_GT(start, 1.7e9);  // seconds since 1970
    ASSERT_FALSE(listener_->sizes.empty());
    EXPECT_EQ(listener_->sizes.front(), std::make_pair(640.0, 360.0));
    // Held to the smallest variant: the decoder renegotiates to its picture size.
    player_->setMaxSelectableBitrate(900'000);
    ASSERT_TRUE(runUntil(
        [&] {
            return !listener_->errors.empty() ||
                   (listener_->sizes.back().second == 180 && player_->currentTime() > start + 8);
        },
        60s))
        << ::testing::PrintToString(listener_->calls) << " sizes "
        << ::testing::PrintToString(listener_->sizes) << " played "
        << player_->currentTime() - start;
    EXPECT_TRUE(listener_->errors.empty()) << listener_->errors.front().message;
    EXPECT_THAT(listener_->calls, Contains("quality"));
    // The cap lifted, the engine climbs back to the biggest variant within a few segments.
    const double capped = player_->currentTime();
    player_->setMaxSelectableBitrate(0);
    ASSERT_TRUE(runUntil(
        [&] { return !listener_->errors.empty() || listener_->sizes.back().second == 360; }, 60s))
        << ::testing::PrintToString(listener_->sizes) << " after "
        << player_->currentTime() - capped;
    EXPECT_LT(player_->currentTime() - capped, 5.0 * kSegmentSeconds);
    // The loop restarts every 6 s: 8 s of played media crossed a discontinuity, and the
    // pictures kept coming at their pace (frames whose time went back would all be late and
    // shown at once).
    const double played = player_->currentTime() - start;
    EXPECT_GT(frames(), static_cast<std::uint64_t>(7 * kFramesPerSecond));
    EXPECT_LT(static_cast<double>(frames()), (played + 1) * kFramesPerSecond);
}

// The sound comes from the chosen audio rendition (the variants' muxed sound is 48 kHz,
// English 44.1 kHz, Deutsch 32 kHz), to the end of a title and after a change of track.
TEST_P(GStreamerContainerTest, TheSoundComesFromTheChosenAudioRendition) {
    loadAndPlay(channelUrl("vod", "long"));
    ASSERT_TRUE(
        runUntil([&] { return player_->currentTime() > 2.0 || !listener_->errors.empty(); }, 30s));
    EXPECT_EQ(output_->audioRendition(), "English");
    EXPECT_EQ(output_->audioSampleRate(), 44100);

    const auto tracks = player_->availableAudio();
    const auto german = std::find_if(tracks.begin(), tracks.end(),
                                     [](const auto& track) { return track.label == "Deutsch"; });
    ASSERT_NE(german, tracks.end());
    const double switchedAt = player_->currentTime();
    player_->setAudio(german->identifier);
    ASSERT_TRUE(runUntil(
        [&] { return output_->audioSampleRate() == 32000 || !listener_->errors.empty(); }, 30s))
        << "sound " << output_->audioRendition() << " at " << output_->audioSampleRate() << " Hz, "
        << player_->currentTime() << " s " << ::testing::PrintToString(listener_->calls);
    EXPECT_EQ(output_->audioRendition(), "Deutsch");
    // The playhead went on from where it was, with pictures and sound.
    EXPECT_GE(player_->currentTime(), switchedAt - 0.1);
    ASSERT_TRUE(
        runUntil([&] { return listener_->saw("finished") || !listener_->errors.empty(); }, 60s));
    EXPECT_TRUE(listener_->errors.empty()) << listener_->errors.front().message;
    EXPECT_EQ(output_->audioSampleRate(), 32000);
    EXPECT_NEAR(player_->currentTime(), 20.0, 0.05);
}

// A failing audio rendition must not hold the pictures up: whether its playlist is gone
// from the start or its segments fail part way (a seek there builds a pipeline that waits for
// the sound before it runs), the video plays to the end of the title without an error, and a
// later change to a rendition that works brings its sound.
struct FailingAudio {
    const char* name;
    // Paths under the title that fail, and how.
    std::vector<std::string> files;
    zanthsim::Fault fault;
    // Where to seek once the first frame is shown; none: no seek.
    std::optional<double> seekTo;
};

void PrintTo(const FailingAudio& failing, std::ostream* out) {
    *out << failing.name;
}

class GStreamerFailingAudioTest : public GStreamerPlayerTest,
                                  public ::testing::WithParamInterface<FailingAudio> {};

INSTANTIATE_TEST_SUITE_P(
    Faults, GStreamerFailingAudioTest,
    ::testing::Values(
        FailingAudio{
            "PlaylistGone", {"audio-en.m3u8"}, zanthsim::Fault::httpStatus(404), std::nullopt},
        FailingAudio{"SegmentsDropFromTheFourth",
                     {"audio-en/3.ts", "audio-en/4.ts", "audio-en/5.ts", "audio-en/6.ts",
                      "audio-en/7.ts", "audio-en/8.ts", "audio-en/9.ts"},
                     zanthsim::Fault::dropConnection(),
                     12.0}),
    [](const ::testing::TestParamInfo<FailingAudio>& failing) { return failing.param.name; });

TEST_P(GStreamerFailingAudioTest, TheVideoPlaysOnWithoutIt) {
    const testing::LogCapture log;
    const std::string title = "/cdn/sim/vod/long/";
    for (const auto& file : GetParam().files) {
        sim_.setFault(title + file, GetParam().fault);
    }
    loadAndPlay(channelUrl("vod", "long"));
    ASSERT_TRUE(
        runUntil([&] { return listener_->saw("firstFrame") || !listener_->errors.empty(); }, 60s))
        << "played " << player_->currentTime() << " s";
    EXPECT_TRUE(listener_->errors.empty()) << listener_->errors.front().message;
    if (GetParam().seekTo) {
        player_->seek(*GetParam().seekTo);
        ASSERT_TRUE(runUntil([&] { return listener_->saw("seeked"); }));
    }
    // The rendition given up, the variant's own sound (48 kHz) plays with the pictures, and
    // the playhead moves on.
    ASSERT_TRUE(runUntil(
        [&] { return output_->audioSampleRate() == 48000 || !listener_->errors.empty(); }, 60s))
        << "sound " << output_->audioRendition() << " at " << output_->audioSampleRate()
        << " Hz, played " << player_->currentTime() << " s "
        << ::testing::PrintToString(listener_->calls);
    EXPECT_TRUE(listener_->errors.empty());
    EXPECT_EQ(output_->audioRendition(), "");
    EXPECT_THAT(log.messages(), Contains(AllOf(HasSubstr("\"English\""), HasSubstr("given up"))));
    const double givenUpAt = player_->currentTime();
    ASSERT_TRUE(runUntil(
        [&] { return player_->currentTime() > givenUpAt + 1 || !listener_->errors.empty(); }, 30s));

    const auto tracks = player_->availableAudio();
    const auto german = std::find_if(tracks.begin(), tracks.end(),
                                     [](const auto& track) { return track.label == "Deutsch"; });
    ASSERT_NE(german, tracks.end());
    player_->setAudio(german->identifier);
    ASSERT_TRUE(runUntil(
        [&] { return output_->audioSampleRate() == 32000 || !listener_->errors.empty(); }, 30s));
    EXPECT_EQ(output_->audioRendition(), "Deutsch");
    ASSERT_TRUE(
        runUntil([&] { return listener_->saw("finished") || !listener_->errors.empty(); }, 60s))
        << "played " << player_->currentTime() << " s";
    EXPECT_TRUE(listener_->errors.empty()) << listener_->errors.front().message;
    EXPECT_NEAR(player_->currentTime(), 20.0, 0.05);
}

// Seconds on the clock the pipeline runs by (the system clock: no audio sink provides one).
double pipelineClock() {
    GstClock* clock = gst_system_clock_obtain();
    const auto now = static_cast<double>(gst_clock_get_time(clock)) / GST_SECOND;
    gst_object_unref(clock);
    return now;
}

class GStreamerSpeedTest : public GStreamerPlayerTest {
protected:
    // Media seconds per clock second over the next `media` seconds of the title.
    double pace(double media) {
        const double fromTime = player_->currentTime();
        const double fromClock = pipelineClock();
        EXPECT_TRUE(runUntil(
            [&] {
                return player_->currentTime() >= fromTime + media || !listener_->errors.empty();
            },
            30s));
        return (player_->currentTime() - fromTime) / (pipelineClock() - fromClock);
    }
};

TEST_F(GStreamerSpeedTest, DoubleSpeedPlaysTwiceAsFastThenNormalSpeedAgain) {
    loadAndPlay(channelUrl("vod", "long"));
    ASSERT_TRUE(runUntil([&] { return player_->currentTime() > 0.5; }, 30s));
    player_->setPlaybackSpeed(2.0F);
    EXPECT_NEAR(pace(6.0), 2.0, 0.3);
    player_->setPlaybackSpeed(1.0F);
    EXPECT_NEAR(pace(3.0), 1.0, 0.15);
    EXPECT_TRUE(listener_->errors.empty());
}

// A seek builds the pipeline afresh: the speed asked for before holds on the new one, for
// every seek in a row (forwards and back).
TEST_F(GStreamerSpeedTest, TheSpeedHoldsAcrossSeeks) {
    loadAndPlay(channelUrl("vod", "long"));
    ASSERT_TRUE(runUntil([&] { return player_->currentTime() > 0.5; }, 30s));
    player_->setPlaybackSpeed(2.0F);
    for (const double target : {12.0, 2.0}) {
        listener_->calls.clear();
        player_->seek(target);
        ASSERT_TRUE(runUntil([&] { return listener_->saw("seeked"); }));
        ASSERT_TRUE(runUntil(
            [&] { return player_->currentTime() > target + 0.5 || !listener_->errors.empty(); },
            30s));
        EXPECT_NEAR(pace(4.0), 2.0, 0.3) << "after the seek to " << target;
    }
    EXPECT_FLOAT_EQ(player_->playbackSpeed(), 2.0F);
    EXPECT_TRUE(listener_->errors.empty());
}

TEST_F(GStreamerPlayerTest, ASeekLandsInTheSegmentOfItsTarget) {
    loadAndPlay(channelUrl("vod", "long"));
    ASSERT_TRUE(runUntil([&] { return listener_->saw("firstFrame"); }, 30s));
    player_->seek(13.0);
    ASSERT_TRUE(runUntil([&] { return listener_->saw("seeked"); }));
    const auto framesAtSeek = frames();
    // Pictures from the new place, and a playhead that moves on from the target.
    ASSERT_TRUE(
        runUntil([&] { return player_->currentTime() > 13.5 || !listener_->errors.empty(); }, 30s));
    EXPECT_TRUE(listener_->errors.empty());
    EXPECT_GT(frames(), framesAtSeek);
    EXPECT_GE(player_->currentTime(), 13.0);
    EXPECT_LT(player_->currentTime(), 13.0 + kSegmentSeconds + 1);
}

TEST_F(GStreamerPlayerTest, BytesThatAreNoMediaFailTheSourceAndTheNextLoadPlays) {
    auto hls = sim_.hls().options();
    hls.garbledSegments = {0};
    sim_.hls().setOptions(hls);
    loadAndPlay(channelUrl("vod", "short"));
    ASSERT_TRUE(runUntil([&] { return !listener_->errors.empty(); }, 30s));
    EXPECT_EQ(listener_->errors.front().code, 1301U);
    EXPECT_THAT(listener_->errors.front().message, HasSubstr("GStreamer: "));

    hls.garbledSegments.clear();
    sim_.hls().setOptions(hls);
    listener_->calls.clear();
    listener_->errors.clear();
    loadAndPlay(channelUrl("vod", "long"));
    ASSERT_TRUE(
        runUntil([&] { return listener_->saw("firstFrame") || !listener_->errors.empty(); }, 30s));
    EXPECT_TRUE(listener_->errors.empty());
}

TEST_F(GStreamerPlayerTest, AFairPlayTitleIsLicensedThenRefusedByThisEngine) {
    const std::string base = sim_.baseUrl();
    auto drm = std::make_shared<VendorFairplayConfig>(base + zanthsim::kFairplayLicensePath,
                                                      base + zanthsim::kFairplayCertificatePath);
    bool licensed = false;
    drm->setPrepareCertificate(
        [](const VendorFairplayConfig::Bytes& response) { return response; });
    drm->setPrepareMessage([](const VendorFairplayConfig::Bytes& spc, const std::string&) {
        const std::string body = base64Encode(spc);
        return VendorFairplayConfig::Bytes(body.begin(), body.end());
    });
    drm->setPrepareLicense([&licensed](const VendorFairplayConfig::Bytes& response) {
        licensed = true;
        return response;
    });
    load(channelUrl("vod", "locked"), drm);
    ASSERT_TRUE(runUntil([&] { return !listener_->errors.empty(); }));
    EXPECT_TRUE(licensed);
    EXPECT_EQ(listener_->errors.front().code, 3020U);
    EXPECT_THAT(listener_->errors.front().message, HasSubstr("FairPlay"));
    EXPECT_FALSE(listener_->saw("ready"));
}

}  // namespace
}  // namespace orlevo::detail

#endif  // ORLEVO_WITH_GSTREAMER
