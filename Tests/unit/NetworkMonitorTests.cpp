/*
 * Tests ORVNetworkMonitor. It starts its path monitor on construction and turns each pushed
 * NetworkPath into a NetworkState, a connected flag plus one chosen interface type. It stores that
 * state, writes one log line and then calls the registered observers. FakePathMonitor lets tests
 * push paths synchronously, and LogCapture collects the log output. addObserver returns a
 * shared_ptr<void> token, and the tests expect that dropping the token unregisters the observer,
 * even in the middle of a delivery and even after the monitor is gone. A final test drives updates
 * from a second thread while this thread reads state and churns observers.
 */
#include "Util/ORVNetworkMonitor.h"
#include "support/FakePathMonitor.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using orlevo::detail::InterfaceType;
using orlevo::detail::interfaceTypeName;
using orlevo::detail::NetworkPath;
using orlevo::detail::NetworkState;
using orlevo::detail::ORVNetworkMonitor;
using orlevo::testing::FakePathMonitor;
using orlevo::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr auto wifi = InterfaceType::wifi;
constexpr auto wiredEthernet = InterfaceType::wiredEthernet;
constexpr auto cellular = InterfaceType::cellular;
constexpr auto other = InterfaceType::other;

// Also covers NetworkPath::usesInterfaceType: a default path lists no interfaces, so it uses none,
// not even other.
TEST(PathMonitorTest, NamesEveryInterfaceType) {
    EXPECT_EQ(interfaceTypeName(wifi), "wifi");
    EXPECT_EQ(interfaceTypeName(wiredEthernet), "wiredEthernet");
    EXPECT_EQ(interfaceTypeName(cellular), "cellular");
    EXPECT_EQ(interfaceTypeName(other), "other");

    const NetworkPath path{true, {cellular, other}};
    EXPECT_TRUE(path.usesInterfaceType(cellular));
    EXPECT_TRUE(path.usesInterfaceType(other));
    EXPECT_FALSE(path.usesInterfaceType(wifi));
    EXPECT_FALSE(NetworkPath{}.usesInterfaceType(other));
}

// Each test gets a fresh fake, so paths_ can keep pushing after the monitor has taken its shared
// copy.
class NetworkMonitorTest : public ::testing::Test {
protected:
    std::shared_ptr<FakePathMonitor> paths_ = std::make_shared<FakePathMonitor>();
};

// Before any path arrives, the state is not connected with wifi as the type. Starting logs exactly
// one debug line, tagged with the class and start function.
TEST_F(NetworkMonitorTest, IsNotConnectedOverWifiBeforeTheFirstUpdate) {
    LogCapture logs;
    const ORVNetworkMonitor monitor(paths_);

    EXPECT_TRUE(paths_->isStarted());
    EXPECT_EQ(monitor.state(), (NetworkState{false, wifi}));
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_EQ(monitor.connectionType(), wifi);
    EXPECT_THAT(logs.messages(), ElementsAre("Network monitoring started!"));
    ASSERT_EQ(logs.lines().size(), 1U);
    EXPECT_THAT(logs.lines()[0], HasSubstr(" D/ORVLog: [ORVNetworkMonitor:start:"));
}

// One pushed path, the state the monitor should derive from it, and the single message it should
// log.
struct PathCase {
    std::string name;
    NetworkPath path;
    NetworkState expected;
    std::string logMessage;
};

class NetworkMonitorPathTest : public NetworkMonitorTest,
                               public ::testing::WithParamInterface<PathCase> {};

