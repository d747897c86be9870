#include "Engine/HlsPlaylistParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orlevo::detail;
using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::Pair;

const std::filesystem::path kHlsDir = std::filesystem::path(ORLEVO_SHARED_FIXTURES_DIR) / "hls";
constexpr std::string_view kCdn = "https://cdn.example.com/hls/";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string fixture(std::string_view name) {
    return readFile(kHlsDir / name);
}
std::string fixtureUrl(std::string_view name) {
    return std::string(kCdn) + std::string(name);
}

MasterPlaylist master(std::string_view name) {
    auto result = parseMasterPlaylist(fixture(name), fixtureUrl(name));
    EXPECT_TRUE(result.ok()) << name << ": " << (result.ok() ? "" : result.error()->message);
    return result.ok() ? std::move(result).value() : MasterPlaylist{};
}

MediaPlaylist media(std::string_view name) {
    auto result = parseMediaPlaylist(fixture(name), fixtureUrl(name));
    EXPECT_TRUE(result.ok()) << name << ": " << (result.ok() ? "" : result.error()->message);
    return result.ok() ? std::move(result).value() : MediaPlaylist{};
}

HlsInstant utc(year_month_day date, int h, int mi, int s, std::int64_t ns = 0) {
    return HlsInstant{sys_days{date}} + hours{h} + minutes{mi} + seconds{s} +
           duration_cast<system_clock::duration>(nanoseconds{ns});
}

system_clock::duration secondsOf(double s) {
    return round<system_clock::duration>(duration<double>(s));
}

std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    // A missing folder lists nothing here; the fixture-count test below reports it.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kHlsDir, error)) {
        if (entry.path().extension() == ".m3u8") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string testName(std::string name) {
    std::replace_if(
        name.begin(), name.end(), [](char c) { return std::isalnum(c) == 0; }, '_');
    return name;
}

// Lines of a fixture, for counting what the parser should have kept.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::size_t countPrefix(const std::vector<std::string>& lines, std::string_view prefix) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// ---------------------------------------------------------------------------------------
// Every sample playlist

class HlsFixtureTest : public ::testing::TestWithParam<std::string> {};

TEST_P(HlsFixtureTest, ParsesAsItsKindAndKeepsEveryEntry) {
    const std::string text = fixture(GetParam());
    ASSERT_FALSE(text.empty());
    const auto lines = linesOf(text);
    const auto kind = detectPlaylistKind(text);
    ASSERT_NE(kind, HlsPlaylistKind::unknown);
    const auto parsed = parsePlaylist(text, fixtureUrl(GetParam()));
    ASSERT_TRUE(parsed.ok()) << parsed.error()->message;

    std::vector<std::string> uris;
    for (const auto& line : lines) {
        if (!line.empty() && line.front() != '#') {
            uris.push_back(line);
        }
    }
    if (kind == HlsPlaylistKind::master) {
        const auto& playlist = std::get<MasterPlaylist>(parsed.value());
        EXPECT_EQ(playlist.variants.size(), countPrefix(lines, "#EXT-X-STREAM-INF:"));
        EXPECT_EQ(playlist.renditions.size(), countPrefix(lines, "#EXT-X-MEDIA:"));
        ASSERT_EQ(playlist.variants.size(), uris.size());
        for (std::size_t i = 0; i < uris.size(); ++i) {
            EXPECT_EQ(playlist.variants[i].uri, std::string(kCdn) + uris[i]);
        }
    } else {
        const auto& playlist = std::get<MediaPlaylist>(parsed.value());
        EXPECT_GT(playlist.targetDuration, 0);
        EXPECT_EQ(playlist.dateRanges.size(), countPrefix(lines, "#EXT-X-DATERANGE:"));
        ASSERT_EQ(playlist.segments.size(), uris.size());
        for (std::size_t i = 0; i < uris.size(); ++i) {
            EXPECT_EQ(playlist.segments[i].uri, std::string(kCdn) + uris[i]);
            EXPECT_EQ(playlist.segments[i].sequenceNumber, playlist.mediaSequence + i);
        }
    }

    // The direct join used for plain names must agree with curl on every URI we meet.
    const HlsUriResolver resolver(fixtureUrl(GetParam()));
    for (const auto& uri : uris) {
        EXPECT_EQ(resolver.resolve(uri), resolver.resolveWithCurl(uri)) << uri;
    }
}

// Cut anywhere, a playlist parses to a prefix of itself or to an error, never a crash.
class HlsTruncationTest : public ::testing::TestWithParam<std::string> {};

