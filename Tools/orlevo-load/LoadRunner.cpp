/*
 * Runs this shard's load sessions and counts what they do. runLoad builds one Worker per thread,
 * each with its own runtime loop, and posts session starts to the workers in turn on the ramp's
 * schedule. On each loop, the listener callbacks and the exchange observer (through countExchange)
 * write into that worker's Tally under its mutex. SecondPrinter reads every Tally each second. At
 * the end, endSessions runs on one thread per worker against a shared deadline: it unloads, waits
 * for the beacon callbacks, then destroys the players on the loop. After that each runtime is
 * stopped and the tallies are summed into the returned report.
 */
#include "LoadRunner.h"

#include <orlevo/Events/ORVErrorEvent.h>
#include <orlevo/Orlevo.h>
#include <orlevo/OrlevoRuntime.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orlevo::load {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// How long the end of a run waits for the sessions' final beacons.
constexpr auto kUnloadWait = 15s;

// The request-rate columns of the per-second line, in this order; a kind with no requests yet
// shows a rate of 0.
constexpr std::array kKindsShown{
    RequestKind::registration, RequestKind::roll,    RequestKind::query, RequestKind::beacon,
    RequestKind::playlist,     RequestKind::segment, RequestKind::ping};

// Turns an exchange kind into the word classifyRequest takes; the return after the switch covers
// values outside the three enumerators.
const char* whomName(ORVExchangeKind kind) {
    switch (kind) {
        case ORVExchangeKind::backend:
            return "backend";
        case ORVExchangeKind::media:
            return "media";
        case ORVExchangeKind::tracking:
            return "tracking";
    }
    return "backend";
}

/// What the sessions of one runtime counted; written on its loop, read by the printer.
struct Tally {
    // The loop thread writes the report and the printing thread reads it, so every access goes
    // through this mutex.
    std::mutex mutex;
    LoadReport report;
};

/// When each exchange of a session that is in flight started: the records' own durations
/// are whole milliseconds, too coarse for loopback answers. A session's exchange numbers
/// are its own; touched on the loop only.
using ExchangeStarts = std::unordered_map<unsigned long long, Clock::time_point>;

// started is used twice: once for the session's time to playing and once for its share of
// sessionSeconds at the end.
struct Session {
    std::shared_ptr<Orlevo> player;
    std::shared_ptr<ORVPlayerEventListener> listener;
    Clock::time_point started;
};

// Counts each session at most once as playing and at most once as failed, however many events
// arrive; every error event still adds to the per-code error count.
class SessionListener final : public ORVPlayerEventListener {
public:
    SessionListener(Tally& tally, Clock::time_point started) : tally_(tally), started_(started) {}

    void onPlaying(const std::shared_ptr<ORVPlayingEvent>& /*event*/) override {
        // Only the first playing event counts, so timeToPlaying holds one sample per session.
        if (playing_) {
            return;
        }
        playing_ = true;
        const auto waited =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_);
        const std::lock_guard lock(tally_.mutex);
        ++tally_.report.sessionsPlaying;
        tally_.report.timeToPlaying.record(waited);
    }
    void onError(const std::shared_ptr<ORVErrorEvent>& event) override {
        const std::lock_guard lock(tally_.mutex);
        // Keyed per event, while sessionsFailed below is per session: two error events give two
        // error counts but one failed session.
        ++tally_.report.errors["error event " + event->code()];
        if (!failed_) {
            failed_ = true;
            ++tally_.report.sessionsFailed;
        }
    }

private:
    Tally& tally_;
    Clock::time_point started_;
    bool playing_ = false;
    bool failed_ = false;
};

