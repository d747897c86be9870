#include "Util/ORVNetworkMonitor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using orlevo::detail::InterfaceType;
using orlevo::detail::NetworkPath;
using orlevo::detail::ORVNetworkMonitor;
using orlevo::detail::PathMonitor;

// Hands the update handler to the benchmark, which calls it directly.
class DirectPathMonitor final : public PathMonitor {
public:
    void start(UpdateHandler handler) override { handler_ = std::move(handler); }
    UpdateHandler handler_;
};

std::atomic<std::uint8_t> gFloorState{0};

// Floor: the one acquire load a consistent snapshot of both facts cannot avoid.
void BM_AtomicByteLoad(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(gFloorState.load(std::memory_order_acquire));
    }
}
BENCHMARK(BM_AtomicByteLoad);

void BM_NetworkMonitorState(benchmark::State& state) {
    const ORVNetworkMonitor monitor(std::make_shared<DirectPathMonitor>());
    for (auto _ : state) {
        benchmark::DoNotOptimize(monitor.state());
    }
}
BENCHMARK(BM_NetworkMonitorState);

// Floor: calling the same number of observers straight from a vector.
void BM_CallObserversDirectly(benchmark::State& state) {
    int calls = 0;
    std::vector<std::function<void()>> observers(static_cast<std::size_t>(state.range(0)),
                                                 [&calls] { ++calls; });
    for (auto _ : state) {
        for (const auto& observer : observers) {
            observer();
        }
        benchmark::DoNotOptimize(calls);
    }
}
BENCHMARK(BM_CallObserversDirectly)->Arg(1)->Arg(8);

// One path update: publish the state, post the notification, logging off.
void BM_NetworkMonitorUpdate(benchmark::State& state) {
    auto paths = std::make_shared<DirectPathMonitor>();
    ORVNetworkMonitor monitor(paths);
    int calls = 0;
    std::vector<std::shared_ptr<void>> tokens;
    for (int index = 0; index < state.range(0); ++index) {
        tokens.push_back(monitor.addObserver([&calls] { ++calls; }));
    }
    const NetworkPath path{true, {InterfaceType::cellular, InterfaceType::wifi}};
    for (auto _ : state) {
        paths->handler_(path);
        benchmark::DoNotOptimize(calls);
    }
}
BENCHMARK(BM_NetworkMonitorUpdate)->Arg(1)->Arg(8);

}  // namespace
