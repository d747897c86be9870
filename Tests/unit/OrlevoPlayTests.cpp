// orlevo-play's testable pieces: the command line rules, the JSON form of listener
// calls, the status line, and the demo timing the simulator reads.
#include "CommandLine.h"
#include "ControlCommand.h"
#include "DemoConfig.h"
#include "EventFormatter.h"
#include "JsonEventWriter.h"
#include "SessionReport.h"
#include "StatsSummary.h"
#include "StatusLine.h"

#include <orlevo/Events/ORVAudioTrack.h>
#include <orlevo/Events/ORVVideoQuality.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using orlevo::play::parseCommandLine;
using orlevo::play::SourceMode;
using testing::HasSubstr;
using testing::Not;

// Command line

struct UsageCase {
    // Used as the gtest case name, so each must be a unique identifier.
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

class UsageErrorTest : public testing::TestWithParam<UsageCase> {};

// A usage error never yields a command line: exit code 2 and text naming the problem and --help.
TEST_P(UsageErrorTest, ExitsTwoWithAClearMessage) {
    const auto parsed = parseCommandLine(GetParam().arguments);
    EXPECT_FALSE(parsed.commandLine.has_value());
    EXPECT_EQ(parsed.exitCode, 2);
    EXPECT_THAT(parsed.output, HasSubstr(GetParam().message));
    EXPECT_THAT(parsed.output, HasSubstr("--help"));
}

// Each case breaks one rule: flags that exclude each other (--url and --server, --token and
// --token-file), a flag that needs another (--token without --server, --start-ref without
// --start-offset), or a value out of range or unreadable.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageErrorTest,
    testing::Values(
        UsageCase{"UnknownFlag", {"--bogus"}, "--bogus"},
        UsageCase{"StrayWord", {"extra"}, "extra"},
        UsageCase{"UrlAndServer", {"--url", "u", "--server", "s"}, "--url excludes --server"},
        UsageCase{"TokenWithoutServer", {"--token", "t"}, "--token needs --server"},
        UsageCase{"ServerWithoutMediaId",
                  {"--server", "s", "--token", "t", "--owner", "o"},
                  "--server needs --media-id"},
        UsageCase{"CdnTokenWithUrl", {"--url", "u", "--cdn-token", "a=b"}, "cannot be used"},
        UsageCase{"CdnTokenWithoutValue",
                  {"--server", "s", "--token", "t", "--owner", "o", "--media-id", "m",
                   "--cdn-token", "novalue"},
                  "NAME=VALUE"},
        UsageCase{"FailoverOutOfRange",
                  {"--server", "s", "--token", "t", "--owner", "o", "--media-id", "m",
                   "--failover-percent", "101"},
                  "0 to 100"},
        UsageCase{"TokenAndTokenFile",
                  {"--server", "s", "--token", "t", "--token-file", "f", "--owner", "o",
                   "--media-id", "m"},
                  "excludes"},
        UsageCase{"UnreadableTokenFile",
                  {"--server", "s", "--token-file", "/nonexistent/token", "--owner", "o",
                   "--media-id", "m"},
                  "cannot read"},
        UsageCase{"StartRefWithoutOffset", {"--url", "u", "--start-ref", "end"}, "--start-offset"},
        UsageCase{"StartRefUnknown",
                  {"--url", "u", "--start-offset", "3", "--start-ref", "middle"},
                  "auto, start or end"},
        UsageCase{"DurationNotPositive", {"--duration", "0"}, "positive number"},
        UsageCase{"DurationNotANumber", {"--duration", "ten"}, "positive number"},
        // Beyond what the stop timer holds: it used to wrap round and stop at once.
        UsageCase{"DurationTooLong", {"--duration", "1e10"}, "at most 1000000000 seconds"},
        UsageCase{"DurationInfinite", {"--duration", "inf"}, "positive number"},
        UsageCase{"DurationMissingValue", {"--duration"}, "--duration"},
        UsageCase{"LiveInDemo", {"--live"}, "--live needs"}),
    [](const testing::TestParamInfo<UsageCase>& item) { return std::string(item.param.name); });

