/*
 * Tests how EXT-X-DATERANGE tags become HlsDateRange entries of a parsed media playlist. A
 * parameterized test walks each named sample playlist and compares every range, field by field and
 * in order, against an ExpectedRange table. scte35Of folds the three SCTE-35 fields into one
 * tagged string, so a single table field can say which kind a range carries and how its payload
 * begins. A last test feeds hand-written tags to parseMediaPlaylist to pin which broken attributes
 * are dropped and which ranges are skipped whole.
 */
#include "unit/HlsParserTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace orlevo::detail;
using namespace std::chrono;
using namespace hlstest;
using ::testing::ElementsAre;
using ::testing::Pair;

// ---------------------------------------------------------------------------------------
// Date ranges

struct ExpectedRange {
    std::string id;
    HlsInstant start;
    // Stays empty when END-DATE is absent or unreadable.
    std::optional<HlsInstant> end;
    // DURATION and PLANNED-DURATION are compared as exact doubles, so the table spells them as the
    // samples do.
    std::optional<double> duration;
    std::optional<double> plannedDuration;
    std::size_t segmentIndex;
    std::string dateRangeClass;
    // Only attributes with an X- prefix, in tag order, quotes removed; the last test shows
    // UNKNOWN=1 left out.
    std::vector<std::pair<std::string, std::string>> clientAttributes;
    std::string scte35;  // "CMD:..", "OUT:..", "IN:.." or empty
};

struct DateRangeFile {
    std::string file;
    std::vector<ExpectedRange> ranges;
};

// Reports at most one payload, preferring CMD, then OUT, then IN. A range carrying several is
// described by the first one present in that order, and the prefix lets the table tell the kinds
// apart.
std::string scte35Of(const HlsDateRange& range) {
    if (!range.scte35Cmd.empty()) {
        return "CMD:" + range.scte35Cmd;
    }
    if (!range.scte35Out.empty()) {
        return "OUT:" + range.scte35Out;
    }
    if (!range.scte35In.empty()) {
        return "IN:" + range.scte35In;
    }
    // Empty means the range has none of the three payloads.
    return "";
}

class HlsDateRangeTest : public ::testing::TestWithParam<DateRangeFile> {};

TEST_P(HlsDateRangeTest, ReadsEveryRange) {
    const auto playlist = media(GetParam().file);
    const auto& expected = GetParam().ranges;
    // This is ASSERT, not EXPECT, because the loop below indexes both vectors up to the expected
    // count.
    ASSERT_EQ(playlist.dateRanges.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Labels failures with the range's position, since several ranges in one sample share a
        // start or an id.
        SCOPED_TRACE(i);
        const auto& range = playlist.dateRanges[i];
        EXPECT_EQ(range.id, expected[i].id);
        EXPECT_EQ(range.startDate, expected[i].start);
        EXPECT_EQ(range.endDate, expected[i].end);
        EXPECT_EQ(range.duration, expected[i].duration);
        EXPECT_EQ(range.plannedDuration, expected[i].plannedDuration);
        EXPECT_EQ(range.segmentIndex, expected[i].segmentIndex);
        EXPECT_EQ(range.dateRangeClass, expected[i].dateRangeClass);
        EXPECT_EQ(range.clientAttributes, expected[i].clientAttributes);
        // Only a prefix is compared, so a table entry may give just the kind and the start of the
        // payload. An empty expectation matches any prefix, so the next line makes sure it really
        // means no payload.
        EXPECT_EQ(scte35Of(range).substr(0, expected[i].scte35.size()), expected[i].scte35);
        EXPECT_EQ(scte35Of(range).empty(), expected[i].scte35.empty());
    }
}

