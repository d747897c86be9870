#include "Util/ORVLog.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

namespace {

std::atomic<bool> gFloorFlag{false};

// Floor: the one relaxed load a disabled log call cannot avoid.
void BM_RelaxedAtomicLoad(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(gFloorFlag.load(std::memory_order_relaxed));
    }
}
BENCHMARK(BM_RelaxedAtomicLoad);

void BM_DisabledLogCall(benchmark::State& state) {
    ORVLog::disable();
    const std::string url = "https://example.com/track?e=start";
    for (auto _ : state) {
        ORV_LOG_D("Tracking succeeded for: {}", url);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisabledLogCall);

}  // namespace