TEST_P(HlsTruncationTest, EveryCutParsesOrFails) {
    const std::string text = fixture(GetParam());
    const auto full = parsePlaylist(text, fixtureUrl(GetParam()));
    ASSERT_TRUE(full.ok());
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        const auto part = parsePlaylist(std::string_view(text).substr(0, cut), "");
        if (part.ok() && std::holds_alternative<MediaPlaylist>(part.value()) &&
            std::holds_alternative<MediaPlaylist>(full.value())) {
            EXPECT_LE(std::get<MediaPlaylist>(part.value()).segments.size(),
                      std::get<MediaPlaylist>(full.value()).segments.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SamplePlaylists, HlsFixtureTest, ::testing::ValuesIn(fixtureNames()),
                         [](const auto& param) { return testName(param.param); });

TEST(HlsFixtureFolderTest, HoldsEverySamplePlaylist) {
    // Guards the table above: an empty or missing folder would otherwise run no case.
    EXPECT_EQ(fixtureNames().size(), 31U) << kHlsDir;
}

std::vector<std::string> smallFixtureNames() {
    auto names = fixtureNames();
    std::erase_if(names, [](const std::string& name) {
        return std::filesystem::file_size(kHlsDir / name) > 8192;
    });
    return names;
}

INSTANTIATE_TEST_SUITE_P(SamplePlaylists, HlsTruncationTest,
                         ::testing::ValuesIn(smallFixtureNames()),
                         [](const auto& param) { return testName(param.param); });

// ---------------------------------------------------------------------------------------
// Date ranges

struct ExpectedRange {
    std::string id;
    HlsInstant start;
    std::optional<HlsInstant> end;
    std::optional<double> duration;
    std::optional<double> plannedDuration;
    std::size_t segmentIndex;
    std::string dateRangeClass;
    std::vector<std::pair<std::string, std::string>> clientAttributes;
    std::string scte35;  // "CMD:..", "OUT:..", "IN:.." or empty
};

struct DateRangeFile {
    std::string file;
    std::vector<ExpectedRange> ranges;
};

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
    return "";
}

class HlsDateRangeTest : public ::testing::TestWithParam<DateRangeFile> {};

TEST_P(HlsDateRangeTest, ReadsEveryRange) {
    const auto playlist = media(GetParam().file);
    const auto& expected = GetParam().ranges;
    ASSERT_EQ(playlist.dateRanges.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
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
        EXPECT_EQ(scte35Of(range).substr(0, expected[i].scte35.size()), expected[i].scte35);
        EXPECT_EQ(scte35Of(range).empty(), expected[i].scte35.empty());
    }
}

const auto d20181231 = 2018y / December / 31;
const auto d20220426 = 2022y / April / 26;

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
    EXPECT_FALSE(range.duration.has_value());
    EXPECT_FALSE(range.plannedDuration.has_value());
    EXPECT_FALSE(range.endDate.has_value());
    EXPECT_TRUE(range.endOnNext);
    EXPECT_THAT(range.clientAttributes,
                ElementsAre(Pair("X-AD-URLS", "https://ads.example/a,https://ads.example/b"),
                            Pair("X-EMPTY", "")));
    EXPECT_EQ(range.clientAttribute("X-EMPTY"), std::optional<std::string_view>(""));
    EXPECT_FALSE(range.clientAttribute("X-MISSING").has_value());
}

// ---------------------------------------------------------------------------------------
// Master playlists

TEST(HlsMasterPlaylistTest, VariantsAndAlternativeRenditions) {
    const auto playlist = master("master-with-alternatives.m3u8");
    ASSERT_EQ(playlist.variants.size(), 4U);
    EXPECT_EQ(playlist.variants[0].bandwidth, 1280000U);
    EXPECT_EQ(playlist.variants[0].videoGroup, "low");
    EXPECT_EQ(playlist.variants[0].uri, "https://cdn.example.com/hls/low/main/audio-video.m3u8");
    EXPECT_EQ(playlist.variants[3].codecs, "mp4a.40.5");
    EXPECT_EQ(playlist.variants[3].videoGroup, "");
    ASSERT_EQ(playlist.renditions.size(), 9U);
    const auto& dugout = playlist.renditions[5];
    EXPECT_EQ(dugout.type, HlsMediaType::video);
    EXPECT_EQ(dugout.groupId, "mid");
    EXPECT_EQ(dugout.name, "Dugout");
    EXPECT_FALSE(dugout.isDefault);
    EXPECT_EQ(dugout.uri, "https://cdn.example.com/hls/mid/dugout/audio-video.m3u8");
    EXPECT_TRUE(playlist.renditions[3].isDefault);
}

TEST(HlsMasterPlaylistTest, AudioAndSubtitleRenditionsAndVariantAttributes) {
    const auto playlist = master("master-with-closed-captions-eq-none.m3u8");
    ASSERT_EQ(playlist.renditions.size(), 5U);
    EXPECT_EQ(playlist.version, 4);
    const auto& eng = playlist.renditions[2];
    EXPECT_EQ(eng.type, HlsMediaType::audio);
    EXPECT_EQ(eng.groupId, "audio0");
    EXPECT_EQ(eng.language, "eng");
    EXPECT_FALSE(eng.isDefault);
    EXPECT_TRUE(eng.autoselect);
    EXPECT_EQ(playlist.renditions[4].type, HlsMediaType::subtitles);
    EXPECT_EQ(playlist.renditions[4].uri,
              "https://cdn.example.com/hls/subtitle_eng_rendition.m3u8");
    ASSERT_EQ(playlist.variants.size(), 3U);
    const auto& top = playlist.variants[2];
    EXPECT_EQ(top.resolution, (HlsResolution{1920, 1080}));
    EXPECT_EQ(top.audioGroup, "audio1");
    EXPECT_EQ(top.subtitlesGroup, "subtitles0");
    EXPECT_EQ(top.closedCaptionsGroup, "");  // CLOSED-CAPTIONS=NONE

    const auto v7 = master("master-with-hlsv7.m3u8");  // opens with comment lines
    EXPECT_TRUE(v7.independentSegments);
    EXPECT_EQ(v7.version, 7);
    ASSERT_EQ(v7.variants.size(), 9U);
    EXPECT_EQ(v7.variants[0].averageBandwidth, 2778321U);
    EXPECT_EQ(v7.variants[0].frameRate, 23.976);
    EXPECT_EQ(v7.variants[0].codecs, "hvc1.2.4.L123.B0");
    ASSERT_EQ(v7.iFrameVariants.size(), 9U);
    EXPECT_EQ(v7.iFrameVariants[8].uri, "https://cdn.example.com/hls/hdr10_2160/iframe_index.m3u8");

    const auto named = master("master-with-stream-inf-name.m3u8");
    ASSERT_EQ(named.variants.size(), 4U);
    EXPECT_EQ(named.variants[1].name, "2 med");
    EXPECT_FALSE(named.variants[3].resolution.has_value());
}

