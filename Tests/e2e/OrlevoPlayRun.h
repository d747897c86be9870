// Helpers shared by the tests that drive orlevo-play as a separate process: the
// accelerated demo timing (as simulator flags and as an in-process configuration),
// reading the player's --json lines, and reading backend requests (query items,
// final beacons).
#pragma once

#include "Subprocess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <DemoConfig.h>
#include <ZanthSim.h>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlevo::e2e {

/// The accelerated demo: 20 s programmes (each restricted), a 10 s ad break every 15 s,
/// beacons every 2 s, 2 s segments, an 8 s DVR window.
inline constexpr double kAcceleratedProgrammeLength = 20;
inline constexpr double kAcceleratedBeaconInterval = 2;
/// The same, as zanth-sim's command-line flags.
[[nodiscard]] std::vector<std::string> acceleratedDemoFlags();
/// The same, for a simulator run inside the test.
[[nodiscard]] zanthsim::DemoTiming acceleratedDemoTiming();

/// Reads the player's lines until one whose "on" is `operation`; false at the end of
/// output or after `timeout`.
[[nodiscard]] bool readUntil(Subprocess& child, const std::string& operation,
                             std::chrono::milliseconds timeout);
/// Lets the child run for `duration`, collecting what it prints (the end of its output
/// ends the wait early).
void drainFor(Subprocess& child, std::chrono::milliseconds duration);
/// Every line the child printed, parsed; a line that is not JSON fails the test.
[[nodiscard]] std::vector<nlohmann::json> jsonCalls(const Subprocess& child);

/// The items of a raw query text, percent-decoded ("+" stays "+"); a later duplicate wins.
[[nodiscard]] std::map<std::string, std::string> queryItems(const std::string& query);
/// Whether a beacon request body says "complete": true.
[[nodiscard]] bool isFinalBeaconBody(const std::string& body);

/// A fixture for orlevo-play runs against a simulator inside the test process, serving the
/// accelerated demo, so a test can arm faults on it and read its journal as it grows.
class SimulatedBackendTest : public ::testing::Test {
protected:
    SimulatedBackendTest();
    void SetUp() override;
    void TearDown() override;

    /// Backend arguments for the demo's live channel with `token`, as --json, keeping
    /// the store in stateDir().
    [[nodiscard]] std::vector<std::string> backendArguments(const std::string& token) const;
    /// Starts orlevo-play; its standard error goes to "<name>.err" in the directory.
    [[nodiscard]] std::unique_ptr<Subprocess> play(const std::vector<std::string>& arguments,
                                                   const std::string& name);
    /// Waits for a request from journal index `from` on that satisfies `match`; its index.
    [[nodiscard]] std::optional<std::size_t> waitForRequest(
        std::size_t from, const std::function<bool(const zanthsim::JournalEntry&)>& match,
        std::chrono::milliseconds timeout) const;

    [[nodiscard]] std::filesystem::path stateDir() const { return dir_.path() / "state"; }

    zanthsim::ZanthSim sim_;
    TemporaryDirectory dir_;
};

}  // namespace orlevo::e2e
