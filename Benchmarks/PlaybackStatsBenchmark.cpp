// The statistics' cost per engine event and per ended exchange, each beside its floor:
// the bare delivery of the same engine event to a host listener (an engine's listener
// list, the player's dispatcher, one listener), and the bare completion task.
#include "IdleVendorPlayer.h"
#include "Platform/Scheduler.h"
#include "Stats/PlaybackStatsCollector.h"

#include <orlevo/Events/ORVPlayerEventDispatcher.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using orlevo::detail::Duration;
using orlevo::detail::PlaybackStatsCollector;
using orlevo::detail::Scheduler;
using orlevo::detail::TimerHandle;

/// Clocks only: nothing is posted in these runs.
class ClockScheduler final : public Scheduler {
public:
    void postToMain(Task /*task*/) override {}
    void postToBackground(Task /*task*/) override {}
    std::shared_ptr<TimerHandle> runAfterOnMain(Duration /*delay*/, Task /*task*/) override {
        return nullptr;
    }
    std::shared_ptr<TimerHandle> runAfterInBackground(Duration /*delay*/, Task /*task*/) override {
        return nullptr;
    }
    std::shared_ptr<TimerHandle> scheduleRepeatingOnMain(Duration /*period*/,
                                                         Task /*task*/) override {
        return nullptr;
    }
    [[nodiscard]] std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
    [[nodiscard]] std::chrono::steady_clock::time_point tickNow() const override {
        return std::chrono::steady_clock::now();
    }
    [[nodiscard]] bool isOnMainThread() const override { return true; }
};

/// An engine's delivery: its listeners held weakly, each locked for the call.
class Engine final : public IdleVendorPlayer {
public:
    void addPlayerListener(std::weak_ptr<orlevo::VendorPlayerListener> listener) override {
        listeners_.push_back(std::move(listener));
    }
    void removePlayerListener(const orlevo::VendorPlayerListener* /*listener*/) override {}

    template <typename Event>
    void raise(void (orlevo::VendorPlayerListener::*callback)(const Event&, orlevo::VendorPlayer&),
               const Event& event) {
        for (const auto& weak : listeners_) {
            if (const auto listener = weak.lock()) {
                ((*listener).*callback)(event, *this);
            }
        }
    }

private:
    std::vector<std::weak_ptr<orlevo::VendorPlayerListener>> listeners_;
};

class Host final : public ORVPlayerEventListener {
public:
    void onTimeChanged(const std::shared_ptr<ORVTimeChangedEvent>& event) override {
        benchmark::DoNotOptimize(event.get());
    }
    void onStallStarted(const std::shared_ptr<ORVStallStartedEvent>& event) override {
        benchmark::DoNotOptimize(event.get());
    }
    void onStallEnded(const std::shared_ptr<ORVStallEndedEvent>& event) override {
        benchmark::DoNotOptimize(event.get());
    }
};

struct Setup {
    explicit Setup(bool withStats) {
        dispatcher->addEvent(std::make_shared<Host>());
        if (withStats) {
            stats = std::make_shared<PlaybackStatsCollector>(std::make_shared<ClockScheduler>(),
                                                             ORVPlaybackStatsOptions{true, 0});
            stats->attach(engine, nullptr);
            stats->beginLoad();
            engine->raise(&orlevo::VendorPlayerListener::onPlaying, orlevo::VendorPlayingEvent{});
        }
        engine->addPlayerListener(dispatcher);
    }

    std::shared_ptr<Engine> engine = std::make_shared<Engine>();
    std::shared_ptr<ORVPlayerEventDispatcher> dispatcher =
        std::make_shared<ORVPlayerEventDispatcher>();
    std::shared_ptr<PlaybackStatsCollector> stats;
};

void timeChanged(benchmark::State& state, bool withStats) {
    Setup setup(withStats);
    double t = 1'700'000'000.0;
    for (auto _ : state) {
        setup.engine->raise(&orlevo::VendorPlayerListener::onTimeChanged,
                            orlevo::VendorTimeChangedEvent{t});
        t += 0.25;
    }
}
// Floor: the host hears the time change.
void BM_TimeChangedBare(benchmark::State& state) {
    timeChanged(state, false);
}
BENCHMARK(BM_TimeChangedBare);
void BM_TimeChangedWithStats(benchmark::State& state) {
    timeChanged(state, true);
}
BENCHMARK(BM_TimeChangedWithStats);

void stallPair(benchmark::State& state, bool withStats) {
    Setup setup(withStats);
    for (auto _ : state) {
        setup.engine->raise(&orlevo::VendorPlayerListener::onStallStarted,
                            orlevo::VendorStallStartedEvent{});
        setup.engine->raise(&orlevo::VendorPlayerListener::onStallEnded,
                            orlevo::VendorStallEndedEvent{});
    }
}
// Floor: the host hears a stall start and end.
void BM_StallPairBare(benchmark::State& state) {
    stallPair(state, false);
}
BENCHMARK(BM_StallPairBare);
void BM_StallPairWithStats(benchmark::State& state) {
    stallPair(state, true);
}
BENCHMARK(BM_StallPairWithStats);

// Floor: an exchange's completion task on the main loop, without statistics.
void BM_ExchangeTaskBare(benchmark::State& state) {
    int completed = 0;
    const std::function<void()> task = [&completed] { ++completed; };
    for (auto _ : state) {
        task();
    }
    benchmark::DoNotOptimize(completed);
}
BENCHMARK(BM_ExchangeTaskBare);

// The same task with the statistics' share in front: a media segment on one of two hosts.
void BM_ExchangeTaskWithStats(benchmark::State& state) {
    Setup setup(true);
    int completed = 0;
    const std::function<void()> task = [&completed] { ++completed; };
    orlevo::detail::StatsExchange segment;
    segment.kind = orlevo::detail::HttpRequestKind::media;
    segment.host = "cdn-b.example.com:443";
    segment.succeeded = true;
    segment.bytes = 750'000;
    orlevo::detail::StatsExchange other = segment;
    other.host = "cdn-a.example.com:443";
    setup.stats->recordExchange(other);
    for (auto _ : state) {
        setup.stats->recordExchange(segment);
        task();
    }
    benchmark::DoNotOptimize(completed);
}
BENCHMARK(BM_ExchangeTaskWithStats);

}  // namespace
