// orlevo-play driven as scripts drive it: the --control channel (commands on standard
// input, one reply each, events as --json), a reader that stops after the first line,
// --json with --log, tokens from the environment; and zanth-sim refusing a port in use.
#include "OrlevoPlayRun.h"
#include "Subprocess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <orlevo_play_programs.h>
#include <set>

namespace orlevo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HasSubstr;

// Drives orlevo-play and zanth-sim as child processes the way scripts would, and checks what they
// print against what the simulator's journal recorded. `start` launches the player against the
// fixture's simulator with its token in the environment. `next` reads JSON lines under one
// deadline, and `event` and `command` build on it, so each test reads the child's output strictly
// forward. Once a run ends, `rollSessions` and `finalBeaconSessions` read the journal to tie each
// roll's session to a final beacon. `fileText` reads a whole captured standard-error file.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Uses the simulator `sim_`, the temporary directory `dir_` and `stateDir()` from
// SimulatedBackendTest; each child's standard error goes to `<name>.err` in that directory.
class OrlevoPlayScripted : public SimulatedBackendTest {
protected:
    /// orlevo-play on the simulator with the token in the environment, not the arguments.
    /// The simulator serves placeholder segments that no decoder plays, so the playhead
    /// these tests seek from is the headless engine's.
    std::unique_ptr<Subprocess> start(std::vector<std::string> extra, const std::string& name,
                                      bool input) {
        // The token is not among the arguments; it is passed through `ORLEVO_TOKEN` below, and the
        // log test relies on this when it checks that the token is not written to standard error.
        std::vector<std::string> arguments = {"--server",   sim_.baseUrl(), "--owner",
                                              "demo-owner", "--state-dir",  stateDir().string(),
                                              "--engine",   "headless"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        Subprocess::Options options;
        options.input = input;
        options.environment = {"ORLEVO_TOKEN=" + std::string(zanthsim::kDemoAuthToken)};
        return Subprocess::start(ORLEVO_PLAY_PROGRAM, arguments, dir_.path() / (name + ".err"),
                                 options);
    }

    /// Reads lines until one satisfies `match`; every line must be JSON.
    static std::optional<json> next(Subprocess& child,
                                    const std::function<bool(const json&)>& match,
                                    std::chrono::milliseconds timeout = 30s) {
        // The deadline is fixed once, so the whole search is bounded by `timeout`, however many
        // lines are read past.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Once the deadline has passed, no read is attempted. A read that times out or finds
            // no more output also ends the search with nullopt.
            const auto line = left.count() > 0 ? child.readLine(left) : std::nullopt;
            if (!line) {
                return std::nullopt;
            }
            // Parsing without exceptions turns a bad line into a discarded value. The EXPECT
            // records the failure, and the loop goes on reading.
            auto object = json::parse(*line, nullptr, false);
            EXPECT_TRUE(object.is_object()) << "not a JSON line: " << *line;
            if (object.is_object() && match(object)) {
                return object;
            }
        }
    }

    static std::optional<json> event(Subprocess& child, const std::string& operation) {
        // Lines without an "on" key, such as command replies, compare as "" and are skipped.
        return next(child, [&](const json& line) { return line.value("on", "") == operation; });
    }

    /// Sends `command` and returns its reply (events before it are read past).
    static json command(Subprocess& child, const json& command) {
        EXPECT_TRUE(child.writeInput(command.dump() + "\n"));
        // A command without a "command" key is expected to be refused under the name "?", as the
        // refusal of a non-JSON line is.
        const std::string name = command.value("command", "?");
        // Any reply ends the wait, not just one naming this command, so a mismatched reply is
        // reported by the EXPECT_EQ below instead of being read past.
        const auto reply = next(child, [](const json& line) { return line.contains("reply"); });
        EXPECT_TRUE(reply) << "no reply to " << command.dump();
        if (!reply) {
            // On a timeout an empty object comes back, so a caller's `["ok"]` yields null and its
            // comparison with true fails without throwing.
            return json::object();
        }
        EXPECT_EQ(reply->value("reply", ""), name) << reply->dump();
        return *reply;
    }

