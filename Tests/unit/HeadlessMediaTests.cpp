// The engine's pure pieces (start position, date-range metadata, FairPlay stand-ins) and
// the simulator's HLS playlists read back through the engine's parser.
#include "Engine/HeadlessMedia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HlsChannelServer.h>
#include <chrono>
#include <string>
#include <vector>

namespace orlevo::detail {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// A variant with only its bandwidth set; every other field keeps its default.
HlsVariant variant(std::uint64_t bandwidth) {
    HlsVariant v;
    v.bandwidth = bandwidth;
    return v;
}

// options is the source's start offset and reference point, playlistStart the start offset from
// the playlist, live picks which range applies, and expected the clamped result.
struct StartCase {
    const char* name;
    std::optional<VendorSourceOptions> options;
    std::optional<HlsStartOffset> playlistStart;
    bool live;
    double expected;
};

class StartPositionTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartPositionTest, ClampsIntoTheRange) {
    const auto& c = GetParam();
    // The live range is 1000 to 1120, a 120 s window; on-demand runs from 0 to 600.
    const double start = c.live ? 1000 : 0;
    const double end = c.live ? 1120 : 600;
    EXPECT_DOUBLE_EQ(startPosition(c.options, c.playlistStart, c.live, start, end), c.expected);
}

using Ref = VendorTimelineReferencePoint;

// Traced: -30 from the end gives 600 - 30 = 570; live auto -60 counts from the edge, 1120 - 60 =
// 1060; 900 from the start clamps to 600; -900 from the end gives 220, raised to 1000; a playlist
// offset of -12 on live gives 1108; NaN falls back to the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartPositionTest,
    ::testing::Values(
        StartCase{"OnDemandDefault", std::nullopt, std::nullopt, false, 0},
        StartCase{"LiveDefaultIsTheEdge", std::nullopt, std::nullopt, true, 1120},
        StartCase{"OnDemandAutoFromStart", VendorSourceOptions{30.0, std::nullopt}, std::nullopt,
                  false, 30},
        StartCase{"OnDemandFromEnd", VendorSourceOptions{-30.0, Ref::end}, std::nullopt, false,
                  570},
        StartCase{"LiveAutoFromEdge", VendorSourceOptions{-60.0, Ref::auto_}, std::nullopt, true,
                  1060},
        StartCase{"LiveFromWindowStart", VendorSourceOptions{10.0, Ref::start}, std::nullopt, true,
                  1010},
        StartCase{"PastTheEndClamps", VendorSourceOptions{900.0, Ref::start}, std::nullopt, false,
                  600},
        StartCase{"BeforeTheWindowClamps", VendorSourceOptions{-900.0, Ref::end}, std::nullopt,
                  true, 1000},
        StartCase{"NotFiniteIsIgnored",
                  VendorSourceOptions{std::numeric_limits<double>::quiet_NaN(), Ref::start},
                  std::nullopt, false, 0},
        StartCase{"PlaylistStartFromEnd", std::nullopt, HlsStartOffset{-12, false}, true, 1108},
        StartCase{"OptionsWinOverPlaylistStart", VendorSourceOptions{5.0, Ref::start},
                  HlsStartOffset{-12, false}, false, 5}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return param.param.name; });

TEST(HeadlessMediaTest, DateRangeMetadataCarriesAttributesAndItsEnd) {
    HlsDateRange range;
    range.id = "ad-1";
    range.dateRangeClass = "com.zanth.ad";
    range.startDate = std::chrono::system_clock::time_point(1709316000s);
    range.duration = 30;
    // X-AD-URLS appears twice; the entries below keep its first value, a,b.
    range.clientAttributes = {{"X-AD-URLS", "a,b"}, {"X-COM-OTHER", "1"}, {"X-AD-URLS", "late"}};

    const auto metadata = dateRangeMetadata(range);
    EXPECT_EQ(metadata->type(), VendorMetadataType::daterange);
    EXPECT_EQ(metadata->startDate(), range.startDate);
    // Without END-DATE the end is the start plus DURATION, here 30 s later.
    EXPECT_EQ(metadata->endDate(), range.startDate + 30s);
    // DURATION is written with three decimals, and ID and CLASS sit in the same map as the client
    // attributes.
    EXPECT_EQ(metadata->entries(), (std::map<std::string, std::string>{{"ID", "ad-1"},
                                                                       {"CLASS", "com.zanth.ad"},
                                                                       {"DURATION", "30.000"},
                                                                       {"X-AD-URLS", "a,b"},
                                                                       {"X-COM-OTHER", "1"}}));

    range.endDate = range.startDate + 10s;  // END-DATE wins over DURATION
    EXPECT_EQ(dateRangeMetadata(range)->endDate(), range.startDate + 10s);
    range.endDate.reset();
    range.duration.reset();
    // With neither END-DATE nor DURATION the metadata has no end.
    EXPECT_FALSE(dateRangeMetadata(range)->endDate().has_value());

    HlsDateRange later = range;
    later.startDate += 1s;
    // The key changes with the start date but not with the client attributes, so the same range
    // announced again with other attributes maps to one key.
    EXPECT_NE(dateRangeKey(range), dateRangeKey(later));
    later.startDate = range.startDate;
    later.clientAttributes.clear();
    EXPECT_EQ(dateRangeKey(range), dateRangeKey(later));
}

