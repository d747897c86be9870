// What a loaded live player costs its threads when nothing happens: one player on the
// headless engine plays the simulator's live demo channel, then pauses. Over a window
// (--window=S, default 10) of each state, the loop thread, the transport thread and the
// library's other threads (background pool, path monitor) are read from /proc: CPU
// ticks (utime + stime) and voluntary / involuntary context switches, beside what the
// player had reason to wake for in the same window (time-changed calls, beacons and
// playlist reloads, from the simulator's journal).
//
// The paused window starts just after a beacon has been answered; the simulator hands
// out a beacon interval (--beacon-interval=S, default 15) longer than the window, so a
// paused player has nothing due in it. --vod=1 plays the on-demand demo title instead,
// which has no live playlist to reload. The loop runs on a thread of its own so that
// reading /proc from this thread does not wake it.
#include "Engine/HeadlessPlayerFactory.h"
#include "OrlevoFactory.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/PlatformServices.h"
#include "ProcThreadStats.h"

#include <orlevo/Orlevo.h>

#include <DemoConfig.h>
#include <ZanthSim.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;

class StateListener final : public ORVPlayerEventListener {
public:
    void onPlaying(const std::shared_ptr<ORVPlayingEvent>& /*event*/) override { playing = true; }
    void onPaused(const std::shared_ptr<ORVPausedEvent>& /*event*/) override {
        playing = false;
        paused = true;
    }
    void onTimeChanged(const std::shared_ptr<ORVTimeChangedEvent>& /*event*/) override {
        ++timeChanged;
    }
    void onError(const std::shared_ptr<ORVErrorEvent>& /*event*/) override { failed = true; }