// The observer reads monitor.state() inside the callback, so seeing the expected value there shows
// the state is stored before observers run. LogCapture starts after construction, so only the
// update's line is captured.
TEST_P(NetworkMonitorPathTest, PublishesTheStateBeforeNotifyingAndLogsIt) {
    const PathCase& given = GetParam();
    ORVNetworkMonitor monitor(paths_);
    std::vector<NetworkState> seenByObserver;
    const auto token = monitor.addObserver([&] { seenByObserver.push_back(monitor.state()); });
    LogCapture logs;

    ASSERT_TRUE(paths_->push(given.path));

    EXPECT_EQ(monitor.state(), given.expected);
    EXPECT_THAT(seenByObserver, ElementsAre(given.expected));
    EXPECT_THAT(logs.messages(), ElementsAre(given.logMessage));
    ASSERT_EQ(logs.lines().size(), 1U);
    EXPECT_THAT(logs.lines()[0], HasSubstr(" D/ORVLog: [ORVNetworkMonitor:start:"));
}

// The cases expect wifi or wiredEthernet to be chosen over cellular whatever the order. An empty
// list gives other. A type is still chosen when the path is not satisfied.
INSTANTIATE_TEST_SUITE_P(
    Paths, NetworkMonitorPathTest,
    ::testing::Values(PathCase{"WifiWinsOverCellular",
                               {true, {cellular, wifi}},
                               {true, wifi},
                               "Network status: connected | Connection type: wifi"},
                      PathCase{"WiredEthernetOnly",
                               {true, {wiredEthernet}},
                               {true, wiredEthernet},
                               "Network status: connected | Connection type: wiredEthernet"},
                      PathCase{"WiredEthernetWinsOverCellular",
                               {true, {cellular, wiredEthernet}},
                               {true, wiredEthernet},
                               "Network status: connected | Connection type: wiredEthernet"},
                      PathCase{"UnsatisfiedButListingCellular",
                               {false, {cellular}},
                               {false, cellular},
                               "Network status: not connected | Connection type: cellular"},
                      PathCase{"OtherKindOnly",
                               {true, {other}},
                               {true, other},
                               "Network status: connected | Connection type: other"},
                      PathCase{"NoInterfaceAtAll",
                               {false, {}},
                               {false, other},
                               "Network status: not connected | Connection type: other"}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return param.param.name; });

// There is no deduplication: an identical second path still notifies and logs.
TEST_F(NetworkMonitorTest, EveryUpdateNotifiesAndLogsAlsoWhenNothingChanged) {
    ORVNetworkMonitor monitor(paths_);
    int notified = 0;
    const auto token = monitor.addObserver([&] { ++notified; });
    LogCapture logs;

    const NetworkPath overWifi{true, {wifi}};
    paths_->push(overWifi);
    paths_->push(overWifi);

    EXPECT_EQ(notified, 2);
    EXPECT_THAT(logs.messages(), ElementsAre("Network status: connected | Connection type: wifi",
                                             "Network status: connected | Connection type: wifi"));
}

// Observers leave and join while a notification is being delivered: one that
// left is skipped even later in the same delivery, one that joined waits for
// the next update.
TEST_F(NetworkMonitorTest, ObserversJoinAndLeaveDuringDelivery) {
    ORVNetworkMonitor monitor(paths_);
    std::vector<std::string> calls;
    // Tokens sit in an array so one callback can reset or create another observer's token by
    // index; resetting a token unregisters its observer.
    std::array<std::shared_ptr<void>, 4> tokens;
    int update = 0;

    tokens[0] = monitor.addObserver([&] {
        calls.push_back("A" + std::to_string(update));
        if (update == 1) {
            tokens[1].reset();  // B, further down the list
            tokens[3] = monitor.addObserver([&] { calls.push_back("D" + std::to_string(update)); });
        }
    });
    tokens[1] = monitor.addObserver([&] { calls.push_back("B" + std::to_string(update)); });
    tokens[2] = monitor.addObserver([&] {
        calls.push_back("C" + std::to_string(update));
        if (update == 2) {
            // C drops its own token while running. The current call completes, and C gets no later
            // update.
            tokens[2].reset();  // itself
        }
    });

    for (update = 1; update <= 3; ++update) {
        paths_->push(NetworkPath{true, {wifi}});
    }

    // Trace: in update 1, A drops B and adds D, so B is skipped and D waits. Update 2 runs A, C
    // and D, and C leaves. Update 3 runs only A and D.
    EXPECT_THAT(calls, ElementsAre("A1", "C1", "A2", "C2", "D2", "A3", "D3"));
}