TEST(HeadlessMediaTest, QualitiesTracksAndFairPlayStandIns) {
    HlsVariant plain = variant(1'800'000);
    // The label is the bandwidth in kbps, 1,800,000 / 1000 = 1800; the identifier uses the index
    // passed in.
    EXPECT_EQ(videoQualityOf(plain, 4).label, "1800 kbps");
    EXPECT_EQ(videoQualityOf(plain, 4).identifier, "video-4");
    EXPECT_FALSE(videoQualityOf(plain, 4).codec.has_value());

    HlsRendition rendition;
    rendition.name = "English";
    const auto track = subtitleTrackOf(rendition, 2);
    EXPECT_EQ(track.identifier, "subtitles-2");
    // Only the name is set, so language and URL stay empty rather than taking any default.
    EXPECT_FALSE(track.language.has_value());
    EXPECT_FALSE(track.url.has_value());

    // The skd scheme is stripped whatever its case; another scheme, or a bare skd without ://, is
    // returned unchanged.
    EXPECT_EQ(fairPlayAssetId("skd://asset-7"), "asset-7");
    EXPECT_EQ(fairPlayAssetId("SKD://asset-7"), "asset-7");
    EXPECT_EQ(fairPlayAssetId("https://keys.example/k"), "https://keys.example/k");
    EXPECT_EQ(fairPlayAssetId("skd"), "skd");
    const auto spc = standInServerPlaybackContext("a", {1, 2, 3});
    EXPECT_EQ(std::string(spc.begin(), spc.end()), "headless-spc;asset=a;certificate=3");
}

// ---------------------------------------------------------------------------------------
// The simulator's playlists, read through the engine's parser.

zanthsim::ChannelConfig channel(bool live) {
    // A 20 s programme; on live channels the DVR window covers 60 s.
    zanthsim::ChannelConfig c;
    c.mediaId = live ? "live" : "vod";
    c.live = live;
    c.duration = 20;
    c.liveDvrDuration = 60;
    return c;
}

// Finds a simulator rendition by name; an unknown name throws, so the test fails with that name
// instead of using a missing rendition.
const zanthsim::HlsRenditionInfo& rendition(const std::string& name) {
    for (const auto& r : zanthsim::hlsRenditions()) {
        if (r.name == name) {
            return r;
        }
    }
    throw std::logic_error("no rendition " + name);
}

// Turns each %XX into its byte; a % without two characters after it is copied unchanged.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(SimulatorHlsTest, MasterListsThreeVariantsAndTheirRenditions) {
    const auto master = parseMasterPlaylist(zanthsim::buildMasterPlaylist(channel(true)),
                                            "http://sim/cdn/sim/live/live/master.m3u8");
    ASSERT_TRUE(master.ok());
    ASSERT_EQ(master.value().variants.size(), 3U);
    // Variant URIs resolve against the master playlist's directory; the third variant is v720.
    EXPECT_EQ(master.value().variants[2].uri, "http://sim/cdn/sim/live/live/v720.m3u8");
    EXPECT_EQ(master.value().renditions.size(), 4U);
}

