// Threads meeting in the library: network paths pushed from a side thread at about a
// thousand a second while players load backend sources over the real transport thread,
// cross programme boundaries, unload and go. Meant for the ThreadSanitizer build; it
// also checks what the players report. And the lifetime of a player whose loop stops
// with completions still queued.
#include "Client/ORVZanthClient.h"
#include "Engine/HeadlessPlayerFactory.h"
#include "ORVProgramManager.h"
#include "OrlevoFactory.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/Headless/HeadlessPictureInPictureController.h"
#include "Platform/Headless/RecordingAnalyticsCollector.h"
#include "Platform/InMemoryKeyValueStore.h"
#include "Util/ORVUtil.h"
#include "support/FakePathMonitor.h"
#include "support/FakeVendorPlayer.h"
#include "support/FixedDeviceInfo.h"
#include "support/LogCapture.h"
#include "support/RecordingPlayerEventListener.h"
#include "support/VirtualTimeSimFixture.h"

#include <orlevo/Events/ORVErrorEvent.h>
#include <orlevo/Events/ORVSourceLoadedEvent.h>
#include <orlevo/Events/ORVSourceUnloadedEvent.h>
#include <orlevo/Events/ORVTimeChangedEvent.h>
#include <orlevo/Orlevo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using orlevo::detail::InterfaceType;
using orlevo::detail::NetworkPath;
using orlevo::detail::NetworkState;
using orlevo::detail::OrlevoAccess;
using orlevo::testing::FakeVendorPlayer;
using orlevo::testing::FakeVendorPlayerFactory;
using orlevo::testing::RecordingPlayerEventListener;

// One-minute programmes: each boundary is followed at once by the next guide query.
zanthsim::Config shortProgrammes() {
    auto config = zanthsim::Config::demo();
    for (auto& channel : config.channels) {
        channel.programLength = 60s;
        channel.programEntitlements.clear();
    }
    return config;
}

std::shared_ptr<ORVSourceConfiguration> liveBackendSource() {
    return std::make_shared<ORVSourceConfiguration>("demo-live", true, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt);
}

// Pushes paths through the path-monitor seam from its own thread, paced by the steady
// clock at about one per millisecond, until stopped; then pushes one last known path.
class PathPusher {
public:
    static NetworkPath last() { return {true, {InterfaceType::cellular}}; }

    explicit PathPusher(orlevo::testing::FakePathMonitor& monitor)
        : thread_([this, &monitor](const std::stop_token& stop) {
              static const NetworkPath kPaths[] = {
                  {true, {InterfaceType::wifi}},
                  {false, {InterfaceType::cellular}},
                  {true, {InterfaceType::wiredEthernet}},
                  {true, {InterfaceType::wifi, InterfaceType::cellular}},
                  {false, {}},
              };
              auto next = std::chrono::steady_clock::now();
              for (std::size_t i = 0; !stop.stop_requested(); ++i) {
                  monitor.push(kPaths[i % std::size(kPaths)]);
                  pushes_.fetch_add(1);
                  next += 1ms;
                  std::this_thread::sleep_until(next);
              }
              monitor.push(last());
          }) {}

    /// Stops pushing and waits for the last path to be delivered.
    void finish() {
        thread_.request_stop();
        thread_.join();
    }

    [[nodiscard]] std::size_t pushes() const { return pushes_.load(); }

private:
    std::atomic<std::size_t> pushes_{0};
    std::jthread thread_;
};

class ThreadStressTest : public orlevo::testing::VirtualTimeSimFixture {
protected:
    ThreadStressTest() : VirtualTimeSimFixture(shortProgrammes()) {}

    struct Player {
        std::shared_ptr<Orlevo> facade;
        std::shared_ptr<FakeVendorPlayer> engine;
        std::shared_ptr<RecordingPlayerEventListener> listener;

