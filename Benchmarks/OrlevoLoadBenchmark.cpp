// Time from load() to the source-loaded listener call for a live backend source on
// zanth-sim over loopback (registration, roll, guide query, master and media playlist
// with the headless engine), beside the floor: bare libcurl making the same HTTP
// exchanges, in the same order, with one easy handle over one connection.
//
// Every load is a fresh player with an empty store, so each one registers. The floor's
// exchanges are the ones the simulator journalled during a warm-up load, up to the
// moment its source-loaded call arrived: registration, roll, guide query, master and one
// media playlist.
#include "Engine/HeadlessPlayerFactory.h"
#include "OrlevoFactory.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/InMemoryKeyValueStore.h"
#include "Platform/PlatformServices.h"

#include <orlevo/Orlevo.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <DemoConfig.h>
#include <ZanthSim.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

double minimum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// The middle of the iterations' own times in microseconds: on a shared machine a few
// loads that wait for a core pull the mean far from the typical one.
double medianMicroseconds(std::vector<double> seconds) {
    if (seconds.empty()) {
        return 0.0;
    }
    const auto middle = seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2);
    std::nth_element(seconds.begin(), middle, seconds.end());
    return *middle * 1e6;
}

class LoadListener final : public ORVPlayerEventListener {
public:
    void onSourceLoaded(const std::shared_ptr<ORVSourceLoadedEvent>& /*event*/) override {
        loadedAt = SteadyClock::now();
    }
    void onError(const std::shared_ptr<ORVErrorEvent>& /*event*/) override { failed = true; }

    std::optional<SteadyClock::time_point> loadedAt;
    bool failed = false;
};

// The simulator, the loop and the real platform pieces, shared by every load.
struct Rig {
    std::shared_ptr<orlevo::detail::AsioScheduler> scheduler =
        std::make_shared<orlevo::detail::AsioScheduler>();
    zanthsim::ZanthSim sim{zanthsim::demoConfig()};
    std::filesystem::path storePath = std::filesystem::temp_directory_path() /
                                      ("orlevo-load-bench-" + std::to_string(getpid()) + ".db");
    orlevo::detail::PlatformServices services;
    std::optional<orlevo::detail::HeadlessPlayerFactory> engines;
    std::shared_ptr<ORVPlayerConfiguration> configuration =
        std::make_shared<ORVPlayerConfiguration>();
    std::shared_ptr<ORVSourceConfiguration> source = std::make_shared<ORVSourceConfiguration>(
        zanthsim::kDemoLiveMediaId, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt);

    Rig() {
        sim.hls().setOptions(zanthsim::demoHlsOptions());
        sim.start();
        orlevo::detail::PlatformOptions options;
        options.storePath = storePath;
        services = orlevo::detail::makeRealPlatformServices(scheduler, options);
        engines.emplace(scheduler, services.httpTransport);
        configuration->setBackendConfiguration(
            ORVBackendConfiguration(sim.baseUrl(), zanthsim::kDemoAuthToken,
                                    zanthsim::kDemoAccountId, zanthsim::kDemoOwnerUid));
    }
    ~Rig() {
        sim.stop();
        std::filesystem::remove(storePath);
    }

    // One load on a fresh player; the time to its source-loaded call, or none. With
    // `journal`, what the simulator served up to that call.
    std::optional<SteadyClock::duration> loadOnce(
        std::vector<zanthsim::JournalEntry>* journal = nullptr) {
        auto playerServices = services;
        playerServices.store = std::make_shared<orlevo::detail::InMemoryKeyValueStore>();
        auto player = orlevo::detail::makeOrlevo(std::make_shared<PlatformView>(), configuration,
                                                 playerServices, *engines);
        auto listener = std::make_shared<LoadListener>();
        player->addEvent(listener);
        sim.clearJournal();
        const auto start = SteadyClock::now();
        player->load(source);
        scheduler->runUntil([&] { return listener->loadedAt || listener->failed; }, 20s);
        std::optional<SteadyClock::duration> elapsed;
        if (listener->loadedAt) {
            elapsed = *listener->loadedAt - start;
        }
        // Let the unload's own exchanges finish outside the timed part.
        player->destroy();
        scheduler->runUntil([] { return false; }, 100ms);
        player.reset();
        scheduler->poll();
        if (journal != nullptr) {
            *journal = sim.journal();
        }
        return elapsed;
    }
};

Rig& rig() {
    static Rig* shared = new Rig();
    return *shared;
}

