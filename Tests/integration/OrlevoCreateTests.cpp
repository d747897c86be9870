/*
 * Tests for the public Orlevo::create factory: each test builds a player through it and checks
 * what the host's Options change, namely the persisted store path, the device facts, the HTTP
 * settings and the engine factories, and that null or bad arguments yield nullptr instead of a
 * player. Tests that play media start a ZanthSim simulator and drive the player's own loop with
 * runUntil until a recording listener hears the awaited operation. Where a test cleans up, it
 * resets the player first, so the player is gone before the simulator stops, files are removed or
 * the process-wide device facts are restored.
 */
#include "OrlevoFactory.h"
#include "Platform/PlatformServices.h"
#include "Util/ORVDevice.h"
#include "support/FakeVendorPlayer.h"
#include "support/RecordingPlayerEventListener.h"

#include <orlevo/Orlevo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ZanthSim.h>
#include <filesystem>
#include <fstream>

using namespace orlevo;

namespace {

using orlevo::testing::RecordingPlayerEventListener;

// The public factory end to end: its own loop, the real platform pieces and the headless
// engine playing an on-demand channel of the simulator.
TEST(OrlevoCreateTest, ThePublicFactoryPlaysAManifestOnItsOwnLoop) {
    zanthsim::ZanthSim sim;
    ASSERT_TRUE(sim.start());
    // The directory name carries gtest's random seed, so runs with different seeds do not share
    // one state directory.
    const auto stateDir =
        std::filesystem::temp_directory_path() /
        ("orlevo-create-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(stateDir);

    // The 320 by 180 parent is handed to create, and the check below expects create to have added
    // exactly one subview to it.
    auto parent = std::make_shared<PlatformView>(ViewRect{0, 0, 320, 180});
    // Options are built in an immediately invoked lambda so that storePath can be derived from
    // stateDir inline as the third argument.
    auto player = Orlevo::create(parent, std::make_shared<ORVPlayerConfiguration>(), [&] {
        Orlevo::Options options;
        options.storePath = stateDir / "store.sqlite3";
        return options;
    }());
    ASSERT_NE(player, nullptr);
    // No problem reported means the store at storePath opened; the second test shows the opposite
    // case.
    EXPECT_EQ(player->persistedStoreProblem(), std::nullopt);
    EXPECT_EQ(parent->subviews().size(), 1U);
    auto listener = std::make_shared<RecordingPlayerEventListener>();
    player->addEvent(listener);

    // The arguments are the manifest URL, isLive false, the title "Demo" and two absent optionals.
    player->load(std::make_shared<ORVSourceConfiguration>(
        sim.baseUrl() + "/cdn/sim/vod/demo-vod/master.m3u8", false, "Demo", std::nullopt,
        std::nullopt));
    // Each call copies the listener's operations afresh, so the predicate sees events recorded
    // while runUntil drives the loop.
    const auto heard = [&](const std::string& operation) {
        const auto operations = listener->operations();
        return std::find(operations.begin(), operations.end(), operation) != operations.end();
    };
    // The wait also ends on onError, so a failing load stops before the 20 s limit, and the two
    // checks below tell which event came.
    EXPECT_TRUE(player->runUntil([&] { return heard("onSourceLoaded") || heard("onError"); },
                                 std::chrono::seconds(20)));
    EXPECT_TRUE(heard("onSourceLoaded"));
    EXPECT_FALSE(heard("onError"));
    EXPECT_EQ(player->streamType(), ORVMediaSourceType::hls);
    EXPECT_GT(player->duration(), 0);

    bool ran = false;
    // post only queues the task; ran stays false until poll runs the queue and returns how many
    // tasks it handled, here at least one.
    player->post([&] { ran = true; });
    EXPECT_EQ(player->poll() > 0, true);
    EXPECT_TRUE(ran);

    // The player goes first, so it no longer uses the simulator or the store file when they are
    // stopped and removed.
    player.reset();
    sim.stop();
    std::filesystem::remove_all(stateDir);
}

// A store path that cannot be a file (its parent is one): state in memory, and the host
// is told why.
TEST(OrlevoCreateTest, AStoreThatCannotBeOpenedIsToldToTheHost) {
    // blocker becomes a regular file, so blocker/state/store.sqlite3 cannot be created: its parent
    // path runs through a file.
    const auto blocker =
        std::filesystem::temp_directory_path() /
        ("orlevo-blocker-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // Writing one byte through a temporary ofstream creates the file and closes it at the end of
    // the statement.
    std::ofstream(blocker) << "x";
    auto player =
        Orlevo::create(std::make_shared<PlatformView>(), std::make_shared<ORVPlayerConfiguration>(),
                       {.storePath = blocker / "state" / "store.sqlite3"});
    // An unopenable store does not refuse the player; only persistedStoreProblem reports it.
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->persistedStoreProblem().has_value());
    EXPECT_THAT(*player->persistedStoreProblem(),
                ::testing::HasSubstr("cannot open the persisted store"));
    player.reset();
    std::filesystem::remove(blocker);
}

// The host's device facts replace this machine's, for the whole process, asked once.
TEST(OrlevoCreateTest, TheHostSetsTheDeviceFacts) {
    // The device facts are process-wide, so the original is saved here and restored at the end for
    // later tests.
    const auto original = orlevo::detail::currentDevice();
    int checks = 0;
    auto player =
        Orlevo::create(std::make_shared<PlatformView>(), std::make_shared<ORVPlayerConfiguration>(),
                       {.deviceClass = Orlevo::DeviceClass::tv,
                        .integrityCheck = [&checks] { return ++checks > 0; },
                        .modelIdentifier = "AppleTV5,3"});
    ASSERT_NE(player, nullptr);
    // OrlevoAccess reaches the player's internal services to read the deviceInfo that create
    // installed.
    const auto& device = *orlevo::detail::OrlevoAccess::services(*player).deviceInfo;
    EXPECT_EQ(device.deviceType(), orlevo::detail::DeviceType::tv);
    EXPECT_TRUE(device.isJailbroken());
    // The static ORVDevice queries read the same process-wide facts the host's options replaced,
    // so they follow modelIdentifier and deviceClass too.
    EXPECT_EQ(ORVDevice::modelName(), "Apple TV");
    EXPECT_EQ(ORVDevice::deviceType(), orlevo::detail::DeviceType::tv);
    EXPECT_EQ(checks, 1);
    player.reset();
    orlevo::detail::setCurrentDevice(original);
}

TEST(OrlevoCreateTest, ThePublicFactoryRefusesMissingArguments) {
    // Either a null parent view or a null configuration makes create return nullptr.
    EXPECT_EQ(Orlevo::create(nullptr, std::make_shared<ORVPlayerConfiguration>()), nullptr);
    EXPECT_EQ(Orlevo::create(std::make_shared<PlatformView>(), nullptr), nullptr);
}

// The host's transport settings reach the wire: its user agent and header fields on
// every media request; a field that could split a request refuses the player.
TEST(OrlevoCreateTest, TheHostsHttpSettingsReachEveryRequest) {
    zanthsim::ZanthSim sim;
    ASSERT_TRUE(sim.start());
    // The user agent and extra header are checked on every journal entry below; the timeout is
    // only set, not checked.
    Orlevo::Options options;
    options.http.userAgent = "HostApp/2.1";
    options.http.headers = {{"X-Operator-Key", "k1"}};
    options.http.requestTimeout = std::chrono::seconds(20);
    options.loadMedia = false;
    auto player = Orlevo::create(std::make_shared<PlatformView>(),
                                 std::make_shared<ORVPlayerConfiguration>(), options);
    ASSERT_NE(player, nullptr);
    auto listener = std::make_shared<RecordingPlayerEventListener>();
    player->addEvent(listener);
    player->load(std::make_shared<ORVSourceConfiguration>(
        sim.baseUrl() + "/cdn/sim/vod/demo-vod/master.m3u8", false, "Demo", std::nullopt,
        std::nullopt));
    ASSERT_TRUE(player->runUntil(
        [&] {
            const auto operations = listener->operations();
            return std::find(operations.begin(), operations.end(), "onSourceLoaded") !=
                   operations.end();
        },
        std::chrono::seconds(20)));
    // The simulator's journal holds every request it received, so each one must carry both the
    // host's user agent and its header; the path names a failing entry.
    const auto journal = sim.journal();
    ASSERT_FALSE(journal.empty());
    for (const auto& entry : journal) {
        EXPECT_EQ(entry.header("User-Agent"), "HostApp/2.1") << entry.path;
        EXPECT_EQ(entry.header("X-Operator-Key"), "k1") << entry.path;
    }
    player.reset();

    // Three refused header sets: a value holding CR LF, a name holding a colon, and an empty name;
    // each must make create return nullptr.
    const std::vector<std::pair<std::string, std::string>> refused[] = {
        {{"X-Split", "a\r\nHost: evil"}}, {{"Bad:Name", "v"}}, {{"", "v"}}};
    for (const auto& headers : refused) {
        Orlevo::Options bad;
        bad.http.headers = headers;
        EXPECT_EQ(Orlevo::create(std::make_shared<PlatformView>(),
                                 std::make_shared<ORVPlayerConfiguration>(), bad),
                  nullptr)
            << headers.front().first;
    }
}

// A host's own engine: create() asks the host's factory, not the built-in one.
TEST(OrlevoCreateTest, AHostsEngineFactoryReplacesTheBuiltInEngine) {
    // The fake factory keeps the player it creates, so the test can inspect what create and load
    // handed to it.
    auto factory = std::make_shared<orlevo::testing::FakeVendorPlayerFactory>();
    Orlevo::Options options;
    options.engineFactory = factory;
    auto player = Orlevo::create(std::make_shared<PlatformView>(),
                                 std::make_shared<ORVPlayerConfiguration>(), options);
    ASSERT_NE(player, nullptr);
    // The factory was asked during create itself, before any load.
    ASSERT_NE(factory->player(), nullptr);
    player->load(std::make_shared<ORVSourceConfiguration>("https://cdn.example/live.m3u8", true,
                                                          "Live", std::nullopt, std::nullopt));
    // The result of runUntil is not asserted; the ASSERT below checks the same condition
    // afterwards.
    player->runUntil([&] { return factory->player()->lastSource() != nullptr; },
                     std::chrono::seconds(10));
    ASSERT_NE(factory->player()->lastSource(), nullptr);
    EXPECT_EQ(factory->player()->lastSource()->url(), "https://cdn.example/live.m3u8");
}

// A wrapper around the built-in engine: it is handed the factory create() chose, and what it
// returns makes the engine that plays; a wrapper returning nothing fails create().
TEST(OrlevoCreateTest, AWrapperDecoratesTheBuiltInEngineFactory) {
    zanthsim::ZanthSim sim;
    ASSERT_TRUE(sim.start());

    // Delegates to the built-in factory and keeps what it made.
    class Watching final : public VendorPlayerFactory {
    public:
        explicit Watching(std::shared_ptr<VendorPlayerFactory> inner) : inner_(std::move(inner)) {}
        std::shared_ptr<VendorPlayer> createPlayer(
            std::shared_ptr<VendorPlayerConfig> config) override {
            made = inner_->createPlayer(std::move(config));
            return made;
        }
        std::shared_ptr<VendorPlayerView> createPlayerView(
            std::shared_ptr<VendorPlayer> player) override {
            return inner_->createPlayerView(std::move(player));
        }
        std::shared_ptr<VendorPlayer> made;

    private:
        std::shared_ptr<VendorPlayerFactory> inner_;
    };

    std::shared_ptr<Watching> watching;
    Orlevo::Options options;
    // The headless engine and the in-memory store let create build the built-in engine without a
    // platform view engine or a store file.
    options.engine = Orlevo::Engine::headless;
    options.inMemoryStore = true;
    // create passes the factory it chose to this wrapper and uses whatever it returns; the wrapper
    // stores it in watching for the checks below.
    options.wrapEngineFactory = [&](std::shared_ptr<VendorPlayerFactory> builtIn) {
        EXPECT_NE(builtIn, nullptr);
        watching = std::make_shared<Watching>(std::move(builtIn));
        return watching;
    };
    auto player = Orlevo::create(std::make_shared<PlatformView>(),
                                 std::make_shared<ORVPlayerConfiguration>(), options);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(watching, nullptr);
    // made is set already, so create asked the returned factory for a player during construction.
    ASSERT_NE(watching->made, nullptr);
    auto listener = std::make_shared<RecordingPlayerEventListener>();
    player->addEvent(listener);
    player->load(std::make_shared<ORVSourceConfiguration>(
        sim.baseUrl() + "/cdn/sim/vod/demo-vod/master.m3u8", false, "Demo", std::nullopt,
        std::nullopt));
    // The built-in engine the wrapper passed on loads the title.
    EXPECT_TRUE(
        player->runUntil([&] { return watching->made->duration() > 0; }, std::chrono::seconds(20)));
    player.reset();

    // The same options, now with a wrapper that returns an empty pointer, must make create fail.
    options.wrapEngineFactory = [](std::shared_ptr<VendorPlayerFactory>) {
        return std::shared_ptr<VendorPlayerFactory>{};
    };
    EXPECT_EQ(Orlevo::create(std::make_shared<PlatformView>(),
                             std::make_shared<ORVPlayerConfiguration>(), options),
              nullptr);
}

}  // namespace