TEST(HlsMasterPlaylistTest, SkipsIFrameVariantsWithoutUsableBandwidth) {
    const auto playlist = master("master-with-i-frame-stream-inf.m3u8");
    EXPECT_EQ(playlist.variants.size(), 4U);
    ASSERT_EQ(playlist.iFrameVariants.size(), 3U);  // BANDWIDTH="INVALIDBW" skipped
    EXPECT_EQ(playlist.iFrameVariants[0].bandwidth, 86000U);
    EXPECT_EQ(playlist.iFrameVariants[0].resolution, (HlsResolution{1, 1}));
    EXPECT_EQ(playlist.iFrameVariants[0].uri, "https://cdn.example.com/hls/low/iframe.m3u8");
}

TEST(HlsMasterPlaylistTest, AVariantThatCannotBeReadTakesItsUriLineWithIt) {
    const auto parsed = parseMasterPlaylist(
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=oops\nbad.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=5,RESOLUTION=axb,FRAME-RATE=-1\ngood.m3u8\nstray.m3u8\n",
        "http://h/p/master.m3u8?token=1");
    ASSERT_TRUE(parsed.ok()) << parsed.error()->message;
    ASSERT_EQ(parsed.value().variants.size(), 1U);
    const auto& variant = parsed.value().variants[0];
    EXPECT_EQ(variant.uri, "http://h/p/good.m3u8");
    EXPECT_FALSE(variant.resolution.has_value());
    EXPECT_FALSE(variant.frameRate.has_value());
}

// ---------------------------------------------------------------------------------------
// Media playlists

TEST(HlsMediaPlaylistTest, ByteRangesFollowThePreviousSubRange) {
    const auto playlist = media("media-playlist-with-byterange.m3u8");
    ASSERT_EQ(playlist.segments.size(), 3U);
    EXPECT_EQ(playlist.version, 4);
    EXPECT_EQ(playlist.segments[0].byteRange, (HlsByteRange{75232, 0}));
    EXPECT_EQ(playlist.segments[1].byteRange, (HlsByteRange{82112, 752321}));
    EXPECT_EQ(playlist.segments[2].byteRange, (HlsByteRange{69864, 752321 + 82112}));
}

TEST(HlsMediaPlaylistTest, ProgramDateTimeIsCarriedForwardByDurations) {
    const auto playlist = media("media-playlist-with-program-date-time.m3u8");
    ASSERT_EQ(playlist.segments.size(), 4U);
    const auto start = utc(d20181231, 1, 47, 22);
    EXPECT_EQ(playlist.segments[0].programDateTime, start);
    EXPECT_TRUE(playlist.segments[0].programDateTimeIsExplicit);
    EXPECT_EQ(playlist.segments[1].programDateTime, start + secondsOf(14.666));
    EXPECT_FALSE(playlist.segments[1].programDateTimeIsExplicit);
    EXPECT_EQ(playlist.segments[3].programDateTime,
              start + secondsOf(14.666) + secondsOf(13.698) + secondsOf(14.668));
    EXPECT_EQ(playlist.startTime(), start);
    EXPECT_DOUBLE_EQ(playlist.totalDuration(), 14.666 + 13.698 + 14.668 + 13.2);
    EXPECT_TRUE(playlist.endList);
    EXPECT_EQ(playlist.targetDuration, 15);

    // An explicit date-time wins over the carried one, even going back in time.
    const auto jumps = media("media-playlist-with-daterange.m3u8");
    ASSERT_EQ(jumps.segments.size(), 7U);
    EXPECT_EQ(jumps.segments[1].programDateTime, utc(d20220426, 13, 1, 40, 733333000));
    EXPECT_EQ(jumps.segments[2].programDateTime,
              utc(d20220426, 13, 1, 40, 733333000) + secondsOf(8.6));
    EXPECT_EQ(jumps.segments[5].programDateTime, utc(d20220426, 12, 0, 26));
    EXPECT_EQ(jumps.segments[6].programDateTime, utc(d20220426, 12, 0, 32, 600000000));
}

TEST(HlsMediaPlaylistTest, StartTimeCountsBackFromTheFirstDateTime) {
    const auto parsed = parseMediaPlaylist(
        "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\na.ts\n#EXTINF:2.5,\nb.ts\n"
        "#EXT-X-PROGRAM-DATE-TIME:2010-02-19T14:54:23.031+08:00\n#EXTINF:4,\nc.ts\n",
        "");
    ASSERT_TRUE(parsed.ok()) << parsed.error()->message;
    const auto& playlist = parsed.value();
    EXPECT_FALSE(playlist.segments[0].programDateTime.has_value());
    EXPECT_EQ(playlist.startTime(),
              utc(2010y / February / 19, 6, 54, 23, 31000000) - secondsOf(6.5));
    EXPECT_FALSE(media("media-playlist-large.m3u8").startTime().has_value());

    // Durations too long to count back over give no start rather than an overflowed one.
    std::string longAgo = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    for (int i = 0; i < 10000; ++i) {
        longAgo += "#EXTINF:1000000,\na.ts\n";
    }
    longAgo += "#EXT-X-PROGRAM-DATE-TIME:2020-01-01T00:00:00Z\n#EXTINF:1,\nb.ts\n";
    const auto far = parseMediaPlaylist(longAgo, "");
    ASSERT_TRUE(far.ok()) << far.error()->message;
    EXPECT_FALSE(far.value().startTime().has_value());
}