// Called once when an exchange starts (finished false) and once when it ends. The start stamp
// gives a microsecond duration: a loopback answer taking 300 µs reports record.elapsed as 0 ms but
// is timed here as 300 µs. The exchange is then classified, counted, and added to latency or
// volume totals only if it succeeded.
void countExchange(Tally& tally, ExchangeStarts& starts, const ORVExchangeRecord& record) {
    const auto now = Clock::now();
    if (!record.finished) {
        // emplace keeps an existing stamp, so a repeated start for the same id keeps the first
        // time.
        starts.emplace(record.id, now);
        return;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(record.elapsed);
    // Without a matching start stamp, the record's own whole-millisecond duration is used.
    if (const auto found = starts.find(record.id); found != starts.end()) {
        elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - found->second);
        starts.erase(found);
    }
    const auto kind = classifyRequest(whomName(record.kind), record.url);
    // Answered means no failure text and a positive status. Success is 200 to 399, so redirects
    // and 304 count as successes. Status 0 with no failure text is reported as "network: no
    // answer".
    const bool answered = record.failure.empty() && record.statusCode > 0;
    const bool success = answered && record.statusCode >= 200 && record.statusCode < 400;
    const std::lock_guard lock(tally.mutex);
    auto& report = tally.report;
    // Every finished exchange is counted, failed or not, so request rates include errors.
    ++report.requests[requestKindName(kind)];
    if (!answered) {
        ++report.errors[fmt::format("{}: network: {}", requestKindName(kind),
                                    record.failure.empty() ? "no answer" : record.failure)];
    } else if (!success) {
        ++report.errors[fmt::format("{}: HTTP {}", requestKindName(kind), record.statusCode)];
    }
    // Latencies, beacons and segment bytes come only from successful exchanges.
    if (!success) {
        return;
    }
    switch (kind) {
        case RequestKind::roll:
            report.rollLatency.record(elapsed);
            break;
        case RequestKind::query:
            report.queryLatency.record(elapsed);
            break;
        case RequestKind::beacon:
            ++report.beacons;
            break;
        case RequestKind::segment:
            report.segmentBytes += record.bytesReceived;
            break;
        default:
            break;
    }
}

/// One runtime, its thread and its sessions (touched on its loop only).
struct Worker {
    // runtime runs the loop on its own thread; sessions is read and changed only by tasks posted
    // to that loop.
    std::shared_ptr<OrlevoRuntime> runtime;
    Tally tally;
    std::vector<Session> sessions;
};

// Builds a fresh configuration for each session: autoplay on, logging as --log says, and the
// backend settings from the command line.
std::shared_ptr<ORVPlayerConfiguration> configurationFor(const LoadCommandLine& line) {
    auto configuration = std::make_shared<ORVPlayerConfiguration>();
    configuration->setIsAutoplayEnabled(true);
    configuration->setIsLoggingEnabled(line.log);
    configuration->setBackendConfiguration(ORVBackendConfiguration(
        line.backend.server, line.backend.token, line.backend.account, line.backend.owner));
    return configuration;
}

// CDN options exist only when CDN tokens or a failover percent were given; with tokens alone the
// percent is 0. A missing media id becomes an empty string. runLoad builds this once and shares it
// across all sessions.
std::shared_ptr<ORVSourceConfiguration> sourceFor(const LoadCommandLine& line) {
    std::optional<ORVCdnOptions> cdnOptions;
    if (!line.backend.cdnTokens.empty() || line.backend.failoverPercent) {
        cdnOptions =
            ORVCdnOptions(line.backend.cdnTokens, line.backend.failoverPercent.value_or(0));
    }
    return std::make_shared<ORVSourceConfiguration>(
        line.backend.mediaId.value_or(""), line.backend.live, line.backend.appToken,
        line.backend.title, std::nullopt, cdnOptions, std::nullopt);
}

/// Starts one session on `worker`'s loop.
void startSession(Worker& worker, const LoadCommandLine& line,
                  const std::shared_ptr<const ORVSourceConfiguration>& source) {
    // All session setup runs on the worker's loop. worker and line are captured by reference, so
    // both must outlive the task; runLoad keeps them until after the runtimes stop.
    worker.runtime->post([&worker, &line, source] {
        Session session;
        session.started = Clock::now();
        Orlevo::Options options;
        options.runtime = worker.runtime;
        options.inMemoryStore = true;
        options.engine = Orlevo::Engine::headless;
        options.loadMedia = !line.noMedia;
        // Each session gets its own start map, because exchange ids are numbered per session. The
        // shared_ptr lets copies of the observer share that one map.
        options.exchangeObserver =
            [tally = &worker.tally, starts = std::make_shared<ExchangeStarts>()](
                const ORVExchangeRecord& record) { countExchange(*tally, *starts, record); };
        if (line.log) {
            // file and message are printed by length with %.*s, so neither needs a terminating
            // null.
            options.logHandler = [](const ORVLogRecord& record) {
                std::fprintf(stderr, "%c %.*s: %.*s\n", record.tag,
                             static_cast<int>(record.file.size()), record.file.data(),
                             static_cast<int>(record.message.size()), record.message.data());
            };
        }
        session.player =
            Orlevo::create(std::make_shared<PlatformView>(), configurationFor(line), options);
        {
            // sessionsStarted also counts players that could not be created; the printer's active
            // count is started minus failed.
            const std::lock_guard lock(worker.tally.mutex);
            ++worker.tally.report.sessionsStarted;
            if (!session.player) {
                ++worker.tally.report.sessionsFailed;
                ++worker.tally.report.errors["the player could not be created"];
                return;
            }
        }
        // The listener is kept in the Session as well as handed to addEvent.
        session.listener = std::make_shared<SessionListener>(worker.tally, session.started);
        session.player->addEvent(session.listener);
        session.player->load(source);
        // Only created players reach sessions, so endSessions unloads and destroys real players
        // only.
        worker.sessions.push_back(std::move(session));
    });
}

