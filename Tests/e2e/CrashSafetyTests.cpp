// orlevo-play killed with SIGKILL at random moments of a session, many times over one
// state directory, against one simulator (run inside the test, so that one request of
// each run can be held back long enough to land the kill inside a chosen window):
// before registration completes, between the roll and the source loading, while
// beating, and while the final beacon is on the wire. After every kill the store still
// opens with the state the killed run left, and the next run settles a final beacon
// owed by the killed session before it rolls. Set ORLEVO_CRASH_SEED to replay a run.
#include "OrlevoPlayRun.h"
#include "Platform/Sqlite/SqliteKeyValueStore.h"
#include "Subprocess.h"
#include "support/PendingRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <DemoConfig.h>
#include <ZanthSim.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <set>

namespace orlevo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zanthsim::JournalEntry;

// The kill windows, taken in turn. `anywhere` kills at a random moment of the first
// seconds with no reply held back, so it also lands between the others.
enum class Window { registration, rollToLoaded, beating, finalBeacon, anywhere };
constexpr Window kWindows[] = {Window::registration, Window::rollToLoaded, Window::beating,
                               Window::finalBeacon, Window::anywhere};

const char* windowName(Window window) {
    switch (window) {
        case Window::registration:
            return "registration";
        case Window::rollToLoaded:
            return "roll-to-loaded";
        case Window::beating:
            return "beating";
        case Window::finalBeacon:
            return "final-beacon";
        case Window::anywhere:
            return "anywhere";
    }
    return "?";
}

// A reply held back this long keeps the player inside a window; the kill comes at a
// random offset well before the hold ends.
constexpr auto kHold = 2000ms;
constexpr int kMaxKillOffsetMs = 1200;
// New runs start only within this budget; the settling run comes after it.
constexpr auto kKillBudget = 36s;

std::string sessionOf(const JournalEntry& entry) {
    const auto items = queryItems(entry.query);
    const auto found = items.find("sessionId");
    return found == items.end() ? std::string() : found->second;
}

bool isFinalBeacon(const JournalEntry& entry) {
    return entry.path == zanthsim::kBeaconsPath && isFinalBeaconBody(entry.body);
}

bool isCdn(const JournalEntry& entry) {
    return entry.path.rfind("/cdn/", 0) == 0;
}

/// What the store held after a run, read from a copy so that the next run meets the
/// files exactly as the killed one left them.
struct StoreState {
    std::optional<std::string> pendingSession;
    std::optional<std::string> authToken;
    std::optional<bool> isRegistered;
};

class CrashSafety : public SimulatedBackendTest {
protected:
    std::unique_ptr<Subprocess> play(const std::string& token, std::vector<std::string> extra,
                                     const std::string& name) {
        auto arguments = backendArguments(token);
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return SimulatedBackendTest::play(arguments, name);
    }

    /// Copies the store's files (database, WAL, shared memory) and opens the copy.
    StoreState readStoreCopy(int run) {
        const auto copy = dir_.path() / ("copy-" + std::to_string(run));
        std::filesystem::create_directories(copy);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const auto from = stateDir() / (std::string("orlevo.sqlite3") + suffix);
            if (std::filesystem::exists(from)) {
                std::filesystem::copy_file(from, copy / from.filename());
            }
        }
        StoreState state;
        auto opened = detail::SqliteKeyValueStore::open(copy / "orlevo.sqlite3");
        if (const auto* problem = std::get_if<std::string>(&opened)) {
            ADD_FAILURE() << "run " << run << ": the store does not open: " << *problem;
            return state;
        }
        const auto& store = std::get<std::shared_ptr<detail::SqliteKeyValueStore>>(opened);
        // One run opens one session at most, so at most one record is owed.
        const auto sessions = testing::pendingSessions(*store);
        EXPECT_LE(sessions.size(), 1U) << "run " << run;
        if (!sessions.empty()) {
            state.pendingSession = sessions.back();
        }
        state.authToken = store->string("authToken");
        state.isRegistered = store->boolean("isRegistered");
        return state;
    }
};

