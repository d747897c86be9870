// The engine's timeline (segment placement across reloads, loading, the playhead's reach)
// and its date ranges merged by ID, on playlists parsed from text.
#include "Engine/DateRangeTracker.h"
#include "Engine/HlsPlaylistParser.h"
#include "Engine/MediaTimeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlevo::detail {
namespace {

using ::testing::ElementsAre;

// 2024-03-01 18:00:00 UTC.
constexpr double kT = 1709316000;

MediaPlaylist parse(const std::string& body) {
    auto parsed = parseMediaPlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:6\n" + body, "");
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error()->message);
    return parsed.ok() ? std::move(parsed).value() : MediaPlaylist{};
}

std::vector<double> starts(const MediaTimeline& timeline) {
    std::vector<double> values;
    for (const auto& segment : timeline.segments()) {
        values.push_back(segment.start - kT);
    }
    return values;
}

TEST(MediaTimelineTest, PlacesEverySegmentOnItsOwnDateTime) {
    MediaTimeline timeline;
    // An hour's jump at a discontinuity, one unreadable date-time (carried over instead),
    // and segments before the first date-time placed back from it.
    timeline.update(parse("#EXT-X-MEDIA-SEQUENCE:10\n"
                          "#EXTINF:6,\na.ts\n"
                          "#EXT-X-PROGRAM-DATE-TIME:2024-03-01T18:00:06Z\n#EXTINF:6,\nb.ts\n"
                          "#EXT-X-DISCONTINUITY\n"
                          "#EXT-X-PROGRAM-DATE-TIME:2024-03-01T19:00:00Z\n#EXTINF:6,\nc.ts\n"
                          "#EXT-X-PROGRAM-DATE-TIME:not a date\n#EXTINF:4,\nd.ts\n"),
                    true, 0);
    EXPECT_THAT(starts(timeline), ElementsAre(0, 6, 3600, 3606));
    EXPECT_DOUBLE_EQ(timeline.end() - kT, 3610);

    // A reload keeps the places of known segments, adds the new ones on their date-times,
    // and drops the segments that left the window.
    const auto update =
        timeline.update(parse("#EXT-X-MEDIA-SEQUENCE:12\n"
                              "#EXT-X-PROGRAM-DATE-TIME:2024-03-01T19:00:00.500Z\n"
                              "#EXTINF:6,\nc.ts\n#EXTINF:4,\nd.ts\n#EXTINF:6,\ne.ts\n"),
                        true, 0);
    EXPECT_TRUE(update.advanced);
    EXPECT_THAT(starts(timeline), ElementsAre(3600, 3606, 3610));
    EXPECT_FALSE(timeline
                     .update(parse("#EXT-X-MEDIA-SEQUENCE:12\n#EXTINF:6,\nc.ts\n"
                                   "#EXTINF:4,\nd.ts\n#EXTINF:6,\ne.ts\n"),
                             true, 0)
                     .advanced);
}

TEST(MediaTimelineTest, ADateTimeJumpingBackNeverTakesThePlayheadBack) {
    MediaTimeline timeline;
    timeline.update(parse("#EXT-X-PROGRAM-DATE-TIME:2024-03-01T18:00:00Z\n#EXTINF:6,\na.ts\n"
                          "#EXT-X-DISCONTINUITY\n"
                          "#EXT-X-PROGRAM-DATE-TIME:2024-03-01T17:00:00Z\n#EXTINF:6,\nb.ts\n"),
                    true, 0);
    EXPECT_THAT(starts(timeline), ElementsAre(0, 6));
}

