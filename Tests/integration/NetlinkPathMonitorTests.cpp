// The real path monitor against a kernel routing table of its own: a thread
// enters fresh network and mount namespaces (with a sysfs of that network
// namespace on /sys), builds a veth pair there and starts the monitor, whose
// thread inherits both namespaces. The test then changes routes and links with
// iproute2 and waits for each expected state, at most a second each. The
// namespaces vanish with the last thread and socket in them, whatever happens.
#include "Platform/Netlink/NetlinkPathMonitor.h"
#include "Util/ORVNetworkMonitor.h"
#include "support/FakePathMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using orlevo::detail::InterfaceType;
using orlevo::detail::interfaceTypeName;
using orlevo::detail::NetlinkPathMonitor;
using orlevo::detail::NetworkPath;
using orlevo::detail::NetworkState;
using orlevo::detail::ORVNetworkMonitor;

constexpr auto kDeadline = 1s;

std::string describe(const NetworkState& state) {
    return std::string(state.isConnected ? "connected" : "not connected") + " over " +
           std::string(interfaceTypeName(state.connectionType));
}

// Runs `ip` with `arguments` in the calling thread's namespaces; "" on success.
std::string runIp(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"ip"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::string command;
    for (const auto& word : words) {
        command += (command.empty() ? "" : " ") + word;
    }
    pid_t child = 0;
    if (const int error = ::posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ);
        error != 0) {
        return command + ": " + std::strerror(error);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return command + ": " + std::strerror(errno);
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return command + ": failed with status " + std::to_string(status);
    }
    return {};
}

// One thread in network and mount namespaces of its own, running tasks on request.
class NamespaceThread {
public:
    NamespaceThread() : thread_([this] { main(); }) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_; });
    }

    ~NamespaceThread() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    NamespaceThread(const NamespaceThread&) = delete;
    NamespaceThread& operator=(const NamespaceThread&) = delete;

    /// Empty when the namespaces are in place; otherwise why they are not.
    [[nodiscard]] const std::string& setupError() const { return setupError_; }

    /// Runs `task` on the namespaced thread and returns its result.
    template <typename Task>
    auto run(Task task) -> decltype(task()) {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto result = packaged.get_future();
        {
            const std::lock_guard lock(mutex_);
            tasks_.emplace_back([&packaged] { packaged(); });
        }
        changed_.notify_all();
        return result.get();
    }

private:
    static std::string enterNamespaces() {
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
            return std::string("cannot create network and mount namespaces (root needed): ") +
                   std::strerror(errno);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        }
        if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) {
            return std::string("cannot mount the namespace's sysfs: ") + std::strerror(errno);
        }
        return {};
    }

    void main() {
        std::string error = enterNamespaces();
        {
            const std::lock_guard lock(mutex_);
            setupError_ = std::move(error);
            ready_ = true;
        }
        changed_.notify_all();
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                return;
            }
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool stopping_ = false;
    std::string setupError_;
    std::deque<std::function<void()>> tasks_;
    std::thread thread_;  // last: starts once everything above exists
};

// What the observer saw, for waiting on with a deadline.
class StateRecorder {
public:
    void record(NetworkState state) {
        {
            const std::lock_guard lock(mutex_);
            seen_.push_back(state);
        }
        changed_.notify_all();
    }

    [[nodiscard]] std::size_t count() {
        const std::lock_guard lock(mutex_);
        return seen_.size();
    }

    /// Whether `expected` was reported after the first `since` states, or
    /// `alreadyThere()` holds, within the deadline.
    bool waitFor(
        NetworkState expected, std::size_t since,
        const std::function<bool()>& alreadyThere = [] { return false; }) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] {
            return alreadyThere() || std::find(seen_.begin() + static_cast<std::ptrdiff_t>(since),
                                               seen_.end(), expected) != seen_.end();
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<NetworkState> seen_;
};

class NetlinkPathMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace_ = std::make_unique<NamespaceThread>();
        if (!namespace_->setupError().empty()) {
            GTEST_SKIP() << "No network namespace for this test: " << namespace_->setupError();
        }
        const std::string vethError = namespace_->run([] {
            return runIp({"link", "add", "orv0", "type", "veth", "peer", "name", "orv1"});
        });
        if (!vethError.empty()) {
            GTEST_SKIP() << "No veth pair in the test's namespace: " << vethError;
        }
    }

    void TearDown() override {
        token_.reset();
        monitor_.reset();
        namespace_.reset();
    }

    void ip(const std::vector<std::string>& arguments) {
        const std::string error = namespace_->run([&arguments] { return runIp(arguments); });
        ASSERT_EQ(error, "");
    }

    void startMonitor(std::filesystem::path netClassDir = "/sys/class/net") {
        // Built on the namespaced thread, so the monitor's own thread lives there too.
        monitor_ = namespace_->run([&netClassDir] {
            return std::make_unique<ORVNetworkMonitor>(
                std::make_shared<NetlinkPathMonitor>(netClassDir));
        });
        token_ = monitor_->addObserver([this] { recorder_.record(monitor_->state()); });
    }

    void expectWithinDeadline(const std::string& step, NetworkState expected, std::size_t since) {
        EXPECT_TRUE(recorder_.waitFor(expected, since))
            << step << ": expected " << describe(expected) << " within a second, state is "
            << describe(monitor_->state());
    }

    std::unique_ptr<NamespaceThread> namespace_;
    StateRecorder recorder_;
    std::unique_ptr<ORVNetworkMonitor> monitor_;
    std::shared_ptr<void> token_;
};

