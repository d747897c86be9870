// orlevo-play and zanth-sim as two processes on loopback: what the player prints with
// --json, what the simulator's journal saw, and how the player ends (duration, SIGINT,
// kill -9 and a second run, usage errors, an unreachable server).
#include "OrlevoPlayRun.h"
#include "Subprocess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <map>
#include <orlevo_play_programs.h>
#include <regex>
#include <set>

namespace orlevo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;

// The expected programme length and beacon interval use the same constants as the accelerated demo
// timing, so these checks follow the simulator's configuration.
constexpr double kProgrammeLength = kAcceleratedProgrammeLength;
constexpr double kBeaconInterval = kAcceleratedBeaconInterval;

// Reads "YYYY-MM-DD HH:MM:SS" as UTC through timegm, giving seconds since the epoch; for example
// "1970-01-01 00:00:20" gives 20. When strptime cannot match the whole pattern, the result is
// nullopt.
std::optional<double> backendDate(const std::string& text) {
    std::tm parts{};
    if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts) == nullptr) {
        return std::nullopt;
    }
    return static_cast<double>(timegm(&parts));
}

// Returns the first "ad-<digits>" that follows "ad=", so "x?ad=ad-7&y" gives "ad-7". With no match
// it returns an empty string, and ad calls without an id are then grouped under "".
std::string adId(const std::string& text) {
    static const std::regex pattern("ad=(ad-[0-9]+)");
    std::smatch match;
    return std::regex_search(text, match, pattern) ? match[1].str() : std::string();
}

// Runs zanth-sim as a separate process whose journal file is read only after it stops. The player
// is started against its printed URL, and both keep their files in one temporary directory per
// test.
class OrlevoPlayEndToEnd : public testing::Test {
protected:
    void startSimulator() {
        std::vector<std::string> arguments = {"--port", "0", "--journal", journalPath()};
        const auto demo = acceleratedDemoFlags();
        arguments.insert(arguments.end(), demo.begin(), demo.end());
        sim_ = Subprocess::start(ZANTH_SIM_PROGRAM, arguments, dir_.path() / "sim.err");
        ASSERT_TRUE(sim_);
        const auto line = sim_->readLine(10s);
        ASSERT_TRUE(line) << "zanth-sim did not start";
        const auto at = line->find("http://");
        ASSERT_NE(at, std::string::npos) << *line;
        serverUrl_ = line->substr(at);
    }

    /// Stops the simulator and returns every request it journalled.
    std::vector<json> stopSimulator() {
        // The journal is read only after a clean SIGTERM exit, one JSON object per line.
        // json::parse throws on a malformed line, which ends the test.
        sim_->signal(SIGTERM);
        EXPECT_EQ(sim_->waitForExit(10s), 0);
        std::vector<json> entries;
        std::ifstream file(journalPath());
        for (std::string line; std::getline(file, line);) {
            entries.push_back(json::parse(line));
        }
        return entries;
    }

    // Every run in a test gets the same state directory, which lets a second run find what an
    // earlier run left behind. Extra flags are appended after the common live-channel arguments.
    std::unique_ptr<Subprocess> play(std::vector<std::string> extra, const char* name = "play") {
        std::vector<std::string> arguments = {
            "--server", serverUrl_,   "--token",     "demo-token",
            "--owner",  "demo-owner", "--media-id",  "demo-live",
            "--live",   "--json",     "--state-dir", (dir_.path() / "state").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto child = Subprocess::start(ORLEVO_PLAY_PROGRAM, arguments,
                                       dir_.path() / (std::string(name) + ".err"));
        EXPECT_TRUE(child);
        return child;
    }

    // Keeps the entries whose "path" matches exactly, in journal order.
    static std::vector<json> requestsTo(const std::vector<json>& journal, const std::string& path) {
        std::vector<json> found;
        std::copy_if(journal.begin(), journal.end(), std::back_inserter(found),
                     [&](const json& entry) { return entry["path"] == path; });
        return found;
    }

    static bool isFinalBeacon(const json& entry) {
        // The journalled body must be a string; get<std::string> throws otherwise.
        return isFinalBeaconBody(entry["body"].get<std::string>());
    }

    [[nodiscard]] std::string journalPath() const {
        return (dir_.path() / "journal.jsonl").string();
    }

    TemporaryDirectory dir_;
    std::unique_ptr<Subprocess> sim_;
    std::string serverUrl_;
};

// Each of the three argument lists must make the player exit with status 2. Its standard error
// must name the program and point to --help, and it must print no events on standard output.
TEST_F(OrlevoPlayEndToEnd, UsageErrorsExitTwoWithAMessage) {
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--bogus"},
                                               {"--server", "http://127.0.0.1:1", "--token", "t"},
                                               {"--duration", "x"}}) {
        auto child = Subprocess::start(ORLEVO_PLAY_PROGRAM, arguments, dir_.path() / "usage.err");
        ASSERT_TRUE(child);
        EXPECT_EQ(child->waitForExit(10s), 2) << arguments[0];
        std::ifstream file(dir_.path() / "usage.err");
        const std::string message((std::istreambuf_iterator<char>(file)), {});
        EXPECT_THAT(message, HasSubstr("orlevo-play: "));
        EXPECT_THAT(message, HasSubstr("--help"));
        EXPECT_TRUE(child->lines().empty());
    }
}