/// Unloads every session of `worker` and waits (up to `deadline`) for their final beacons;
/// then lets the players go on the loop.
void endSessions(Worker& worker, Clock::time_point deadline) {
    // The promise is shared with the unload callbacks, which can still run after the deadline has
    // passed and this function has moved on.
    auto unloaded = std::make_shared<std::promise<void>>();
    auto done = unloaded->get_future();
    worker.runtime->post([&worker, unloaded] {
        const auto now = Clock::now();
        // Each session adds the time since its start; two sessions started 10 s and 4 s ago add 14
        // s.
        double seconds = 0;
        for (const auto& session : worker.sessions) {
            seconds += std::chrono::duration<double>(now - session.started).count();
        }
        {
            const std::lock_guard lock(worker.tally.mutex);
            worker.tally.report.sessionSeconds += seconds;
        }
        // Shared by all unload callbacks; the one that brings it to zero fulfils the promise.
        auto remaining = std::make_shared<std::size_t>(worker.sessions.size());
        // With no sessions no callback would ever fire, so the promise is fulfilled here.
        if (*remaining == 0) {
            unloaded->set_value();
            return;
        }
        for (const auto& session : worker.sessions) {
            session.player->unload([unloaded, remaining](ORVFinalBeaconFate /*fate*/) {
                if (--*remaining == 0) {
                    unloaded->set_value();
                }
            });
        }
    });
    // Returns at the deadline even if beacons are still outstanding. All workers share one
    // deadline, so the whole wait stays within kUnloadWait however many workers there are.
    done.wait_until(deadline);
    std::promise<void> released;
    auto releasedDone = released.get_future();
    // released may be captured by reference because releasedDone.wait below blocks until the task
    // has set it.
    worker.runtime->post([&worker, &released] {
        for (const auto& session : worker.sessions) {
            session.player->destroy();
        }
        worker.sessions.clear();
        released.set_value();
    });
    releasedDone.wait();
}

// Reads the process's peak resident size (VmHWM, in kB) from procfs; returns 0 if the file or the
// field is missing.
std::uint64_t peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmHWM:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

// User plus system CPU time of the whole process, all threads, since it started.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// The per-second line: running totals of every worker, and rates since the last line.
class SecondPrinter {
public:
    // Keeps a reference to the workers vector, which must outlive the printer.
    SecondPrinter(std::vector<std::unique_ptr<Worker>>& workers, std::FILE* out)
        : workers_(workers), out_(out) {}

    // Sums every worker's tally into a fresh total, then shows rates as the change since the
    // previous line over the elapsed span. Example: beacons at 1200 against 1000 before, over 2 s,
    // gives 100 beacons/s.
    void print(double elapsed) {
        LoadReport total;
        for (auto& worker : workers_) {
            const std::lock_guard lock(worker->tally.mutex);
            total.add(worker->tally.report);
        }
        // The span is floored at 1 ms so that two calls at the same elapsed time cannot divide by
        // zero.
        const double span = std::max(1e-3, elapsed - lastElapsed_);
        const auto rate = [span](std::uint64_t now, std::uint64_t before) {
            // The counters only grow during a run, so now is never below before and the unsigned
            // difference does not wrap.
            return static_cast<double>(now - before) / span;
        };
        std::string requests;
        for (const auto kind : kKindsShown) {
            const auto found = total.requests.find(requestKindName(kind));
            const auto now = found != total.requests.end() ? found->second : 0;
            // operator[] inserts a zero for a kind the previous line had not seen.
            const auto before = last_.requests[requestKindName(kind)];
            requests += fmt::format(" {} {:.0f}", requestKindName(kind), rate(now, before));
        }
        std::fprintf(
            out_,
            "[%6.0fs] sessions %llu active / %llu started / %llu failed | req/s%s | "
            "errors %llu | beacons/s %.1f | segments %.2f MB/s\n",
            elapsed, static_cast<unsigned long long>(total.sessionsStarted - total.sessionsFailed),
            static_cast<unsigned long long>(total.sessionsStarted),
            static_cast<unsigned long long>(total.sessionsFailed), requests.c_str(),
            static_cast<unsigned long long>(total.errorCount()), rate(total.beacons, last_.beacons),
            rate(total.segmentBytes, last_.segmentBytes) / 1e6);
        std::fflush(out_);
        // Kept as the baseline for the next line's rates.
        last_ = std::move(total);
        lastElapsed_ = elapsed;
    }

private:
    std::vector<std::unique_ptr<Worker>>& workers_;
    std::FILE* out_;
    LoadReport last_;
    double lastElapsed_ = 0;
};

}  // namespace

