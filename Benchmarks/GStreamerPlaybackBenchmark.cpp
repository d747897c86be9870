// The decoding engine beside GStreamer's own HLS player (playbin) on the same 720p stream
// of the same in-process zanth-sim over loopback, both decoding into sinks that drop the
// frames and the sound (fakesink), so that rendering does not weigh in:
//
//   Orlevo720p / Playbin720p: the whole 20 s on-demand title at real time; counters
//     cpuPerMediaSecond (process CPU, getrusage, per second of media played) and
//     firstFrameMs (load or the PLAYING request to the first decoded frame at the sink).
//   OrlevoLiveRun: only with ORLEVO_BENCH_LIVE_SECONDS set (a long run, not for CI): the
//     live channel for that long; counters rssStartKb, rssEndKb, droppedFrames.
//
// CPU counts the whole process, the simulator's serving threads included, alike for both.
#if defined(ORLEVO_WITH_GSTREAMER) && defined(ZANTH_SIM_WITH_MEDIA)

#include "Engine/GStreamer/GStreamerPlayerFactory.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "ProcThreadStats.h"

#include <benchmark/benchmark.h>

#include <DemoConfig.h>
#include <DemoMedia.h>
#include <HlsChannelServer.h>
#include <ZanthSim.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gst/gst.h>
#include <memory>
#include <string>
#include <sys/resource.h>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Segment length of the served title, given both to the playlist options and to the media spec so
// that the cut media matches the playlist durations; the 20 s title is five 4 s segments.
constexpr int kSegmentSeconds = 4;
// Length of the on-demand channel and the divisor of the CPU counter: 3 s of CPU over the whole
// title gives cpuPerMediaSecond = 3 / 20 = 0.15.
constexpr double kTitleSeconds = 20;

// CPU time of the whole process, user plus system, in seconds; for example tv_sec 2 and tv_usec
// 500000 give 2.5.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Resident set size in kB as /proc/self/status writes it, read token by token; returns 0 if the
// file cannot be read or has no VmRSS line.
long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        // A key other than VmRSS: skips the rest of its line, so the next token read is the next
        // line's key.
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// The demo simulator with real media, a 20 s title; its 720p playlist is what both play.
struct Stream {
    zanthsim::ZanthSim sim;
    std::string vod720;
    std::string live720;

    // The simulator is built from config() before this body runs, and the media is loaded before
    // setOptions and start so that the server serves real segments from its first request.
    Stream() : sim(config()) {
        std::string problem;
        auto hls = zanthsim::demoHlsOptions();
        hls.segmentDuration = kSegmentSeconds;
        hls.adBreakInterval = 0s;
        // On failure the media is null, which leaves ready false; the text in problem is not
        // passed on.
        hls.media =
            zanthsim::DemoMedia::load(zanthsim::DemoMediaSpec::standard(kSegmentSeconds), &problem);
        sim.hls().setOptions(hls);
        sim.start();
        vod720 = sim.baseUrl() + "/cdn/sim/vod/title/v720.m3u8";
        live720 = sim.baseUrl() + "/cdn/sim/live/" + std::string(zanthsim::kDemoLiveMediaId) +
                  "/v720.m3u8";
        // Set after start, so the simulator runs even without media; every benchmark checks ready
        // before playing.
        ready = hls.media != nullptr;
    }
    // The demo configuration plus a 20 s on-demand channel with media id "title", whose v720
    // playlist vod720 names.
    static zanthsim::Config config() {
        auto config = zanthsim::demoConfig();
        zanthsim::ChannelConfig title;
        title.mediaId = "title";
        title.live = false;
        title.duration = kTitleSeconds;
        config.channels.push_back(title);
        return config;
    }
    bool ready = false;
};

struct Engine {
    // Built by its default member initializer, so it exists before the constructor body hands it
    // to the transport and the factory.
    std::shared_ptr<detail::AsioScheduler> scheduler = std::make_shared<detail::AsioScheduler>();
    std::shared_ptr<detail::GStreamerPlayerFactory> factory;
    std::shared_ptr<VendorPlayer> player;