// An empty callback is registered too. The first push must skip it without failing.
TEST_F(NetworkMonitorTest, NothingReachesObserversOnceTheMonitorIsGone) {
    int notified = 0;
    std::shared_ptr<void> token;
    {
        ORVNetworkMonitor monitor(paths_);
        token = monitor.addObserver([&] { ++notified; });
        auto emptyObserverToken = monitor.addObserver({});
        paths_->push(NetworkPath{true, {wifi}});
    }
    // Pushed after the monitor is destroyed; the observer must not be reached.
    paths_->push(NetworkPath{false, {}});
    // Dropping a token after its monitor is gone must be harmless.
    token.reset();  // outlived the monitor

    EXPECT_EQ(notified, 1);
}

// Run under ThreadSanitizer: updates arrive on a background thread while this
// thread reads snapshots and observers join and leave.
TEST(NetworkMonitorThreadingTest, BackgroundUpdatesWhileReadersAndObserversComeAndGo) {
    // Enough updates for delivery to overlap the reader loop many times.
    constexpr int kUpdates = 2000;
    const NetworkPath overWifi{true, {wifi}};
    const NetworkPath cellularDown{false, {cellular}};
    const NetworkState connectedWifi{true, wifi};
    const NetworkState downCellular{false, cellular};

    LogCapture logs;
    auto paths = std::make_shared<FakePathMonitor>();
    ORVNetworkMonitor monitor(paths);

    // Starts at -1 and is stored before each push. The observer, which runs inside that push, can
    // then work out the expected state: even indexes give connected wifi, odd ones cellular down.
    std::atomic<int> pushed{-1};
    std::atomic<int> steadyCalls{0};
    std::atomic<int> staleInObserver{0};
    const auto steady = monitor.addObserver([&] {
        const NetworkState expected = pushed.load() % 2 == 0 ? connectedWifi : downCellular;
        if (monitor.state() != expected) {
            ++staleInObserver;
        }
        ++steadyCalls;
    });

    std::atomic<bool> done{false};
    std::thread updates([&] {
        for (int index = 0; index < kUpdates; ++index) {
            pushed.store(index);
            paths->push(index % 2 == 0 ? overWifi : cellularDown);
        }
        done.store(true);
    });

    int inconsistentReads = 0;
    std::atomic<int> callsAfterLeaving{0};
    int rounds = 0;
    // The rounds check forces at least one pass even if the updater finishes first.
    while (!done.load() || rounds == 0) {
        ++rounds;
        // Read before state(). Once a delivery has happened, the state must be one of the two
        // pushed ones; before that, the default NetworkState is also allowed.
        const bool delivered = steadyCalls.load() > 0;
        const NetworkState seen = monitor.state();
        if (seen != connectedWifi && seen != downCellular &&
            (delivered || seen != NetworkState{})) {
            ++inconsistentReads;
        }
        // left is shared with the callback and set only after the token is reset, so any call that
        // sees it true arrived after unregistering returned.
        auto left = std::make_shared<std::atomic<bool>>(false);
        auto token = monitor.addObserver([left, &callsAfterLeaving] {
            if (left->load()) {
                ++callsAfterLeaving;
            }
        });
        token.reset();
        left->store(true);
    }
    updates.join();

    EXPECT_EQ(inconsistentReads, 0);
    EXPECT_EQ(staleInObserver.load(), 0);
    EXPECT_EQ(callsAfterLeaving.load(), 0);
    EXPECT_EQ(steadyCalls.load(), kUpdates);
    EXPECT_EQ(monitor.state(), downCellular);
    // One log line per update plus the start line, matching the kUpdates observer calls checked
    // above.
    EXPECT_EQ(logs.lines().size(), static_cast<std::size_t>(kUpdates) + 1);
}

}  // namespace