    [[nodiscard]] std::set<std::string> finalBeaconSessions() const {
        std::set<std::string> sessions;
        for (const auto& entry : sim_.journal()) {
            // The set keeps each session once, so its size counts sessions that sent a final
            // beacon, not beacons.
            if (entry.path == "/v1/client/beacons" && isFinalBeaconBody(entry.body)) {
                sessions.insert(entry.queryItems()["sessionId"]);
            }
        }
        return sessions;
    }

    [[nodiscard]] std::vector<std::string> rollSessions() const {
        // Rolls are kept in order and with repeats, so the caller can check both how many there
        // were and that their sessions differ.
        std::vector<std::string> sessions;
        for (const auto& entry : sim_.journal()) {
            if (entry.path == "/v1/client/roll") {
                sessions.push_back(entry.queryItems()["sessionId"]);
            }
        }
        return sessions;
    }
};

TEST_F(OrlevoPlayScripted, ControlChannelRunsTwoLoadsASeekPauseAndPlayThenQuits) {
    auto child = start({"--control"}, "control", true);
    ASSERT_TRUE(child);

    // Refusals name the command and the reason, and leave the player usable.
    for (const auto& [line, name, error] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"not json", "?", "JSON"},
             {R"({"command": "fly"})", "fly", "unknown"},
             {R"({"command": "seek"})", "seek", "\"time\""},
             {R"({"command": "load", "url": "u", "mediaId": "m"})", "load", "either"}}) {
        ASSERT_TRUE(child->writeInput(line + "\n"));
        const auto reply = next(*child, [](const json& l) { return l.contains("reply"); });
        ASSERT_TRUE(reply) << line;
        EXPECT_EQ((*reply)["reply"], name);
        EXPECT_EQ((*reply)["ok"], false);
        EXPECT_THAT(reply->value("error", ""), HasSubstr(error)) << line;
    }

    EXPECT_EQ(
        command(*child, {{"command", "load"}, {"mediaId", "demo-live"}, {"live", true}})["ok"],
        true);
    ASSERT_TRUE(event(*child, "onPlaying"));
    const auto time = event(*child, "onTimeChanged");
    ASSERT_TRUE(time);
    // The seek target is taken from the first time update: with a currentTime of 20 the seek asks
    // for 17, and onSeek must report it within 0.5 s.
    const double position = (*time)["currentTime"];

    EXPECT_EQ(command(*child, {{"command", "pause"}})["ok"], true);
    ASSERT_TRUE(event(*child, "onPaused"));
    EXPECT_EQ(command(*child, {{"command", "play"}})["ok"], true);
    ASSERT_TRUE(event(*child, "onPlay"));
    EXPECT_EQ(command(*child, {{"command", "seek"}, {"time", position - 3}})["ok"], true);
    const auto seek = event(*child, "onSeek");
    ASSERT_TRUE(seek);
    EXPECT_NEAR((*seek)["seekTarget"].get<double>(), position - 3, 0.5);

    // The second load ends the first source's session: its final beacon goes out.
    EXPECT_EQ(
        command(*child, {{"command", "load"}, {"mediaId", "demo-vod"}, {"live", false}})["ok"],
        true);
    // Because `event` only reads forward, onSourceUnloaded must arrive before the new source's
    // onSourceLoaded.
    ASSERT_TRUE(event(*child, "onSourceUnloaded"));
    ASSERT_TRUE(event(*child, "onSourceLoaded"));
    EXPECT_EQ(command(*child, {{"command", "quit"}})["ok"], true);
    EXPECT_EQ(child->waitForExit(30s), 0);
    (void)jsonCalls(*child);  // every line, to the end, is JSON

    // Two loads mean two rolls with distinct sessions, and the final beacons must cover exactly
    // those two sessions.
    const auto rolls = rollSessions();
    ASSERT_EQ(rolls.size(), 2U);
    EXPECT_NE(rolls[0], rolls[1]);
    const auto finals = finalBeaconSessions();
    EXPECT_EQ(finals, (std::set<std::string>{rolls[0], rolls[1]}));
}

