// The programme manager's every-second hot path: one engine time-changed callback
// while the next programme is known but has not begun, beside the bare comparison of
// the playback instant with that programme's start.
//
// The manager learns its next programme the real way: a live load against zanth-sim
// on loopback (registration, roll, guide query), before timing starts.
#include "IdleVendorPlayer.h"
#include "ORVProgramManager.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/InMemoryKeyValueStore.h"
#include "Platform/Linux/LinuxDeviceInfo.h"
#include "Util/ORVUtil.h"

#include <benchmark/benchmark.h>

#include <ZanthSim.h>
#include <memory>

using namespace orlevo;

namespace {

// A path monitor that never reports: the manager's network state stays as it starts.
class SilentPathMonitor final : public orlevo::detail::PathMonitor {
public:
    void start(UpdateHandler /*handler*/) override {}
};

struct LoadedManager {
    std::shared_ptr<orlevo::detail::AsioScheduler> scheduler =
        std::make_shared<orlevo::detail::AsioScheduler>();
    zanthsim::ZanthSim sim;
    std::shared_ptr<orlevo::detail::CurlHttpTransport> transport =
        std::make_shared<orlevo::detail::CurlHttpTransport>(scheduler);
    std::shared_ptr<IdleVendorPlayer> player = std::make_shared<IdleVendorPlayer>();
    std::shared_ptr<ORVProgramManager> manager;

    LoadedManager() {
        sim.start();
        orlevo::detail::PlatformServices services;
        services.scheduler = scheduler;
        services.httpTransport = transport;
        services.store = std::make_shared<orlevo::detail::InMemoryKeyValueStore>();
        services.networkMonitor = std::make_shared<orlevo::detail::ORVNetworkMonitor>(
            std::make_shared<SilentPathMonitor>());
        services.deviceInfo = std::make_shared<orlevo::detail::LinuxDeviceInfo>();
        manager = ORVProgramManager::create(player, services);
        manager->load(
            std::make_shared<ORVSourceConfiguration>("demo-live", true, std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt, std::nullopt),
            ORVBackendConfiguration(sim.baseUrl(), "token", "", "owner"));
        scheduler->runUntil([&] { return manager->nextProgram().has_value(); },
                            std::chrono::seconds(20));
    }
    ~LoadedManager() {
        manager.reset();
        transport->shutdown();
        sim.stop();
    }
};

// A playback instant inside the programme on air, before the next one starts.
double instantBeforeNext(const ORVProgram& next) {
    return orlevo::detail::secondsSince1970(*next.startDate()) - 600;
}

void BM_TimeChangedWithoutBoundary(benchmark::State& state) {
    LoadedManager loaded;
    if (!loaded.manager->nextProgram()) {
        state.SkipWithError("the guide query did not answer");
        return;
    }
    VendorTimeChangedEvent event{instantBeforeNext(*loaded.manager->nextProgram())};
    VendorPlayerListener& listener = *loaded.manager;
    for (auto _ : state) {
        listener.onTimeChanged(event, *loaded.player);
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK(BM_TimeChangedWithoutBoundary);

// Floor: the instant built from the engine's seconds, compared with a start instant
// already at hand.
void BM_TimeChangedFloor_CompareInstants(benchmark::State& state) {
    const auto nextStart = std::chrono::system_clock::now() + std::chrono::hours(1);
    double seconds = orlevo::detail::secondsSince1970(nextStart) - 600;
    for (auto _ : state) {
        benchmark::DoNotOptimize(seconds);
        const bool begun = orlevo::detail::instantFromSeconds(seconds) >= nextStart;
        benchmark::DoNotOptimize(begun);
    }
}
BENCHMARK(BM_TimeChangedFloor_CompareInstants);

}  // namespace
