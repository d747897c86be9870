// The logger's two costs: a call while logging is off (against the one relaxed load it
// cannot avoid) and a whole line while it is on (against formatting the same line with
// {fmt} alone, stamp text included, into a reused buffer).
#include "Util/ORVLog.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Counts heap allocations so the disabled path can show it allocates nothing.
std::atomic<std::size_t> gAllocations{0};

}  // namespace

// GCC pairs the inlined malloc of the replacement with the free below and warns about a
// mismatch that does not exist: both replacements use the C heap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

std::atomic<bool> gFloorFlag{false};

class DiscardingSink final : public orlevo::detail::LogSink {
public:
    void writeLine(std::string_view line) override { benchmark::DoNotOptimize(line.data()); }
};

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
    int evaluated = 0;
    const auto argument = [&] {
        ++evaluated;
        return url;
    };
    // Allocations are counted over calls of our own, outside the framework's loop.
    const std::size_t allocationsBefore = gAllocations.load();
    for (int i = 0; i < 1000; ++i) {
        ORV_LOG_D("Tracking succeeded for: {}", argument());
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(gAllocations.load() - allocationsBefore);
    for (auto _ : state) {
        ORV_LOG_D("Tracking succeeded for: {}", argument());
        benchmark::ClobberMemory();
    }
    state.counters["evaluated"] = evaluated;
}
BENCHMARK(BM_DisabledLogCall);

// Floor for an enabled line: the same text formatted by {fmt} alone into a reused buffer.
void BM_FormatLineWithFmtOnly(benchmark::State& state) {
    const std::string url = "https://example.com/track?e=start";
    fmt::memory_buffer buffer;
    for (auto _ : state) {
        buffer.clear();
        fmt::format_to(std::back_inserter(buffer), "{} {}/ORVLog: [{}:{}:{}] -> {}\n",
                       "2024-03-01 18:00:00.123", 'D', "ORVQuartileEventManager",
                       "postTrackingData", 128, fmt::format("Tracking succeeded for: {}", url));
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_FormatLineWithFmtOnly);

void BM_EnabledLogLine(benchmark::State& state) {
    DiscardingSink sink;
    orlevo::detail::setLogSinkForTesting(&sink);
    ORVLog::enable();
    const std::string url = "https://example.com/track?e=start";
    for (auto _ : state) {
        ORV_LOG_D("Tracking succeeded for: {}", url);
    }
    ORVLog::disable();
    orlevo::detail::setLogSinkForTesting(nullptr);
}
BENCHMARK(BM_EnabledLogLine);

}  // namespace
