/*
 * Unit tests for the load tool's pure parts: the command-line parser, the latency histogram's
 * bucketing and percentiles, the JSON round trip and adding of shard LoadReports, and the helpers
 * that split sessions over shards, place each on the ramp and classify request URLs. The parser
 * returns a ParsedLoadCommandLine that holds either a command line or an exit code with output
 * text. It is reached through parse, which fixes the core count at 6 and uses an environment
 * lookup that finds nothing, so the defaults and errors checked here do not depend on the machine
 * running the tests.
 */
#include "LatencyHistogram.h"
#include "LoadCommandLine.h"
#include "LoadReport.h"
#include "LoadRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orlevo::load {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Environment lookup that answers every name with nullopt, so no token or setting leaks in from
// the shell running the tests.
std::optional<std::string> noEnvironment(const char* /*name*/) {
    return std::nullopt;
}

// 6 is the core count the parser is given, and it becomes the default for --threads, which is why
// the defaults check expects threads == 6.
ParsedLoadCommandLine parse(std::vector<std::string> arguments) {
    return parseLoadCommandLine(arguments, 6, noEnvironment);
}

// The four flags a backend run cannot do without; the usage cases drop one at a time to reach each
// "needs" message.
const std::vector<std::string> kBackend{"--server", "http://b", "--token",    "t",
                                        "--owner",  "o",        "--media-id", "m"};

