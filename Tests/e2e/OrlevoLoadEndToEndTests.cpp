// orlevo-load as a process against a simulator inside the test: its report must match
// what the backend saw.
#include "Subprocess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <DemoConfig.h>
#include <ZanthSim.h>
#include <fstream>
#include <orlevo_load_program.h>
#include <string>
#include <vector>

namespace orlevo::e2e {
namespace {

using namespace std::chrono_literals;

// Sanitized builds run several times slower, the simulator inside this process too: there a
// quarter of the viewers keeps the run within what the request path carries.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSessions = 250;
#else
constexpr int kSessions = 1000;
#endif

zanthsim::DemoTiming loadTiming() {
    zanthsim::DemoTiming timing;
    timing.beaconInterval = 10;
    return timing;
}

class OrlevoLoad : public ::testing::Test {
protected:
    OrlevoLoad() : sim_(zanthsim::demoConfig(loadTiming())) {}

    void SetUp() override {
        sim_.hls().setOptions(zanthsim::demoHlsOptions(loadTiming()));
        ASSERT_TRUE(sim_.start());
    }
    void TearDown() override { sim_.stop(); }

    [[nodiscard]] std::vector<std::string> runArguments(std::vector<std::string> more) const {
        std::vector<std::string> arguments{"--server", sim_.baseUrl(), "--token",    "demo-token",
                                           "--owner",  "demo-owner",   "--media-id", "demo-live",
                                           "--live",   "--no-media",   "--json"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    /// Runs orlevo-load to its end; its report (the one line of standard output).
    nlohmann::json runToEnd(const std::vector<std::string>& arguments, const std::string& name,
                            std::chrono::milliseconds timeout) {
        auto child =
            Subprocess::start(ORLEVO_LOAD_PROGRAM, arguments, dir_.path() / (name + ".err"));
        EXPECT_TRUE(child);
        if (!child) {
            return nullptr;
        }
        EXPECT_EQ(child->waitForExit(timeout), 0);
        EXPECT_EQ(child->lines().size(), 1U);
        return child->lines().empty()
                   ? nlohmann::json()
                   : nlohmann::json::parse(child->lines().back(), nullptr, false);
    }

    [[nodiscard]] std::string stderrOf(const std::string& name) const {
        std::ifstream file(dir_.path() / (name + ".err"));
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    /// Beacons the backend accepted.
    [[nodiscard]] std::size_t acceptedBeacons() const { return sim_.countedBeacons().size(); }

    zanthsim::ZanthSim sim_;
    TemporaryDirectory dir_;
};

// A thousand viewers for a minute: each one registered and rolled, all of them played,
// and the beacons the client counted are the ones the backend accepted.
TEST_F(OrlevoLoad, AThousandSessionsForAMinuteMatchTheBackendsJournal) {
    const auto sessions = static_cast<std::size_t>(kSessions);
    const auto report = runToEnd(runArguments({"--sessions", std::to_string(kSessions), "--ramp",
                                               "20", "--duration", "60", "--threads", "2"}),
                                 "thousand", 150s);
    ASSERT_TRUE(report.is_object()) << stderrOf("thousand");
    EXPECT_EQ(report["sessionsStarted"], sessions);
    EXPECT_EQ(report["sessionsPlaying"], sessions);
    EXPECT_EQ(report["sessionsFailed"], 0);
    EXPECT_EQ(report["errors"], nlohmann::json::object()) << report["errors"].dump();
    EXPECT_EQ(sim_.requestsTo(zanthsim::kRollPath).size(), sessions);
    EXPECT_EQ(sim_.requestsTo(zanthsim::kRegistrationsPath).size(), sessions);
    EXPECT_EQ(report["requests"]["roll"], sessions);
    EXPECT_EQ(report["rollLatency"]["count"], sessions);
    EXPECT_EQ(report["timeToPlaying"]["count"], sessions);
    // At least the first heartbeat and the final beacon of each session.
    EXPECT_GE(acceptedBeacons(), 2 * sessions);
    EXPECT_EQ(report["beacons"], acceptedBeacons());
    // One line a second while it ran.
    EXPECT_NE(stderrOf("thousand").find(std::to_string(kSessions) + " started / 0 failed"),
              std::string::npos);
}

// Two shards run side by side make the run of one: their merged report counts every
// session, roll and beacon the backend saw.
TEST_F(OrlevoLoad, TheReportsOfTwoShardsMergeIntoTheWhole) {
    std::vector<std::string> files;
    std::vector<std::unique_ptr<Subprocess>> shards;
    for (const char* shard : {"1/2", "2/2"}) {
        const std::string name = std::string("shard") + shard[0];
        shards.push_back(
            Subprocess::start(ORLEVO_LOAD_PROGRAM,
                              runArguments({"--sessions", "41", "--ramp", "3", "--duration", "5",
                                            "--threads", "1", "--shard", shard}),
                              dir_.path() / (name + ".err")));
        ASSERT_TRUE(shards.back());
    }
    for (std::size_t index = 0; index < shards.size(); ++index) {
        ASSERT_EQ(shards[index]->waitForExit(60s), 0);
        ASSERT_EQ(shards[index]->lines().size(), 1U);
        const auto report = nlohmann::json::parse(shards[index]->lines().back());
        EXPECT_EQ(report["sessionsStarted"], index == 0 ? 21 : 20);
        files.push_back((dir_.path() / ("shard" + std::to_string(index) + ".json")).string());
        std::ofstream(files.back()) << shards[index]->lines().back() << "\n";
    }

    const auto merged = runToEnd({"merge", "--json", files[0], files[1]}, "merge", 30s);
    ASSERT_TRUE(merged.is_object());
    EXPECT_EQ(merged["sessionsPlanned"], 41);
    EXPECT_EQ(merged["sessionsStarted"], 41);
    EXPECT_EQ(merged["sessionsPlaying"], 41);
    EXPECT_EQ(merged["requests"]["roll"], sim_.requestsTo(zanthsim::kRollPath).size());
    EXPECT_EQ(merged["rollLatency"]["count"], 41);
    EXPECT_EQ(merged["beacons"], acceptedBeacons());

    // The human summary of the same files.
    auto summary = Subprocess::start(ORLEVO_LOAD_PROGRAM, {"merge", files[0], files[1]},
                                     dir_.path() / "s.err");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->waitForExit(30s), 0);
    std::string text;
    for (const auto& line : summary->lines()) {
        text += line + "\n";
    }
    EXPECT_NE(text.find("sessions: 41 planned, 41 started, 41 playing, 0 failed"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("errors: none"), std::string::npos) << text;
}

}  // namespace
}  // namespace orlevo::e2e