TEST(HlsMediaPlaylistTest, DiscontinuitiesCountFromTheDiscontinuitySequence) {
    const auto playlist = media("media-playlist-with-discontinuity-seq.m3u8");
    ASSERT_EQ(playlist.segments.size(), 4U);
    EXPECT_EQ(playlist.discontinuitySequence, 2U);
    std::vector<std::pair<bool, std::uint64_t>> marks;
    for (const auto& segment : playlist.segments) {
        marks.emplace_back(segment.discontinuity, segment.discontinuitySequence);
    }
    EXPECT_THAT(marks, ElementsAre(Pair(false, 2), Pair(false, 2), Pair(true, 3), Pair(false, 3)));
}

TEST(HlsMediaPlaylistTest, StartOffsetTitlesAndSequenceNumbers) {
    const auto start = media("media-playlist-with-start-time.m3u8");
    ASSERT_TRUE(start.startOffset.has_value());
    EXPECT_EQ(start.startOffset->timeOffset, 8.0);
    EXPECT_FALSE(start.startOffset->precise);

    const auto vod = media("wowza-vod-chunklist.m3u8");
    EXPECT_EQ(vod.segments.size(), 522U);
    EXPECT_EQ(vod.segments[0].title, "Title 1");
    EXPECT_EQ(vod.segments[2].title, "");
    EXPECT_EQ(vod.segments[0].sequenceNumber, 1U);
    EXPECT_EQ(vod.segments[0].uri,
              "https://cdn.example.com/hls/media-b2000000_1.ts?wowzasessionid=2029972411");
    EXPECT_TRUE(vod.endList);

    const auto large = media("media-playlist-large.m3u8");
    ASSERT_EQ(large.segments.size(), 40001U);
    EXPECT_EQ(large.segments.back().uri, "https://cdn.example.com/hls/movie40000.ts");
    EXPECT_EQ(large.segments.back().sequenceNumber, 40000U);
    EXPECT_DOUBLE_EQ(large.totalDuration(), 400010.0);
    EXPECT_FALSE(large.endList);
}

TEST(HlsMediaPlaylistTest, LowLatencyTagsGapsAndDeltaUpdatesPlayAsWholeSegments) {
    auto parsed = parseMediaPlaylist(
        "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-VERSION:9\n"
        "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,CAN-SKIP-UNTIL=24,PART-HOLD-BACK=1.0,"
        "HOLD-BACK=12.5\n"
        "#EXT-X-PART-INF:PART-TARGET=0.33334\n#EXT-X-MEDIA-SEQUENCE:100\n"
        "#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n"
        "#EXTINF:4,\nfileSequence103.mp4\n"
        "#EXT-X-GAP\n#EXTINF:4,\nfileSequence104.mp4\n"
        "#EXT-X-PROGRAM-DATE-TIME:garbage\n"
        "#EXT-X-PART:DURATION=0.33334,URI=\"filePart105.0.mp4\",INDEPENDENT=YES\n"
        "#EXT-X-PART:DURATION=0.33334,URI=\"filePart105.1.mp4\"\n"
        "#EXTINF:4,\nfileSequence105.mp4\n"
        "#EXT-X-PART:DURATION=0.33334,URI=\"filePart106.0.mp4\"\n"
        "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"filePart106.1.mp4\"\n",
        "https://cdn.example.com/live/media.m3u8");
    ASSERT_TRUE(parsed.ok()) << parsed.error()->message;
    const auto& playlist = parsed.value();
    ASSERT_TRUE(playlist.serverControl.has_value());
    EXPECT_TRUE(playlist.serverControl->canBlockReload);
    EXPECT_EQ(playlist.serverControl->canSkipUntil, 24.0);
    EXPECT_EQ(playlist.serverControl->holdBack, 12.5);
    EXPECT_EQ(playlist.serverControl->partHoldBack, 1.0);
    EXPECT_EQ(playlist.partTarget, 0.33334);
    EXPECT_EQ(playlist.partCount, 3U);
    EXPECT_TRUE(playlist.hasPreloadHint);
    EXPECT_EQ(playlist.skippedSegments, 3U);
    // Parts are not segments: three whole segments, numbered after the skipped ones.
    std::vector<std::pair<std::uint64_t, bool>> segments;
    for (const auto& segment : playlist.segments) {
        segments.emplace_back(segment.sequenceNumber, segment.gap);
    }
    EXPECT_THAT(segments, ElementsAre(Pair(103, false), Pair(104, true), Pair(105, false)));
    EXPECT_FALSE(playlist.segments[2].programDateTime.has_value());
}