TEST_F(CrashSafety, KilledSessionsKeepTheirStoreAndOwedFinalBeaconsAreSettledNextRun) {
    unsigned seed = std::random_device{}();
    if (const char* given = std::getenv("ORLEVO_CRASH_SEED")) {
        seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    }
    std::cout << "[ crash    ] seed " << seed << " (ORLEVO_CRASH_SEED replays it)\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killOffset(0, kMaxKillOffsetMs);

    std::string token = "crash-token-0";
    StoreState before;              // the fresh state directory holds nothing
    std::set<std::string> owed;     // killed sessions whose final beacon had not arrived
    std::set<std::string> arrived;  // sessions whose final beacon reached the simulator
    std::set<std::string> rolled;
    std::map<Window, int> kills;
    int runs = 0;
    int settled = 0;

    // Checks the part of a run the journal shows from `start` on: a pending record it
    // found is settled before its roll, and a registration it did not need is not sent.
    const auto checkRunStart = [&](std::size_t start, const StoreState& found,
                                   const std::string& runToken, int run) {
        const auto journal = sim_.journal();
        std::optional<std::string> settledSession;
        bool sawRoll = false;
        for (std::size_t i = start; i < journal.size(); ++i) {
            const auto& entry = journal[i];
            if (entry.path == zanthsim::kRegistrationsPath) {
                EXPECT_FALSE(found.isRegistered.value_or(false) && found.authToken == runToken)
                    << "run " << run << " registered again although the store says it is";
            }
            if (isFinalBeacon(entry) && !sawRoll) {
                settledSession = sessionOf(entry);
            }
            if (entry.path == zanthsim::kRollPath && !sawRoll) {
                sawRoll = true;
                if (found.pendingSession) {
                    EXPECT_EQ(settledSession, found.pendingSession)
                        << "run " << run << " rolled without settling the pending final beacon";
                    if (settledSession == found.pendingSession) {
                        ++settled;
                    }
                }
            }
        }
        return sawRoll;
    };

    const auto started = std::chrono::steady_clock::now();
    for (int run = 0; std::chrono::steady_clock::now() - started < kKillBudget; ++run) {
        const Window window = kWindows[run % std::size(kWindows)];
        if (window == Window::registration) {
            // A new token resets the registration state, so this run registers.
            token = "crash-token-" + std::to_string(run);
        }
        const auto offset = std::chrono::milliseconds(killOffset(random));
        const std::size_t start = sim_.journal().size();
        SCOPED_TRACE(::testing::Message() << "run " << run << ", window " << windowName(window)
                                          << ", kill offset " << offset.count() << " ms");

        std::string session;
        const auto rollOfThisRun = [&](const JournalEntry& entry) {
            return entry.path == zanthsim::kRollPath;
        };
        const auto learnSession = [&] {
            if (const auto roll = waitForRequest(start, rollOfThisRun, 0ms)) {
                session = sessionOf(sim_.journal()[*roll]);
            }
        };

        if (window == Window::registration) {
            sim_.setFault(zanthsim::kRegistrationsPath, [] {
                auto fault = zanthsim::Fault::delayed(kHold);
                fault.times = 1;
                return fault;
            }());
        } else if (window == Window::rollToLoaded) {
            sim_.setFault("/cdn/*", [] {
                auto fault = zanthsim::Fault::delayed(kHold);
                fault.times = 1;
                return fault;
            }());
        }

        auto child = play(token, {}, "run-" + std::to_string(run));
        ASSERT_TRUE(child);
        ++runs;
        switch (window) {
            case Window::registration:
                ASSERT_TRUE(waitForRequest(
                    start,
                    [](const JournalEntry& e) { return e.path == zanthsim::kRegistrationsPath; },
                    10s));
                drainFor(*child, offset);
                break;
            case Window::rollToLoaded:
                ASSERT_TRUE(waitForRequest(start, isCdn, 10s));
                drainFor(*child, offset);
                break;
            case Window::beating: {
                ASSERT_TRUE(waitForRequest(
                    start,
                    [](const JournalEntry& e) {
                        return e.path == zanthsim::kBeaconsPath && !isFinalBeaconBody(e.body);
                    },
                    15s));
                drainFor(*child, std::chrono::milliseconds(killOffset(random) * 2));
                break;
            }
            case Window::finalBeacon: {
                learnSession();
                // The second beacon of this session comes from the timer: a stop now
                // sends a final beacon, which the simulator holds.
                int beacons = 0;
                const auto second = waitForRequest(
                    start,
                    [&](const JournalEntry& e) {
                        if (session.empty() && e.path == zanthsim::kRollPath) {
                            session = sessionOf(e);
                        }
                        return e.path == zanthsim::kBeaconsPath && !isFinalBeaconBody(e.body) &&
                               !session.empty() && sessionOf(e) == session && ++beacons == 2;
                    },
                    20s);
                ASSERT_TRUE(second);
                sim_.setFault(zanthsim::kBeaconsPath, zanthsim::Fault::delayed(kHold));
                child->signal(SIGINT);
                ASSERT_TRUE(waitForRequest(
                    *second + 1,
                    [&](const JournalEntry& e) {
                        return isFinalBeacon(e) && sessionOf(e) == session;
                    },
                    10s));
                drainFor(*child, offset);
                break;
            }
            case Window::anywhere:
                drainFor(*child, std::chrono::milliseconds(killOffset(random) * 3));
                break;
        }
        child->signal(SIGKILL);
        const auto exitCode = child->waitForExit(10s);
        sim_.clearFaults();
        ASSERT_TRUE(exitCode);
        if (*exitCode != 128 + SIGKILL) {
            ADD_FAILURE() << "the player ended before the kill with " << *exitCode;
            continue;
        }
        ++kills[window];

        const bool sawRoll = checkRunStart(start, before, token, run);
        learnSession();
        const auto journal = sim_.journal();
        bool rollAnswered = false;  // a request that only follows a handled roll answer
        bool finalArrived = false;
        bool settleSent = false;
        for (std::size_t i = start; i < journal.size(); ++i) {
            const auto& entry = journal[i];
            if (!session.empty() && (isCdn(entry) || (entry.path == zanthsim::kBeaconsPath &&
                                                      sessionOf(entry) == session))) {
                rollAnswered = true;
            }
            if (!session.empty() && isFinalBeacon(entry) && sessionOf(entry) == session) {
                finalArrived = true;
            }
            if (isFinalBeacon(entry) && before.pendingSession &&
                sessionOf(entry) == *before.pendingSession) {
                settleSent = true;
            }
        }
        if (!session.empty()) {
            rolled.insert(session);
        }
        if (finalArrived) {
            arrived.insert(session);
        }

        const StoreState after = readStoreCopy(run);
        EXPECT_EQ(after.authToken, token) << "the store lost the token";
        if (sawRoll) {
            EXPECT_EQ(after.isRegistered, true) << "the store lost the registration";
        }

        // Which pending record the killed run may have left.
        std::set<std::optional<std::string>> allowed;
        switch (window) {
            case Window::registration:
                allowed = {before.pendingSession};
                break;
            case Window::rollToLoaded:
            case Window::beating:
            case Window::finalBeacon:
                // The roll was answered; the final beacon, if sent, was never answered.
                allowed = {session};
                break;
            case Window::anywhere:
                if (!sawRoll) {
                    allowed = {before.pendingSession};
                    if (settleSent) {
                        allowed.insert(std::nullopt);  // settled, killed before rolling
                    }
                } else if (rollAnswered) {
                    allowed = {session};
                } else {
                    allowed = {std::nullopt, session};  // killed with the roll in flight
                }
                break;
        }
        EXPECT_TRUE(allowed.count(after.pendingSession) == 1)
            << "pending record after the kill: " << after.pendingSession.value_or("none");
        if (after.pendingSession && arrived.count(*after.pendingSession) == 0) {
            owed.insert(*after.pendingSession);
        }
        before = after;
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }

    // A last, clean run settles what the last kill left and ends its own session.
    const std::size_t start = sim_.journal().size();
    auto last = play(token, {"--duration", "3"}, "last");
    ASSERT_TRUE(last);
    ++runs;
    EXPECT_EQ(last->waitForExit(30s), 0);
    EXPECT_TRUE(checkRunStart(start, before, token, runs - 1));
    EXPECT_FALSE(readStoreCopy(runs).pendingSession) << "the clean run left a pending record";

    // Every owed final beacon reached the simulator in the end.
    std::set<std::string> finals;
    for (const auto& entry : sim_.journal()) {
        if (isFinalBeacon(entry)) {
            finals.insert(sessionOf(entry));
        }
    }
    int owedArrived = 0;
    for (const auto& session : owed) {
        EXPECT_EQ(finals.count(session), 1U) << "owed final beacon never sent for " << session;
        owedArrived += static_cast<int>(finals.count(session));
    }
    int totalKills = 0;
    std::cout << "[ crash    ] runs " << runs << ", kills";
    for (const auto window : kWindows) {
        std::cout << " " << windowName(window) << "=" << kills[window];
        totalKills += kills[window];
    }
    std::cout << "; sessions rolled " << rolled.size() << "; final beacons owed after a kill "
              << owed.size() << ", of which arrived later " << owedArrived
              << "; final beacons that arrived before the kill " << arrived.size()
              << "; pending records settled by the next run " << settled << "\n";
    EXPECT_GE(totalKills, static_cast<int>(std::size(kWindows)));
    for (const auto window : kWindows) {
        EXPECT_GE(kills[window], 1) << windowName(window);
    }
}