TEST(CommandLineTest, BackendValuesReachTheCommandLineAsGiven) {
    // Backend values pass through untouched: an empty --token stays empty, and --cdn-token splits
    // on the first '=' only, so a=1=2 gives a to "1=2" and b= gives b to an empty value.
    const auto parsed = parseCommandLine({"--server",    "http://h:1",
                                          "--token",     "",
                                          "--owner",     "o",
                                          "--media-id",  "m",
                                          "--live",      "--cdn-token",
                                          "a=1=2",       "--cdn-token",
                                          "b=",          "--failover-percent",
                                          "100",         "--duration",
                                          "2.5",         "--json",
                                          "--state-dir", "/tmp/s"});
    ASSERT_TRUE(parsed.commandLine) << parsed.output;
    const auto& line = *parsed.commandLine;
    EXPECT_EQ(line.mode, SourceMode::backend);
    EXPECT_EQ(line.token, "");  // the library, not the CLI, answers an empty token
    // --account was not given, so it stays empty.
    EXPECT_EQ(line.account, "");
    EXPECT_TRUE(line.live);
    EXPECT_EQ(line.cdnTokens, (std::map<std::string, std::string>{{"a", "1=2"}, {"b", ""}}));
    EXPECT_EQ(line.failoverPercent, 100);
    EXPECT_EQ(line.duration, 2.5);
    EXPECT_TRUE(line.json);
    EXPECT_EQ(line.stateDir, "/tmp/s");
}

// Secrets from the environment or a file, so they stay out of the process list; a
// token given on the command line still wins.
TEST(CommandLineTest, TokensComeFromArgumentsFileOrEnvironmentInThatOrder) {
    // A real token file in the temp directory, removed at the end of the test.
    const auto tokenFile = std::filesystem::temp_directory_path() / "orlevo-play-token-test";
    std::ofstream(tokenFile) << "from-file\n";
    // Only ORLEVO_TOKEN and ORLEVO_APP_TOKEN answer; every other name gets nullopt.
    const auto environment = [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "ORLEVO_TOKEN") {
            return "from-env";
        }
        if (std::string(name) == "ORLEVO_APP_TOKEN") {
            return "app-from-env";
        }
        return std::nullopt;
    };
    const std::vector<std::string> backend = {"--server", "s", "--owner", "o", "--media-id", "m"};
    struct Case {
        std::vector<std::string> extra;
        const char* token;
        const char* appToken;
    };
    // Three cases give the order: the environment alone; --token-file over ORLEVO_TOKEN while the
    // app token still comes from ORLEVO_APP_TOKEN; and --token and --app-token over both.
    for (const auto& [extra, token, appToken] :
         std::vector<Case>{{{}, "from-env", "app-from-env"},
                           {{"--token-file", tokenFile.string()}, "from-file", "app-from-env"},
                           {{"--token", "arg", "--app-token", "app-arg"}, "arg", "app-arg"}}) {
        auto arguments = backend;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // The second argument is the environment lookup, so the test controls what the parser
        // sees.
        const auto parsed = parseCommandLine(arguments, environment);
        ASSERT_TRUE(parsed.commandLine) << parsed.output;
        EXPECT_EQ(parsed.commandLine->token, token);
        EXPECT_EQ(parsed.commandLine->appToken, appToken);
    }
    // With no token anywhere, exit code 2, and the message names ORLEVO_TOKEN as a place to set
    // it.
    const auto none = parseCommandLine(backend, [](const char*) { return std::nullopt; });
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_THAT(none.output, HasSubstr("ORLEVO_TOKEN"));
    std::filesystem::remove(tokenFile);
}