    Engine() {
        detail::GStreamerOutputOptions output;
        output.audio = false;
        factory = std::make_shared<detail::GStreamerPlayerFactory>(
            scheduler, std::make_shared<detail::CurlHttpTransport>(scheduler), output);
        player = factory->createPlayer(std::make_shared<VendorPlayerConfig>());
    }
    // Destroys the player and drops its last reference, then polls so that tasks posted during
    // teardown run while the scheduler is still alive; the members then go in reverse order:
    // player, factory, scheduler.
    ~Engine() {
        player->destroy();
        player.reset();
        scheduler->poll();
    }
};

// Flags set by the engine's callbacks and read by the runUntil predicates on the same loop.
class FirstFrame final : public VendorPlayerListener {
public:
    bool seen = false;
    bool finished = false;
    bool failed = false;
    void onRenderFirstFrame(const VendorRenderFirstFrameEvent&, VendorPlayer&) override {
        seen = true;
    }
    void onPlaybackFinished(const VendorPlaybackFinishedEvent&, VendorPlayer&) override {
        finished = true;
    }
    void onSourceError(const VendorSourceErrorEvent&, VendorPlayer&) override { failed = true; }
};

void Orlevo720p(benchmark::State& state) {
    Stream stream;
    if (!stream.ready) {
        state.SkipWithError("no demo media");
        return;
    }
    double cpu = 0;
    double firstFrame = 0;
    for (auto _ : state) {
        Engine engine;
        auto listener = std::make_shared<FirstFrame>();
        engine.player->addPlayerListener(listener);
        // Both clocks start before load, so firstFrameMs includes fetching the playlists and the
        // first segment.
        const double cpuStart = cpuSeconds();
        const auto start = SteadyClock::now();
        engine.player->load(
            std::make_shared<VendorSourceConfig>(stream.vod720, VendorSourceType::hls));
        engine.player->play();
        // Waits up to 30 s for a first frame or a source error; a timeout or an error skips the
        // benchmark and returns without counters.
        if (!engine.scheduler->runUntil([&] { return listener->seen || listener->failed; }, 30s) ||
            listener->failed) {
            state.SkipWithError("no first frame");
            return;
        }
        // Taken when runUntil returns, so it also includes the time from the callback to the next
        // check of the predicate.
        firstFrame = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        if (!engine.scheduler->runUntil([&] { return listener->finished || listener->failed; },
                                        60s)) {
            state.SkipWithError("the title did not finish");
            return;
        }
        // CPU from load to the end of the title; with one iteration, the counters below come from
        // this single run.
        cpu = cpuSeconds() - cpuStart;
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
    state.counters["cpuPerMediaSecond"] = cpu / kTitleSeconds;
    state.counters["firstFrameMs"] = firstFrame;
}

void Playbin720p(benchmark::State& state) {
    Stream stream;
    if (!stream.ready || !gst_init_check(nullptr, nullptr, nullptr)) {
        state.SkipWithError("no demo media or no GStreamer");
        return;
    }
    double cpu = 0;
    double firstFrame = 0;
    for (auto _ : state) {
        // playbin fetches the HLS URL itself; both fakesinks use sync TRUE so that playback runs
        // at real time, as the engine does.
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        GstElement* video = gst_element_factory_make("fakesink", nullptr);
        GstElement* audio = gst_element_factory_make("fakesink", nullptr);
        // signal-handoffs makes the video sink emit handoff for every buffer, which is how the
        // first frame is timed.
        g_object_set(video, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
        g_object_set(audio, "sync", TRUE, nullptr);
        g_object_set(playbin, "uri", stream.vod720.c_str(), "video-sink", video, "audio-sink",
                     audio, nullptr);
        // Steady-clock ticks of the first video buffer; 0 means none yet, and the compare-exchange
        // from 0 keeps only the first. Atomic because the handoff runs on a streaming thread.
        std::atomic<std::int64_t> firstAt{0};
        // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK.
        g_signal_connect(
            video, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer data) {
                auto* at = static_cast<std::atomic<std::int64_t>*>(data);
                std::int64_t none = 0;
                at->compare_exchange_strong(none, SteadyClock::now().time_since_epoch().count());
            }),
            &firstAt);
        const double cpuStart = cpuSeconds();
        const auto start = SteadyClock::now();
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(playbin);
        // Blocks up to 60 s for end of stream or an error; gives null on timeout.
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool ok = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        // CPU and end time are taken before teardown, so stopping the pipeline is not counted.
        cpu = cpuSeconds() - cpuStart;
        const auto end = SteadyClock::now();
        if (message != nullptr) {
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        // The pipeline goes to NULL state before its last reference is dropped, stopping its
        // threads first.
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
        if (!ok || firstAt.load() == 0) {
            state.SkipWithError("playbin did not play the title");
            return;
        }
        // Turns the stored tick count back into a time point to measure from the PLAYING request.
        firstFrame = std::chrono::duration<double, std::milli>(
                         SteadyClock::time_point(SteadyClock::duration(firstAt.load())) - start)
                         .count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["cpuPerMediaSecond"] = cpu / kTitleSeconds;
    state.counters["firstFrameMs"] = firstFrame;
}

void OrlevoLiveRun(benchmark::State& state) {
    const char* seconds = std::getenv("ORLEVO_BENCH_LIVE_SECONDS");
    // atoi gives 0 for text that is not a number, which skips the run like an unset variable.
    const auto length = std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 0);
    Stream stream;
    if (!stream.ready || length.count() <= 0) {
        state.SkipWithError("no demo media, or ORLEVO_BENCH_LIVE_SECONDS unset");
        return;
    }
    for (auto _ : state) {
        Engine engine;
        auto listener = std::make_shared<FirstFrame>();
        engine.player->addPlayerListener(listener);
        engine.player->load(
            std::make_shared<VendorSourceConfig>(stream.live720, VendorSourceType::hls));
        engine.player->play();
        // Unlike Orlevo720p, a source error here still passes; the failed counter records it.
        if (!engine.scheduler->runUntil([&] { return listener->seen || listener->failed; }, 30s)) {
            state.SkipWithError("no first frame");
            return;
        }
        // Taken after the first frame, so the baseline already holds what startup allocated.
        state.counters["rssStartKb"] = static_cast<double>(rssKb());
        const auto start = SteadyClock::now();
        // Resident memory every 10 s on stderr, to see what grows and when it levels off.
        const char* sample = std::getenv("ORLEVO_BENCH_RSS_LOG");
        // Starting at start logs t=0s first; adding 10 s each time keeps the schedule fixed
        // instead of drifting with late checks.
        auto next = start;
        // Returns on a source error or after length; the memory log is written only when the
        // scheduler evaluates this predicate.
        engine.scheduler->runUntil(
            [&] {
                const auto now = SteadyClock::now();
                if (sample != nullptr && now >= next) {
                    std::fprintf(
                        stderr, "rss t=%lds %ld kB\n",
                        static_cast<long>(
                            std::chrono::duration_cast<std::chrono::seconds>(now - start).count()),
                        rssKb());
                    next += 10s;
                }
                return listener->failed;
            },
            length);
        state.counters["rssEndKb"] = static_cast<double>(rssKb());
        state.counters["droppedFrames"] = static_cast<double>(engine.player->droppedVideoFrames());
        state.counters["failed"] = listener->failed ? 1 : 0;
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
}

}  // namespace

// One iteration each, timed by hand: the reported time is wall time from load (or the first frame,
// for the live run) to the end.
BENCHMARK(Orlevo720p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Playbin720p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(OrlevoLiveRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

#endif  // ORLEVO_WITH_GSTREAMER && ZANTH_SIM_WITH_MEDIA
