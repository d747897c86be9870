// Delivering one engine time change to 1, 4 and 16 host listeners, each with its own
// event object, and delivering one shared event over the listener snapshot, each beside
// the bare virtual calls on a prebuilt event that no delivery can beat.
#include "IdleVendorPlayer.h"

#include <orlevo/Events/ORVPlayerEventDispatcher.h>
#include <orlevo/Vendor/VendorPlayer.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace orlevo;

namespace {

class CountingListener final : public ORVPlayerEventListener {
public:
    void onTimeChanged(const std::shared_ptr<ORVTimeChangedEvent>& event) override {
        sum_ += event->currentTime();
        benchmark::DoNotOptimize(sum_);
    }
    void onError(const std::shared_ptr<ORVErrorEvent>& event) override {
        last_ = event.get();
        benchmark::DoNotOptimize(last_);
    }

private:
    double sum_ = 0;
    const ORVErrorEvent* last_ = nullptr;
};

std::vector<std::shared_ptr<ORVPlayerEventListener>> makeListeners(benchmark::State& state) {
    std::vector<std::shared_ptr<ORVPlayerEventListener>> listeners;
    for (int i = 0; i < state.range(0); ++i) {
        listeners.push_back(std::make_shared<CountingListener>());
    }
    return listeners;
}

std::shared_ptr<ORVPlayerEventDispatcher> makeDispatcher(
    const std::vector<std::shared_ptr<ORVPlayerEventListener>>& listeners) {
    auto dispatcher = std::make_shared<ORVPlayerEventDispatcher>();
    for (const auto& listener : listeners) {
        dispatcher->addEvent(listener);
    }
    return dispatcher;
}

// Floor: the listeners' virtual calls with one prebuilt time-changed event.
void BM_TimeChangedFloor(benchmark::State& state) {
    const auto listeners = makeListeners(state);
    const auto event = std::make_shared<ORVTimeChangedEvent>(1'700'000'000.0);
    for (auto _ : state) {
        for (const auto& listener : listeners) {
            listener->onTimeChanged(event);
        }
    }
}
BENCHMARK(BM_TimeChangedFloor)->Arg(1)->Arg(4)->Arg(16);

// One engine callback: a snapshot, then a new event for every listener.
void BM_TimeChangedDispatch(benchmark::State& state) {
    const auto listeners = makeListeners(state);
    const auto dispatcher = makeDispatcher(listeners);
    // The dispatcher ignores the player argument; this one only has to exist.
    IdleVendorPlayer player;
    VendorTimeChangedEvent vendorEvent{1'700'000'000.0};
    for (auto _ : state) {
        dispatcher->onTimeChanged(vendorEvent, player);
        vendorEvent.currentTime += 0.25;
    }
}
BENCHMARK(BM_TimeChangedDispatch)->Arg(1)->Arg(4)->Arg(16);

// Floor: the listeners' virtual calls with one prebuilt error event.
void BM_SharedEventFloor(benchmark::State& state) {
    const auto listeners = makeListeners(state);
    const auto event = std::make_shared<ORVErrorEvent>("4-61-2", "failed");
    for (auto _ : state) {
        for (const auto& listener : listeners) {
            listener->onError(event);
        }
    }
}
BENCHMARK(BM_SharedEventFloor)->Arg(1)->Arg(4)->Arg(16);

// The same shared event through the dispatcher: what the snapshot itself costs.
void BM_SharedEventSnapshotDelivery(benchmark::State& state) {
    const auto listeners = makeListeners(state);
    const auto dispatcher = makeDispatcher(listeners);
    const auto event = std::make_shared<ORVErrorEvent>("4-61-2", "failed");
    for (auto _ : state) {
        dispatcher->onError(event);
    }
}
BENCHMARK(BM_SharedEventSnapshotDelivery)->Arg(1)->Arg(4)->Arg(16);

}  // namespace