        [[nodiscard]] bool heard(const std::string& operation) const {
            const auto operations = listener->operations();
            return std::find(operations.begin(), operations.end(), operation) != operations.end();
        }
        [[nodiscard]] std::size_t count(const std::string& operation) const {
            const auto operations = listener->operations();
            return static_cast<std::size_t>(
                std::count(operations.begin(), operations.end(), operation));
        }
        [[nodiscard]] ORVProgramManager& manager() const {
            return *OrlevoAccess::programManager(*facade);
        }
    };

    Player makePlayer() {
        auto configuration = std::make_shared<ORVPlayerConfiguration>();
        // Logging on: the monitor's thread and the main loop write lines at once.
        configuration->setIsLoggingEnabled(true);
        configuration->setBackendConfiguration(backendConfiguration());
        FakeVendorPlayerFactory engines;
        Player player;
        player.facade = orlevo::detail::makeOrlevo(std::make_shared<PlatformView>(), configuration,
                                                   services(), engines);
        player.engine = engines.player();
        player.listener = std::make_shared<RecordingPlayerEventListener>();
        player.facade->addEvent(player.listener);
        return player;
    }

    orlevo::testing::LogCapture logs_;

    static bool engineLoaded(const Player& player) {
        const auto& commands = player.engine->commands();
        return std::any_of(commands.begin(), commands.end(),
                           [](const std::string& command) { return command.starts_with("load:"); });
    }
};

TEST_F(ThreadStressTest, PlayersLoadCrossProgrammesAndGoWhilePathsChangeOnAnotherThread) {
    constexpr int kRounds = 12;
    constexpr int kPlayers = 3;
    PathPusher pusher(*pathMonitor_);

    for (int round = 0; round < kRounds; ++round) {
        std::vector<Player> players;
        for (int i = 0; i < kPlayers; ++i) {
            players.push_back(makePlayer());
            players.back().facade->load(liveBackendSource());
        }
        // Every load ends: the engine is asked to load, or the host hears an error.
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(players.begin(), players.end(), [](const Player& player) {
                return engineLoaded(player) || player.heard("onError");
            });
        }));
        for (const auto& player : players) {
            EXPECT_TRUE(engineLoaded(player)) << "round " << round;
            EXPECT_FALSE(player.heard("onError")) << "round " << round;
        }

        // Source loaded, then the guide: the programme on air and the next are known.
        for (auto& player : players) {
            player.engine->raise(&VendorPlayerListener::onSourceLoaded, {});
        }
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(players.begin(), players.end(), [](const Player& player) {
                return player.manager().nextProgram().has_value();
            });
        }));

        // Two boundaries each: playback reaches the next programme, whose guide query
        // (one-minute programmes are followed by one at once) names the one after.
        for (int boundary = 0; boundary < 2; ++boundary) {
            for (auto& player : players) {
                const auto start = player.manager().nextProgram()->startDate();
                ASSERT_TRUE(start.has_value());
                scheduler_->setWallClock(*start + 1s);
                player.engine->raise(&VendorPlayerListener::onTimeChanged,
                                     {orlevo::detail::secondsSince1970(*start)});
                EXPECT_FALSE(player.manager().nextProgram().has_value());
            }
            ASSERT_TRUE(runUntil([&] {
                return std::all_of(players.begin(), players.end(), [](const Player& player) {
                    return player.manager().nextProgram().has_value();
                });
            }));
        }
        for (const auto& player : players) {
            // The first guide answer and two boundaries; the later answers repeat the
            // programme on air.
            EXPECT_GE(player.count("onProgramTimeChanged"), 3U);
        }

        // Unload every other player, then let them all go; nothing is heard afterwards.
        std::vector<std::shared_ptr<RecordingPlayerEventListener>> listeners;
        std::vector<std::size_t> heardBefore;
        for (int i = 0; i < kPlayers; ++i) {
            auto& player = players[static_cast<std::size_t>(i)];
            if (i % 2 == 0) {
                player.facade->unload();
                player.engine->raise(&VendorPlayerListener::onSourceUnloaded, {});
            }
            listeners.push_back(player.listener);
        }
        std::weak_ptr<Orlevo> firstFacade = players.front().facade;
        players.clear();
        EXPECT_TRUE(firstFacade.expired());
        for (const auto& listener : listeners) {
            heardBefore.push_back(listener->calls().size());
        }
        // What is queued for them (answers, network changes) reaches nobody.
        scheduler_->runUntilIdle();
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            EXPECT_EQ(listeners[i]->calls().size(), heardBefore[i]) << "round " << round;
        }
    }

    pusher.finish();
    EXPECT_GT(pusher.pushes(), 0U);
    const auto lines = logs_.messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Network status: ");
    }));
    // The monitor's last update wins, whatever came before it.
    EXPECT_EQ(networkMonitor_->state(), (NetworkState{true, InterfaceType::cellular}));
}