TEST(HlsMediaPlaylistTest, DefinedVariablesAreSubstitutedInUrisAndAttributes) {
    auto parsed = parseMediaPlaylist(
        "#EXTM3U\n#EXT-X-TARGETDURATION:6\n"
        "#EXT-X-DEFINE:NAME=\"cdn\",VALUE=\"https://edge.example/v1\"\n"
        "#EXT-X-DEFINE:QUERYPARAM=\"token\"\n"
        "#EXT-X-DEFINE:IMPORT=\"fromMaster\"\n"
        "#EXT-X-DEFINE:NAME=\"bad name\",VALUE=\"x\"\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"{$cdn}/key?t={$token}\"\n"
        "#EXTINF:6,\n{$cdn}/a.ts?t={$token}\n"
        "#EXTINF:6,\n{$fromMaster}/b.ts\n",
        "https://origin.example/live/media.m3u8?token=abc&x=1");
    ASSERT_TRUE(parsed.ok()) << parsed.error()->message;
    const auto& playlist = parsed.value();
    ASSERT_EQ(playlist.segments.size(), 2U);
    EXPECT_EQ(playlist.segments[0].uri, "https://edge.example/v1/a.ts?t=abc");
    ASSERT_EQ(playlist.keys.size(), 1U);
    EXPECT_EQ(playlist.keys[0].uri, "https://edge.example/v1/key?t=abc");
    // An unknown variable stays as written (resolved as a relative reference).
    EXPECT_THAT(playlist.segments[1].uri, ::testing::HasSubstr("b.ts"));

    auto master = parseMasterPlaylist(
        "#EXTM3U\n#EXT-X-DEFINE:NAME=\"p\",VALUE=\"hi\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\n{$p}/index.m3u8\n",
        "https://origin.example/master.m3u8");
    ASSERT_TRUE(master.ok());
    EXPECT_EQ(master.value().variants[0].uri, "https://origin.example/hi/index.m3u8");

    // IMPORT takes the master's definition (its own QUERYPARAM ones included); a name the
    // master lacks is skipped.
    auto withImports = parseMasterPlaylist(
        "#EXTM3U\n#EXT-X-DEFINE:NAME=\"fromMaster\",VALUE=\"https://m.example/x\"\n"
        "#EXT-X-DEFINE:QUERYPARAM=\"token\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\nindex.m3u8\n",
        "https://origin.example/master.m3u8?token=t1");
    ASSERT_TRUE(withImports.ok());
    const auto& definitions = withImports.value().definitions;
    auto imported = parseMediaPlaylist(
        "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-DEFINE:IMPORT=\"fromMaster\"\n"
        "#EXT-X-DEFINE:IMPORT=\"token\"\n#EXT-X-DEFINE:IMPORT=\"missing\"\n"
        "#EXTINF:6,\n{$fromMaster}/b.ts?t={$token}&m={$missing}\n",
        "https://origin.example/media.m3u8", &definitions);
    ASSERT_TRUE(imported.ok()) << imported.error()->message;
    EXPECT_EQ(imported.value().segments[0].uri, "https://m.example/x/b.ts?t=t1&m={$missing}");
}

TEST(HlsMediaPlaylistTest, KeysApplyUntilReplacedInTheirFormat) {
    const auto widevine = media("widevine-bitrate.m3u8");
    ASSERT_EQ(widevine.keys.size(), 1U);
    const auto& aes = widevine.keys[0];
    EXPECT_EQ(aes.method, "AES-128");
    EXPECT_EQ(aes.keyFormat, "identity");
    EXPECT_TRUE(aes.uri.starts_with("http://localhost:20001/key?ecm=AAAAAQAAOpgCAAHFYAaVFH6Q"));
    EXPECT_EQ(aes.iv, (std::array<std::uint8_t, 16>{}));
    EXPECT_EQ(aes.firstSegment, 0U);
    EXPECT_EQ(aes.endSegment, widevine.segments.size());
    EXPECT_EQ(widevine.segments[0].sequenceNumber, 3080U);
    EXPECT_TRUE(media("media-playlist-with-daterange-scte35.m3u8").keys.empty());  // NONE

    const auto parsed = parseMediaPlaylist(
        "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nclear.ts\n"
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://asset-1\",KEYFORMAT="
        "\"com.apple.streamingkeydelivery\",KEYFORMATVERSIONS=\"1\"\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k1\",IV=0x0102\n"
        "#EXTINF:6,\ns1.ts\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAAA\"\n"
        "#EXTINF:6,\ns2.ts\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:6,\ns3.ts\n",
        "https://cdn.example.com/live/ch1/index.m3u8");
    ASSERT_TRUE(parsed.ok()) << parsed.error()->message;
    const auto& playlist = parsed.value();
    ASSERT_EQ(playlist.keys.size(), 3U);
    const auto& fairPlay = playlist.keys[0];
    EXPECT_TRUE(fairPlay.isFairPlay());
    EXPECT_EQ(fairPlay.uri, "skd://asset-1");
    EXPECT_EQ(fairPlay.keyFormatVersions, "1");
    EXPECT_EQ(fairPlay.firstSegment, 1U);
    EXPECT_EQ(fairPlay.endSegment, 3U);
    EXPECT_EQ(playlist.keys[1].uri, "https://cdn.example.com/live/keys/k1");
    EXPECT_EQ(playlist.keys[1].iv,
              (std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
    EXPECT_FALSE(playlist.keys[1].isFairPlay());
    EXPECT_EQ(playlist.keys[1].endSegment, 2U);
    EXPECT_EQ(playlist.keys[2].uri, "data:text/plain;base64,AAAA");
    EXPECT_EQ(playlist.keysFor(0).size(), 0U);
    EXPECT_THAT(playlist.keysFor(1), ElementsAre(&playlist.keys[0], &playlist.keys[1]));
    EXPECT_THAT(playlist.keysFor(2), ElementsAre(&playlist.keys[0], &playlist.keys[2]));
    EXPECT_EQ(playlist.keysFor(3).size(), 0U);
}

TEST(HlsMediaPlaylistTest, CrlfLineEndsAByteOrderMarkAndCustomTagsChangeNothing) {
    const std::string plain = fixture("media-playlist-with-custom-tags.m3u8");
    std::string crlf = "\xEF\xBB\xBF";
    for (const char c : plain) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const auto a = parseMediaPlaylist(plain, "http://h/x.m3u8");
    const auto b = parseMediaPlaylist(crlf, "http://h/x.m3u8");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok()) << b.error()->message;
    ASSERT_EQ(a.value().segments.size(), 4U);
    ASSERT_EQ(b.value().segments.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a.value().segments[i].uri, b.value().segments[i].uri);
        EXPECT_EQ(a.value().segments[i].duration, b.value().segments[i].duration);
        EXPECT_EQ(a.value().segments[i].discontinuity, i == 2);
    }
    EXPECT_EQ(b.value().segments[3].uri, "http://h/movieB.ts");
}

