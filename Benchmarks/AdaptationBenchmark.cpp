// Adaptation on a bandwidth trace: the engine's estimator and selector drive a simulated
// download-and-play loop (segments of 4 s, a 30 s buffer target, a ladder of five rungs)
// over six minutes of bandwidth steps between 1.5 and 8 Mbit/s. Counters:
//   rebuffer_s_per_min  seconds stalled per minute of play (goal: under 0.6, 1 %)
//   mean_kbps           mean bitrate of what was played
//   bound_kbps          mean of the best rung the trace could sustain at each moment
//   share_of_bound      mean_kbps / bound_kbps (goal: at least 0.85)
// The floor plays the lowest rung throughout: no stall is possible, and its bitrate is
// what adaptation must beat. Timings are the simulation's cost, not the result.
#include "Engine/ThroughputEstimator.h"
#include "Engine/VariantSelector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace orlevo::detail;

constexpr double kSegment = 4;
constexpr double kTarget = 30;
constexpr double kPlay = 360;

// Bits per second from each instant on (seconds).
const std::vector<std::pair<double, double>>& trace() {
    static const std::vector<std::pair<double, double>> steps = {
        {0, 8e6},     {30, 4e6},  {60, 1.5e6}, {90, 6e6},  {120, 2.5e6}, {150, 8e6},
        {180, 1.5e6}, {210, 5e6}, {240, 3e6},  {270, 7e6}, {300, 2e6},   {330, 8e6}};
    return steps;
}

double bandwidthAt(double t) {
    double value = trace().front().second;
    for (const auto& [from, bits] : trace()) {
        if (from <= t) {
            value = bits;
        }
    }
    return value;
}

// Seconds to download `bits` from `t` on, across the trace's steps.
double downloadTime(double t, double bits) {
    double at = t;
    while (bits > 0) {
        double next = 1e18;
        for (const auto& step : trace()) {
            if (step.first > at) {
                next = std::min(next, step.first);
            }
        }
        const double rate = bandwidthAt(at);
        const double possible = (next - at) * rate;
        if (possible >= bits) {
            return at + bits / rate - t;
        }
        bits -= possible;
        at = next;
    }
    return at - t;
}

std::vector<HlsVariant> ladder() {
    std::vector<HlsVariant> variants;
    for (const auto& [bits, height] :
         std::vector<std::pair<std::uint64_t, std::uint32_t>>{{600'000, 288},
                                                              {1'200'000, 432},
                                                              {2'500'000, 576},
                                                              {4'500'000, 720},
                                                              {7'000'000, 1080}}) {
        HlsVariant variant;
        variant.bandwidth = bits;
        variant.codecs = "avc1.640028,mp4a.40.2";
        variant.resolution = HlsResolution{height * 16 / 9, height};
        variants.push_back(variant);
    }
    return variants;
}

struct Outcome {
    double rebuffer = 0;
    double played = 0;
    double bitSeconds = 0;
    double boundBitSeconds = 0;
};

Outcome simulate(bool adapt) {
    const auto variants = ladder();
    const std::vector<std::size_t> candidates = {0, 1, 2, 3, 4};
    ThroughputEstimator estimator(3, 9, 2'000'000);
    Outcome outcome;
    double t = 0;
    double buffer = 0;  // seconds ahead
    bool started = false;
    std::optional<std::size_t> current;
    // Bitrates of the buffered segments, oldest first, for the played mean.
    std::vector<double> queued;
    double headPlayed = 0;  // of queued.front()
    const auto play = [&](double seconds) {
        while (seconds > 0 && started) {
            if (buffer <= 0) {
                if (outcome.played < kPlay) {
                    outcome.rebuffer += seconds;
                }
                return;
            }
            const double step = std::min({seconds, buffer, kSegment - headPlayed});
            const double rung = [&] {
                double best = static_cast<double>(variants.front().bandwidth);
                for (const auto& v : variants) {
                    if (static_cast<double>(v.bandwidth) <= bandwidthAt(t)) {
                        best = static_cast<double>(v.bandwidth);
                    }
                }
                return best;
            }();
            outcome.bitSeconds += queued.front() * step;
            outcome.boundBitSeconds += rung * step;
            outcome.played += step;
            buffer -= step;
            headPlayed += step;
            seconds -= step;
            t += step;
            if (headPlayed >= kSegment - 1e-9) {
                queued.erase(queued.begin());
                headPlayed = 0;
            }
        }
        t += std::max(0.0, seconds);
    };
    while (outcome.played < kPlay) {
        if (buffer >= kTarget) {
            play(buffer - kTarget + kSegment / 2);
            continue;
        }
        std::size_t chosen = 0;
        if (adapt) {
            AdaptationInput input;
            input.throughput = estimator.estimate();
            input.measured = estimator.hasEstimate();
            input.bufferLevel = buffer;
            input.current = current;
            chosen = selectVariantForThroughput(variants, candidates, input);
        }
        current = chosen;
        const double bits = static_cast<double>(variants[chosen].bandwidth) * kSegment;
        const double took = downloadTime(t, bits);
        const double startedAt = t;
        play(took);
        t = startedAt + took;
        estimator.addSample(static_cast<std::uint64_t>(bits / 8), took);
        buffer += kSegment;
        queued.push_back(static_cast<double>(variants[chosen].bandwidth));
        started = true;
    }
    return outcome;
}

void report(benchmark::State& state, const Outcome& outcome) {
    const double minutes = outcome.played / 60;
    state.counters["rebuffer_s_per_min"] = outcome.rebuffer / minutes;
    state.counters["mean_kbps"] = outcome.bitSeconds / outcome.played / 1000;
    state.counters["bound_kbps"] = outcome.boundBitSeconds / outcome.played / 1000;
    state.counters["share_of_bound"] = outcome.bitSeconds / outcome.boundBitSeconds;
}

void BM_AdaptationOnTrace(benchmark::State& state) {
    Outcome outcome;
    for (auto _ : state) {
        outcome = simulate(true);
        benchmark::DoNotOptimize(outcome);
    }
    report(state, outcome);
}
BENCHMARK(BM_AdaptationOnTrace);

void BM_AdaptationFloorLowestRung(benchmark::State& state) {
    Outcome outcome;
    for (auto _ : state) {
        outcome = simulate(false);
        benchmark::DoNotOptimize(outcome);
    }
    report(state, outcome);
}
BENCHMARK(BM_AdaptationFloorLowestRung);

}  // namespace