// Copies kBackend and appends the run flags after it, so every test starts from a complete
// backend.
std::vector<std::string> withBackend(std::vector<std::string> more) {
    auto arguments = kBackend;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST(LoadCommandLineTest, ReadsTheRunAndTheBackendFlags) {
    // --shard 2/3 is read as index 2 of count 3, --cdn-token k=v is split at '=' into key k and
    // value v, and --duration keeps its fraction (90.5).
    const auto parsed = parse(withBackend({"--live", "--sessions", "1000", "--ramp", "30",
                                           "--duration", "90.5", "--no-media", "--threads", "4",
                                           "--shard", "2/3", "--json", "--cdn-token", "k=v"}));
    ASSERT_TRUE(parsed.commandLine) << parsed.output;
    const auto& line = *parsed.commandLine;
    EXPECT_FALSE(line.merge);
    EXPECT_EQ(line.backend.server, "http://b");
    EXPECT_EQ(line.backend.token, "t");
    EXPECT_EQ(line.backend.mediaId, "m");
    EXPECT_TRUE(line.backend.live);
    EXPECT_EQ(line.backend.cdnTokens.at("k"), "v");
    EXPECT_EQ(line.sessions, 1000);
    EXPECT_EQ(line.ramp, 30);
    EXPECT_EQ(line.duration, 90.5);
    EXPECT_TRUE(line.noMedia);
    EXPECT_EQ(line.threads, 4);
    EXPECT_EQ(line.shardIndex, 2);
    EXPECT_EQ(line.shardCount, 3);
    EXPECT_TRUE(line.json);

    // Defaults: one session at once for a minute, on every core, the whole run.
    const auto plain = parse(kBackend);
    ASSERT_TRUE(plain.commandLine);
    EXPECT_EQ(plain.commandLine->sessions, 1);
    EXPECT_EQ(plain.commandLine->ramp, 0);
    EXPECT_EQ(plain.commandLine->duration, 60);
    EXPECT_EQ(plain.commandLine->threads, 6);
    EXPECT_EQ(plain.commandLine->shardIndex, 1);
    EXPECT_EQ(plain.commandLine->shardCount, 1);

    // merge takes report files as plain words after its own flags and needs none of the backend
    // flags.
    const auto merge = parse({"merge", "--json", "a.json", "b.json"});
    ASSERT_TRUE(merge.commandLine) << merge.output;
    EXPECT_TRUE(merge.commandLine->merge);
    EXPECT_TRUE(merge.commandLine->json);
    EXPECT_THAT(merge.commandLine->mergeFiles, ::testing::ElementsAre("a.json", "b.json"));
}

TEST(LoadCommandLineTest, TheTokenMayComeFromTheEnvironment) {
    // Only ORLEVO_TOKEN answers, so the missing --token must be filled from it; 1 is the core
    // count.
    const auto parsed = parseLoadCommandLine({"--server", "s", "--owner", "o", "--media-id", "m"},
                                             1, [](const char* name) -> std::optional<std::string> {
                                                 return std::string(name) == "ORLEVO_TOKEN"
                                                            ? std::optional<std::string>("secret")
                                                            : std::nullopt;
                                             });
    ASSERT_TRUE(parsed.commandLine) << parsed.output;
    EXPECT_EQ(parsed.commandLine->backend.token, "secret");
}

// name becomes the gtest case name, so it must be a unique identifier; message is a fragment the
// output has to contain.
struct LoadUsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

class LoadUsageErrorTest : public ::testing::TestWithParam<LoadUsageCase> {};

// Every usage error gives no command line, exit code 2, and output that points the user at --help.
TEST_P(LoadUsageErrorTest, ExitsTwoWithAClearMessage) {
    const auto parsed = parse(GetParam().arguments);
    EXPECT_FALSE(parsed.commandLine.has_value());
    EXPECT_EQ(parsed.exitCode, 2);
    EXPECT_THAT(parsed.output, HasSubstr(GetParam().message));
    EXPECT_THAT(parsed.output, HasSubstr("--help"));
}

// The ranges checked: sessions a whole number of at least 1 ("10k" is refused), ramp not negative,
// duration finite and above 0, threads at least 1, shard written K/N with 1 <= K <= N, failover 0
// to 100, and merge with at least one file and no backend flags.
INSTANTIATE_TEST_SUITE_P(
    LoadCommandLine, LoadUsageErrorTest,
    ::testing::Values(
        LoadUsageCase{"NoServer", {"--sessions", "5"}, "needs --server"},
        LoadUsageCase{"NoToken", {"--server", "s", "--owner", "o", "--media-id", "m"}, "--token"},
        LoadUsageCase{"NoMediaId", {"--server", "s", "--token", "t", "--owner", "o"}, "--media-id"},
        LoadUsageCase{"ZeroSessions", withBackend({"--sessions", "0"}), "--sessions expects"},
        LoadUsageCase{"SessionsNotANumber", withBackend({"--sessions", "10k"}),
                      "--sessions expects"},
        LoadUsageCase{"NegativeRamp", withBackend({"--ramp", "-1"}), "--ramp expects"},
        LoadUsageCase{"ZeroDuration", withBackend({"--duration", "0"}), "--duration expects"},
        LoadUsageCase{"InfiniteDuration", withBackend({"--duration", "inf"}), "--duration expects"},
        LoadUsageCase{"ZeroThreads", withBackend({"--threads", "0"}), "--threads expects"},
        LoadUsageCase{"ShardWithoutSlash", withBackend({"--shard", "2"}), "K/N"},
        LoadUsageCase{"ShardPastItsCount", withBackend({"--shard", "3/2"}), "1 <= K <= N"},
        LoadUsageCase{"ShardZero", withBackend({"--shard", "0/2"}), "1 <= K <= N"},
        LoadUsageCase{"FailoverOutOfRange", withBackend({"--failover-percent", "101"}), "0 to 100"},
        LoadUsageCase{"MergeWithoutFiles", {"merge"}, "files"},
        LoadUsageCase{"MergeWithABackend", {"--server", "s", "merge", "a.json"}, "merge takes"}),
    [](const ::testing::TestParamInfo<LoadUsageCase>& param) { return param.param.name; });

// Every duration lands in a bucket whose range holds it, and the ranges grow by at most
// 1/16 of their start: the error bound the summary's percentiles rest on.
TEST(LatencyHistogramTest, BucketsHoldTheirValuesWithinASixteenth) {
    // Each step adds a quarter plus one (0, 1, 2, 3, 4, 6, 8, 11, ...), so every scale up to 2^42
    // microseconds is sampled without visiting each value.
    for (std::uint64_t micros = 0; micros < (std::uint64_t{1} << 42); micros = micros * 5 / 4 + 1) {
        const int bucket = LatencyHistogram::bucketOf(micros);
        ASSERT_LE(LatencyHistogram::lowestOf(bucket), micros) << micros;
        // lowestOf(bucket + 1) is the exclusive end of the bucket, so the value must lie below it.
        ASSERT_GT(LatencyHistogram::lowestOf(bucket + 1), micros) << micros;
        const auto low = LatencyHistogram::lowestOf(bucket);
        // The allowed width is low / 16 but at least 1, so the one-value buckets near zero pass.
        ASSERT_LE(LatencyHistogram::lowestOf(bucket + 1) - low,
                  std::max<std::uint64_t>(1, low / 16))
            << micros;
    }
    // Beyond the range, the last bucket: counted, never out of bounds.
    EXPECT_EQ(LatencyHistogram::bucketOf(~std::uint64_t{0}), LatencyHistogram::kBuckets - 1);
}

TEST(LatencyHistogramTest, PercentilesOfAKnownSpreadAndOfMergedParts) {
    LatencyHistogram whole;
    LatencyHistogram odd;
    LatencyHistogram even;
    // 1 to 1000 ms, also dealt into odd and even halves, so merging the halves must rebuild the
    // whole.
    for (int ms = 1; ms <= 1000; ++ms) {
        whole.record(std::chrono::milliseconds(ms));
        (ms % 2 == 1 ? odd : even).record(std::chrono::milliseconds(ms));
    }
    const auto near = [](std::optional<std::chrono::microseconds> value, double expectedMs) {
        ASSERT_TRUE(value);
        // The tolerance of a sixteenth of the expected value matches the bucket width bound
        // checked above.
        EXPECT_NEAR(static_cast<double>(value->count()) / 1000, expectedMs, expectedMs / 16);
    };
    near(whole.percentile(0.5), 500);
    near(whole.percentile(0.9), 900);
    near(whole.percentile(0.99), 990);
    // The top percentile is checked for exactly 1000 ms, not just within a sixteenth.
    EXPECT_EQ(whole.percentile(1.0), 1000ms);
    // An empty histogram has no percentile: nullopt, not zero.
    EXPECT_EQ(LatencyHistogram().percentile(0.5), std::nullopt);

    odd.add(even);
    EXPECT_EQ(odd.count(), 1000U);
    for (const double fraction : {0.5, 0.9, 0.99}) {
        // Equal, not near: the merged halves hold the same counts in the same buckets as whole.
        EXPECT_EQ(odd.percentile(fraction), whole.percentile(fraction));
    }
    // Round trip through JSON: the copy must serialise to the very same JSON.
    const auto copy = LatencyHistogram::fromJson(whole.toJson());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->toJson(), whole.toJson());
}

