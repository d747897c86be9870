// Many players in one process (--players=N, default 200), each with its own store and so
// its own backend session, all on one loop against one simulator, with the headless
// engine playing the live demo channel. Prints the resident memory each player adds and
// the CPU each player costs per second of playing and of being paused (--window=S,
// default 5), counting the library's threads only: the loop, the transport, the
// background pool and the path monitor, not the simulator's.
#include "Engine/HeadlessPlayerFactory.h"
#include "OrlevoFactory.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/InMemoryKeyValueStore.h"
#include "Platform/PlatformServices.h"
#include "ProcThreadStats.h"

#include <orlevo/Orlevo.h>

#include <DemoConfig.h>
#include <ZanthSim.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;

// Counts shared by every player's listener. A listener adds each of playing and paused at most
// once per player, but every error call adds to failed, so one player can add several failures.
// The batch wait in main reads playing + failed as the number of players that have settled.
struct Tally {
    int playing = 0;
    int paused = 0;
    int failed = 0;
    /// The first error's code and message, for the report.
    std::string firstError;
};

// Each player gets one listener, holding a reference to the single Tally. In main the Tally is
// declared before the players and listeners vectors, so it is destroyed after them and outlives
// every reference.
class CountingListener final : public ORVPlayerEventListener {
public:
    explicit CountingListener(Tally& tally) : tally_(tally) {}
    void onPlaying(const std::shared_ptr<ORVPlayingEvent>& /*event*/) override {
        if (!playing_) {
            playing_ = true;
            ++tally_.playing;
        }
    }
    void onPaused(const std::shared_ptr<ORVPausedEvent>& /*event*/) override {
        if (!paused_) {
            paused_ = true;
            ++tally_.paused;
        }
    }
    void onError(const std::shared_ptr<ORVErrorEvent>& event) override {
        // The post-increment tests the count before this error, so only the first error in the
        // whole process records its code and message; later errors only add to the count.
        if (tally_.failed++ == 0) {
            tally_.firstError = event->code() + " " + event->message();
        }
    }

private:
    Tally& tally_;
    bool playing_ = false;
    bool paused_ = false;
};

struct WindowFigures {
    double libraryCpuSeconds = 0;
    double processCpuSeconds = 0;
    procstats::ThreadSample library;
};

// Runs the loop on the calling thread for the whole window: the predicate is never true, so
// runUntil returns only at its timeout. Library and whole-process thread samples are taken on
// either side and subtracted. Ticks become CPU seconds, e.g. 250 ticks at 100 ticks/s give 2.5 s.
WindowFigures runWindow(orlevo::detail::AsioScheduler& scheduler, double window,
                        const std::set<pid_t>& libraryThreads) {
    const auto libraryBefore = procstats::sampleThreads(libraryThreads);
    const auto processBefore = procstats::sampleThreads(procstats::threadIds());
    scheduler.runUntil([] { return false; }, std::chrono::duration_cast<orlevo::detail::Duration>(
                                                 std::chrono::duration<double>(window)));
    WindowFigures figures;
    figures.library = procstats::sampleThreads(libraryThreads) - libraryBefore;
    const auto process = procstats::sampleThreads(procstats::threadIds()) - processBefore;
    figures.libraryCpuSeconds =
        static_cast<double>(figures.library.ticks) / procstats::ticksPerSecond();
    figures.processCpuSeconds = static_cast<double>(process.ticks) / procstats::ticksPerSecond();
    return figures;
}

std::size_t playlistRequests(const zanthsim::ZanthSim& sim) {
    const auto journal = sim.journal();
    // rfind with position 0 can only match at the start, so this counts the entries whose path
    // begins with /cdn/.
    return static_cast<std::size_t>(std::count_if(
        journal.begin(), journal.end(),
        [](const zanthsim::JournalEntry& entry) { return entry.path.rfind("/cdn/", 0) == 0; }));
}