TEST(CommandLineTest, DemoUrlAndHelpModes) {
    // No arguments select demo mode, with duration left unset.
    const auto demo = parseCommandLine({});
    ASSERT_TRUE(demo.commandLine);
    EXPECT_EQ(demo.commandLine->mode, SourceMode::demo);
    EXPECT_FALSE(demo.commandLine->duration);

    // --start-offset may be negative, and --start-ref end maps to ORVTimelineReferencePoint::end.
    const auto url = parseCommandLine(
        {"--url", "http://x/m.m3u8", "--start-offset", "-30", "--start-ref", "end"});
    ASSERT_TRUE(url.commandLine);
    EXPECT_EQ(url.commandLine->mode, SourceMode::url);
    EXPECT_EQ(url.commandLine->startOffset, -30);
    EXPECT_EQ(url.commandLine->startReference, ORVTimelineReferencePoint::end);

    // --help gives no command line but exit code 0, and its text must name each flag in the list
    // below.
    const auto help = parseCommandLine({"--help"});
    EXPECT_FALSE(help.commandLine);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* flag :
         {"--url", "--live", "--title", "--start-offset", "--start-ref", "--server", "--token",
          "--owner", "--account", "--media-id", "--app-token", "--cdn-token", "--failover-percent",
          "--state-dir", "--duration", "--json", "--log", "--fetch-segments"}) {
        EXPECT_THAT(help.output, HasSubstr(flag));
    }
}

// JSON event writer

class JsonEventWriterTest : public testing::Test {
protected:
    // Every object the writer emits, in call order.
    std::vector<nlohmann::json> lines;
    // The writer hands each object to this callback instead of printing it, so tests read the
    // objects directly.
    orlevo::play::JsonEventWriter writer{[this](const nlohmann::json& o) { lines.push_back(o); }};
};

TEST_F(JsonEventWriterTest, WritesTheEventsOwnFieldNames) {
    // Each listener call yields one object: "on" holds the callback name, "event" the event type,
    // "timestamp" a number, and the event's fields follow under their own names.
    writer.onError(std::make_shared<ORVErrorEvent>("4-61-2", "Unable to roll"));
    writer.onSeek(std::make_shared<ORVSeekEvent>(10, 40));
    writer.onTimeChanged(std::make_shared<ORVTimeChangedEvent>(1.7e9));
    writer.onAdQuartile(
        std::make_shared<ORVAdQuartileEvent>(ORVAdQuartile::midpoint, "http://t/?e=midpoint"));
    writer.onProgramRestrictions(
        std::make_shared<ORVProgramRestrictionsEvent>(std::vector<ORVProgramRestriction>{
            ORVProgramRestriction::fastForward, ORVProgramRestriction::seekForward}));
    writer.onProgramTimeChanged(std::make_shared<ORVProgramTimeChangedEvent>(
        std::chrono::system_clock::time_point(std::chrono::seconds(100)),
        std::chrono::system_clock::time_point(std::chrono::seconds(160))));
    writer.onAdMarkData({std::make_shared<ORVAdMarkerEvent>(30, 10)});
    writer.onPictureInPictureEntered(std::make_shared<ORVPictureInPictureEnteredEvent>());

    ASSERT_EQ(lines.size(), 8U);
    EXPECT_EQ(lines[0]["on"], "onError");
    EXPECT_EQ(lines[0]["event"], "ORVErrorEvent");
    EXPECT_TRUE(lines[0]["timestamp"].is_number());
    EXPECT_EQ(lines[0]["code"], "4-61-2");
    EXPECT_EQ(lines[0]["message"], "Unable to roll");
    EXPECT_EQ(lines[1]["position"], 10);
    EXPECT_EQ(lines[1]["seekTarget"], 40);
    EXPECT_EQ(lines[2]["currentTime"], 1.7e9);
    EXPECT_EQ(lines[3]["quartile"], "midpoint");
    EXPECT_EQ(lines[3]["data"], "http://t/?e=midpoint");
    // Restrictions are written by their numeric codes: fastForward as 201 and seekForward as 204.
    EXPECT_EQ(lines[4]["restrictions"], nlohmann::json({201, 204}));
    // Time points become seconds since the epoch, and duration is end minus start: 160 - 100 = 60.
    EXPECT_EQ(lines[5]["timeRange"],
              nlohmann::json({{"start", 100}, {"end", 160}, {"duration", 60}}));
    // The marks have no event object: their timestamp is when they were passed on.
    EXPECT_TRUE(lines[6]["timestamp"].is_number()) << lines[6];
    lines[6].erase("timestamp");
    // Apart from the timestamp, the marks object holds only the callback name and each mark's
    // position and duration.
    EXPECT_EQ(lines[6], nlohmann::json::parse(
                            R"({"on":"onAdMarkData","marks":[{"position":30,"duration":10}]})"));
    EXPECT_EQ(lines[7]["on"], "onPictureInPictureEntered");
}