// Every figure derives from sessions, so sums over shards are predictable: with 4 and 6, beacons
// are 12 and 18, adding to 30.
LoadReport sampleReport(std::uint64_t sessions) {
    LoadReport report;
    report.sessionsPlanned = sessions;
    report.sessionsStarted = sessions;
    report.sessionsPlaying = sessions - 1;
    report.sessionsFailed = 1;
    // seconds is 60 + sessions, giving 64 and 66, so the total of 66 shows seconds are combined by
    // maximum, not summed.
    report.seconds = 60 + static_cast<double>(sessions);
    report.requests = {{"roll", sessions}, {"beacon", 3 * sessions}};
    report.errors = {{"error event 4-61-2", 1}};
    report.beacons = 3 * sessions;
    report.segmentBytes = 1000 * sessions;
    report.rollLatency.record(std::chrono::milliseconds(sessions));
    report.sessionSeconds = 50;
    report.cpuSeconds = 1.5;
    report.peakResidentKiB = 4096;
    return report;
}

TEST(LoadReportTest, ShardReportsAddUpThroughTheirJson) {
    LoadReport total;
    for (const std::uint64_t sessions : {4, 6}) {
        std::string problem;
        // Each shard report goes to text and back before being added, so add works on what
        // fromJson reads.
        const auto shard = LoadReport::fromJson(
            nlohmann::json::parse(sampleReport(sessions).toJson().dump()), problem);
        ASSERT_TRUE(shard) << problem;
        total.add(*shard);
    }
    EXPECT_EQ(total.sessionsStarted, 10U);
    EXPECT_EQ(total.sessionsFailed, 2U);
    EXPECT_EQ(total.seconds, 66);
    EXPECT_EQ(total.requests.at("beacon"), 30U);
    EXPECT_EQ(total.errors.at("error event 4-61-2"), 2U);
    EXPECT_EQ(total.beacons, 30U);
    EXPECT_EQ(total.segmentBytes, 10000U);
    EXPECT_EQ(total.rollLatency.count(), 2U);
    EXPECT_EQ(total.sessionSeconds, 100);
    // Peak memory is summed across shards: 4096 + 4096 = 8192.
    EXPECT_EQ(total.peakResidentKiB, 8192U);
    // summary prints each error after its count with two spaces between.
    EXPECT_THAT(total.summary(), HasSubstr("2  error event 4-61-2"));
}