void printWindow(const char* label, const WindowFigures& figures, int players, double window) {
    // Costs are spread over player-seconds. With 200 players in a 5 s window, that is 1000
    // player-seconds, and 2.5 CPU s gives 2.5 ms per player-second, which is 0.25% of a core.
    const double playerSeconds = players * window;
    std::printf("%s, %d players x %.1f s:\n", label, players, window);
    std::printf(
        "  library threads: %.3f CPU s = %.3f ms CPU per player-second (%.2f%% of a core "
        "per player); %llu voluntary, %llu involuntary switches\n",
        figures.libraryCpuSeconds, 1000 * figures.libraryCpuSeconds / playerSeconds,
        100 * figures.libraryCpuSeconds / playerSeconds,
        static_cast<unsigned long long>(figures.library.voluntarySwitches),
        static_cast<unsigned long long>(figures.library.involuntarySwitches));
    std::printf("  whole process, simulator included: %.3f CPU s = %.3f ms per player-second\n",
                figures.processCpuSeconds, 1000 * figures.processCpuSeconds / playerSeconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = static_cast<int>(procstats::flag(argc, argv, "players", 200));
    const double window = procstats::flag(argc, argv, "window", 5);
    // Players loaded at once (--batch=N, default all); the next batch waits until these
    // play or fail. The simulator serves a fixed number of connections at a time: when the
    // transport holds more open, the requests on the others wait out their time-outs.
    const int batch = std::max(1, static_cast<int>(procstats::flag(argc, argv, "batch", count)));

    auto scheduler = std::make_shared<orlevo::detail::AsioScheduler>();
    const auto storePath = std::filesystem::temp_directory_path() /
                           ("orlevo-many-" + std::to_string(getpid()) + ".db");
    orlevo::detail::PlatformOptions options;
    options.storePath = storePath;
    const auto services = orlevo::detail::makeRealPlatformServices(scheduler, options);
    // Every thread so far is the library's (this one runs the loop); the simulator's
    // come next.
    const auto libraryThreads = procstats::threadIds();

    zanthsim::ZanthSim sim(zanthsim::demoConfig());
    sim.hls().setOptions(zanthsim::demoHlsOptions());
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start the simulator\n");
        return 1;
    }
    auto configuration = std::make_shared<ORVPlayerConfiguration>();
    configuration->setIsAutoplayEnabled(true);
    configuration->setBackendConfiguration(
        ORVBackendConfiguration(sim.baseUrl(), zanthsim::kDemoAuthToken, zanthsim::kDemoAccountId,
                                zanthsim::kDemoOwnerUid));
    const auto source = std::make_shared<ORVSourceConfiguration>(
        zanthsim::kDemoLiveMediaId, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt);
    orlevo::detail::HeadlessPlayerFactory engines(scheduler, services.httpTransport);
    // Turns the loop for 200 ms before the resident baseline is read, so the baseline comes from a
    // loop that has already run and not from one that is still idle.
    scheduler->runUntil([] { return false; }, 200ms);
    const auto residentBefore = procstats::residentKiB();

    Tally tally;
    std::vector<std::shared_ptr<Orlevo>> players;
    std::vector<std::shared_ptr<CountingListener>> listeners;
    const auto loadStart = std::chrono::steady_clock::now();
    for (int index = 0; index < count; ++index) {
        // The platform services are copied for each player, but each gets a new, empty in-memory
        // store, so no player reuses another's registration.
        auto playerServices = services;
        playerServices.store = std::make_shared<orlevo::detail::InMemoryKeyValueStore>();
        auto player = orlevo::detail::makeOrlevo(std::make_shared<PlatformView>(), configuration,
                                                 playerServices, engines);
        auto listener = std::make_shared<CountingListener>(tally);
        player->addEvent(listener);
        player->load(source);
        players.push_back(std::move(player));
        listeners.push_back(std::move(listener));
        // Example: with 200 players and a batch of 50, the loop waits after indexes 49, 99, 149
        // and 199. Each wait lasts until playing + failed exceeds the index, so at least index + 1
        // settlements are needed. Each wait is capped at 60 s.
        if ((index + 1) % batch == 0 || index + 1 == count) {
            scheduler->runUntil([&] { return tally.playing + tally.failed > index; }, 60s);
        }
    }
    const double loadSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    std::printf("%d of %d players playing after %.2f s (%d errors%s%s)\n", tally.playing, count,
                loadSeconds, tally.failed, tally.failed > 0 ? ", first: " : "",
                tally.firstError.c_str());
    // With no player playing there is nothing to measure, so the program exits with status 1
    // before any window.
    if (tally.playing == 0) {
        return 1;
    }
    // Settle past the start-up exchanges; the journal is the simulator's, not ours.
    scheduler->runUntil([] { return false; }, 2s);
    // The journal is cleared so that the beacon and playlist counts read after the playing window
    // cover that window only.
    sim.clearJournal();
    const auto residentAfter = procstats::residentKiB();
    std::printf("resident: %llu KiB before, %llu KiB with the players: %.1f KiB per player\n",
                static_cast<unsigned long long>(residentBefore),
                static_cast<unsigned long long>(residentAfter),
                static_cast<double>(residentAfter - residentBefore) / count);

    const auto playing = runWindow(*scheduler, window, libraryThreads);
    // Only players that reached playing are counted in the per-player figures, not the number that
    // were loaded.
    printWindow("playing", playing, tally.playing, window);
    const auto beaconsPlaying = sim.requestsTo(zanthsim::kBeaconsPath).size();
    const auto playlistsPlaying = playlistRequests(sim);
    sim.clearJournal();

    for (auto& player : players) {
        // Pausing is called directly here because this thread is the one that runs the loop inside
        // runUntil.
        player->pause();
    }
    // The program waits up to 10 s until every playing player has reported paused, then runs one
    // more second. It clears the journal again so that the exchanges the pause itself causes stay
    // outside the paused window.
    scheduler->runUntil([&] { return tally.paused >= tally.playing; }, 10s);
    scheduler->runUntil([] { return false; }, 1s);
    sim.clearJournal();
    const auto paused = runWindow(*scheduler, window, libraryThreads);
    printWindow("paused", paused, tally.paused, window);
    const auto beaconsPaused = sim.requestsTo(zanthsim::kBeaconsPath).size();
    const auto playlistsPaused = playlistRequests(sim);
    std::printf(
        "in the window: %zu beacons and %zu playlist GETs playing, %zu beacons and %zu "
        "playlist GETs paused; CPU paused / playing: %.3f\n",
        beaconsPlaying, playlistsPlaying, beaconsPaused, playlistsPaused,
        playing.libraryCpuSeconds > 0 ? paused.libraryCpuSeconds / playing.libraryCpuSeconds : 0.0);

    for (auto& player : players) {
        // Players are destroyed first, and the loop then runs for a second so that their unload
        // exchanges can reach the simulator while it is still up. After that the players are
        // released and poll runs whatever work that release leaves queued. Only then are the
        // simulator and the store file removed.
        player->destroy();
    }
    scheduler->runUntil([] { return false; }, 1s);
    players.clear();
    scheduler->poll();
    sim.stop();
    std::filesystem::remove(storePath);
    return 0;
}