// Two processes on one state directory: the second one's start leaves the first one's
// live session alone; a session killed mid-play is settled once, by the next run of
// that backend; every session ends with exactly one final beacon.
TEST_F(CrashSafety, ProcessesSharingAStoreNeverSettleEachOthersLiveSessions) {
    const std::string token = "shared-token";
    const auto rollAfter = [&](std::size_t from) {
        const auto index = waitForRequest(
            from, [](const JournalEntry& e) { return e.path == zanthsim::kRollPath; }, 20s);
        EXPECT_TRUE(index);
        return index ? sessionOf(sim_.journal()[*index]) : std::string();
    };
    const auto beating = [&](std::size_t from, const std::string& session) {
        return waitForRequest(
                   from,
                   [&](const JournalEntry& e) {
                       return e.path == zanthsim::kBeaconsPath && !isFinalBeaconBody(e.body) &&
                              sessionOf(e) == session;
                   },
                   20s)
            .has_value();
    };
    const auto finalsOf = [&](const std::string& session) {
        const auto beacons = sim_.requestsTo(zanthsim::kBeaconsPath);
        return std::count_if(beacons.begin(), beacons.end(), [&](const JournalEntry& e) {
            return isFinalBeacon(e) && sessionOf(e) == session;
        });
    };

    auto first = play(token, {}, "first");
    const auto firstSession = rollAfter(0);
    ASSERT_TRUE(beating(0, firstSession));

    const auto secondStart = sim_.journal().size();
    auto second = play(token, {}, "second");
    const auto secondSession = rollAfter(secondStart);
    ASSERT_TRUE(beating(secondStart, secondSession));
    EXPECT_EQ(finalsOf(firstSession), 0) << "the second run closed the first one's session";

    second->signal(SIGKILL);  // killed mid-play: its session owes a final beacon
    ASSERT_EQ(second->waitForExit(10s), 128 + SIGKILL);
    EXPECT_EQ(finalsOf(secondSession), 0);

    first->signal(SIGINT);
    EXPECT_EQ(first->waitForExit(10s), 0);
    EXPECT_EQ(finalsOf(firstSession), 1);

    const auto thirdStart = sim_.journal().size();
    auto third = play(token, {}, "third");
    const auto thirdSession = rollAfter(thirdStart);
    ASSERT_TRUE(beating(thirdStart, thirdSession));
    third->signal(SIGINT);
    EXPECT_EQ(third->waitForExit(10s), 0);

    for (const auto& session : {firstSession, secondSession, thirdSession}) {
        EXPECT_EQ(finalsOf(session), 1) << session;
    }
    EXPECT_FALSE(readStoreCopy(99).pendingSession) << "a final beacon is still owed";
}

}  // namespace
}  // namespace orlevo::e2e
