// HeadlessPlayer: segment loading, the buffer, stalls, adaptation, CDN failover and
// what the engine hands its sink.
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

// An output that plays waits for the sound it was promised: for it, an audio rendition whose
// requests keep failing is given up after three in a row, and the output starts afresh with
// the variant's own sound. A sink that plays nothing waits for nothing: the engine keeps
// trying.
class RefillingSink final : public MediaSink {
public:
    void push(LoadedSegment segment) override { segments.push_back(std::move(segment)); }
    void flush() override { ++flushes; }
    [[nodiscard]] bool refillsOnFlush() const override { return true; }
    std::vector<LoadedSegment> segments;
    int flushes = 0;
};

TEST_F(HeadlessPlayerLoadingTest, AFailingAudioRenditionIsGivenUpOnlyForAnOutputThatPlays) {
    const std::string playlist = "/cdn/sim/vod/vod/audio-en.m3u8";
    sim_.setFault(playlist, zanthsim::Fault::httpStatus(404));
    for (const bool plays : {true, false}) {
        SCOPED_TRACE(plays ? "an output that plays" : "a sink that plays nothing");
        sim_.clearJournal();
        auto refilling = std::make_shared<RefillingSink>();
        auto recording = std::make_shared<RecordingSink>();
        HeadlessPlayerOptions options;
        options.defaultThroughput = 10e6;
        options.sink = plays ? std::shared_ptr<MediaSink>(refilling) : recording;
        makePlayer(options);
        player_->buffer().setTargetLevel(12);
        ASSERT_TRUE(loadAndWait(channelUrl("vod", "vod")));
        play();
        ASSERT_TRUE(advanceUntil(
            [&] {
                return sim_.requestsTo(playlist).size() >= 5 ||
                       player_->renditionLoader(HlsMediaType::audio) == nullptr;
            },
            60s));
        // Three more tries' worth of time (the 20 s title goes on playing).
        const double at = player_->currentTime();
        ASSERT_TRUE(advanceUntil([&] { return player_->currentTime() > at + 6; }, 30s));
        EXPECT_THAT(listener_->errorMessages, IsEmpty());
        if (plays) {
            EXPECT_EQ(player_->renditionLoader(HlsMediaType::audio), nullptr);
            EXPECT_EQ(sim_.requestsTo(playlist).size(), 3U);
            // Loaded again from the playhead for the variant's own sound.
            EXPECT_EQ(refilling->flushes, 1);
            ASSERT_FALSE(refilling->segments.empty());
            EXPECT_FALSE(refilling->segments.back().separateAudio);
            EXPECT_TRUE(refilling->segments.front().separateAudio);
            // The host choosing the track again tries it afresh.
            const auto audio = player_->availableAudio();
            player_->setAudio(audio[1].identifier);
            player_->setAudio(audio[0].identifier);
            ASSERT_TRUE(advanceUntil([&] { return sim_.requestsTo(playlist).size() > 3; }, 30s));
        } else {
            EXPECT_NE(player_->renditionLoader(HlsMediaType::audio), nullptr);
            EXPECT_GT(sim_.requestsTo(playlist).size(), 5U);
        }
        player_.reset();
    }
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

}  // namespace
}  // namespace orlevo::detail
