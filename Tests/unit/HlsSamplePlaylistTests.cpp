/*
 * Feeds every .m3u8 file in the fixture folder to parsePlaylist and checks the result against
 * counts taken straight from the text. These are one variant per STREAM-INF line, one rendition
 * per MEDIA line and one date range per DATERANGE line, with each URI line resolved in order
 * against the fixture's URL. A truncation suite parses every prefix of the smaller fixtures and
 * requires either an error or no more segments than the full parse. A folder test pins the number
 * of fixtures, so an empty folder cannot pass with zero instances.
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
        // URI lines are the non-empty lines that do not start with '#'; blank and tag lines are
        // ignored.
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
            // Expecting kCdn plus the raw line holds only because the fixtures use plain relative
            // names.
            EXPECT_EQ(playlist.variants[i].uri, std::string(kCdn) + uris[i]);
        }
    } else {
        const auto& playlist = std::get<MediaPlaylist>(parsed.value());
        EXPECT_GT(playlist.targetDuration, 0);
        EXPECT_EQ(playlist.dateRanges.size(), countPrefix(lines, "#EXT-X-DATERANGE:"));
        ASSERT_EQ(playlist.segments.size(), uris.size());
        for (std::size_t i = 0; i < uris.size(); ++i) {
            EXPECT_EQ(playlist.segments[i].uri, std::string(kCdn) + uris[i]);
            // Segments are numbered consecutively from the media sequence: with mediaSequence 100,
            // the third segment must be 102.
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
    // Cuts run from 0 to size minus one, so the empty text is included and the full text is not.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        // An empty base leaves URIs as written, so only segment counts are compared here.
        const auto part = parsePlaylist(std::string_view(text).substr(0, cut), "");
        // Errors and master prefixes only need to return without crashing; counts are compared
        // only when both parses are media playlists.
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

// Files over 8192 bytes are left out because the truncation loop parses once per byte, so the work
// grows with the square of the file size.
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

}  // namespace