// Every count-th session starting at index: 10 sessions, index 2, count 3 gives 2, 5, 8.
std::vector<int> shardSessions(int sessions, int index, int count) {
    std::vector<int> numbers;
    for (int number = index; number <= sessions; number += count) {
        numbers.push_back(number);
    }
    return numbers;
}

// Spreads starts evenly without reaching the end of the ramp: with a 60 s ramp and 10 sessions,
// session 4 starts at 18 s and session 10 at 54 s. With zero sessions the offset is 0.
double sessionStartOffset(int number, int sessions, double ramp) {
    return sessions > 0 ? ramp * static_cast<double>(number - 1) / sessions : 0.0;
}

LoadReport runLoad(const LoadCommandLine& line, std::FILE* lines,
                   const std::atomic<bool>& stopRequested) {
    // Threads are at least 1 and at most the lower of --threads and this shard's session count (1
    // if it has none). For example, --threads 8 with 3 sessions gives 3 runtimes, and --threads 0
    // gives 1.
    const auto mine = shardSessions(line.sessions, line.shardIndex, line.shardCount);
    const auto source = sourceFor(line);
    std::vector<std::unique_ptr<Worker>> workers;
    const auto threads = std::max<std::size_t>(
        1, std::min(static_cast<std::size_t>(line.threads), std::max<std::size_t>(1, mine.size())));
    for (std::size_t index = 0; index < threads; ++index) {
        auto worker = std::make_unique<Worker>();
        worker->runtime = OrlevoRuntime::create();
        // Each runtime's thread is started before any session is posted to it.
        worker->runtime->startOwnThread();
        workers.push_back(std::move(worker));
    }
    SecondPrinter printer(workers, lines);

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(line.duration));
    // Turns seconds after the start into a clock time point.
    const auto at = [start](double seconds) {
        return start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    std::size_t next = 0;
    int tick = 1;
    while (!stopRequested.load()) {
        const auto now = Clock::now();
        // Starts every session whose time has come, which catches up after a late wake.
        while (next < mine.size() &&
               at(sessionStartOffset(mine[next], line.sessions, line.ramp)) <= now) {
            // Workers are chosen by position in this shard's list, not by session number.
            startSession(*workers[next % workers.size()], line, source);
            ++next;
        }
        // Prints at most one line per pass; after a stall, the following passes print at once
        // until tick catches up with now.
        if (at(tick) <= now) {
            printer.print(std::chrono::duration<double>(now - start).count());
            ++tick;
        }
        // This check runs after the starts and the print, so sessions due exactly at the end still
        // start; later ones never do.
        if (now >= end) {
            break;
        }
        // Wakes at the next print, the next start or the end, whichever comes first.
        auto wake = std::min(end, at(tick));
        if (next < mine.size()) {
            wake = std::min(wake, at(sessionStartOffset(mine[next], line.sessions, line.ramp)));
        }
        // Short slices, so that a signal ends the run promptly.
        std::this_thread::sleep_until(std::min(wake, Clock::now() + 100ms));
    }
    // Measured before ending the sessions, so the unload wait is not part of the run's seconds.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const auto deadline = Clock::now() + kUnloadWait;
    std::vector<std::thread> enders;
    for (auto& worker : workers) {
        // Ends every worker on a thread of its own, so their waits for final beacons overlap.
        enders.emplace_back([&worker, deadline] { endSessions(*worker, deadline); });
    }
    for (auto& ender : enders) {
        ender.join();
    }
    LoadReport report;
    for (auto& worker : workers) {
        // Stopping the runtime first means no loop task can write the tally while it is being
        // summed.
        worker->runtime->stop();
        const std::lock_guard lock(worker->tally.mutex);
        report.add(worker->tally.report);
    }
    workers.clear();
    // The number of sessions this shard planned, not the whole run's --sessions.
    report.sessionsPlanned = mine.size();
    report.seconds = seconds;
    report.cpuSeconds = cpuSeconds();
    report.peakResidentKiB = peakResidentKiB();
    return report;
}

}  // namespace orlevo::load
