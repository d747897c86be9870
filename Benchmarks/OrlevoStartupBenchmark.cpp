// Start-up of the whole library: Orlevo::load of a backend on-demand source to the first
// video segment the engine loaded, on zanth-sim over loopback with 20 ms or 100 ms added to
// every answer (backend and CDN alike), with a cold store (the player registers first) or
// a warm one (the registration of an earlier load is kept). Reported in round trips: the
// median time over the added latency. Loopback connections open at no cost, so each
// exchange counts one round trip and a round trip costs the added latency.
//
// The floor is the chain of dependent exchanges: registration (cold only), roll, master
// playlist, media playlist, segment; each needs the previous answer. Cold: 5, warm: 4.
#include "Engine/HeadlessPlayerFactory.h"
#include "OrlevoFactory.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/InMemoryKeyValueStore.h"
#include "Platform/PlatformServices.h"

#include <orlevo/Orlevo.h>

#include <benchmark/benchmark.h>

#include <DemoConfig.h>
#include <HlsChannelServer.h>
#include <ZanthSim.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

class FirstSegmentSink final : public orlevo::detail::MediaSink {
public:
    void push(orlevo::detail::LoadedSegment segment) override {
        if (segment.rendition == "video" && !firstAt) {
            firstAt = SteadyClock::now();
        }
    }
    void flush() override {}
    std::optional<SteadyClock::time_point> firstAt;
};

class ErrorListener final : public ORVPlayerEventListener {
public:
    void onError(const std::shared_ptr<ORVErrorEvent>& /*event*/) override { failed = true; }
    bool failed = false;
};

void OrlevoLoadToFirstSegment(benchmark::State& state) {
    const auto latency = std::chrono::milliseconds(state.range(0));
    const bool warm = state.range(1) != 0;
    auto scheduler = std::make_shared<orlevo::detail::AsioScheduler>();
    zanthsim::ZanthSim sim{zanthsim::demoConfig()};
    auto hls = zanthsim::demoHlsOptions();
    hls.addedLatency = latency;
    sim.hls().setOptions(hls);
    for (const char* path : {zanthsim::kRegistrationsPath, zanthsim::kRollPath,
                             zanthsim::kQueryPath, zanthsim::kBeaconsPath}) {
        sim.setFault(path, zanthsim::Fault::delayed(latency));
    }
    sim.start();
    const auto storePath = std::filesystem::temp_directory_path() /
                           ("orlevo-startup-bench-" + std::to_string(getpid()) + ".db");
    orlevo::detail::PlatformOptions platform;
    platform.storePath = storePath;
    const auto services = orlevo::detail::makeRealPlatformServices(scheduler, platform);
    auto sink = std::make_shared<FirstSegmentSink>();
    orlevo::detail::HeadlessPlayerOptions engineOptions;
    engineOptions.sink = sink;
    orlevo::detail::HeadlessPlayerFactory engines(scheduler, services.httpTransport, engineOptions);
    auto configuration = std::make_shared<ORVPlayerConfiguration>();
    configuration->setBackendConfiguration(
        ORVBackendConfiguration(sim.baseUrl(), zanthsim::kDemoAuthToken, zanthsim::kDemoAccountId,
                                zanthsim::kDemoOwnerUid));
    const auto source = std::make_shared<ORVSourceConfiguration>(
        zanthsim::kDemoVodMediaId, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt);
    // A warm store keeps the registration of the load before.
    const auto sharedStore = std::make_shared<orlevo::detail::InMemoryKeyValueStore>();

    const auto loadOnce = [&]() -> std::optional<double> {
        auto playerServices = services;
        playerServices.store =
            warm ? sharedStore : std::make_shared<orlevo::detail::InMemoryKeyValueStore>();
        auto player = orlevo::detail::makeOrlevo(std::make_shared<PlatformView>(), configuration,
                                                 playerServices, engines);
        auto listener = std::make_shared<ErrorListener>();
        player->addEvent(listener);
        sink->firstAt.reset();
        const auto start = SteadyClock::now();
        player->load(source);
        scheduler->runUntil([&] { return sink->firstAt || listener->failed; }, 20s);
        std::optional<double> elapsed;
        if (sink->firstAt) {
            elapsed = std::chrono::duration<double>(*sink->firstAt - start).count();
        }
        player->destroy();
        scheduler->runUntil([] { return false; }, 2 * latency + 50ms);
        player.reset();
        scheduler->poll();
        return elapsed;
    };

    if (warm && !loadOnce()) {
        state.SkipWithError("the warm-up load reached no segment");
        return;
    }
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto elapsed = loadOnce();
        if (!elapsed) {
            state.SkipWithError("a load reached no segment within 20 s");
            break;
        }
        seconds.push_back(*elapsed);
        state.SetIterationTime(*elapsed);
    }
    sim.stop();
    std::filesystem::remove(storePath);
    if (!seconds.empty()) {
        std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
        state.counters["roundTrips"] =
            seconds[seconds.size() / 2] / std::chrono::duration<double>(latency).count();
    }
    state.counters["floorRoundTrips"] = warm ? 4 : 5;
}
BENCHMARK(OrlevoLoadToFirstSegment)
    ->ArgsProduct({{20, 100}, {0, 1}})
    ->ArgNames({"rttMs", "warm"})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
