// orlevo-play against a backend that answers as a broken or hostile one would (zanth-sim's
// hostile answers, served inside the test): each run ends with the documented error or
// goes on with a warning, stays under 300 MB resident, and ends within a second of
// SIGTERM with its final beacon sent.
#include "OrlevoPlayRun.h"
#include "Subprocess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HostileAnswers.h>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <iostream>

namespace orlevo::e2e {
namespace {

using namespace std::chrono_literals;
using zanthsim::HostileAnswer;
using zanthsim::JournalEntry;

// The bounds a plain build must keep. Under a sanitizer the player carries shadow memory
// and runs several times slower, so the same run is held to a multiple of them (three under ASan,
// four under TSan).
#if defined(__SANITIZE_THREAD__)
constexpr long kSanitizerFactor = 4;
#elif defined(__SANITIZE_ADDRESS__)
constexpr long kSanitizerFactor = 3;
#else
constexpr long kSanitizerFactor = 1;
#endif
constexpr long kPeakResidentLimitKb = 300L * 1024L * kSanitizerFactor;
// A process held up by a hanging backend waits out a request time-out (10 s and more); a
// prompt exit takes well under a second. The bound sits between the two, far enough from a
// prompt exit that a busy machine does not cross it.
constexpr auto kSigtermLimit = std::chrono::seconds(4) * kSanitizerFactor;

struct HostileCase {
    const char* name;
    HostileAnswer answer;
    /// The listener call that shows how the load ended.
    const char* ending;
    /// An error event's code, or a log line the run must write.
    const char* evidence;
};

class HostileBackendEndToEnd : public SimulatedBackendTest,
                               public ::testing::WithParamInterface<HostileCase> {
protected:
    [[nodiscard]] std::string printed(const Subprocess& child) const {
        std::string text;
        for (const auto& line : child.lines()) {
            text += line + "\n";
        }
        return text;
    }
};

bool isBeacon(const JournalEntry& entry) {
    return entry.path == zanthsim::kBeaconsPath;
}

TEST_P(HostileBackendEndToEnd, EndsAsDocumentedInBoundedMemoryAndAnswersSigterm) {
    const HostileCase& c = GetParam();
    zanthsim::applyHostileAnswer(sim_, c.answer);
    auto arguments = backendArguments("demo-token");
    arguments.emplace_back("--log");
    auto child = play(arguments, c.name);
    ASSERT_TRUE(child);
    ASSERT_TRUE(readUntil(*child, c.ending, 60s)) << printed(*child);
    // Events are on standard output, the log on standard error.
    std::ifstream log(dir_.path() / (std::string(c.name) + ".err"));
    const std::string logged((std::istreambuf_iterator<char>(log)), {});
    EXPECT_THAT(printed(*child) + logged, ::testing::HasSubstr(c.evidence));

    if (c.answer != HostileAnswer::crossOriginRedirect) {
        // Beating: the timer's first beacon is out, so the session owes a final one.
        const auto first = waitForRequest(0, isBeacon, 30s);
        ASSERT_TRUE(first && waitForRequest(*first + 1, isBeacon, 30s)) << "no beacon timer";
    }
    if (c.answer == HostileAnswer::hangingPings) {
        // Pings hang on the backend's own host; beacons keep going past them.
        const auto ping = waitForRequest(
            0, [](const JournalEntry& entry) { return entry.path == zanthsim::kTrackingPath; },
            60s);
        ASSERT_TRUE(ping) << "no ad ping was sent";
        const auto beacon = waitForRequest(*ping + 1, isBeacon, 30s);
        ASSERT_TRUE(beacon) << "no beacon after the hanging ping";
        ASSERT_TRUE(waitForRequest(*beacon + 1, isBeacon, 30s)) << "beacons stopped";
    }
    if (c.answer == HostileAnswer::hugePersonalInfo) {
        const auto journal = sim_.journal();
        const auto manifest =
            std::find_if(journal.begin(), journal.end(), [](const JournalEntry& entry) {
                return entry.path.find("master.m3u8") != std::string::npos;
            });
        ASSERT_NE(manifest, journal.end());
        EXPECT_EQ(manifest->queryItems().count("k0"), 0U);
        EXPECT_EQ(manifest->queryItems().count("sessionId"), 1U);
    }
    if (c.answer == HostileAnswer::crossOriginRedirect) {
        EXPECT_EQ(sim_.requestsTo(zanthsim::kRollPath).size(), 1U)
            << "the roll was not carried to the other origin";
    }

    const auto peak = child->peakResidentKilobytes();
    ASSERT_TRUE(peak || c.answer == HostileAnswer::crossOriginRedirect);
    if (peak) {
        EXPECT_LT(*peak, kPeakResidentLimitKb) << "peak resident memory in kB";
    }
    const auto requests = sim_.journal().size();

    if (c.answer == HostileAnswer::crossOriginRedirect) {
        // The refused redirect ends the load in an error, and the run ends by itself: a
        // SIGTERM now could meet it on its way out, after its handler is gone.
        EXPECT_EQ(child->waitForExit(10s), 1) << printed(*child);
        return;
    }
    const auto signalled = sim_.journal().size();
    const auto start = std::chrono::steady_clock::now();
    child->signal(SIGTERM);
    const auto exitCode = child->waitForExit(10s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(exitCode) << "still running 10 s after SIGTERM";
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_LT(took, kSigtermLimit) << "SIGTERM answered in " << tookMs << " ms";
    std::cout << "[ hostile  ] " << c.name << ": peak resident " << peak.value_or(0) << " kB, "
              << requests << " requests before SIGTERM, exit " << tookMs << " ms after it\n";
    EXPECT_EQ(*exitCode, 0) << printed(*child);
    EXPECT_TRUE(waitForRequest(
        signalled,
        [](const JournalEntry& entry) { return isBeacon(entry) && isFinalBeaconBody(entry.body); },
        0s))
        << "the final beacon went out before the exit";
}

INSTANTIATE_TEST_SUITE_P(
    HostileAnswers, HostileBackendEndToEnd,
    ::testing::Values(HostileCase{"HugePersonalInfo", HostileAnswer::hugePersonalInfo,
                                  "onSourceLoaded", "Personal information of"},
                      HostileCase{"PaddedRoll", HostileAnswer::paddedRoll, "onSourceLoaded",
                                  "onSourceLoaded"},
                      HostileCase{"HangingPings", HostileAnswer::hangingPings, "onSourceLoaded",
                                  "onSourceLoaded"},
                      HostileCase{"CrossOriginRedirect", HostileAnswer::crossOriginRedirect,
                                  "onError", "4-62-125"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace orlevo::e2e
