// One time-changed tick of the headless engine (timer task -> playback clock -> event ->
// listener snapshot -> one listener), beside the floor it cannot beat: one virtual call
// of the listener with a prebuilt event.
#include "Engine/HeadlessPlayer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

using namespace orlevo;

namespace {

using namespace orlevo::detail;

// Main-loop tasks in a queue the benchmark drains; the repeating timer is kept so the
// benchmark can fire it; the tick clock moves by hand.
class BenchScheduler final : public Scheduler {
public:
    class Timer final : public TimerHandle {
    public:
        // Only a flag: no timer here ever fires on its own, so cancel just changes what isActive
        // reports.
        void cancel() override { active = false; }
        [[nodiscard]] bool isActive() const override { return active; }
        bool active = true;
    };

    // Main and background tasks share one queue, so drain runs both on the calling thread in
    // posting order.
    void postToMain(Task task) override { tasks.push_back(std::move(task)); }
    void postToBackground(Task task) override { tasks.push_back(std::move(task)); }
    // One-shot timers drop their task; the handle reports active until cancelled.
    std::shared_ptr<TimerHandle> runAfterOnMain(Duration, Task) override {
        return std::make_shared<Timer>();
    }
    std::shared_ptr<TimerHandle> runAfterInBackground(Duration, Task) override {
        return std::make_shared<Timer>();
    }
    // Keeps the task and period of the latest repeating timer, replacing any earlier one; the
    // benchmark fires it by hand.
    std::shared_ptr<TimerHandle> scheduleRepeatingOnMain(Duration period, Task task) override {
        repeatingPeriod = period;
        repeating = std::move(task);
        return std::make_shared<Timer>();
    }
    // A fixed wall clock, while the tick clock moves only when the benchmark advances tick.
    [[nodiscard]] std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1709316000));
    }
    [[nodiscard]] std::chrono::steady_clock::time_point tickNow() const override { return tick; }
    [[nodiscard]] bool isOnMainThread() const override { return true; }

    // Also runs tasks posted while draining, until the queue is empty.
    void drain() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }

    std::deque<Task> tasks;
    Task repeating;
    Duration repeatingPeriod{};
    std::chrono::steady_clock::time_point tick{};
};

// Answers every request with one live media playlist.
class PlaylistTransport final : public HttpTransport {
public:
    // Ignores the request and answers at once with a live playlist (no end tag) of 20 segments of
    // 6 s; the task onFinished returns is queued on main, which needs scheduler set.
    std::shared_ptr<HttpRequestHandle> start(HttpRequest, OnFinished onFinished) override {
        std::string text =
            "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:1\n"
            "#EXT-X-PROGRAM-DATE-TIME:2024-03-01T17:58:00Z\n";
        for (int i = 0; i < 20; ++i) {
            text += "#EXTINF:6.0,\ns" + std::to_string(i) + ".ts\n";
        }
        auto task = onFinished(HttpResponse{200, {text.begin(), text.end()}, {}});
        if (task) {
            scheduler->postToMain(std::move(task));
        }
        // No handle, so the request cannot be cancelled.
        return nullptr;
    }
    std::shared_ptr<BenchScheduler> scheduler;
};

class CountingListener final : public VendorPlayerListener {
public:
    void onTimeChanged(const VendorTimeChangedEvent& event, VendorPlayer&) override {
        last = event.currentTime;
        ++count;
    }
    double last = 0;
    std::size_t count = 0;
};

// Calling through a raw pointer hidden by DoNotOptimize keeps the compiler from devirtualizing,
// and ClobberMemory forces the listener's writes to memory on every iteration.
void BM_BareVirtualTimeChanged(benchmark::State& state) {
    auto scheduler = std::make_shared<BenchScheduler>();
    auto transport = std::make_shared<PlaylistTransport>();
    // The player only has to exist, as the reference the callback takes.
    auto player = HeadlessPlayer::create(nullptr, scheduler, transport);
    auto listener = std::make_shared<CountingListener>();
    VendorPlayerListener* target = listener.get();
    const VendorTimeChangedEvent event{1709316000.25};
    for (auto _ : state) {
        benchmark::DoNotOptimize(target);
        target->onTimeChanged(event, *player);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(listener->last);
}
BENCHMARK(BM_BareVirtualTimeChanged);

void BM_HeadlessTimeChangedTick(benchmark::State& state) {
    auto scheduler = std::make_shared<BenchScheduler>();
    auto transport = std::make_shared<PlaylistTransport>();
    // Without this the transport cannot queue its completion task.
    transport->scheduler = scheduler;
    auto player = HeadlessPlayer::create(nullptr, scheduler, transport);
    auto listener = std::make_shared<CountingListener>();
    player->addPlayerListener(listener);
    player->load(
        std::make_shared<VendorSourceConfig>("http://bench/live.m3u8", VendorSourceType::hls));
    // The first drain delivers the playlist; the one after play must leave a repeating timer and a
    // playing player, or there is no tick to measure.
    scheduler->drain();
    player->play();
    scheduler->drain();
    if (!scheduler->repeating || !player->isPlaying()) {
        state.SkipWithError("the player did not start playing");
        return;
    }
    for (auto _ : state) {
        // Moving the tick clock by one period before firing lets the playback clock see time pass,
        // as it would under a real timer.
        scheduler->tick += scheduler->repeatingPeriod;
        scheduler->repeating();
    }
    benchmark::DoNotOptimize(listener->last);
    // Listener calls over all iterations, so a tick that delivered no event shows up as fewer
    // ticks than iterations.
    state.counters["ticks"] = static_cast<double>(listener->count);
}
BENCHMARK(BM_HeadlessTimeChangedTick);

}  // namespace
