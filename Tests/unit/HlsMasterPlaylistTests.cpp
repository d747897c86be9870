/*
 * Tests parseMasterPlaylist on named sample master playlists and on one inline text. Variants,
 * I-frame variants and EXT-X-MEDIA renditions must come out with their attributes, group names and
 * absolute URIs. Entries are looked up by position, so each count is asserted before indexing. The
 * last two tests pin the recovery rules. An entry whose BANDWIDTH cannot be read is dropped. A bad
 * optional attribute only leaves that field empty.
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
// Master playlists

TEST(HlsMasterPlaylistTest, VariantsAndAlternativeRenditions) {
    const auto playlist = master("master-with-alternatives.m3u8");
    ASSERT_EQ(playlist.variants.size(), 4U);
    EXPECT_EQ(playlist.variants[0].bandwidth, 1280000U);
    EXPECT_EQ(playlist.variants[0].videoGroup, "low");
    EXPECT_EQ(playlist.variants[0].uri, "https://cdn.example.com/hls/low/main/audio-video.m3u8");
    EXPECT_EQ(playlist.variants[3].codecs, "mp4a.40.5");
    // A variant with no video group has an empty videoGroup string, not a missing one.
    EXPECT_EQ(playlist.variants[3].videoGroup, "");
    ASSERT_EQ(playlist.renditions.size(), 9U);
    const auto& dugout = playlist.renditions[5];
    EXPECT_EQ(dugout.type, HlsMediaType::video);
    EXPECT_EQ(dugout.groupId, "mid");
    EXPECT_EQ(dugout.name, "Dugout");
    EXPECT_FALSE(dugout.isDefault);
    EXPECT_EQ(dugout.uri, "https://cdn.example.com/hls/mid/dugout/audio-video.m3u8");
    // Only some renditions are defaults; this checks the flag is read per entry.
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
    // FRAME-RATE is compared as an exact double, so 23.976 must read back exactly as written.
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
    // A RESOLUTION of 1x1 is kept as written; tiny sizes are not rejected.
    EXPECT_EQ(playlist.iFrameVariants[0].resolution, (HlsResolution{1, 1}));
    EXPECT_EQ(playlist.iFrameVariants[0].uri, "https://cdn.example.com/hls/low/iframe.m3u8");
}

// A STREAM-INF whose BANDWIDTH is not a number discards its variant together with the URI line
// under it, so bad.m3u8 is not taken up by the next tag. A URI line with no STREAM-INF before it,
// stray.m3u8, adds nothing.
TEST(HlsMasterPlaylistTest, AVariantThatCannotBeReadTakesItsUriLineWithIt) {
    const auto parsed = parseMasterPlaylist(
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=oops\nbad.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=5,RESOLUTION=axb,FRAME-RATE=-1\ngood.m3u8\nstray.m3u8\n",
        "http://h/p/master.m3u8?token=1");
    ASSERT_TRUE(parsed.ok()) << parsed.error()->message;
    ASSERT_EQ(parsed.value().variants.size(), 1U);
    const auto& variant = parsed.value().variants[0];
    // good.m3u8 resolves against the directory of the master's URL, and the master's query string
    // is not carried over.
    EXPECT_EQ(variant.uri, "http://h/p/good.m3u8");
    // RESOLUTION=axb and FRAME-RATE=-1 leave those fields empty without costing the variant.
    EXPECT_FALSE(variant.resolution.has_value());
    EXPECT_FALSE(variant.frameRate.has_value());
}

}  // namespace