// ---------------------------------------------------------------------------------------
// Kinds and hostile input

TEST(HlsPlaylistKindTest, TellsMasterFromMedia) {
    EXPECT_EQ(detectPlaylistKind(fixture("master.m3u8")), HlsPlaylistKind::master);
    EXPECT_EQ(detectPlaylistKind(fixture("master-with-alternatives.m3u8")),
              HlsPlaylistKind::master);
    EXPECT_EQ(detectPlaylistKind(fixture("media-playlist-with-discontinuity.m3u8")),
              HlsPlaylistKind::media);
    EXPECT_EQ(detectPlaylistKind("#EXTM3U\n#EXT-X-VERSION:3\n"), HlsPlaylistKind::unknown);
    EXPECT_EQ(detectPlaylistKind("#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n"),
              HlsPlaylistKind::unknown);
    EXPECT_EQ(detectPlaylistKind(""), HlsPlaylistKind::unknown);
}

struct HostileCase {
    std::string name;
    std::string text;
    bool asMaster;
    std::optional<HlsParseErrorCode> error;  // absent: parses, skipping the bad part
};

class HlsHostileInputTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HlsHostileInputTest, ReturnsTheErrorOrSkipsCleanly) {
    const auto& c = GetParam();
    std::optional<HlsParseErrorCode> error;
    std::string message;
    if (c.asMaster) {
        const auto result = parseMasterPlaylist(c.text, "https://cdn.example.com/m.m3u8");
        if (!result.ok()) {
            error = result.error()->code;
            message = result.error()->message;
        }
    } else {
        const auto result = parseMediaPlaylist(c.text, "https://cdn.example.com/m.m3u8");
        if (!result.ok()) {
            error = result.error()->code;
            message = result.error()->message;
        }
    }
    EXPECT_EQ(error, c.error) << message;
    if (error) {
        EXPECT_FALSE(message.empty());
        EXPECT_NE(toString(*error), "unknown");
    }
}