    std::atomic<bool> playing{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> failed{false};
    std::atomic<int> timeChanged{0};
};

// Runs `task` on the loop thread and waits for it.
void onLoop(orlevo::detail::Scheduler& scheduler, const std::function<void()>& task) {
    std::promise<void> done;
    scheduler.postToMain([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct JournalCounts {
    std::size_t beacons = 0;
    std::size_t playlists = 0;
    std::size_t trackingPings = 0;
    std::size_t other = 0;
};

JournalCounts countJournal(const zanthsim::ZanthSim& sim) {
    JournalCounts counts;
    for (const auto& entry : sim.journal()) {
        if (entry.path == zanthsim::kBeaconsPath) {
            ++counts.beacons;
        } else if (entry.path.rfind("/cdn/", 0) == 0) {
            ++counts.playlists;
        } else if (entry.path == zanthsim::kTrackingPath) {
            ++counts.trackingPings;
        } else {
            ++counts.other;
        }
    }
    return counts;
}

struct Threads {
    pid_t loop = 0;
    pid_t transport = 0;
    std::set<pid_t> others;
};

void printRow(const char* name, const procstats::ThreadSample& sample) {
    std::printf("  %-22s %6llu ticks  %6llu voluntary  %6llu involuntary switches\n", name,
                static_cast<unsigned long long>(sample.ticks),
                static_cast<unsigned long long>(sample.voluntarySwitches),
                static_cast<unsigned long long>(sample.involuntarySwitches));
}

void measure(const char* label, double window, const Threads& threads,
             const zanthsim::ZanthSim& sim, const StateListener& listener) {
    const auto journalBefore = countJournal(sim);
    const int timeChangedBefore = listener.timeChanged.load();
    const auto loopBefore = procstats::sampleThread(threads.loop);
    const auto transportBefore = procstats::sampleThread(threads.transport);
    const auto othersBefore = procstats::sampleThreads(threads.others);
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const auto loop = procstats::sampleThread(threads.loop) - loopBefore;
    const auto transport = procstats::sampleThread(threads.transport) - transportBefore;
    const auto others = procstats::sampleThreads(threads.others) - othersBefore;
    const int timeChanged = listener.timeChanged.load() - timeChangedBefore;
    const auto journalAfter = countJournal(sim);

    std::printf("%s, %.1f s (%.0f ticks/s):\n", label, window, procstats::ticksPerSecond());
    printRow("loop thread", loop);
    printRow("transport thread", transport);
    printRow("other library threads", others);
    std::printf(
        "  reasons to wake: %d time-changed calls, %zu beacons, %zu playlist GETs, "
        "%zu ad-tracking pings, %zu other requests\n",
        timeChanged, journalAfter.beacons - journalBefore.beacons,
        journalAfter.playlists - journalBefore.playlists,
        journalAfter.trackingPings - journalBefore.trackingPings,
        journalAfter.other - journalBefore.other);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const double window = procstats::flag(argc, argv, "window", 10);
    const double beaconInterval = procstats::flag(argc, argv, "beacon-interval", 15);
    // --vod=1: the on-demand demo title instead, which has no playlists to reload.
    const bool live = procstats::flag(argc, argv, "vod", 0) == 0;

    const pid_t mainThread = procstats::currentThreadId();
    auto scheduler = std::make_shared<orlevo::detail::AsioScheduler>();
    const auto beforeTransport = procstats::threadIds();
    // The transport's thread is process-wide: the first transport starts it.
    auto transport = std::make_shared<orlevo::detail::CurlHttpTransport>(scheduler);
    Threads threads;
    for (const pid_t tid : procstats::threadIds()) {
        if (beforeTransport.count(tid) == 0) {
            threads.transport = tid;
        }
    }
    const auto storePath = std::filesystem::temp_directory_path() /
                           ("orlevo-idle-" + std::to_string(getpid()) + ".db");
    orlevo::detail::PlatformOptions options;
    options.storePath = storePath;
    auto services = orlevo::detail::makeRealPlatformServices(scheduler, options);
    scheduler->startOwnThread();
    onLoop(*scheduler, [&] { threads.loop = procstats::currentThreadId(); });
    for (const pid_t tid : procstats::threadIds()) {
        if (tid != mainThread && tid != threads.loop && tid != threads.transport) {
            threads.others.insert(tid);
        }
    }

    zanthsim::DemoTiming timing;
    timing.beaconInterval = beaconInterval;
    zanthsim::ZanthSim sim(zanthsim::demoConfig(timing));
    sim.hls().setOptions(zanthsim::demoHlsOptions(timing));
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start the simulator\n");
        return 1;
    }

    auto listener = std::make_shared<StateListener>();
    std::shared_ptr<Orlevo> player;
    onLoop(*scheduler, [&] {
        auto configuration = std::make_shared<ORVPlayerConfiguration>();
        configuration->setIsAutoplayEnabled(true);
        configuration->setBackendConfiguration(
            ORVBackendConfiguration(sim.baseUrl(), zanthsim::kDemoAuthToken,
                                    zanthsim::kDemoAccountId, zanthsim::kDemoOwnerUid));
        orlevo::detail::HeadlessPlayerFactory engines(scheduler, services.httpTransport);
        player = orlevo::detail::makeOrlevo(std::make_shared<PlatformView>(), configuration,
                                            services, engines);
        player->addEvent(listener);
        player->load(std::make_shared<ORVSourceConfiguration>(
            live ? zanthsim::kDemoLiveMediaId : zanthsim::kDemoVodMediaId, live, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    });
    int status = 0;
    if (!waitFor([&] { return listener->playing.load() || listener->failed.load(); }, 20s) ||
        listener->failed) {
        std::fprintf(stderr, "the player did not start playing\n");
        status = 1;
    } else {
        // Past the start-up exchanges (first beacon, guide query) before the window.
        std::this_thread::sleep_for(2s);
        std::printf("threads: loop %d, transport %d, %zu other library threads\n", threads.loop,
                    threads.transport, threads.others.size());
        measure("playing", window, threads, sim, *listener);

        onLoop(*scheduler, [&] { player->pause(); });
        waitFor([&] { return listener->paused.load(); }, 5s);
        const auto beacons = countJournal(sim).beacons;
        const bool beaconSeen =
            waitFor([&] { return countJournal(sim).beacons > beacons; },
                    std::chrono::milliseconds(static_cast<long>((2 * beaconInterval + 5) * 1000)));
        // The beacon's answer reaches the loop a moment after the simulator journals it.
        std::this_thread::sleep_for(300ms);
        measure(beaconSeen ? "paused, from just after a beacon" : "paused (no beacon seen)", window,
                threads, sim, *listener);
    }

    onLoop(*scheduler, [&] {
        if (player) {
            player->destroy();
        }
    });
    std::this_thread::sleep_for(100ms);
    onLoop(*scheduler, [&] { player.reset(); });
    scheduler->stop();
    sim.stop();
    std::filesystem::remove(storePath);
    return status;
}