TEST(LoadReportTest, RefusesWhatIsNotAReport) {
    const auto good = sampleReport(2).toJson();
    // An array and an empty object are refused before any member is looked at.
    std::vector<nlohmann::json> bad{nlohmann::json::array(), nlohmann::json::object()};
    for (const char* member : {"sessionsStarted", "rollLatency", "errors", "seconds"}) {
        auto missing = good;
        missing.erase(member);
        bad.push_back(missing);
    }
    auto negative = good;
    negative["beacons"] = -1;
    bad.push_back(negative);
    auto outOfRange = good;
    // Bucket index kBuckets is one past the last valid index.
    outOfRange["rollLatency"]["buckets"] = {{LatencyHistogram::kBuckets, 1}};
    bad.push_back(outOfRange);
    auto otherVersion = good;
    // orlevoLoadReport carries the format version, and 99 is not accepted.
    otherVersion["orlevoLoadReport"] = 99;
    bad.push_back(otherVersion);
    for (const auto& json : bad) {
        std::string problem;
        EXPECT_FALSE(LoadReport::fromJson(json, problem)) << json.dump();
        // Each refusal also fills problem with a non-empty explanation.
        EXPECT_FALSE(problem.empty());
    }
}

TEST(LoadRunTest, ShardsSplitTheSessionsAndKeepTheirPlaceOnTheRamp) {
    std::vector<int> all;
    for (int shard = 1; shard <= 3; ++shard) {
        // Sessions 1 to 10 are dealt round-robin: shard 2 of 3 gets 2, 5, 8, and the three shards
        // together cover each session once.
        const auto part = shardSessions(10, shard, 3);
        all.insert(all.end(), part.begin(), part.end());
    }
    std::sort(all.begin(), all.end());
    std::vector<int> expected(10);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(all, expected);
    EXPECT_THAT(shardSessions(10, 2, 3), ::testing::ElementsAre(2, 5, 8));
    // Session 8 of 10 starts 7/10 of the way through the ramp, whichever shard runs it.
    EXPECT_DOUBLE_EQ(sessionStartOffset(1, 10, 20), 0);
    // Offset is (index - 1) / sessions * ramp: (8 - 1) / 10 * 20 = 14, while session 1 starts at
    // 0.
    EXPECT_DOUBLE_EQ(sessionStartOffset(8, 10, 20), 14);
}

TEST(LoadRunTest, RequestsAreNamedByWhomAndPath) {
    // classifyRequest goes by who was asked and then the path; a backend path it has no kind for,
    // such as get-fairplay-cert, falls back to RequestKind::backend.
    const std::vector<std::tuple<const char*, const char*, RequestKind>> cases{
        {"backend", "http://b/v1/client/roll?mediaId=***", RequestKind::roll},
        {"backend", "http://b/v1/client/registrations", RequestKind::registration},
        {"backend", "http://b/v1/client/beacons?sessionId=***", RequestKind::beacon},
        {"backend", "http://b/v1/client/query?x=***", RequestKind::query},
        {"backend", "http://b/v1/client/get-fairplay-cert", RequestKind::backend},
        {"media", "http://c/live/x/master.m3u8?token=***", RequestKind::playlist},
        {"media", "http://c/live/x/seg12.ts", RequestKind::segment},
        {"tracking", "http://ads/track?e=start", RequestKind::ping},
    };
    for (const auto& [whom, url, kind] : cases) {
        EXPECT_EQ(classifyRequest(whom, url), kind) << url;
    }
}

}  // namespace
}  // namespace orlevo::load