const std::string kMedia = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, HlsHostileInputTest,
    ::testing::Values(
        HostileCase{"Empty", "", false, HlsParseErrorCode::missingHeader},
        HostileCase{"EmptyMaster", "", true, HlsParseErrorCode::missingHeader},
        HostileCase{"OnlyByteOrderMark", "\xEF\xBB\xBF", false, HlsParseErrorCode::missingHeader},
        HostileCase{"NoHeader", "#EXT-X-TARGETDURATION:10\n#EXTINF:1,\na.ts\n", false,
                    HlsParseErrorCode::missingHeader},
        HostileCase{"HeaderAfterUri", "a.ts\n#EXTM3U\n", false, HlsParseErrorCode::missingHeader},
        HostileCase{"HeaderWithSuffix", "#EXTM3Ux\n", true, HlsParseErrorCode::missingHeader},
        HostileCase{"Binary", std::string("\x00\xff\xfe#EXTM3U", 10), false,
                    HlsParseErrorCode::missingHeader},
        HostileCase{"MasterWithoutVariants", "#EXTM3U\n#EXT-X-VERSION:3\n", true,
                    HlsParseErrorCode::noVariants},
        HostileCase{"GarbageVariantAttributes",
                    "#EXTM3U\n#EXT-X-STREAM-INF:,,=,BANDWIDTH,==1,\"\na.m3u8\n", true,
                    HlsParseErrorCode::noVariants},
        HostileCase{"HugeBandwidth",
                    "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=99999999999999999999999\na.m3u8\n", true,
                    HlsParseErrorCode::noVariants},
        HostileCase{"UnterminatedQuoteInVariant",
                    "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1\na.m3u8\n", true,
                    std::nullopt},
        HostileCase{"MediaAsMaster", kMedia + "#EXTINF:1,\na.ts\n", true,
                    HlsParseErrorCode::wrongPlaylistKind},
        HostileCase{"MasterAsMedia", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n", false,
                    HlsParseErrorCode::wrongPlaylistKind},
        HostileCase{"NoTargetDuration", "#EXTM3U\n#EXTINF:1,\na.ts\n", false,
                    HlsParseErrorCode::missingTargetDuration},
        HostileCase{"NegativeTargetDuration", "#EXTM3U\n#EXT-X-TARGETDURATION:-5\n", false,
                    HlsParseErrorCode::invalidTargetDuration},
        HostileCase{"HugeTargetDuration",
                    "#EXTM3U\n#EXT-X-TARGETDURATION:1" + std::string(400, '0'), false,
                    HlsParseErrorCode::invalidTargetDuration},
        HostileCase{"HugeMediaSequence", kMedia + "#EXT-X-MEDIA-SEQUENCE:99999999999999999999\n",
                    false, HlsParseErrorCode::invalidMediaSequence},
        HostileCase{"NegativeMediaSequence", kMedia + "#EXT-X-MEDIA-SEQUENCE:-1\n", false,
                    HlsParseErrorCode::invalidMediaSequence},
        HostileCase{"NegativeSegmentDuration", kMedia + "#EXTINF:-1,\na.ts\n", false,
                    HlsParseErrorCode::invalidSegmentDuration},
        HostileCase{"NotANumberDuration", kMedia + "#EXTINF:nan,\na.ts\n", false,
                    HlsParseErrorCode::invalidSegmentDuration},
        HostileCase{"InfiniteDuration", kMedia + "#EXTINF:inf,\na.ts\n", false,
                    HlsParseErrorCode::invalidSegmentDuration},
        HostileCase{"HugeSegmentDuration",
                    kMedia + "#EXTINF:1" + std::string(400, '0') + ",\na.ts\n", false,
                    HlsParseErrorCode::invalidSegmentDuration},
        HostileCase{"LocaleCommaDuration", kMedia + "#EXTINF:10,5\na.ts\n", false, std::nullopt},
        HostileCase{"UriWithoutExtinf", kMedia + "a.ts\n", false,
                    HlsParseErrorCode::missingSegmentDuration},
        HostileCase{"OverlongUri", kMedia + "#EXTINF:1,\n" + std::string(70000, 'a') + "\n", false,
                    HlsParseErrorCode::missingSegmentDuration},
        HostileCase{"OverlongCustomTag",
                    kMedia + "#EXT-X-CUSTOM:" + std::string(70000, 'a') + "\n#EXTINF:1,\na.ts\n",
                    false, std::nullopt},
        HostileCase{"ByteRangeWithoutPredecessor",
                    kMedia + "#EXT-X-BYTERANGE:100\n#EXTINF:1,\na.ts\n", false,
                    HlsParseErrorCode::invalidByteRange},
        HostileCase{"ByteRangeOfAnotherResource",
                    kMedia + "#EXT-X-BYTERANGE:100@0\n#EXTINF:1,\na.ts\n"
                             "#EXT-X-BYTERANGE:100\n#EXTINF:1,\nb.ts\n",
                    false, HlsParseErrorCode::invalidByteRange},
        HostileCase{"ByteRangeOverflow",
                    kMedia + "#EXT-X-BYTERANGE:18446744073709551615@2\n#EXTINF:1,\na.ts\n", false,
                    HlsParseErrorCode::invalidByteRange},
        HostileCase{"ByteRangeGarbage", kMedia + "#EXT-X-BYTERANGE:12@x\n", false,
                    HlsParseErrorCode::invalidByteRange},
        HostileCase{"KeyWithoutUri", kMedia + "#EXT-X-KEY:METHOD=AES-128\n", false,
                    HlsParseErrorCode::invalidKey},
        HostileCase{"KeyWithUnterminatedUri", kMedia + "#EXT-X-KEY:METHOD=AES-128,URI=\"k\n", false,
                    HlsParseErrorCode::invalidKey},
        HostileCase{"KeyWithBadIv", kMedia + "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0xZZ\n", false,
                    HlsParseErrorCode::invalidKey},
        HostileCase{
            "KeyWithLongIv",
            kMedia + "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x" + std::string(33, '1') + "\n",
            false, HlsParseErrorCode::invalidKey},
        HostileCase{"BadProgramDateTime", kMedia + "#EXT-X-PROGRAM-DATE-TIME:yesterday\n", false,
                    std::nullopt},
        HostileCase{"SkipAfterSegments",
                    kMedia + "#EXTINF:1,\na.ts\n#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n", false,
                    HlsParseErrorCode::invalidMediaSequence},
        HostileCase{"SkipWithoutCount", kMedia + "#EXT-X-SKIP:SKIPPED-SEGMENTS=x\n", false,
                    HlsParseErrorCode::invalidMediaSequence},
        HostileCase{"GarbageServerControl",
                    kMedia + "#EXT-X-SERVER-CONTROL:HOLD-BACK=-3,CAN-SKIP-UNTIL=1e999,=\n", false,
                    std::nullopt},
        HostileCase{"FarFutureProgramDateTime",
                    kMedia +
                        "#EXT-X-PROGRAM-DATE-TIME:2262-04-11T23:47:10Z\n#EXTINF:1000000,\na.ts\n"
                        "#EXTINF:1000000,\nb.ts\n",
                    false, std::nullopt},
        HostileCase{"NulInUri", kMedia + std::string("#EXTINF:1,\na\0b.ts\n", 18), false,
                    std::nullopt},
        HostileCase{"UnknownTagsAndGarbageAttributes",
                    kMedia + "#EXT-X-START:TIME-OFFSET=abc\n#EXT-X-VERSION:x\n#EXT-X-FOO:\"\n"
                             "#EXT-X-DATERANGE:\"\"\"\n#EXTINF:1,\na.ts\n",
                    false, std::nullopt}),
    [](const auto& param) { return param.param.name; });

// ---------------------------------------------------------------------------------------
// Attribute lists, date-times and URIs

struct AttributeCase {
    std::string text;
    std::vector<std::pair<std::string, std::string>> expected;
};

class HlsAttributeListTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(HlsAttributeListTest, Parses) {
    std::vector<std::pair<std::string, std::string>> actual;
    for (const auto& [name, value] : parseAttributeList(GetParam().text)) {
        actual.emplace_back(name, value);
    }
    EXPECT_EQ(actual, GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HlsAttributeListTest,
    ::testing::Values(AttributeCase{R"(A=1,B="x,y",C=0x1F,D=1280x720)",
                                    {{"A", "1"}, {"B", "x,y"}, {"C", "0x1F"}, {"D", "1280x720"}}},
                      AttributeCase{
                          "ID=splice-1, START-DATE=2020-04-09T01:05:45Z,\tPLANNED-DURATION=60.000",
                          {{"ID", "splice-1"},
                           {"START-DATE", "2020-04-09T01:05:45Z"},
                           {"PLANNED-DURATION", "60.000"}}},
                      AttributeCase{R"(DURATION=14.666000",X-ID="XYZ")",
                                    {{"DURATION", "14.666000"}, {"X-ID", "XYZ"}}},
                      AttributeCase{R"(A="x"junk,B=2)", {{"A", "x"}, {"B", "2"}}},
                      AttributeCase{R"(A=1,B="unterminated,C=3)", {{"A", "1"}}},
                      AttributeCase{"junk,,A=1,=2,B", {{"A", "1"}}},
                      AttributeCase{R"(E="",F=)", {{"E", ""}, {"F", ""}}}, AttributeCase{"", {}}));

