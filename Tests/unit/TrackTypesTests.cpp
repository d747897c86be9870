/*
 * Tests the event value types. Enumerations convert from raw integers to optional results and from
 * values to names. Track subclasses fix their track type, and a video quality record keeps its
 * fields. ORVTimeRange is built from a duration, from two system-clock instants, or from live
 * playback figures clipped to a programme start, and it holds plain seconds, with instants counted
 * from the epoch.
 */
#include <orlevo/Events/ORVAdQuartile.h>
#include <orlevo/Events/ORVAudioTrack.h>
#include <orlevo/Events/ORVMetadataType.h>
#include <orlevo/Events/ORVScteMetadataEntry.h>
#include <orlevo/Events/ORVSubtitleTrack.h>
#include <orlevo/Events/ORVTimeRange.h>
#include <orlevo/Events/ORVTrackType.h>
#include <orlevo/Events/ORVVideoQuality.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

TEST(TrackTypeEnumerationsTest, RawValuesAndNames) {
    // Raw values 0 to 3 are all valid track types and convert back to the same integer.
    for (std::int64_t raw = 0; raw <= 3; ++raw) {
        const auto type = ORVTrackTypeFromRaw(raw);
        ASSERT_TRUE(type.has_value()) << raw;
        EXPECT_EQ(static_cast<std::int64_t>(*type), raw);
    }
    EXPECT_EQ(ORVTrackTypeFromRaw(3), ORVTrackType::audio);
    EXPECT_EQ(ORVTrackTypeName(ORVTrackType::thumbnail), "thumbnail");
    EXPECT_EQ(ORVMetadataTypeFromRaw(4), ORVMetadataType::scte35);
    EXPECT_EQ(ORVMetadataTypeName(ORVMetadataType::daterange), "daterange");
    EXPECT_EQ(ORVAdQuartileFromRaw(2), ORVAdQuartile::thirdQuartile);
    EXPECT_EQ(ORVAdQuartileName(ORVAdQuartile::firstQuartile), "firstQuartile");
    EXPECT_EQ(ORVAdQuartileName(ORVAdQuartile::midpoint), "midpoint");

    // 1 << 40 shows the value is not narrowed first: cut to 32 bits it would become 0, which is a
    // valid track type.
    for (const std::int64_t outside : {-1LL, 4LL, 1LL << 40}) {
        EXPECT_FALSE(ORVTrackTypeFromRaw(outside).has_value()) << outside;
    }
    // Metadata types accept 0 to 4 and ad quartiles 0 to 2, so 5 and 3 are the first values past
    // each end.
    for (const std::int64_t outside : {-1LL, 5LL}) {
        EXPECT_FALSE(ORVMetadataTypeFromRaw(outside).has_value()) << outside;
    }
    for (const std::int64_t outside : {-1LL, 3LL}) {
        EXPECT_FALSE(ORVAdQuartileFromRaw(outside).has_value()) << outside;
    }
}

TEST(ORVTrackTest, SubclassesFixTheirTypeAndAbsentURLsStayAbsent) {
    const ORVAudioTrack audio("https://cdn.example/a.m3u8", "English", "a1", true, "en");
    EXPECT_EQ(audio.type(), ORVTrackType::audio);
    EXPECT_EQ(audio.url(), "https://cdn.example/a.m3u8");
    EXPECT_EQ(audio.label(), "English");
    EXPECT_EQ(audio.identifier(), "a1");
    EXPECT_TRUE(audio.defaultTrack());
    EXPECT_EQ(audio.language(), "en");

    // The subtitle constructor takes the same arguments as the audio one, and an absent URL and
    // language stay absent.
    const ORVSubtitleTrack subtitle(std::nullopt, "Deutsch", "s2", false, std::nullopt);
    EXPECT_EQ(subtitle.type(), ORVTrackType::text);
    EXPECT_FALSE(subtitle.url().has_value());
    EXPECT_FALSE(subtitle.language().has_value());
    EXPECT_FALSE(subtitle.defaultTrack());

    // An empty text is no URL.
    const ORVTrack emptyURL(std::string{}, ORVTrackType::thumbnail, "Thumbs", "t", false);
    EXPECT_FALSE(emptyURL.url().has_value());
    EXPECT_EQ(emptyURL.type(), ORVTrackType::thumbnail);
}