// Each sample pins a different case. The first covers three ranges on three segments, one with
// only a planned duration and an end equal to its start. The second keeps interstitial client
// attributes as raw strings. The third reads unquoted values. The fourth holds six ranges, several
// sharing a start and two sharing id 5. The last is an OUT/IN pair under one id. testName turns
// each file name into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(
    SamplePlaylists, HlsDateRangeTest,
    ::testing::Values(
        // Stray quotes after the numbers; times in +08:00.
        DateRangeFile{"media-playlist-with-date-range.m3u8",
                      {{"a806f4ce-4ff7-4393-9260-96d68e0ed005",
                        utc(d20181231, 1, 47, 22),
                        std::nullopt,
                        14.666,
                        std::nullopt,
                        0,
                        "",
                        {{"X-COM-EXAMPLE-AD-ID", "XYZ123"}},
                        ""},
                       {"e0adbf8a-ba69-4a39-8e3b-683e5c2bdadb",
                        utc(d20181231, 1, 47, 28),
                        std::nullopt,
                        13.698,
                        std::nullopt,
                        1,
                        "",
                        {{"X-COM-EXAMPLE-AD-ID", "XYZ125"}},
                        ""},
                       {"386e88d6-56a3-4b3e-8cd2-74ade52ceb6f",
                        utc(d20181231, 1, 47, 28),
                        utc(d20181231, 1, 47, 28),
                        std::nullopt,
                        14.698,
                        2,
                        "",
                        {},
                        ""}}},
        DateRangeFile{"media-playlist-with-daterange-interstitials.m3u8",
                      {{"123",
                        utc(2022y / January / 1, 0, 0, 0, 222222000),
                        std::nullopt,
                        24.2,
                        std::nullopt,
                        1,
                        "com.apple.hls.interstitial",
                        {{"X-RESUME-OFFSET", "24.2"},
                         {"X-PLAYOUT-LIMIT", "24.2"},
                         {"X-SNAP", "OUT,IN"},
                         {"X-RESTRICT", "SKIP,JUMP"},
                         {"X-ASSET-URI", "ad1.m3u8"},
                         {"X-ASSET-LIST", "ads.json"}},
                        ""}}},
        // Unquoted ID and START-DATE, blanks after the commas.
        DateRangeFile{"media-playlist-with-daterange-scte35.m3u8",
                      {{"splice-4000C76",
                        utc(2020y / April / 9, 1, 5, 45),
                        std::nullopt,
                        std::nullopt,
                        60.0,
                        1,
                        "",
                        {},
                        "OUT:0xFC302F00000000000000FFF0140504000C767FEFFF26096E70FE005265C0000000"
                        "00000A0008435545490000000142C1E8B9"}}},
        DateRangeFile{"media-playlist-with-daterange.m3u8",
                      {{"1",
                        utc(d20220426, 12, 0, 0),
                        std::nullopt,
                        26.0,
                        std::nullopt,
                        1,
                        "",
                        {},
                        "CMD:0xFC304A000000000BB800FFF00506FFCD4CC490"},
                       {"2",
                        utc(d20220426, 12, 0, 0),
                        std::nullopt,
                        std::nullopt,
                        26.0,
                        1,
                        "",
                        {},
                        "OUT:0xFC304A000000000BB80000000506FFCD4CC490"},
                       {"3",
                        utc(d20220426, 12, 0, 0),
                        std::nullopt,
                        26.0,
                        std::nullopt,
                        3,
                        "",
                        {},
                        "CMD:0xFC304A000000000BB80000000506FFCD5A8030"},
                       {"4",
                        utc(d20220426, 12, 0, 0),
                        utc(d20220426, 12, 0, 26),
                        26.0,
                        std::nullopt,
                        5,
                        "",
                        {},
                        "IN:0xFC304A000000000BB80000000506FFCE363A30"},
                       {"5",
                        utc(d20220426, 12, 0, 26),
                        std::nullopt,
                        416.766666,
                        std::nullopt,
                        5,
                        "",
                        {},
                        "CMD:0xFC304A000000000BB800FFF00506FFCE363A30"},
                       {"5",
                        utc(d20220426, 12, 0, 32, 600000000),
                        std::nullopt,
                        416.766667,
                        std::nullopt,
                        6,
                        "",
                        {},
                        "CMD:0xFC304A000000000BB800FFF00506FFCE36AF60"}}},
        DateRangeFile{"media-playlist-with-scte35-daterange.m3u8",
                      {{"splice-6FFFFFF0",
                        utc(2014y / March / 5, 11, 15, 0),
                        std::nullopt,
                        60.0,
                        60.0,
                        2,
                        "",
                        {},
                        "OUT:0xFC002F0000000000FF00"},
                       {"splice-6FFFFFF0",
                        utc(2014y / March / 5, 11, 16, 0),
                        std::nullopt,
                        60.0,
                        60.0,
                        6,
                        "",
                        {},
                        "IN:0xFC002F0000000000FF10"}}}),
    [](const auto& param) { return testName(param.param.file); });

// Only the tag with both an ID and a readable START-DATE survives. The one without an ID, the one
// without a start and the one whose start is not a date-time are dropped, and the parse still
// succeeds.
TEST(HlsDateRangeAttributesTest, KeepsWhatItCanReadAndSkipsRangesWithoutIdOrStart) {
    const auto parsed = parseMediaPlaylist(
        "#EXTM3U\n#EXT-X-TARGETDURATION:6\n"
        "#EXT-X-DATERANGE:START-DATE=\"2020-01-01T00:00:00Z\"\n"
        "#EXT-X-DATERANGE:ID=\"no-start\"\n"
        "#EXT-X-DATERANGE:ID=\"bad-start\",START-DATE=\"yesterday\"\n"
        "#EXT-X-DATERANGE:ID=\"ad\",START-DATE=\"2020-01-01T00:00:00Z\",DURATION=-5,"
        "PLANNED-DURATION=abc,END-DATE=\"soon\",END-ON-NEXT=YES,X-AD-URLS=\"https://ads.example/"
        "a,https://ads.example/b\","
        "X-EMPTY=\"\",UNKNOWN=1\n"
        "#EXTINF:6,\ns.ts\n",
        "");
    ASSERT_TRUE(parsed.ok()) << parsed.error()->message;
    ASSERT_EQ(parsed.value().dateRanges.size(), 1U);
    const auto& range = parsed.value().dateRanges[0];
    EXPECT_EQ(range.id, "ad");
    // DURATION=-5, PLANNED-DURATION=abc and END-DATE="soon" all end up absent instead of failing
    // the range.
    EXPECT_FALSE(range.duration.has_value());
    EXPECT_FALSE(range.plannedDuration.has_value());
    EXPECT_FALSE(range.endDate.has_value());
    // END-ON-NEXT=YES is still read although the same tag's other values failed.
    EXPECT_TRUE(range.endOnNext);
    // Commas inside quotes stay in the value, and a quoted empty value is kept as an entry.
    EXPECT_THAT(range.clientAttributes,
                ElementsAre(Pair("X-AD-URLS", "https://ads.example/a,https://ads.example/b"),
                            Pair("X-EMPTY", "")));
    // clientAttribute tells an empty value from an absent one: the first yields an empty
    // string_view, the second no value.
    EXPECT_EQ(range.clientAttribute("X-EMPTY"), std::optional<std::string_view>(""));
    EXPECT_FALSE(range.clientAttribute("X-MISSING").has_value());
}

}  // namespace