TEST_F(NetlinkPathMonitorTest, FollowsDefaultRoutesAndLinksOfTheNamespace) {
    const NetworkState down{false, InterfaceType::other};
    const NetworkState upWired{true, InterfaceType::wiredEthernet};

    ASSERT_NO_FATAL_FAILURE(ip({"link", "set", "orv0", "up"}));
    ASSERT_NO_FATAL_FAILURE(ip({"link", "set", "orv1", "up"}));
    ASSERT_NO_FATAL_FAILURE(ip({"address", "add", "10.77.0.1/24", "dev", "orv0"}));

    startMonitor();
    // The first path may have arrived before the observer joined.
    EXPECT_TRUE(recorder_.waitFor(down, 0, [this, &down] { return monitor_->state() == down; }))
        << "first path: state is " << describe(monitor_->state());

    const std::vector<std::pair<std::vector<std::string>, NetworkState>> steps{
        {{"route", "add", "default", "via", "10.77.0.2", "dev", "orv0"}, upWired},
        {{"route", "del", "default"}, down},
        {{"-6", "route", "add", "default", "dev", "orv0"}, upWired},
        {{"-6", "route", "del", "default", "dev", "orv0"}, down},
        {{"route", "add", "default", "via", "10.77.0.2", "dev", "orv0"}, upWired},
        {{"link", "set", "orv1", "down"}, down},  // orv0 loses its carrier, keeps its route
        {{"link", "set", "orv1", "up"}, upWired},
        {{"link", "set", "orv0", "down"}, down},  // the kernel drops routes over orv0
    };
    for (const auto& [command, expected] : steps) {
        const std::size_t since = recorder_.count();
        ASSERT_NO_FATAL_FAILURE(ip(command));
        std::string step = "ip";
        for (const auto& word : command) {
            step += " " + word;
        }
        expectWithinDeadline(step, expected, since);
    }

    // Up again, without its route: still not connected until the route returns.
    ASSERT_NO_FATAL_FAILURE(ip({"link", "set", "orv0", "up"}));
    const std::size_t since = recorder_.count();
    ASSERT_NO_FATAL_FAILURE(ip({"route", "add", "default", "via", "10.77.0.2", "dev", "orv0"}));
    expectWithinDeadline("route back after link up", upWired, since);
    EXPECT_EQ(monitor_->state(), upWired);
}

// A host on Ethernet with WiFi also up: the kind is that of the interface carrying the
// default route of the lowest metric, whichever kinds the other routes leave through.
TEST_F(NetlinkPathMonitorTest, TheKindIsThatOfThePreferredDefaultRoute) {
    ASSERT_NO_FATAL_FAILURE(ip({"link", "add", "orw0", "type", "veth", "peer", "name", "orw1"}));
    for (const char* link : {"orv0", "orv1", "orw0", "orw1"}) {
        ASSERT_NO_FATAL_FAILURE(ip({"link", "set", link, "up"}));
    }
    ASSERT_NO_FATAL_FAILURE(ip({"address", "add", "10.77.0.1/24", "dev", "orv0"}));
    ASSERT_NO_FATAL_FAILURE(ip({"address", "add", "10.78.0.1/24", "dev", "orw0"}));

    // A sysfs in which orv0 is wired and orw0 wireless.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orlevo-netclass-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path netClass = pattern;
    std::filesystem::create_directories(netClass / "orv0");
    std::ofstream(netClass / "orv0" / "type") << "1\n";
    std::filesystem::create_directories(netClass / "orw0" / "wireless");
    startMonitor(netClass);

    const NetworkState wifi{true, InterfaceType::wifi};
    const NetworkState wired{true, InterfaceType::wiredEthernet};
    const std::vector<std::pair<std::vector<std::string>, NetworkState>> steps{
        {{"route", "add", "default", "via", "10.78.0.2", "dev", "orw0", "metric", "600"}, wifi},
        {{"route", "add", "default", "via", "10.77.0.2", "dev", "orv0", "metric", "100"}, wired},
        {{"route", "del", "default", "via", "10.77.0.2", "dev", "orv0", "metric", "100"}, wifi},
        {{"route", "add", "default", "via", "10.77.0.2", "dev", "orv0", "metric", "50"}, wired},
        {{"link", "set", "orv1", "down"}, wifi},  // the wired route loses its carrier
    };
    for (const auto& [command, expected] : steps) {
        const std::size_t since = recorder_.count();
        ASSERT_NO_FATAL_FAILURE(ip(command));
        std::string step = "ip";
        for (const auto& word : command) {
            step += " " + word;
        }
        expectWithinDeadline(step, expected, since);
    }
    std::error_code ignored;
    std::filesystem::remove_all(netClass, ignored);
}

// The process-wide monitor follows the host's own routing table.
TEST(NetworkMonitorSharedTest, IsOneInstanceReportingTheHostsPath) {
    ORVNetworkMonitor& shared = ORVNetworkMonitor::shared();
    EXPECT_EQ(&shared, &ORVNetworkMonitor::shared());
    StateRecorder recorder;
    const auto token = shared.addObserver([&] { recorder.record(shared.state()); });

    // What the host's path is now, read by a monitor of our own and mapped to a state.
    std::promise<NetworkPath> firstPath;
    NetlinkPathMonitor reference;
    reference.start([&firstPath, delivered = false](const NetworkPath& path) mutable {
        if (!delivered) {
            delivered = true;
            firstPath.set_value(path);
        }
    });
    auto hostPath = firstPath.get_future();
    ASSERT_EQ(hostPath.wait_for(kDeadline), std::future_status::ready);
    auto paths = std::make_shared<orlevo::testing::FakePathMonitor>();
    const ORVNetworkMonitor mapping(paths);
    paths->push(hostPath.get());
    const NetworkState expected = mapping.state();

    EXPECT_TRUE(recorder.waitFor(expected, 0, [&] { return shared.state() == expected; }))
        << "expected " << describe(expected) << ", state is " << describe(shared.state());
}

}  // namespace