// A state directory that cannot hold the store: the player keeps its state in memory and
// says so, on standard error, and in the library's log, which is on from the start (the
// network monitor's first line included).
TEST_F(OrlevoPlayEndToEnd, AStoreThatCannotBeOpenedIsToldAndTheLogStartsWithTheMonitor) {
    // A regular file placed where a directory is expected, so "not-a-directory/state" cannot be
    // created.
    const auto blocker = dir_.path() / "not-a-directory";
    std::ofstream(blocker) << "x";
    // Nothing listens on this port, so the run ends with status 1 once the connection fails; the
    // test is about what the player logs before then.
    serverUrl_ = "http://127.0.0.1:" + std::to_string(unusedLoopbackPort());
    auto child = Subprocess::start(
        ORLEVO_PLAY_PROGRAM,
        {"--server", serverUrl_, "--token", "demo-token", "--owner", "demo-owner", "--media-id",
         "demo-live", "--live", "--json", "--log", "--state-dir", (blocker / "state").string()},
        dir_.path() / "store.err");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->waitForExit(60s), 1);

    std::ifstream file(dir_.path() / "store.err");
    const std::string errors((std::istreambuf_iterator<char>(file)), {});
    EXPECT_THAT(errors, HasSubstr("orlevo-play: warning: cannot open the persisted store"));
    // The log goes to standard error; standard output holds the events alone.
    const auto logged = [&errors](const std::string& text) {
        std::size_t count = 0;
        // Counts every occurrence by searching again from one past the last hit; each message must
        // appear exactly once.
        for (auto at = errors.find(text); at != std::string::npos; at = errors.find(text, at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(logged("Network monitoring started!"), 1U);
    EXPECT_EQ(logged("The persisted store is not in use"), 1U);
    (void)jsonCalls(*child);
}

TEST_F(OrlevoPlayEndToEnd, UnreachableServerEndsInAnErrorEventAndExitOne) {
    serverUrl_ = "http://127.0.0.1:" + std::to_string(unusedLoopbackPort());
    auto child = play({});
    ASSERT_TRUE(child);
    EXPECT_EQ(child->waitForExit(60s), 1);
    const auto printed = jsonCalls(*child);
    // The error is the last event; the run's statistics close the output.
    ASSERT_GE(printed.size(), 2U);
    EXPECT_EQ(printed.back()["on"], "onStats");
    EXPECT_GE(printed.back()["backend"]["failedRequests"].get<int>(), 1);
    // The event just before the closing onStats line.
    const json& error = printed[printed.size() - 2];
    EXPECT_EQ(error["on"], "onError");
    EXPECT_EQ(error["event"], "ORVErrorEvent");
    EXPECT_FALSE(error["code"].get<std::string>().empty());
    // The request that failed, and why, with its query values redacted.
    const std::string request = error.value("request", "");
    // The ownerUid value must show as "***" rather than the real owner.
    EXPECT_THAT(request, HasSubstr(serverUrl_ + "/v1/client/registrations?ownerUid=***"));
    EXPECT_THAT(request, HasSubstr("connection failed"));
    EXPECT_TRUE(std::none_of(printed.begin(), printed.end(),
                             [](const json& call) { return call["on"] == "onSourceLoaded"; }));
}

TEST_F(OrlevoPlayEndToEnd, AcceleratedDemoEventsAndJournal) {
    startSimulator();
    // Long enough for a whole ad break after the start on a busy machine (breaks of 10 s
    // every 15 s; the ones already in the window when playback starts are not played).
    auto child = play({"--duration", "40"});
    ASSERT_TRUE(child);
    ASSERT_EQ(child->waitForExit(90s), 0);
    // Standard output is parsed after the player exits, and the journal only after the simulator
    // is stopped, so both are complete.
    const auto printed = jsonCalls(*child);
    const auto journal = stopSimulator();

    // Events: restrictions before the source loads, a programme boundary, one whole ad.
    const auto indexOf = [&](const std::string& operation) {
        return std::find_if(printed.begin(), printed.end(),
                            [&](const json& call) { return call["on"] == operation; }) -
               printed.begin();
    };
    const auto restrictions = indexOf("onProgramRestrictions");
    const auto loaded = indexOf("onSourceLoaded");
    ASSERT_LT(loaded, static_cast<long>(printed.size()));
    ASSERT_LT(restrictions, loaded);
    EXPECT_EQ(printed[restrictions]["restrictions"], json({201, 204}));

    std::vector<json> ranges;
    std::map<std::string, std::vector<std::string>> adCalls;
    // A call whose "data" is a string is treated as an ad call and grouped by its ad id. Quartile
    // calls are recorded by their quartile name, so each ad's list can be compared directly with
    // wholeAd.
    for (const auto& call : printed) {
        if (call["on"] == "onProgramTimeChanged") {
            ranges.push_back(call["timeRange"]);
        }
        if (call.contains("data") && call["data"].is_string()) {
            const auto name = call["on"] == "onAdQuartile" ? call["quartile"].get<std::string>()
                                                           : call["on"].get<std::string>();
            adCalls[adId(call["data"])].push_back(name);
        }
    }
    ASSERT_GE(ranges.size(), 2U) << "no programme boundary in 40 s of 20 s programmes";
    // Consecutive programmes must be contiguous: the second range starts where the first ends and
    // lasts one full programme.
    EXPECT_EQ(ranges[1]["start"], ranges[0]["end"]);
    EXPECT_EQ(ranges[1]["duration"], kProgrammeLength);

    const std::vector<std::string> wholeAd = {"onAdStarted", "firstQuartile", "midpoint",
                                              "thirdQuartile", "onAdFinished"};
    std::set<std::string> wholeAds;
    for (const auto& [id, names] : adCalls) {
        // Every ad's calls come in order, whether it was seen whole or joined late.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [&](const auto& a, const auto& b) {
            // Calls are ordered by their position in wholeAd. A name not in that list gets the end
            // position and so sorts last. An ad joined late passes even though its leading calls
            // are missing.
            return std::find(wholeAd.begin(), wholeAd.end(), a) <
                   std::find(wholeAd.begin(), wholeAd.end(), b);
        })) << id;
        // Only an ad with exactly the five calls counts as whole; the tracking pings of these ads
        // are checked exactly further down.
        if (names == wholeAd) {
            wholeAds.insert(id);
        }
    }
    ASSERT_FALSE(wholeAds.empty()) << "no ad break seen from start to finish";

    // Journal: registration, roll, the guide query over the programme and 300 s more.
    const auto firstIndex = [&](const std::string& path) {
        return std::find_if(journal.begin(), journal.end(),
                            [&](const json& entry) { return entry["path"] == path; }) -
               journal.begin();
    };
    // firstIndex returns journal.size() when a path is absent, so a missing registration fails
    // here. A missing roll fails at the size check below.
    ASSERT_LT(firstIndex("/v1/client/registrations"), firstIndex("/v1/client/roll"));
    const auto rolls = requestsTo(journal, "/v1/client/roll");
    ASSERT_EQ(rolls.size(), 1U);
    EXPECT_EQ(queryItems(rolls[0]["query"])["mediaId"], "demo-live");
    const auto queries = requestsTo(journal, "/v1/client/query");
    ASSERT_FALSE(queries.empty());
    auto items = queryItems(queries[0]["query"]);
    // queryItems keeps '+' literal, so it is turned into a space here; the %20 and %3A
    // replacements catch escapes still left after that single decoding.
    for (auto* name : {"startDate", "endDate"}) {
        std::string& text = items[name];
        std::replace(text.begin(), text.end(), '+', ' ');
        text = std::regex_replace(text, std::regex("%20"), " ");
        text = std::regex_replace(text, std::regex("%3A"), ":");
    }
    const auto start = backendDate(items["startDate"]);
    const auto end = backendDate(items["endDate"]);
    ASSERT_TRUE(start && end) << queries[0]["query"];
    // The window starts on a programme boundary, so with 20 s programmes the start is a multiple
    // of 20 seconds since the epoch. The end is 20 + 300 = 320 s later.
    EXPECT_EQ(std::fmod(*start, kProgrammeLength), 0);
    EXPECT_EQ(*end - *start, kProgrammeLength + 300);

    // Beacons at the configured interval, then exactly one final beacon, last.
    const auto beacons = requestsTo(journal, "/v1/client/beacons");
    // Six or more beacons leave at least three periods for the average below.
    ASSERT_GE(beacons.size(), 6U);
    for (std::size_t i = 0; i + 1 < beacons.size(); ++i) {
        EXPECT_FALSE(isFinalBeacon(beacons[i])) << "beacon " << i;
    }
    EXPECT_TRUE(isFinalBeacon(beacons.back()));
    // The beat runs on a fixed-rate timer, so one beacon delayed by a busy machine is followed by
    // an early one: judge the period over the whole run, not beacon by beacon.
    const auto regular = beacons.size() - 1;
    const double span =
        beacons[regular - 1]["time"].get<double>() - beacons[1]["time"].get<double>();
    EXPECT_NEAR(span / static_cast<double>(regular - 2), kBeaconInterval, 0.25 * kBeaconInterval)
        << "over " << regular - 2 << " periods";

    // Tracking pings: every ad's in playback order; a whole ad's five all there.
    std::map<std::string, std::vector<double>> pings;
    // Only pings that carry elapsedTime are kept, grouped by their "ad" item; ping.at throws if a
    // ping has no "ad".
    for (const auto& entry : requestsTo(journal, "/ads/track")) {
        const auto ping = queryItems(entry["query"]);
        if (ping.count("elapsedTime") != 0) {
            pings[ping.at("ad")].push_back(std::stod(ping.at("elapsedTime")));
        }
    }
    for (const auto& [id, elapsed] : pings) {
        EXPECT_TRUE(std::is_sorted(elapsed.begin(), elapsed.end())) << id;
    }
    for (const auto& id : wholeAds) {
        // Start, each quartile and end of a 10 s ad: 10 / 4 gives steps of 2.5 s.
        EXPECT_THAT(pings[id], ElementsAre(0, 2.5, 5, 7.5, 10)) << id;
    }

    // The statistics at exit, last, as one onStats line that agrees with the journal.
    ASSERT_FALSE(printed.empty());
    const json& stats = printed.back();
    ASSERT_EQ(stats["on"], "onStats") << stats.dump();
    EXPECT_EQ(stats["event"], "ORVStatsEvent");
    for (const char* field :
         {"timeToFirstFrame", "stallCount", "totalStallTime", "playingTime", "meanVideoBitrate",
          "currentVideoBitrate", "variantSwitches", "droppedVideoFrames", "videoWidth",
          "videoHeight", "beaconsFailed", "adPingsFailed"}) {
        EXPECT_TRUE(stats.contains(field)) << field;
    }
    // The player's count includes the final beacon, just as the journal does.
    EXPECT_EQ(stats["beaconsSent"], beacons.size());
    EXPECT_GT(stats["playingTime"].get<double>(), 20);
    EXPECT_GT(stats["currentVideoBitrate"].get<double>(), 0);
    const auto tracked = requestsTo(journal, "/ads/track").size();
    // At least the five pings of one whole ad, and never more than the journal recorded.
    EXPECT_GE(stats["adPingsSent"].get<std::size_t>(), 5U);
    EXPECT_LE(stats["adPingsSent"].get<std::size_t>(), tracked);
    std::size_t media = 0;
    // Requests under "/cdn/" are counted as media requests; everything else in the journal is
    // either a backend request or a tracking ping.
    for (const auto& entry : journal) {
        media += entry["path"].get<std::string>().starts_with("/cdn/") ? 1 : 0;
    }
    ASSERT_EQ(stats["mediaHosts"].size(), 1U);
    const json& host = stats["mediaHosts"][0];
    EXPECT_EQ(host["host"], serverUrl_.substr(serverUrl_.find("://") + 3));
    // A playlist request cut short by the final unload reached the journal only.
    EXPECT_LE(host["requests"].get<std::size_t>(), media);
    // Allows up to three journalled media requests that have no counterpart in the player's own
    // count.
    EXPECT_GE(host["requests"].get<std::size_t>() + 3, media);
    EXPECT_GT(host["bytes"].get<std::size_t>(), 0U);
    // Backend requests are whatever remains: the journal minus the media requests and the tracking
    // pings.
    EXPECT_EQ(stats["backend"]["requests"], journal.size() - media - tracked);
}

