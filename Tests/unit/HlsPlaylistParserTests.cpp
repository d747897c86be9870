/*
 * Checks how playlist kinds are told apart and how the master and media parsers treat malformed or
 * hostile text. Each HostileCase row holds the text, the parser to use and either the error code
 * expected or none when the text should parse with the bad part skipped. One parameterized test
 * runs each row as its own gtest instance, named by the row's name field. When a parse fails, the
 * test also requires a non-empty message and an error code whose toString is not "unknown".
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
// Kinds and hostile input

TEST(HlsPlaylistKindTest, TellsMasterFromMedia) {
    // A kind needs both the header and a kind-specific tag: a header followed only by a version
    // tag is unknown, and so is a variant tag with no header before it.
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

// One row of the hostile-input table.
struct HostileCase {
    std::string name;
    std::string text;
    // True sends the text to parseMasterPlaylist, false to parseMediaPlaylist.
    bool asMaster;
    std::optional<HlsParseErrorCode> error;  // absent: parses, skipping the bad part
};

class HlsHostileInputTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HlsHostileInputTest, ReturnsTheErrorOrSkipsCleanly) {
    const auto& c = GetParam();
    // Stays empty when the parse succeeds, so a row that expects no error passes only if the text
    // parses.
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
    // The parser's own message is printed when the code differs, to show what it objected to.
    EXPECT_EQ(error, c.error) << message;
    if (error) {
        EXPECT_FALSE(message.empty());
        // A code that maps to "unknown" would have no readable name in logs.
        EXPECT_NE(toString(*error), "unknown");
    }
}

// A minimal valid media header, so each row that extends it reaches the tag under test instead of
// failing on missingHeader or missingTargetDuration.
const std::string kMedia = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";

// Rows with explicit string lengths keep embedded NUL bytes: "Binary" is 3 bytes plus the 7 of
// "#EXTM3U", which makes 10, and "NulInUri" is 11 bytes of "#EXTINF:1,\n" plus 7 of "a\0b.ts\n",
// which makes 18. The header must open the text, so header-after-URI and binary prefixes both give
// missingHeader. A 70000-character URI line ends in missingSegmentDuration, while a custom tag of
// the same length is skipped. "10,5" parses, with 10 as the duration and the rest after the comma.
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

}  // namespace