// Counts what a player on its own loop thread tells the host; read from the test thread.
class CountingListener final : public ORVPlayerEventListener {
public:
    void onSourceLoaded(const std::shared_ptr<ORVSourceLoadedEvent>&) override { note(loaded_); }
    void onError(const std::shared_ptr<ORVErrorEvent>& event) override {
        {
            const std::lock_guard lock(mutex_);
            errorCodes_.push_back(event->code());
        }
        note(errors_);
    }
    void onSourceUnloaded(const std::shared_ptr<ORVSourceUnloadedEvent>&) override {
        note(unloaded_);
    }
    void onTimeChanged(const std::shared_ptr<ORVTimeChangedEvent>&) override { note(other_); }

    /// Waits (at most `timeout`) until `done()` holds over the counts.
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, done);
    }
    [[nodiscard]] int loaded() const { return loaded_; }
    [[nodiscard]] int errors() const { return errors_; }
    [[nodiscard]] int unloaded() const { return unloaded_; }
    /// Everything heard so far.
    [[nodiscard]] int total() {
        const std::lock_guard lock(mutex_);
        return loaded_ + errors_ + unloaded_ + other_;
    }
    [[nodiscard]] std::vector<std::string> errorCodes() {
        const std::lock_guard lock(mutex_);
        return errorCodes_;
    }