TEST(MediaTimelineTest, ThePlayheadAdvancesOnlyOverLoadedMediaAndStepsOverGaps) {
    MediaTimeline timeline;
    timeline.update(parse("#EXTINF:6,\na.ts\n#EXT-X-GAP\n#EXTINF:6,\nb.ts\n#EXTINF:6,\nc.ts\n"
                          "#EXTINF:6,\nd.ts\n#EXT-X-ENDLIST\n"),
                    false, 0);
    EXPECT_EQ(timeline.nextToLoad(0, 30), 0U);
    bool starved = false;
    EXPECT_DOUBLE_EQ(timeline.advance(0, 1, &starved), 0);
    EXPECT_TRUE(starved);

    timeline.markLoaded(0);  // the gap (1) counts as loaded
    EXPECT_DOUBLE_EQ(timeline.bufferedAhead(2), 10);
    EXPECT_EQ(timeline.nextToLoad(2, 30), 2U);
    EXPECT_FALSE(timeline.nextToLoad(2, 10).has_value());  // the target is met
    EXPECT_DOUBLE_EQ(timeline.advance(2, 5, &starved), 7);
    EXPECT_FALSE(starved);
    EXPECT_DOUBLE_EQ(timeline.advance(2, 20, &starved), 12);
    EXPECT_TRUE(starved);

    timeline.markLoaded(2);
    timeline.markLoaded(3);
    EXPECT_DOUBLE_EQ(timeline.bufferedBehind(13), 13);
    // The end of an ended playlist is no stall.
    EXPECT_DOUBLE_EQ(timeline.advance(20, 10, &starved), 24);
    EXPECT_FALSE(starved);

    timeline.clearLoaded();
    EXPECT_DOUBLE_EQ(timeline.bufferedAhead(0), 0);
    EXPECT_DOUBLE_EQ(timeline.bufferedAhead(6), 6);  // the gap
}

TEST(MediaTimelineTest, WithoutDateTimesKnownSegmentsKeepTheirPlaceAndNewOnesFollow) {
    MediaTimeline timeline;
    timeline.update(parse("#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:6,\na.ts\n#EXTINF:6,\nb.ts\n"), true,
                    kT);
    // A delta update that skipped two segments, then one past what is known.
    timeline.update(parse("#EXT-X-MEDIA-SEQUENCE:5\n#EXT-X-SKIP:SKIPPED-SEGMENTS=1\n"
                          "#EXTINF:6,\nb.ts\n#EXTINF:6,\nc.ts\n"),
                    true, 0);
    EXPECT_THAT(starts(timeline), ElementsAre(6, 12));
    timeline.update(parse("#EXT-X-MEDIA-SEQUENCE:9\n#EXTINF:6,\nf.ts\n"), true, 0);
    EXPECT_THAT(starts(timeline), ElementsAre(24));  // sequence 8 unseen: a target duration
}

// ---------------------------------------------------------------------------------------
// Date ranges

HlsDateRange range(const std::string& tagBody) {
    auto playlist = parse("#EXT-X-DATERANGE:" + tagBody + "\n");
    EXPECT_EQ(playlist.dateRanges.size(), 1U);
    return playlist.dateRanges.empty() ? HlsDateRange{} : playlist.dateRanges.front();
}

TEST(DateRangeTrackerTest, MergesLaterTagsByIdAndReportsEachChange) {
    DateRangeTracker tracker;
    const auto out = range(R"(ID="ad-1",START-DATE="2024-03-01T18:00:00Z",)"
                           R"(PLANNED-DURATION=30,SCTE35-OUT=0xFC01,X-AD-URLS="a")");
    const auto in = range(R"(ID="ad-1",START-DATE="2024-03-01T18:00:00Z",DURATION=29.5,)"
                          R"(SCTE35-IN=0xFC02,X-AD-URLS="other",X-EXTRA="e")");
    const auto other = range(R"(ID="ad-2",START-DATE="2024-03-01T18:05:00Z")");

    auto changed = tracker.update({out, other});
    ASSERT_EQ(changed.size(), 2U);
    EXPECT_FALSE(changed[0].duration.has_value());

    // Listed again unchanged: nothing to report.
    EXPECT_TRUE(tracker.update({out, other}).empty());

    // The IN tag adds the duration, the SCTE-35 IN and a new attribute; known attributes
    // keep their first value.
    changed = tracker.update({out, in});
    ASSERT_EQ(changed.size(), 1U);
    const auto& merged = changed[0];
    EXPECT_EQ(merged.id, "ad-1");
    EXPECT_EQ(merged.duration, 29.5);
    EXPECT_EQ(merged.plannedDuration, 30);
    EXPECT_EQ(merged.scte35Out, "0xFC01");
    EXPECT_EQ(merged.scte35In, "0xFC02");
    EXPECT_EQ(merged.clientAttribute("X-AD-URLS"), "a");
    EXPECT_EQ(merged.clientAttribute("X-EXTRA"), "e");
    EXPECT_TRUE(tracker.update({in, other}).empty());
    EXPECT_EQ(tracker.size(), 2U);
    // ad-1 has left the window: forgotten; ad-2 is still listed.
    EXPECT_TRUE(tracker.update({other}).empty());
    EXPECT_EQ(tracker.size(), 1U);
}

}  // namespace
}  // namespace orlevo::detail