TEST(SimulatorHlsTest, LivePlaylistIsASlidingWindowOnTheClockWithAdBreaks) {
    zanthsim::HlsOptions options;
    options.adBreakInterval = 30s;
    const auto now = std::chrono::system_clock::time_point(1709316003s);  // 18:00:03
    const auto text =
        zanthsim::buildMediaPlaylist(channel(true), rendition("v720"), options, now, "http://sim");
    const auto parsed = parseMediaPlaylist(text, "http://sim/cdn/sim/live/live/v720.m3u8");
    ASSERT_TRUE(parsed.ok()) << parsed.error()->message;
    const auto& playlist = parsed.value();
    EXPECT_FALSE(playlist.endList);
    // Segments are 6 s long, so the 60 s window holds 10; the clock reading of 3 s past the
    // boundary falls back to the boundary where the last whole segment ends.
    EXPECT_EQ(playlist.segments.size(), 10U);
    // Sequence numbers are segment start seconds divided by 6: the last segment is 1709316000 / 6
    // - 1, with the other nine before it.
    EXPECT_EQ(playlist.mediaSequence, 1709316000U / 6 - 10);
    EXPECT_EQ(playlist.startTime(), std::chrono::system_clock::time_point(1709315940s));
    EXPECT_DOUBLE_EQ(playlist.totalDuration(), 60);
    EXPECT_EQ(playlist.segments.back().uri,
              "http://sim/cdn/sim/live/live/v720/" + std::to_string(1709316000 / 6 - 1) + ".ts");

    // 17:59:00, 17:59:30, and 18:00:00 announced ahead of the edge.
    std::vector<std::string> ids;
    for (const auto& range : playlist.dateRanges) {
        ids.push_back(range.id);
    }
    // Breaks come every 30 s from the window start; each id is ad- followed by the break's epoch
    // second.
    EXPECT_THAT(ids, ElementsAre("ad-1709315940", "ad-1709315970", "ad-1709316000"));
    // Index 5 is 30 s / 6 s into the window; index 10 is one past the last segment, so the break
    // at the edge is listed before its segment exists.
    EXPECT_EQ(playlist.dateRanges[1].segmentIndex, 5U);
    EXPECT_EQ(playlist.dateRanges[2].segmentIndex, 10U);

    const auto adUrls = playlist.dateRanges[0].clientAttribute("X-AD-URLS");
    ASSERT_TRUE(adUrls.has_value());
    // X-AD-URLS holds event,URL pairs separated by semicolons, and the first pair is the
    // impression.
    const std::string first(adUrls->substr(0, adUrls->find(';')));
    ASSERT_EQ(first.substr(0, first.find(',')), "impression");
    // The URL is percent-encoded inside the attribute; decoding one level leaves the tracking
    // parameter inside it still encoded.
    EXPECT_EQ(percentDecoded(first.substr(first.find(',') + 1)),
              "http://sim/ads/track?elapsedTime=0.000&ad=ad-1709315940&tracking="
              "http%3A%2F%2Fsim%2Fads%2Ftrack%3Fe%3Dimpression%26ad%3Dad-1709315940");
    EXPECT_NE(adUrls->find("thirdQuartile,"), std::string_view::npos);

    // Audio playlists carry no ad breaks; the window moves with the clock.
    const auto audio =
        parseMediaPlaylist(zanthsim::buildMediaPlaylist(channel(true), rendition("audio-en"),
                                                        options, now + 6s, "http://sim"),
                           "http://sim/a.m3u8");
    ASSERT_TRUE(audio.ok());
    EXPECT_TRUE(audio.value().dateRanges.empty());
    // Six seconds later the window has moved by exactly one segment.
    EXPECT_EQ(audio.value().mediaSequence, playlist.mediaSequence + 1);
}

TEST(SimulatorHlsTest, OnDemandAndProtectedPlaylists) {
    auto protectedChannel = channel(false);
    protectedChannel.drmType = "fairplay";
    // The same on-demand checks run with and without FairPlay; options and the clock time are
    // passed default-constructed.
    for (const auto& c : {channel(false), protectedChannel}) {
        const auto parsed = parseMediaPlaylist(
            zanthsim::buildMediaPlaylist(c, rendition("v360"), {}, {}, "http://sim"),
            "http://sim/v360.m3u8");
        ASSERT_TRUE(parsed.ok());
        EXPECT_TRUE(parsed.value().endList);
        EXPECT_EQ(parsed.value().playlistType, HlsPlaylistType::vod);
        EXPECT_DOUBLE_EQ(parsed.value().totalDuration(), 20);
        // 20 s in 6 s segments leaves a 2 s last segment (6 + 6 + 6 + 2).
        EXPECT_DOUBLE_EQ(parsed.value().segments.back().duration, 2);
        const bool fairPlay = c.drmType == "fairplay";
        ASSERT_EQ(parsed.value().keys.size(), fairPlay ? 1U : 0U);
        if (fairPlay) {
            EXPECT_TRUE(parsed.value().keys[0].isFairPlay());
            EXPECT_EQ(parsed.value().keys[0].uri, "skd://vod");
            // Segment 3, the last one, is covered by the single key.
            EXPECT_EQ(parsed.value().keysFor(3).size(), 1U);
        }
    }
}

}  // namespace
}  // namespace orlevo::detail
