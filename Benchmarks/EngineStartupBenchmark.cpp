// Startup of the engine: load() of a master playlist URL to the first segment loaded, on
// zanth-sim over loopback with 20 ms and 100 ms added to every answer (one round trip per
// request: loopback connects cost nothing), reported in round trips beside the floor the
// protocol needs. The floor is three dependent exchanges: the master playlist names the
// media playlist, which names the segment; none can start before the previous answer.
// (An encrypted stream adds its key, an fMP4 one its init section, each one more.)
//
// Counters: roundTrips (median load time / added latency) and floorRoundTrips. The
// engine-level view: registration and roll, which the library adds before the engine
// starts, are measured by OrlevoLoadBenchmark.
#include "Engine/HeadlessPlayer.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"

#include <benchmark/benchmark.h>

#include <DemoConfig.h>
#include <HlsChannelServer.h>
#include <ZanthSim.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

void EngineLoadToFirstSegment(benchmark::State& state) {
    const auto latency = std::chrono::milliseconds(state.range(0));
    auto scheduler = std::make_shared<orlevo::detail::AsioScheduler>();
    zanthsim::ZanthSim sim{zanthsim::demoConfig()};
    auto hls = zanthsim::demoHlsOptions();
    hls.addedLatency = latency;
    sim.hls().setOptions(hls);
    sim.start();
    auto transport = std::make_shared<orlevo::detail::CurlHttpTransport>(scheduler);
    const std::string url =
        sim.baseUrl() + "/cdn/sim/vod/" + std::string(zanthsim::kDemoVodMediaId) + "/master.m3u8";

    std::vector<double> seconds;
    for (auto _ : state) {
        auto player = orlevo::detail::HeadlessPlayer::create(nullptr, scheduler, transport);
        const auto start = SteadyClock::now();
        player->load(std::make_shared<VendorSourceConfig>(url, VendorSourceType::hls));
        const bool loaded =
            scheduler->runUntil([&] { return player->fetchedSegmentCount() > 0; }, 10s);
        const auto elapsed = SteadyClock::now() - start;
        player->destroy();
        player.reset();
        scheduler->poll();
        if (!loaded) {
            state.SkipWithError("no segment within 10 s");
            break;
        }
        seconds.push_back(std::chrono::duration<double>(elapsed).count());
        state.SetIterationTime(seconds.back());
    }
    sim.stop();
    if (!seconds.empty()) {
        std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
        state.counters["roundTrips"] =
            seconds[seconds.size() / 2] / std::chrono::duration<double>(latency).count();
    }
    state.counters["floorRoundTrips"] = 3;
}
BENCHMARK(EngineLoadToFirstSegment)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
