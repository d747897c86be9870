/*
 * Implements the shared helpers. The accelerated demo is written twice, once as zanth-sim flags
 * and once as an in-process DemoTiming, with matching numbers. It also provides readers for the
 * player's --json lines, a query parser and a final-beacon check for journal entries. The
 * SimulatedBackendTest simulator is built from the demo config in the constructor, gets its HLS
 * options and starts in SetUp, and stops in TearDown.
 */
#include "OrlevoPlayRun.h"

#include <gtest/gtest.h>

#include <HlsChannelServer.h>
#include <algorithm>
#include <cctype>
#include <orlevo_play_programs.h>

namespace orlevo::e2e {
namespace {

// Turns each "%hh" into its byte and keeps a malformed or truncated escape literally, so "a%3Ab"
// gives "a:b" and "100%" stays as it is; '+' is never changed.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) != 0) {
            decoded +=
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

}  // namespace

std::vector<std::string> acceleratedDemoFlags() {
    // These values must match acceleratedDemoTiming field by field, or in-process and
    // separate-process tests would run different demos.
    return {"--demo", "--programme-length", "20", "--ad-interval",      "15", "--ad-duration",
            "10",     "--beacon-interval",  "2",  "--segment-duration", "2",  "--dvr-duration",
            "8",      "--restricted-every", "1"};
}

zanthsim::DemoTiming acceleratedDemoTiming() {
    zanthsim::DemoTiming timing;
    timing.programLength = std::chrono::seconds(20);
    timing.adBreakInterval = std::chrono::seconds(15);
    timing.adBreakDuration = 10;
    // Only the beacon interval comes from the shared constant; the other values are literals kept
    // in step with the flags above.
    timing.beaconInterval = kAcceleratedBeaconInterval;
    timing.segmentDuration = 2;
    timing.liveDvrDuration = 8;
    timing.restrictedEvery = 1;
    return timing;
}

// Each readLine is given only the time still left before the deadline. Lines that are not JSON
// objects with a matching "on" are skipped, and end of output or a timeout returns false.
bool readUntil(Subprocess& child, const std::string& operation, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = child.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        if (!line) {
            return false;
        }
        const auto call = nlohmann::json::parse(*line, nullptr, false);
        if (!call.is_discarded() && call.is_object() && call.contains("on") &&
            call["on"] == operation) {
            return true;
        }
    }
    return false;
}

void drainFor(Subprocess& child, std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Stops as soon as the deadline passes or readLine returns nothing, meaning the output
        // ended or the wait timed out.
        if (left.count() <= 0 || !child.readLine(left)) {
            return;
        }
    }
}

std::vector<nlohmann::json> jsonCalls(const Subprocess& child) {
    std::vector<nlohmann::json> parsed;
    for (const auto& line : child.lines()) {
        // Parsing with exceptions off lets a bad line fail the test while the remaining lines are
        // still returned for checking.
        auto call = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(call.is_discarded()) << "not a JSON line: " << line;
        if (!call.is_discarded()) {
            parsed.push_back(std::move(call));
        }
    }
    return parsed;
}

std::map<std::string, std::string> queryItems(const std::string& query) {
    std::map<std::string, std::string> items;
    std::size_t begin = 0;
    while (begin < query.size()) {
        // For the last pair find returns npos, which min clamps to the text's size. Setting begin
        // to end + 1 then moves past the end, so a trailing '&' adds nothing.
        const auto end = std::min(query.find('&', begin), query.size());
        const std::string_view pair(query.data() + begin, end - begin);
        const auto equals = pair.find('=');
        // A pair without '=' is dropped, while "a=" keeps an empty value. For example, "a=1&b&a=2"
        // gives only a -> "2".
        if (equals != std::string_view::npos) {
            items[percentDecoded(pair.substr(0, equals))] = percentDecoded(pair.substr(equals + 1));
        }
        begin = end + 1;
    }
    return items;
}

bool isFinalBeaconBody(const std::string& body) {
    const auto document = nlohmann::json::parse(body, nullptr, false);
    // A body that does not parse, or that lacks a "beacon" object, counts as not final.
    if (document.is_discarded() || !document.is_object() || !document.contains("beacon")) {
        return false;
    }
    const auto& beacon = document["beacon"];
    return beacon.is_object() && beacon.contains("complete") && beacon["complete"] == true;
}

SimulatedBackendTest::SimulatedBackendTest()
    : sim_(zanthsim::demoConfig(acceleratedDemoTiming())) {}

void SimulatedBackendTest::SetUp() {
    sim_.hls().setOptions(zanthsim::demoHlsOptions(acceleratedDemoTiming()));
    // A fatal failure in SetUp skips the test body, so no player runs without a started simulator.
    ASSERT_TRUE(sim_.start());
}

void SimulatedBackendTest::TearDown() {
    sim_.stop();
}

std::vector<std::string> SimulatedBackendTest::backendArguments(const std::string& token) const {
    // Uses the demo's owner and live media id with the fixture's state directory, so runs in one
    // test share the store.
    return {"--server",   sim_.baseUrl(), "--token", token,    "--owner",     "demo-owner",
            "--media-id", "demo-live",    "--live",  "--json", "--state-dir", stateDir().string()};
}

std::unique_ptr<Subprocess> SimulatedBackendTest::play(const std::vector<std::string>& arguments,
                                                       const std::string& name) {
    return Subprocess::start(ORLEVO_PLAY_PROGRAM, arguments, dir_.path() / (name + ".err"));
}

std::optional<std::size_t> SimulatedBackendTest::waitForRequest(
    std::size_t from, const std::function<bool(const zanthsim::JournalEntry&)>& match,
    std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Entries before `from` are never examined, and entries already checked are not scanned again
    // on later passes.
    std::size_t seen = from;
    while (true) {
        // Each pass scans a fresh copy of the journal taken at that moment.
        const auto journal = sim_.journal();
        for (; seen < journal.size(); ++seen) {
            if (match(journal[seen])) {
                return seen;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Blocks until the journal holds at least one entry beyond those already checked, or the
        // time left runs out, which gives nullopt.
        if (left.count() <= 0 || !sim_.waitForJournalSize(seen + 1, left)) {
            return std::nullopt;
        }
    }
}

}  // namespace orlevo::e2e