TEST_F(OrlevoPlayEndToEnd, SigintMidPlaySendsTheFinalBeaconAndExitsZero) {
    startSimulator();
    auto child = play({});
    ASSERT_TRUE(child);
    // SIGINT is sent only after playback has produced a time change, so a session is open and owes
    // its final beacon.
    ASSERT_TRUE(readUntil(*child, "onSourceLoaded", 30s));
    ASSERT_TRUE(readUntil(*child, "onTimeChanged", 10s));
    child->signal(SIGINT);
    EXPECT_EQ(child->waitForExit(15s), 0);
    const auto beacons = requestsTo(stopSimulator(), "/v1/client/beacons");
    ASSERT_FALSE(beacons.empty());
    EXPECT_TRUE(isFinalBeacon(beacons.back()));
    // Exactly one final beacon, and it is the last beacon journalled.
    EXPECT_EQ(std::count_if(beacons.begin(), beacons.end(), isFinalBeacon), 1);
}

TEST_F(OrlevoPlayEndToEnd, KilledRunsFinalBeaconIsSentBeforeTheNextRoll) {
    startSimulator();
    {
        auto first = play({}, "first");
        ASSERT_TRUE(first);
        ASSERT_TRUE(readUntil(*first, "onSourceLoaded", 30s));
        // SIGKILL cannot be handled, so the first run sends no final beacon itself. The expected
        // status follows the 128-plus-signal convention.
        first->signal(SIGKILL);
        EXPECT_EQ(first->waitForExit(10s), 128 + SIGKILL);
    }
    // The second run uses the same state directory and must send the killed session's final beacon
    // before its own roll.
    auto second = play({"--duration", "3"}, "second");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->waitForExit(30s), 0);

    const auto journal = stopSimulator();
    // Each pair is the request kind and the sessionId from its query.
    std::vector<std::pair<std::string, std::string>> sequence;  // path, session
    for (const auto& entry : journal) {
        const std::string path = entry["path"];
        if (path == "/v1/client/roll") {
            sequence.emplace_back("roll", queryItems(entry["query"])["sessionId"]);
        } else if (path == "/v1/client/beacons" && isFinalBeacon(entry)) {
            sequence.emplace_back("final", queryItems(entry["query"])["sessionId"]);
        }
    }
    // One roll and one final beacon per run; sequence[2] is therefore the second run's roll.
    ASSERT_EQ(sequence.size(), 4U);
    const auto& firstSession = sequence[0].second;
    const auto& secondSession = sequence[2].second;
    EXPECT_NE(firstSession, secondSession);
    EXPECT_THAT(sequence, ElementsAre(std::pair<std::string, std::string>{"roll", firstSession},
                                      std::pair<std::string, std::string>{"final", firstSession},
                                      std::pair<std::string, std::string>{"roll", secondSession},
                                      std::pair<std::string, std::string>{"final", secondSession}));
}

}  // namespace
}  // namespace orlevo::e2e
