/*
 * Tests parseMediaPlaylist on named sample media playlists and on inline texts. The areas covered
 * are segment lists, byte ranges, program date-times and the start time derived from them,
 * discontinuity numbering, start offsets, low-latency tags, variable substitution, key spans, and
 * CRLF line ends with a byte order mark. Inline texts are parsed against a base URL, so relative
 * URIs can be checked as absolute results. Each parse result is asserted ok before its value is
 * read. Several tests trace a value carried from one segment to the next, such as a running byte
 * offset or date-time.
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
// Media playlists

TEST(HlsMediaPlaylistTest, ByteRangesFollowThePreviousSubRange) {
    const auto playlist = media("media-playlist-with-byterange.m3u8");
    ASSERT_EQ(playlist.segments.size(), 3U);
    EXPECT_EQ(playlist.version, 4);
    // Worked offsets: the first range starts at 0 and the second at 752321. The third starts where
    // the second ended, 752321 + 82112 = 834433.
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
    // Segment 1 has no date-time tag of its own, so its time is segment 0's plus 14.666 s and the
    // explicit flag stays false.
    EXPECT_EQ(playlist.segments[1].programDateTime, start + secondsOf(14.666));
    EXPECT_FALSE(playlist.segments[1].programDateTimeIsExplicit);
    // Segment 3 adds the three durations before it: 14.666 + 13.698 + 14.668 = 43.032 s.
    EXPECT_EQ(playlist.segments[3].programDateTime,
              start + secondsOf(14.666) + secondsOf(13.698) + secondsOf(14.668));
    EXPECT_EQ(playlist.startTime(), start);
    // totalDuration sums all four EXTINF values, the last included, for 56.232 s.
    EXPECT_DOUBLE_EQ(playlist.totalDuration(), 14.666 + 13.698 + 14.668 + 13.2);
    EXPECT_TRUE(playlist.endList);
    EXPECT_EQ(playlist.targetDuration, 15);

    // An explicit date-time wins over the carried one, even going back in time.
    const auto jumps = media("media-playlist-with-daterange.m3u8");
    ASSERT_EQ(jumps.segments.size(), 7U);
    EXPECT_EQ(jumps.segments[1].programDateTime, utc(d20220426, 13, 1, 40, 733333000));
    // segments[2] is segments[1] plus 8.6 s. segments[5] and [6] take their own tags, an hour
    // earlier.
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
    // Segments before the first date-time tag get none. startTime instead subtracts their
    // durations, 4 + 2.5 = 6.5 s, from c.ts's time, which at +08:00 is 06:54:23.031 UTC.
    EXPECT_FALSE(playlist.segments[0].programDateTime.has_value());
    EXPECT_EQ(playlist.startTime(),
              utc(2010y / February / 19, 6, 54, 23, 31000000) - secondsOf(6.5));
    // With no date-time tag anywhere, there is no start.
    EXPECT_FALSE(media("media-playlist-large.m3u8").startTime().has_value());

    // Durations too long to count back over give no start rather than an overflowed one.
    std::string longAgo = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    // 10000 segments of 1000000 s each give 10^10 s to count back over.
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
    // Numbering starts at the playlist's discontinuity sequence, 2. Each flagged segment raises it
    // by one from that segment on: 2, 2, 3, 3.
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
    // A segment whose EXTINF gives no title gets an empty string.
    EXPECT_EQ(vod.segments[2].title, "");
    EXPECT_EQ(vod.segments[0].sequenceNumber, 1U);
    EXPECT_EQ(vod.segments[0].uri,
              "https://cdn.example.com/hls/media-b2000000_1.ts?wowzasessionid=2029972411");
    EXPECT_TRUE(vod.endList);

    const auto large = media("media-playlist-large.m3u8");
    // 40001 segments whose last is numbered 40000, so numbering starts at 0; 40001 segments of 10
    // s each total 400010 s.
    ASSERT_EQ(large.segments.size(), 40001U);
    EXPECT_EQ(large.segments.back().uri, "https://cdn.example.com/hls/movie40000.ts");
    EXPECT_EQ(large.segments.back().sequenceNumber, 40000U);
    EXPECT_DOUBLE_EQ(large.totalDuration(), 400010.0);
    // The sample has no end tag, so endList stays false.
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
    // Every EXT-X-PART counts, including 106.0 after the last EXTINF, which makes three.
    EXPECT_EQ(playlist.partCount, 3U);
    // The preload hint is only flagged; it adds no part and no segment.
    EXPECT_TRUE(playlist.hasPreloadHint);
    EXPECT_EQ(playlist.skippedSegments, 3U);
    // Parts are not segments: three whole segments, numbered after the skipped ones.
    std::vector<std::pair<std::uint64_t, bool>> segments;
    for (const auto& segment : playlist.segments) {
        segments.emplace_back(segment.sequenceNumber, segment.gap);
    }
    // MEDIA-SEQUENCE 100 plus 3 skipped puts the first listed segment at 103. EXT-X-GAP marks only
    // the segment after it, 104.
    EXPECT_THAT(segments, ElementsAre(Pair(103, false), Pair(104, true), Pair(105, false)));
    // The unreadable PROGRAM-DATE-TIME is ignored instead of failing the parse, and no earlier
    // time exists to carry into 105.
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
    // {$cdn} comes from NAME/VALUE, and {$token} comes from QUERYPARAM, which reads token=abc from
    // the playlist's own URL query.
    EXPECT_EQ(playlist.segments[0].uri, "https://edge.example/v1/a.ts?t=abc");
    ASSERT_EQ(playlist.keys.size(), 1U);
    // The key URI is substituted the same way as segment URIs.
    EXPECT_EQ(playlist.keys[0].uri, "https://edge.example/v1/key?t=abc");
    // An unknown variable stays as written (resolved as a relative reference).
    EXPECT_THAT(playlist.segments[1].uri, ::testing::HasSubstr("b.ts"));

    auto master = parseMasterPlaylist(
        "#EXTM3U\n#EXT-X-DEFINE:NAME=\"p\",VALUE=\"hi\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\n{$p}/index.m3u8\n",
        "https://origin.example/master.m3u8");
    ASSERT_TRUE(master.ok());
    // Substitution happens in master playlists too: {$p} becomes hi before the URI is resolved
    // against the master's directory.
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
    // The master's definitions are passed as the fourth argument. The media playlist gets only the
    // names it IMPORTs, here fromMaster and token, whose value t1 came from the master's
    // QUERYPARAM on its own URL.
    auto imported = parseMediaPlaylist(
        "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-DEFINE:IMPORT=\"fromMaster\"\n"
        "#EXT-X-DEFINE:IMPORT=\"token\"\n#EXT-X-DEFINE:IMPORT=\"missing\"\n"
        "#EXTINF:6,\n{$fromMaster}/b.ts?t={$token}&m={$missing}\n",
        "https://origin.example/media.m3u8", &definitions);
    ASSERT_TRUE(imported.ok()) << imported.error()->message;
    // missing is not defined in the master, so its IMPORT is skipped and the reference stays as
    // written.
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
    // A key covers segments from firstSegment up to, but not including, endSegment; this
    // playlist's only key covers them all.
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
    // METHOD=NONE adds no entry; it only ends the spans still open.
    ASSERT_EQ(playlist.keys.size(), 3U);
    const auto& fairPlay = playlist.keys[0];
    EXPECT_TRUE(fairPlay.isFairPlay());
    EXPECT_EQ(fairPlay.uri, "skd://asset-1");
    EXPECT_EQ(fairPlay.keyFormatVersions, "1");
    // The FairPlay key starts at s1 because clear.ts came first. It lasts until METHOD=NONE at s3,
    // since the AES-128 keys use another KEYFORMAT and do not replace it.
    EXPECT_EQ(fairPlay.firstSegment, 1U);
    EXPECT_EQ(fairPlay.endSegment, 3U);
    // ../keys/k1 climbs one level up from the playlist's directory.
    EXPECT_EQ(playlist.keys[1].uri, "https://cdn.example.com/live/keys/k1");
    // IV=0x0102 is right-aligned into 16 bytes, and the leading bytes are zero.
    EXPECT_EQ(playlist.keys[1].iv,
              (std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
    EXPECT_FALSE(playlist.keys[1].isFairPlay());
    // The next AES-128 key, in the same default format, replaces k1 at s2, so k1's span ends at 2.
    EXPECT_EQ(playlist.keys[1].endSegment, 2U);
    // A data: URI is kept as written, not resolved against the base.
    EXPECT_EQ(playlist.keys[2].uri, "data:text/plain;base64,AAAA");
    // keysFor(i) lists the keys whose span holds segment i, in key order: none for clear.ts and
    // s3, two each for s1 and s2.
    EXPECT_EQ(playlist.keysFor(0).size(), 0U);
    EXPECT_THAT(playlist.keysFor(1), ElementsAre(&playlist.keys[0], &playlist.keys[1]));
    EXPECT_THAT(playlist.keysFor(2), ElementsAre(&playlist.keys[0], &playlist.keys[2]));
    EXPECT_EQ(playlist.keysFor(3).size(), 0U);
}

TEST(HlsMediaPlaylistTest, CrlfLineEndsAByteOrderMarkAndCustomTagsChangeNothing) {
    const std::string plain = fixture("media-playlist-with-custom-tags.m3u8");
    // The copy gets a UTF-8 byte order mark up front, then every LF becomes CRLF.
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
        // Custom tags must not shift the flags: only the third segment is a discontinuity, in both
        // versions.
        EXPECT_EQ(a.value().segments[i].discontinuity, i == 2);
    }
    // The CRLF copy's last URI carries no stray carriage return and resolves against the base's
    // directory.
    EXPECT_EQ(b.value().segments[3].uri, "http://h/movieB.ts");
}

}  // namespace