void OrlevoLoadToSourceLoaded(benchmark::State& state) {
    std::vector<zanthsim::JournalEntry> journal;
    if (!rig().loadOnce(&journal)) {
        state.SkipWithError("the warm-up load did not reach source-loaded");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const auto elapsed = rig().loadOnce();
        if (!elapsed) {
            state.SkipWithError("a load did not reach source-loaded");
            break;
        }
        times.push_back(std::chrono::duration<double>(*elapsed).count());
        state.SetIterationTime(times.back());
    }
    state.counters["requestsPerLoadAndUnload"] = static_cast<double>(journal.size());
    state.counters["medianUs"] = medianMicroseconds(times);
}
// Each load is followed by an untimed pause for the unload's exchanges: a fixed count keeps
// the run short.
BENCHMARK(OrlevoLoadToSourceLoaded)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

bool replayed(const std::string& name) {
    // Headers the server adds itself, or curl derives from the request.
    static const std::vector<std::string> skipped = {
        "host",        "content-length", "connection", "expect",     "remote_addr",
        "remote_port", "local_addr",     "local_port", "user-agent", "accept-encoding"};
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(skipped.begin(), skipped.end(), lower) == skipped.end();
}

struct Exchange {
    std::string method;
    std::string url;
    std::string body;
    curl_slist* headers = nullptr;
};

void BareCurlSameExchanges(benchmark::State& state) {
    std::vector<zanthsim::JournalEntry> journal;
    if (!rig().loadOnce(&journal)) {
        state.SkipWithError("the warm-up load did not reach source-loaded");
        return;
    }
    // The first of each kind the load made, in order: registration, roll, guide query,
    // master and one media playlist. The journal is read once the player is gone, as an
    // entry can land a moment after its answer.
    std::vector<Exchange> exchanges;
    std::vector<std::string> kinds;
    for (const auto& entry : journal) {
        const bool playlist = entry.path.rfind("/cdn/", 0) == 0 && entry.path.size() > 5 &&
                              entry.path.substr(entry.path.size() - 5) == ".m3u8";
        const bool master = playlist && entry.path.find("/master.m3u8") != std::string::npos;
        const std::string kind = master ? "master" : playlist ? "media" : entry.path;
        const bool backend = entry.path == zanthsim::kRegistrationsPath ||
                             entry.path == zanthsim::kRollPath ||
                             entry.path == zanthsim::kQueryPath;
        if ((!backend && !playlist) || std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) {
            continue;
        }
        kinds.push_back(kind);
        Exchange exchange;
        exchange.method = entry.method;
        exchange.url = rig().sim.baseUrl() + entry.path;
        if (!entry.query.empty()) {
            exchange.url += "?" + entry.query;
        }
        exchange.body = entry.body;
        for (const auto& [name, value] : entry.headers) {
            if (replayed(name)) {
                exchange.headers =
                    curl_slist_append(exchange.headers, (name + ": " + value).c_str());
            }
        }
        exchange.headers = curl_slist_append(exchange.headers, "Expect:");
        exchanges.push_back(std::move(exchange));
    }
    CURL* easy = curl_easy_init();
    std::string received;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 1L);
    const auto all = [&] {
        bool ok = true;
        for (const auto& exchange : exchanges) {
            received.clear();
            curl_easy_setopt(easy, CURLOPT_URL, exchange.url.c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange.headers);
            if (exchange.method == "GET") {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
                curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            } else {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange.body.c_str());
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE,
                                 static_cast<long>(exchange.body.size()));
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                                 exchange.method == "POST" ? nullptr : exchange.method.c_str());
            }
            ok = curl_easy_perform(easy) == CURLE_OK && ok;
        }
        return ok;
    };
    if (!all()) {
        state.SkipWithError("the warm-up exchanges failed");
    } else {
        std::vector<double> times;
        for (auto _ : state) {
            const auto start = SteadyClock::now();
            const bool ok = all();
            times.push_back(std::chrono::duration<double>(SteadyClock::now() - start).count());
            state.SetIterationTime(times.back());
            benchmark::DoNotOptimize(ok);
        }
        state.counters["medianUs"] = medianMicroseconds(times);
    }
    long connections = 0;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connections);
    state.counters["exchanges"] = static_cast<double>(exchanges.size());
    state.counters["newConnectionsLastRequest"] = static_cast<double>(connections);
    curl_easy_cleanup(easy);
    for (auto& exchange : exchanges) {
        curl_slist_free_all(exchange.headers);
    }
}
BENCHMARK(BareCurlSameExchanges)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);

}  // namespace