TEST(HlsDateTimeTest, ReadsIsoDateTimesWithFractionsAndZones) {
    const auto base = utc(2014y / March / 5, 11, 15, 0);
    EXPECT_EQ(parseIsoDateTime("2014-03-05T11:15:00Z"), base);
    EXPECT_EQ(parseIsoDateTime("2014-03-05t11:15:00z"), base);
    EXPECT_EQ(parseIsoDateTime("2014-03-05T11:15:00"), base);  // no zone: UTC
    EXPECT_EQ(parseIsoDateTime("2014-03-05T13:15:00+02:00"), base);
    EXPECT_EQ(parseIsoDateTime("2014-03-05T06:15:00-0500"), base);
    EXPECT_EQ(parseIsoDateTime("2014-03-05T14:15:00+03"), base);
    EXPECT_EQ(parseIsoDateTime("2010-02-19T14:54:23.031+08:00"),
              utc(2010y / February / 19, 6, 54, 23, 31000000));
    EXPECT_EQ(parseIsoDateTime("2022-04-26T13:01:40.733333Z"),
              utc(2022y / April / 26, 13, 1, 40, 733333000));
    EXPECT_EQ(parseIsoDateTime("2022-04-26T13:01:40.1234567899Z"),
              utc(2022y / April / 26, 13, 1, 40, 123456789));
    EXPECT_EQ(parseIsoDateTime("2016-12-31T23:59:60Z"), utc(2017y / January / 1, 0, 0, 0));
    EXPECT_EQ(parseIsoDateTime("2024-02-29T00:00:00Z"), utc(2024y / February / 29, 0, 0, 0));
    EXPECT_EQ(parseIsoDateTime("1969-12-31T23:59:59.5Z"),
              HlsInstant{} - duration_cast<system_clock::duration>(milliseconds{500}));

    for (const char* bad : {"",
                            "2014-03-05",
                            "2014-03-05 11:15:00Z",
                            "2014-03-05T11:15Z",
                            "2014-3-05T11:15:00Z",
                            "2014-02-30T00:00:00Z",
                            "2023-02-29T00:00:00Z",
                            "2014-13-01T00:00:00Z",
                            "2014-03-05T24:00:00Z",
                            "2014-03-05T11:60:00Z",
                            "2014-03-05T11:15:00.Z",
                            "2014-03-05T11:15:00+2",
                            "2014-03-05T11:15:00+24:00",
                            "2014-03-05T11:15:00+05:7",
                            "2014-03-05T11:15:00Zjunk",
                            "2014-03-05T11:15:00 Z",
                            " 2014-03-05T11:15:00Z",
                            "+2014-03-05T11:15:00Z",
                            "9999-12-31T23:59:59Z",
                            "0001-01-01T00:00:00Z",
                            "2014-03-05T11:15:00+-1:00"}) {
        EXPECT_FALSE(parseIsoDateTime(bad).has_value()) << bad;
    }
}

TEST(HlsUriResolverTest, ResolvesRelativeReferencesAndKeepsAbsoluteOnes) {
    const HlsUriResolver resolver("https://cdn.example.com/live/ch1/index.m3u8?token=abc#t");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"seg1.ts", "https://cdn.example.com/live/ch1/seg1.ts"},
        {"live-video=1-2.ts?x=1&y=2", "https://cdn.example.com/live/ch1/live-video=1-2.ts?x=1&y=2"},
        {"sub/a.ts", "https://cdn.example.com/live/ch1/sub/a.ts"},
        {"../keys/k", "https://cdn.example.com/live/keys/k"},
        {"./a/../b.ts", "https://cdn.example.com/live/ch1/b.ts"},
        {"/root.ts", "https://cdn.example.com/root.ts"},
        {"//other.example.com/x.ts", "https://other.example.com/x.ts"},
        {"a b.ts", "https://cdn.example.com/live/ch1/a%20b.ts"},
        {"http://elsewhere/a.ts", "http://elsewhere/a.ts"},
        {"skd://asset-1", "skd://asset-1"},
        {"data:text/plain;base64,AAAA", "data:text/plain;base64,AAAA"},
        {"", ""},
    };
    for (const auto& [reference, expected] : cases) {
        EXPECT_EQ(resolver.resolve(reference), expected) << reference;
        EXPECT_EQ(resolver.resolveWithCurl(reference), expected) << reference;
    }
    // Names at the edge of the direct join give what curl gives.
    for (const char* reference : {"a..b.ts", ".hidden", "..x", "a/./b", "a/..", "x?../y", "a//b",
                                  "a,b;c=d@e!$'()*+~.ts", "%41.ts", "ä.ts", "a#frag"}) {
        EXPECT_EQ(resolver.resolve(reference), resolver.resolveWithCurl(reference)) << reference;
    }
    // Without a usable base every reference stays as written.
    for (const char* base : {"", "not a url", "://"}) {
        EXPECT_EQ(HlsUriResolver(base).resolve("seg1.ts"), "seg1.ts") << base;
    }
}

}  // namespace
