// orlevo-play's per-event work: one time-changed call written as a JSON line (once per
// second per player, plus every other call), beside the floor of formatting the same four
// fields straight into text; and one status-line render beside formatting its texts alone.
#include "JsonEventWriter.h"
#include "StatusLine.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

namespace {

void BM_TimeChangedAsJsonLine(benchmark::State& state) {
    std::size_t written = 0;
    orlevo::play::JsonEventWriter writer(
        [&](const nlohmann::json& call) { written += orlevo::play::jsonLine(call).size(); });
    const auto event = std::make_shared<ORVTimeChangedEvent>(1797099987.25);
    for (auto _ : state) {
        writer.onTimeChanged(event);
    }
    benchmark::DoNotOptimize(written);
}
BENCHMARK(BM_TimeChangedAsJsonLine);

// The floor: the same object's text with no JSON document in between.
void BM_Floor_TimeChangedFormatted(benchmark::State& state) {
    std::size_t written = 0;
    const auto event = std::make_shared<ORVTimeChangedEvent>(1797099987.25);
    for (auto _ : state) {
        const std::string line =
            fmt::format(R"({{"currentTime":{},"event":"{}","on":"onTimeChanged","timestamp":{}}})",
                        event->currentTime(), event->eventType(), event->timestamp());
        written += line.size();
    }
    benchmark::DoNotOptimize(written);
}
BENCHMARK(BM_Floor_TimeChangedFormatted);

orlevo::play::StatusSnapshot liveSnapshot() {
    orlevo::play::StatusSnapshot snapshot;
    snapshot.state = "playing";
    snapshot.programme = "Demo Live #9983889";
    snapshot.live = true;
    snapshot.rangeStart = 1797099840;
    snapshot.rangeEnd = 1797100020;
    snapshot.position = 1797099987;
    snapshot.liveEdge = 1797099990;
    snapshot.ad = "ad midpoint";
    snapshot.cdn = "primary";
    snapshot.beaconPeriod = 5;
    return snapshot;
}

void BM_StatusLineRender(benchmark::State& state) {
    const auto snapshot = liveSnapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(orlevo::play::renderStatusLine(snapshot, 120));
    }
}
BENCHMARK(BM_StatusLineRender);

// The floor: the line's texts joined, without clock times, bar or width handling.
void BM_Floor_StatusTextsJoined(benchmark::State& state) {
    const auto snapshot = liveSnapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fmt::format("{}  {}  {}  cdn {}  beacon {}s", snapshot.state,
                                             *snapshot.programme, *snapshot.ad, *snapshot.cdn,
                                             *snapshot.beaconPeriod));
    }
}
BENCHMARK(BM_Floor_StatusTextsJoined);

}  // namespace