TEST(ORVVideoQualityTest, KeepsItsFields) {
    // A bitrate of six billion is above the 32-bit unsigned maximum of 4 294 967 295, so it
    // survives only in a 64-bit field.
    const ORVVideoQuality quality("v3", "1080p", 6'000'000'000ULL, std::nullopt, 1920, 1080);
    EXPECT_EQ(quality.identifier(), "v3");
    EXPECT_EQ(quality.label(), "1080p");
    EXPECT_EQ(quality.bitrate(), 6'000'000'000ULL);
    EXPECT_FALSE(quality.codec().has_value());
    EXPECT_EQ(quality.width(), 1920U);
    EXPECT_EQ(quality.height(), 1080U);
    EXPECT_EQ(ORVScteMetadataEntry("k", "v").metadataType(), ORVMetadataType::scte35);
}

TEST(ORVTimeRangeTest, DurationAndInstantForms) {
    const ORVTimeRange vod(600.0);
    EXPECT_EQ(vod.start, 0.0);
    EXPECT_EQ(vod.end, 600.0);
    EXPECT_EQ(vod.duration, 600.0);

    const auto start = std::chrono::system_clock::time_point{std::chrono::seconds{1'699'998'200}};
    // Instants turn into fractional seconds since the epoch, so the 500ms offset shows as .5 and
    // the hour as a duration of 3600.
    const ORVTimeRange programme(start + 500ms, start + 1h + 500ms);
    EXPECT_DOUBLE_EQ(programme.start, 1'699'998'200.5);
    EXPECT_DOUBLE_EQ(programme.end, 1'700'001'800.5);
    EXPECT_DOUBLE_EQ(programme.duration, 3600.0);

    // An end before the start is kept as given, so the duration is negative instead of clamped.
    const ORVTimeRange backwards(start, start - 1min);
    EXPECT_DOUBLE_EQ(backwards.duration, -60.0);
}

struct LiveWindowCase {
    const char* name;
    double currentTime;
    double timeShift;
    double maxTimeShift;
    std::optional<double> programmeStart;
    double start;
    double end;
};

class ORVTimeRangeLiveWindowTest : public testing::TestWithParam<LiveWindowCase> {};

// The start is the later of the window start and the programme start. 1 699 998 200 replaces 1 699
// 992 860, 1 699 990 000 does not, and a programme at 1 700 000 100, past the edge, gives a
// duration of −40.
TEST_P(ORVTimeRangeLiveWindowTest, ClipsTheDvrWindowToTheProgramme) {
    const auto& c = GetParam();
    // Arguments are current time, time shift, maximum time shift and optional programme start. The
    // live edge is currentTime minus timeShift, 1 700 000 000 + 60, and the window start adds
    // maxTimeShift to it, 1 700 000 060 − 7200; with both shifts 0 the range shrinks to the single
    // instant 1 700 000 000.
    const ORVTimeRange range(c.currentTime, c.timeShift, c.maxTimeShift, c.programmeStart);
    EXPECT_DOUBLE_EQ(range.start, c.start);
    EXPECT_DOUBLE_EQ(range.end, c.end);
    EXPECT_DOUBLE_EQ(range.duration, c.end - c.start);
}

// Live edge 1 700 000 060, DVR window start 1 699 992 860 unless stated otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, ORVTimeRangeLiveWindowTest,
    testing::Values(LiveWindowCase{"NoProgrammeGivesTheWholeWindow", 1'700'000'000, -60, -7200,
                                   std::nullopt, 1'699'992'860, 1'700'000'060},
                    LiveWindowCase{"ProgrammeInsideTheWindowClipsToItsStart", 1'700'000'000, -60,
                                   -7200, 1'699'998'200, 1'699'998'200, 1'700'000'060},
                    LiveWindowCase{"ProgrammeBeforeTheWindowClipsToTheWindow", 1'700'000'000, -60,
                                   -7200, 1'699'990'000, 1'699'992'860, 1'700'000'060},
                    LiveWindowCase{"ProgrammeAtTheWindowStart", 1'700'000'000, -60, -7200,
                                   1'699'992'860, 1'699'992'860, 1'700'000'060},
                    LiveWindowCase{"ProgrammeAfterTheLiveEdgeGivesANegativeDuration", 1'700'000'000,
                                   -60, -7200, 1'700'000'100, 1'700'000'100, 1'700'000'060},
                    LiveWindowCase{"AtTheLiveEdgeWithoutDvr", 1'700'000'000, 0, 0, std::nullopt,
                                   1'700'000'000, 1'700'000'000}),
    [](const testing::TestParamInfo<LiveWindowCase>& param) {
        // Uses each case's name as the test name suffix.
        return std::string(param.param.name);
    });

}  // namespace