TEST_F(OrlevoPlayScripted, EndOfInputQuitsAndUnloadRepliesWithTheFinalBeaconsFate) {
    auto child = start({"--control", "--media-id", "demo-live", "--live"}, "eof", true);
    ASSERT_TRUE(child);
    ASSERT_TRUE(event(*child, "onSourceLoaded"));
    // The unload reply itself reports the final beacon's outcome; closing standard input
    // afterwards must end the run with exit 0.
    const auto unload = command(*child, {{"command", "unload"}});
    EXPECT_EQ(unload["ok"], true);
    EXPECT_EQ(unload["finalBeacon"], "sent");
    child->closeInput();
    EXPECT_EQ(child->waitForExit(30s), 0);
    // Only the one loaded session may have a final beacon recorded.
    EXPECT_EQ(finalBeaconSessions().size(), 1U);
}

// `orlevo-play --json | head -1`: the reader goes away; the player still unloads, sends
// its final beacon and exits 0.
TEST_F(OrlevoPlayScripted, AClosedOutputEndsTheRunWithTheFinalBeacon) {
    // Without --control no input channel is opened; the run ends only through its output closing.
    auto child = start({"--media-id", "demo-live", "--live", "--json"}, "head", false);
    ASSERT_TRUE(child);
    ASSERT_TRUE(event(*child, "onSourceLoaded"));
    ASSERT_TRUE(event(*child, "onTimeChanged"));
    // Closing the read end after two events stands in for a reader such as `head -1` exiting.
    child->closeOutput();
    EXPECT_EQ(child->waitForExit(30s), 0);
    EXPECT_EQ(finalBeaconSessions().size(), 1U);
}

TEST_F(OrlevoPlayScripted, JsonWithLogKeepsTheLogOnStandardError) {
    // The --duration 3 run ends by itself, so the test only waits for the exit.
    auto child = start({"--media-id", "demo-live", "--live", "--json", "--log", "--duration", "3"},
                       "log", false);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->waitForExit(30s), 0);
    const auto calls = jsonCalls(*child);  // fails on any line that is not JSON
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [](const json& call) { return call["on"] == "onSourceLoaded"; }));
    EXPECT_TRUE(std::all_of(calls.begin(), calls.end(),
                            [](const json& call) { return call.contains("timestamp"); }));
    const auto errors = fileText(dir_.path() / "log.err");
    // The debug log lines must appear on standard error, and the token taken from the environment
    // must not.
    EXPECT_THAT(errors, HasSubstr("D/ORVProgramManager"));
    EXPECT_THAT(errors, testing::Not(HasSubstr(zanthsim::kDemoAuthToken)));
}

TEST(ZanthSimPort, RefusesAPortInUseWithAClearMessageAndTellsItsVersion) {
    TemporaryDirectory dir;
    auto first = Subprocess::start(ZANTH_SIM_PROGRAM, {"--port", "0"}, dir.path() / "first.err");
    ASSERT_TRUE(first);
    const auto line = first->readLine(10s);
    ASSERT_TRUE(line);
    const auto port = line->substr(line->rfind(':') + 1);
    auto second = Subprocess::start(ZANTH_SIM_PROGRAM, {"--port", port}, dir.path() / "second.err");
    ASSERT_TRUE(second);
    // The second simulator, given the same port, must exit with 1 and say "in use" on standard
    // error.
    EXPECT_EQ(second->waitForExit(10s), 1);
    EXPECT_THAT(fileText(dir.path() / "second.err"), HasSubstr("in use"));
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitForExit(10s), 0);

    auto version = Subprocess::start(ZANTH_SIM_PROGRAM, {"--version"}, dir.path() / "version.err");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->waitForExit(10s), 0);
    ASSERT_EQ(version->lines().size(), 1U);
    // The version is the single output line, as three dot-separated numbers after the program
    // name.
    EXPECT_THAT(version->lines()[0], testing::MatchesRegex("zanth-sim [0-9]+\\.[0-9]+\\.[0-9]+"));
}

}  // namespace
}  // namespace orlevo::e2e