TEST_F(JsonEventWriterTest, TracksAndQualitiesAreObjectsOrNull) {
    // A null old track or quality becomes JSON null; a present one becomes an object whose unset
    // optional fields are null too.
    writer.onAudioChanged(std::make_shared<ORVAudioChangedEvent>(
        nullptr, std::make_shared<ORVAudioTrack>(std::nullopt, "English", "audio-0", true, "en")));
    writer.onVideoDownloadQualityChanged(std::make_shared<ORVVideoDownloadQualityChangedEvent>(
        nullptr,
        std::make_shared<ORVVideoQuality>("video-2", "720p", 3500000, std::nullopt, 1280, 720)));
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[0]["audioTrackOld"].is_null());
    EXPECT_EQ(lines[0]["audioTrackNew"]["identifier"], "audio-0");
    EXPECT_EQ(lines[0]["audioTrackNew"]["language"], "en");
    EXPECT_TRUE(lines[0]["audioTrackNew"]["url"].is_null());
    EXPECT_EQ(lines[1]["videoQualityNew"]["bitrate"], 3500000);
    EXPECT_EQ(lines[1]["videoQualityNew"]["height"], 720);
}

TEST(JsonLineTest, TextThatIsNotUtf8IsWrittenNotRefused) {
    // An error message from a hostile server may carry any bytes: the line must still be
    // one valid JSON object.
    const auto line = orlevo::play::jsonLine({{"message", std::string("bad \xff\xfe bytes\n")}});
    // parse with exceptions off returns a discarded value instead of throwing, which the next line
    // checks.
    const auto decoded = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(decoded.is_discarded()) << line;
    EXPECT_THAT(decoded["message"].get<std::string>(), HasSubstr("bytes"));
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

// Status line

TEST(StatusLineTest, LiveLineShowsProgrammeBarAdCdnAndBeacon) {
    orlevo::play::StatusSnapshot snapshot;
    // The live line reads state, programme, range start as a clock time, bar, range end, distance
    // from the live edge (50 - 70 = -20s), ad, CDN and beacon period.
    snapshot.state = "playing";
    snapshot.programme = "Demo Live #3";
    snapshot.live = true;
    snapshot.rangeStart = 3600;  // 01:00:00
    snapshot.rangeEnd = 3600 + 100;
    snapshot.position = 3600 + 50;
    snapshot.liveEdge = 3600 + 70;
    snapshot.ad = "ad midpoint";
    snapshot.cdn = "primary";
    snapshot.beaconPeriod = 5;
    // In the bar, the position 50 s into the 100 s range puts '>' at column 20 of 40, and the live
    // edge at 70 s puts '|' at column 28.
    const auto line = orlevo::play::renderStatusLine(snapshot, 200);
    EXPECT_EQ(line,
              "playing  Demo Live #3  01:00:00 [====================>-------|           ] "
              "01:01:40  -20s  ad midpoint  cdn primary  beacon 5s");

    // With the picture size, the bitrate and the dropped frames of the statistics.
    snapshot.resolution = std::pair(1280, 720);
    snapshot.bitrate = 2'400'000;
    snapshot.droppedFrames = 3;
    EXPECT_THAT(orlevo::play::renderStatusLine(snapshot, 200),
                testing::EndsWith("cdn primary  1280x720  2.4 Mbit/s  3 dropped  beacon 5s"));
}

TEST(StatsSummaryTest, SummaryLineAndReportRowsCarryEveryFigure) {
    ORVPlaybackStats stats;
    stats.timeToFirstFrame = 0.84;
    stats.stallCount = 1;
    stats.totalStallTime = 2.5;
    stats.meanVideoBitrate = 850'000;
    stats.currentVideoBitrate = 1'200'000;
    stats.variantSwitches = 2;
    stats.droppedVideoFrames = 4;
    // Each host row holds the name, requests, failed requests and bytes, as the rows checked below
    // show.
    stats.mediaHosts = {{"cdn-a:80", 10, 1, 1'500'000}, {"cdn-b:80", 2, 0, 2'000}};
    stats.backend = {"backend:9", 5, 0, 900};
    stats.beaconsSent = 3;
    stats.adPingsSent = 5;
    stats.adPingsFailed = 1;
    // Figures are scaled for reading: 850 000 bit/s as 850 kbit/s, 1 200 000 as 1.2 Mbit/s; media
    // requests sum over hosts (10 + 2 = 12), and bytes (1 500 000 + 2 000) print as 1.5 MB.
    EXPECT_EQ(orlevo::play::statsSummary(stats),
              "stats: first frame 0.84 s, 1 stall (2.5 s), bitrate 850 kbit/s mean / 1.2 Mbit/s "
              "now, 2 switches, 4 dropped, media 12 requests 1.5 MB from 2 hosts, beacons 3 sent 0 "
              "failed, pings 5 sent 1 failed");
    const auto rows = orlevo::play::statsRows(stats);
    EXPECT_THAT(rows, testing::Contains(std::pair<std::string, std::string>(
                          "media cdn-a:80", "10 requests (1 failed), 1.5 MB")));
    EXPECT_THAT(rows, testing::Contains(std::pair<std::string, std::string>(
                          "backend backend:9", "5 requests (0 failed), 900 B")));
    EXPECT_THAT(rows, testing::Contains(
                          std::pair<std::string, std::string>("time to first frame", "0.84 s")));

    // Default stats print "none shown" for the first frame and the plural "0 stalls".
    const ORVPlaybackStats none;
    EXPECT_THAT(orlevo::play::statsSummary(none), HasSubstr("first frame none shown, 0 stalls"));
}

TEST(StatusLineTest, OnDemandLineCountsFromTheStart) {
    orlevo::play::StatusSnapshot snapshot;
    snapshot.state = "paused";
    snapshot.programme = "Demo Movie";
    snapshot.rangeStart = 0;
    snapshot.rangeEnd = 596;
    snapshot.position = 149;
    // On demand the ends count from the start: 596 s is 9:56 and 149 s is 2:29; 149 of 596 is a
    // quarter, so ten '=' come before the '>'. With no ad and no beacon period, the line says "no
    // ad" and "beacon -".
    const auto line = orlevo::play::renderStatusLine(snapshot, 200);
    EXPECT_THAT(line, HasSubstr("0:00 [==========>"));
    EXPECT_THAT(line, HasSubstr("] 9:56  2:29 / 9:56  no ad  beacon -"));
}

TEST(StatusLineTest, FitsTheWidthWithoutCuttingCharactersOrPassingControls) {
    orlevo::play::StatusSnapshot snapshot;
    snapshot.state = "playing";
    snapshot.programme =
        "Fran\xC3\xA7"
        "ais \x1b[31mred\x1b[0m";
    // Width 16 is counted in characters, not bytes: "playing  " (9) + "Fran" (4) + the two-byte
    // character (1) + "ai" (2) = 16, so the multi-byte sequence is kept whole.
    const auto line = orlevo::play::renderStatusLine(snapshot, 16);
    EXPECT_EQ(line,
              "playing  Fran\xC3\xA7"
              "ai");
    // The escape byte is gone even when the width leaves room for all of it.
    EXPECT_EQ(orlevo::play::renderStatusLine(snapshot, 200).find('\x1b'), std::string::npos);
}

TEST(StatusLineTest, BarClampsOutOfRangeAndDegenerateSpans) {
    using orlevo::play::renderTimelineBar;
    // A position before the start clamps to the first column and a live edge past the end to the
    // last.
    EXPECT_EQ(renderTimelineBar(0, 10, -5.0, 50.0, 5), "[>---|]");
    EXPECT_EQ(renderTimelineBar(0, 10, 10.0, std::nullopt, 5), "[====>]");
    // A zero-length range puts the position at the first column and draws no live edge.
    EXPECT_EQ(renderTimelineBar(10, 10, 10.0, 10.0, 3), "[>  ]");
    // Width 0 still gives a bracket pair around one blank.
    EXPECT_EQ(renderTimelineBar(0, 10, std::nullopt, std::nullopt, 0), "[ ]");
}

// Demo timing

TEST(DemoTimingTest, ReadsMembersAndRejectsWhatItCannotUse) {
    // readDemoTiming returns either a DemoTiming or an error string; members left out keep the
    // DemoTiming defaults, as liveDvrDuration shows.
    const auto read = zanthsim::readDemoTiming(
        R"({"programLength": 20, "adBreakInterval": 15, "adBreakDuration": 10,
            "beaconInterval": 2, "segmentDuration": 2, "restrictedEvery": 1})");
    ASSERT_TRUE(std::holds_alternative<zanthsim::DemoTiming>(read));
    const auto& timing = std::get<zanthsim::DemoTiming>(read);
    EXPECT_EQ(timing.programLength, std::chrono::seconds(20));
    EXPECT_EQ(timing.beaconInterval, 2);
    EXPECT_EQ(timing.liveDvrDuration, zanthsim::DemoTiming{}.liveDvrDuration);

    // Refused in turn: not an object, broken JSON, text where a number belongs, zero programme
    // length, an ad break longer than its interval (10 > 5), a negative beacon interval, and an
    // unknown member.
    for (const char* text : {"[]", "{", R"({"programLength": "20"})", R"({"programLength": 0})",
                             R"({"adBreakInterval": 5, "adBreakDuration": 10})",
                             R"({"beaconInterval": -1})", R"({"colour": 1})"}) {
        const auto rejected = zanthsim::readDemoTiming(text);
        EXPECT_TRUE(std::holds_alternative<std::string>(rejected)) << text;
    }
}

TEST(DemoTimingTest, DemoChannelCarriesTheAdvertisedParts) {
    zanthsim::DemoTiming timing;
    timing.restrictedEvery = 2;
    // The config takes the beacon interval and programme length from timing, and holds three
    // channels: the first is the demo live channel with two CDNs and personal info; the third uses
    // fairplay.
    const auto config = zanthsim::demoConfig(timing);
    EXPECT_EQ(config.beaconInterval, timing.beaconInterval);
    ASSERT_EQ(config.channels.size(), 3U);
    const auto& live = config.channels[0];
    EXPECT_EQ(live.mediaId, zanthsim::kDemoLiveMediaId);
    EXPECT_EQ(live.programLength, timing.programLength);
    ASSERT_EQ(live.cdns.size(), 2U);
    EXPECT_GT(live.cdns[0].priority, live.cdns[1].priority);  // "primary" is preferred
    EXPECT_TRUE(live.personalInfo.has_value());
    ASSERT_EQ(live.programEntitlements.size(), 2U);
    EXPECT_EQ(live.programEntitlements[0]["fw"], true);
    EXPECT_EQ(config.channels[2].drmType, "fairplay");
}

// Event lines, control commands and the report

using nlohmann::json;
using orlevo::play::EventFormatter;

// Times are shown in UTC here (offset 0): 1797152400 is 09:00:00.
TEST(EventFormatterTest, LinesReadAsSentencesWithClockTimesNamesAndAdPlaces) {
    // Offset 0 shows times in UTC; false leaves out ad URLs.
    EventFormatter formatter(0, false);
    const double t = 1797152400;
    // The first two ads are back to back (t+60 for 10 s ends at t+70), so they form one break; the
    // third, at t+200, is a second break: 3 ads in 2 breaks.
    const json marks = {{"on", "onAdMarkData"},
                        {"timestamp", t},
                        {"marks",
                         {{{"position", t + 60}, {"duration", 10}},
                          {{"position", t + 70}, {"duration", 10}},
                          {{"position", t + 200}, {"duration", 20}}}}};
    struct Case {
        json call;
        std::optional<std::string> line;
    };
    const std::string ad = "http://h/ads/track?elapsedTime=5.000&ad=ad-123&tracking=x";
    // onPlay shows a time near the timestamp as a clock time, and a small one such as 75.4 as
    // minutes and seconds (1:15). Known restriction codes get names; 999 stays a bare number.
    const std::vector<Case> cases = {
        {marks, "09:00:00  ad marks: 3 ads in 2 breaks"},
        {{{"on", "onPlay"}, {"timestamp", t}, {"time", t - 12}}, "09:00:00  play from 08:59:48"},
        {{{"on", "onPlay"}, {"timestamp", t}, {"time", 75.4}}, "09:00:00  play from 1:15"},
        {{{"on", "onProgramRestrictions"}, {"timestamp", t}, {"restrictions", {201, 204, 999}}},
         "09:00:00  restrictions: 201 no fast-forward, 204 no seeking forward, 999"},
        {{{"on", "onProgramTimeChanged"},
          {"timestamp", t},
          {"timeRange", {{"start", t}, {"end", t + 180}, {"duration", 180}}}},
         "09:00:00  programme 09:00:00-09:03:00 (3:00)"},
        // The same range again: nothing new to show.
        {{{"on", "onProgramTimeChanged"},
          {"timestamp", t + 1},
          {"timeRange", {{"start", t}, {"end", t + 180}, {"duration", 180}}}},
         std::nullopt},
        {{{"on", "onMetadataParsed"}, {"timestamp", t}, {"metadata", json::array()}}, std::nullopt},
        {{{"on", "onTimeChanged"}, {"timestamp", t + 74}, {"currentTime", t + 74}}, std::nullopt},
        // The second ad of the first break, found from the playhead.
        {{{"on", "onAdQuartile"}, {"timestamp", t + 75}, {"quartile", "midpoint"}, {"data", ad}},
         "09:01:15  ad 2/2 midpoint (ad-123)"},
        {{{"on", "onStallStarted"}, {"timestamp", t}}, "09:00:00  stall started"},
        {{{"on", "onError"}, {"timestamp", t}, {"code", "4-1"}, {"message", "m\x1b[2J"}},
         "09:00:00  error 4-1: m?[2J"},
    };
    // Order matters: the formatter keeps the marks, the last programme range and the playhead, and
    // later cases rely on them, like the onTimeChanged at t+74 that places the midpoint quartile
    // in the second ad of the first break (t+70 to t+80). The ad id is taken from the ad= value in
    // the URL.
    for (const auto& [call, line] : cases) {
        EXPECT_EQ(formatter.line(call), line) << call.dump();
    }
    // The URL only when verbose.
    EventFormatter verbose(0, true);
    (void)verbose.line(marks);
    const auto text = verbose.line({{"on", "onAdStarted"}, {"timestamp", t}, {"data", ad}});
    ASSERT_TRUE(text);
    EXPECT_THAT(*text, HasSubstr("(ad-123) " + ad));
}

TEST(ControlCommandTest, ReadsCommandsAndRefusesWhatItCannotRun) {
    using orlevo::play::ControlCommand;
    using orlevo::play::ControlRefusal;
    using orlevo::play::parseControlCommand;
    // Records a failure but still returns an empty command, so one bad line does not stop the rest
    // of the test.
    const auto command = [](const std::string& line) {
        const auto parsed = parseControlCommand(line);
        EXPECT_TRUE(std::holds_alternative<ControlCommand>(parsed)) << line;
        return std::holds_alternative<ControlCommand>(parsed) ? std::get<ControlCommand>(parsed)
                                                              : ControlCommand{};
    };
    const auto load = command(R"({"command": "load", "mediaId": "m", "live": true})");
    EXPECT_EQ(load.kind, ControlCommand::Kind::load);
    EXPECT_EQ(load.mediaId, "m");
    EXPECT_TRUE(load.live);
    EXPECT_EQ(command(R"({"command": "load", "url": "http://x/m.m3u8"})").url, "http://x/m.m3u8");
    EXPECT_EQ(command(R"({"command": "seek", "time": 12.5})").seconds, 12.5);
    EXPECT_EQ(command(R"({"command": "timeShift", "offset": -8})").seconds, -8);
    EXPECT_EQ(command(R"({"command": "setMaxBitrate", "bitsPerSecond": 800000})").bitsPerSecond,
              800000U);
    EXPECT_EQ(command(R"({"command": "quit"})").kind, ControlCommand::Kind::quit);

    // Each refusal names the command, or "?" when none can be read, and an error that contains the
    // given fragment.
    for (const auto& [line, name, error] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"", "?", "JSON object"},
             {"[1]", "?", "JSON object"},
             {R"({"command": 3})", "?", "\"command\""},
             {R"({"command": "rewind"})", "rewind", "unknown"},
             {R"({"command": "load"})", "load", "either"},
             {R"({"command": "load", "url": 5})", "load", "as text"},
             {R"({"command": "load", "url": "u", "live": "yes"})", "load", "true or false"},
             {R"({"command": "seek", "time": "soon"})", "seek", "\"time\""},
             {R"({"command": "timeShift"})", "timeShift", "\"offset\""},
             {R"({"command": "setMaxBitrate", "bitsPerSecond": -1})", "setMaxBitrate", "0 or more"},
             {R"({"command": "setMaxBitrate", "bitsPerSecond": 1.5})", "setMaxBitrate",
              "whole number"}}) {
        const auto parsed = parseControlCommand(line);
        ASSERT_TRUE(std::holds_alternative<ControlRefusal>(parsed)) << line;
        EXPECT_EQ(std::get<ControlRefusal>(parsed).command, name) << line;
        EXPECT_THAT(std::get<ControlRefusal>(parsed).error, HasSubstr(error)) << line;
    }
    // A reply carries the command name and ok; a failed one adds the error text.
    EXPECT_EQ(orlevo::play::controlReply("seek"), json({{"reply", "seek"}, {"ok", true}}));
    EXPECT_EQ(orlevo::play::controlReply("seek", std::string("no")),
              json({{"reply", "seek"}, {"ok", false}, {"error", "no"}}));
}

TEST(SessionReportTest, PageHoldsEveryLaneEscapedAndNeedsNothingElse) {
    using Lane = orlevo::play::SessionReport::Lane;
    // The title is escaped in the page, as the check for "orlevo-play &lt;demo&gt;" shows.
    orlevo::play::SessionReport report("orlevo-play <demo>");
    const double t = 1797152400;
    // Logged before any playhead is known; the last check shows it is placed at the first
    // position, t.
    report.mark(Lane::beacon, "heartbeat", t, "heartbeat", "before the playhead is known");
    report.playhead(t, t + 10);
    report.span(Lane::programme, "programme", t - 60, t + 120, t, "News & <Weather>", "{}");
    report.span(Lane::ad, "ad-break", t + 5, t + 15, t, "ad break", "{}");
    report.playhead(t + 20, t + 30);
    report.mark(Lane::ad, "ping", t + 30, "tracking ping", "GET http://h/ads/track?ad=***");
    report.mark(Lane::beacon, "final-beacon", t + 31, "final beacon", "POST ...");
    // The stall is left open; closeSpan ends it at the latest playhead position, t + 22, the value
    // the final check reads.
    report.openSpan(Lane::trouble, "stall", t + 31, "stall", "{}");
    report.playhead(t + 22, t + 32);
    report.closeSpan("stall");
    // Each bitrate is held until the next one, and the last to the playhead.
    report.bitrate(600'000);
    report.playhead(t + 30, t + 40);
    report.bitrate(1'200'000);
    report.setStats({{"stalls", "1 (2.0 s)"}, {"media <host>", "3 requests"}});
    const std::string page = report.html(0);
    // The bitrate as a step line: each value held until the next, the last to the playhead.
    EXPECT_THAT(page, HasSubstr("class=\"mark bitrate-line\""));
    EXPECT_THAT(page, HasSubstr("600 kbit/s"));
    EXPECT_THAT(page, HasSubstr("<td>media &lt;host&gt;</td><td>3 requests</td>"));

    for (const char* kind :
         {"class=\"mark programme\"", "class=\"mark ad-break\"", "class=\"mark ping\"",
          "class=\"mark heartbeat\"", "class=\"mark final-beacon\"", "class=\"mark stall\"",
          "class=\"mark playhead-run\"", "<svg", "<title>"}) {
        EXPECT_THAT(page, HasSubstr(kind));
    }
    EXPECT_THAT(page, HasSubstr("News &amp; &lt;Weather&gt;"));
    EXPECT_THAT(page, HasSubstr("orlevo-play &lt;demo&gt;"));
    EXPECT_THAT(page, Not(HasSubstr("<Weather>")));
    // Self-contained: nothing fetched from anywhere.
    for (const char* outside : {"src=", "href=", "@import", "url("}) {
        EXPECT_THAT(page, Not(HasSubstr(outside)));
    }
    // The heartbeat logged before the first position sits at it.
    EXPECT_EQ(report.entries().front().start, t);
    EXPECT_EQ(report.entries().back().end, t + 22);
}

}  // namespace
