// Building an event per listener on every time change, and reading an event's
// type and timestamp, each beside the bare operation it cannot beat.
#include <orlevo/Events/ORVTimeChangedEvent.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string_view>

namespace {

struct PlainTime {
    double currentTime;
};

// Floor: one shared allocation holding the same double.
void BM_MakeSharedPlainStruct(benchmark::State& state) {
    double t = 1'700'000'000.0;
    for (auto _ : state) {
        auto value = std::make_shared<PlainTime>(PlainTime{t});
        benchmark::DoNotOptimize(value);
        t += 0.25;
    }
}
BENCHMARK(BM_MakeSharedPlainStruct);

void BM_MakeTimeChangedEvent(benchmark::State& state) {
    double t = 1'700'000'000.0;
    for (auto _ : state) {
        auto event = std::make_shared<ORVTimeChangedEvent>(t);
        benchmark::DoNotOptimize(event);
        t += 0.25;
    }
}
BENCHMARK(BM_MakeTimeChangedEvent);

// Floor: the clock read a timestamp cannot avoid.
void BM_SystemClockNow(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::chrono::system_clock::now());
    }
}
BENCHMARK(BM_SystemClockNow);

void BM_EventTimestamp(benchmark::State& state) {
    const std::shared_ptr<ORVEvent> event = std::make_shared<ORVTimeChangedEvent>(1.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(event->timestamp());
    }
}
BENCHMARK(BM_EventTimestamp);

// Floor: a virtual call returning a constant view.
struct Named {
    virtual ~Named() = default;
    [[nodiscard]] virtual std::string_view name() const { return "ORVTimeChangedEvent"; }
};

void BM_VirtualConstantName(benchmark::State& state) {
    const std::shared_ptr<Named> named = std::make_shared<Named>();
    benchmark::DoNotOptimize(named.get());
    for (auto _ : state) {
        benchmark::DoNotOptimize(named->name());
    }
}
BENCHMARK(BM_VirtualConstantName);

void BM_EventType(benchmark::State& state) {
    const std::shared_ptr<ORVEvent> event = std::make_shared<ORVTimeChangedEvent>(1.0);
    benchmark::DoNotOptimize(event.get());
    for (auto _ : state) {
        benchmark::DoNotOptimize(event->eventType());
    }
}
BENCHMARK(BM_EventType);

}  // namespace