private:
    void note(int& counter) {
        {
            const std::lock_guard lock(mutex_);
            ++counter;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int loaded_ = 0;
    int errors_ = 0;
    int unloaded_ = 0;
    int other_ = 0;
    std::vector<std::string> errorCodes_;
};

// Players as a host runs them with startOwnThread(): each has its own loop thread, the
// headless engine plays the simulator's live channel in real time, and the host talks
// to them only through post(), from its own thread, while paths change on a third.
TEST(RealLoopStressTest, PlayersOnTheirOwnLoopThreadsLoadUnloadAndGoWhilePathsChange) {
    zanthsim::ZanthSim sim(shortProgrammes());
    ASSERT_TRUE(sim.start());
    auto pathMonitor = std::make_shared<orlevo::testing::FakePathMonitor>();
    auto networkMonitor = std::make_shared<orlevo::detail::ORVNetworkMonitor>(pathMonitor);
    PathPusher pusher(*pathMonitor);

    for (int round = 0; round < 3; ++round) {
        struct Running {
            std::shared_ptr<Orlevo> player;
            std::shared_ptr<orlevo::detail::CurlHttpTransport> transport;
            std::shared_ptr<CountingListener> listener;
        };
        std::vector<Running> running;
        for (int i = 0; i < 3; ++i) {
            auto loop = std::make_shared<orlevo::detail::AsioScheduler>();
            auto transport = std::make_shared<orlevo::detail::CurlHttpTransport>(loop);
            orlevo::detail::PlatformServices services;
            services.scheduler = loop;
            services.httpTransport = transport;
            services.store = std::make_shared<orlevo::detail::InMemoryKeyValueStore>();
            services.networkMonitor = networkMonitor;
            services.deviceInfo = std::make_shared<orlevo::testing::FixedDeviceInfo>();
            services.pictureInPictureControllerFactory =
                orlevo::detail::HeadlessPictureInPictureController::factory(loop);
            services.analyticsCollectorFactory =
                orlevo::detail::RecordingAnalyticsCollector::factory();
            auto configuration = std::make_shared<ORVPlayerConfiguration>();
            configuration->setBackendConfiguration(
                ORVBackendConfiguration(sim.baseUrl(), "token", "", "owner"));
            orlevo::detail::HeadlessPlayerFactory engines(loop, transport);
            auto player = OrlevoAccess::construct(std::make_shared<PlatformView>(), configuration,
                                                  services, engines, loop);
            auto listener = std::make_shared<CountingListener>();
            player->addEvent(listener);
            player->startOwnThread();
            player->post([weak = std::weak_ptr<Orlevo>(player)] {
                if (const auto self = weak.lock()) {
                    self->load(liveBackendSource());
                }
            });
            running.push_back({player, transport, listener});
        }
        for (auto& [player, transport, listener] : running) {
            ASSERT_TRUE(listener->waitFor([&] {
                return listener->loaded() + listener->errors() > 0;
            })) << "round "
                << round;
            EXPECT_EQ(listener->loaded(), 1) << "round " << round;
            EXPECT_THAT(listener->errorCodes(), ::testing::IsEmpty());
            player->post([weak = std::weak_ptr<Orlevo>(player)] {
                if (const auto self = weak.lock()) {
                    self->unload();
                }
            });
            ASSERT_TRUE(listener->waitFor([&] { return listener->unloaded() > 0; }));
        }
        // The host lets go from its own thread: it stops the loop, which ends the loop
        // thread, and drops the player; paths keep arriving meanwhile.
        for (auto& [player, transport, listener] : running) {
            std::weak_ptr<Orlevo> gone = player;
            player->stop();
            player.reset();
            EXPECT_TRUE(gone.expired());
            const int heard = listener->total();
            transport->shutdown();
            EXPECT_EQ(listener->total(), heard);
        }
    }
    pusher.finish();
    EXPECT_EQ(networkMonitor->state(), (NetworkState{true, InterfaceType::cellular}));
    sim.stop();
}

// Holds the answer of one kind of request on the transport thread until released, so a
// test can stop running the loop before that answer is queued: running the loop until
// the request reached the server may run its answer, and on a busy machine the next one
// too, after which nothing is left to queue.
class HoldingTransport final : public orlevo::detail::HttpTransport {
public:
    HoldingTransport(std::shared_ptr<HttpTransport> inner, std::string heldPath)
        : inner_(std::move(inner)), heldPath_(std::move(heldPath)) {}
    ~HoldingTransport() override { release(); }

    std::shared_ptr<orlevo::detail::HttpRequestHandle> start(orlevo::detail::HttpRequest request,
                                                             OnFinished onFinished) override {
        if (request.url.find(heldPath_) == std::string::npos) {
            return inner_->start(std::move(request), std::move(onFinished));
        }
        started_.store(true);
        // The gate is shared: a held answer may outlive this object when a test fails.
        return inner_->start(std::move(request),
                             [gate = gate_, onFinished = std::move(onFinished)](
                                 orlevo::detail::HttpOutcome outcome) mutable -> MainTask {
                                 gate->wait();
                                 return onFinished(std::move(outcome));
                             });
    }

    [[nodiscard]] bool started() const { return started_.load(); }
    void release() { gate_->open(); }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool isOpen = false;

        void wait() {
            std::unique_lock lock(mutex);
            opened.wait(lock, [this] { return isOpen; });
        }
        void open() {
            {
                const std::lock_guard lock(mutex);
                isOpen = true;
            }
            opened.notify_all();
        }
    };

    std::shared_ptr<HttpTransport> inner_;
    std::string heldPath_;
    std::atomic<bool> started_{false};
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// A player whose loop stops while a backend answer is queued on it, then is dropped: the
// queued completion holds the session client (which holds the loop); the owner ending
// the transport must free it all without the loop ever running again.
TEST_F(ThreadStressTest, AQueuedCompletionIsReleasedWhenTheTransportEnds) {
    const auto holding = std::make_shared<HoldingTransport>(transport_, zanthsim::kRollPath);
    auto services = this->services();
    services.httpTransport = holding;
    auto configuration = std::make_shared<ORVPlayerConfiguration>();
    configuration->setBackendConfiguration(backendConfiguration());
    FakeVendorPlayerFactory engines;
    Player player;
    player.facade = orlevo::detail::makeOrlevo(std::make_shared<PlatformView>(), configuration,
                                               services, engines);
    player.facade->load(liveBackendSource());
    ASSERT_TRUE(runUntil([&] { return holding->started(); }));
    // The loop stops here; only then may the roll's answer arrive, and nobody runs it.
    const auto posts = scheduler_->postCount();
    holding->release();
    ASSERT_TRUE(scheduler_->waitForPost(posts));
    ASSERT_GT(scheduler_->pendingCount(), 0U);

    std::weak_ptr<Orlevo> facade = player.facade;
    std::weak_ptr<ORVProgramManager> manager = OrlevoAccess::programManager(*player.facade);
    std::weak_ptr<ORVZanthClient> client = player.manager().zanthClient();
    ASSERT_FALSE(client.expired());
    player = {};
    services = {};
    EXPECT_TRUE(facade.expired());
    EXPECT_TRUE(manager.expired());
    EXPECT_FALSE(client.expired()) << "the queued answer still holds its client";

    transport_->shutdown();
    EXPECT_TRUE(client.expired());
}

// The public factory's player owns its loop and transport: dropping it with its loop
// stopped and the session's exchanges in flight or answered frees everything at once.
TEST(PlayerLifetimeTest, APlayerDroppedWithItsLoopStoppedFreesItsLoopAndSession) {
    zanthsim::ZanthSim sim;
    ASSERT_TRUE(sim.start());
    const auto stateDir =
        std::filesystem::temp_directory_path() /
        ("orlevo-lifetime-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(stateDir);
    auto configuration = std::make_shared<ORVPlayerConfiguration>();
    configuration->setBackendConfiguration(
        ORVBackendConfiguration(sim.baseUrl(), "token", "", "owner"));
    auto player = Orlevo::create(std::make_shared<PlatformView>(), configuration, [&] {
        Orlevo::Options options;
        options.storePath = stateDir / "store.sqlite3";
        return options;
    }());
    ASSERT_NE(player, nullptr);

    player->load(liveBackendSource());
    ASSERT_TRUE(player->runUntil([&] { return !sim.requestsTo(zanthsim::kRollPath).empty(); },
                                 std::chrono::seconds(20)));
    player->stop();

    std::weak_ptr<Orlevo> facade = player;
    std::weak_ptr<ORVProgramManager> manager = OrlevoAccess::programManager(*player);
    std::weak_ptr<ORVZanthClient> client = manager.lock()->zanthClient();
    std::weak_ptr<orlevo::detail::Scheduler> loop = OrlevoAccess::services(*player).scheduler;
    std::weak_ptr<orlevo::detail::HttpTransport> transport =
        OrlevoAccess::services(*player).httpTransport;
    player.reset();
    EXPECT_TRUE(facade.expired());
    EXPECT_TRUE(manager.expired());
    EXPECT_TRUE(client.expired());
    EXPECT_TRUE(transport.expired());
    EXPECT_TRUE(loop.expired());

    sim.stop();
    std::filesystem::remove_all(stateDir);
}

}  // namespace
