// The time model hosts read on every UI frame: getSeekableRange and maxTimeShift on a live
// backend source whose current programme is known, beside a floor of the bare arithmetic
// (the clipped window from the engine's three values and an already-parsed programme
// start).
//
// The player learns its programme the real way: a live load against zanth-sim on
// loopback (registration, roll, guide query), before timing starts.
#include "IdleVendorPlayer.h"
#include "ORVProgramManager.h"
#include "OrlevoFactory.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/Headless/HeadlessPlayerView.h"
#include "Platform/InMemoryKeyValueStore.h"
#include "Platform/Linux/LinuxDeviceInfo.h"
#include "Util/ORVUtil.h"

#include <orlevo/Orlevo.h>

#include <benchmark/benchmark.h>

#include <ZanthSim.h>
#include <memory>

using namespace orlevo;

namespace {

// A live engine frozen at one instant: 60 s behind the live edge of a two-hour window.
class FrozenLivePlayer final : public IdleVendorPlayer {
public:
    [[nodiscard]] double currentTime() const override { return now_; }
    [[nodiscard]] double timeShift() const override { return -60; }
    [[nodiscard]] double maxTimeShift() const override { return -7200; }

    double now_ = 0;
};

// A path monitor that never reports: the manager's network state stays as it starts.
class SilentPathMonitor final : public orlevo::detail::PathMonitor {
public:
    void start(UpdateHandler /*handler*/) override {}
};

class FrozenLiveFactory final : public VendorPlayerFactory {
public:
    [[nodiscard]] std::shared_ptr<VendorPlayer> createPlayer(
        std::shared_ptr<VendorPlayerConfig> /*config*/) override {
        player = std::make_shared<FrozenLivePlayer>();
        return player;
    }
    [[nodiscard]] std::shared_ptr<VendorPlayerView> createPlayerView(
        std::shared_ptr<VendorPlayer> forPlayer) override {
        return std::make_shared<orlevo::detail::HeadlessPlayerView>(std::move(forPlayer));
    }
    std::shared_ptr<FrozenLivePlayer> player;
};

struct LoadedPlayer {
    std::shared_ptr<orlevo::detail::AsioScheduler> scheduler =
        std::make_shared<orlevo::detail::AsioScheduler>();
    zanthsim::ZanthSim sim;
    std::shared_ptr<orlevo::detail::CurlHttpTransport> transport =
        std::make_shared<orlevo::detail::CurlHttpTransport>(scheduler);
    FrozenLiveFactory engines;
    std::shared_ptr<Orlevo> player;

    LoadedPlayer() {
        sim.start();
        orlevo::detail::PlatformServices services;
        services.scheduler = scheduler;
        services.httpTransport = transport;
        services.store = std::make_shared<orlevo::detail::InMemoryKeyValueStore>();
        services.networkMonitor = std::make_shared<orlevo::detail::ORVNetworkMonitor>(
            std::make_shared<SilentPathMonitor>());
        services.deviceInfo = std::make_shared<orlevo::detail::LinuxDeviceInfo>();
        auto configuration = std::make_shared<ORVPlayerConfiguration>();
        configuration->setBackendConfiguration(
            ORVBackendConfiguration(sim.baseUrl(), "token", "", "owner"));
        player = orlevo::detail::makeOrlevo(std::make_shared<PlatformView>(), configuration,
                                            services, engines);
        player->load(std::make_shared<ORVSourceConfiguration>("demo-live", true, std::nullopt,
                                                              std::nullopt, std::nullopt,
                                                              std::nullopt, std::nullopt));
        const auto& manager = orlevo::detail::OrlevoAccess::programManager(*player);
        scheduler->runUntil([&] { return manager->currentProgram().has_value(); },
                            std::chrono::seconds(20));
        engines.player->now_ = orlevo::detail::secondsSince1970(scheduler->now());
        player->onSourceLoaded({}, *engines.player);
    }
    ~LoadedPlayer() {
        player.reset();
        transport->shutdown();
        sim.stop();
    }

    [[nodiscard]] bool ready() const {
        const auto& manager = orlevo::detail::OrlevoAccess::programManager(*player);
        return manager && manager->currentProgram() && manager->currentProgram()->startDate();
    }
};

void BM_GetSeekableRange(benchmark::State& state) {
    LoadedPlayer loaded;
    if (!loaded.ready()) {
        state.SkipWithError("the guide query did not answer");
        return;
    }
    const ORVPlayerAPI& api = *loaded.player;
    for (auto _ : state) {
        auto range = api.getSeekableRange();
        benchmark::DoNotOptimize(range);
    }
}
BENCHMARK(BM_GetSeekableRange);

void BM_MaxTimeShift(benchmark::State& state) {
    LoadedPlayer loaded;
    if (!loaded.ready()) {
        state.SkipWithError("the guide query did not answer");
        return;
    }
    const ORVPlayerAPI& api = *loaded.player;
    for (auto _ : state) {
        double shift = api.maxTimeShift();
        benchmark::DoNotOptimize(shift);
    }
}
BENCHMARK(BM_MaxTimeShift);

// Floor: the clipped window from three engine values and a programme start instant at
// hand, converted to seconds.
void BM_SeekableRangeFloor_Arithmetic(benchmark::State& state) {
    const auto now = std::chrono::system_clock::now();
    double current = orlevo::detail::secondsSince1970(now);
    double shift = -60;
    double maxShift = -7200;
    auto programmeStart = std::optional(now - std::chrono::minutes(30));
    for (auto _ : state) {
        benchmark::DoNotOptimize(current);
        benchmark::DoNotOptimize(shift);
        benchmark::DoNotOptimize(maxShift);
        benchmark::DoNotOptimize(programmeStart);
        const std::optional<double> start =
            programmeStart
                ? std::optional(
                      std::chrono::duration<double>(programmeStart->time_since_epoch()).count())
                : std::nullopt;
        std::optional<ORVTimeRange> range(std::in_place, current, shift, maxShift, start);
        benchmark::DoNotOptimize(range);
    }
}
BENCHMARK(BM_SeekableRangeFloor_Arithmetic);

}  // namespace
