// Adaptation on a real shaped loopback path: the headless engine plays an on-demand title
// from zanth-sim while the simulator holds every answer to a bandwidth that steps between
// 1.5 and 8 Mbit/s every 30 s (the trace of AdaptationBenchmark), over a ladder of five
// variants whose segment bodies are as large as their BANDWIDTH says. Real TCP, real time:
// --minutes=M (default 5) of playing take M minutes.
//
// Printed: rebuffering seconds per minute of play (and as a share of play time), the mean
// bitrate of the video segments played (each loaded segment's size over its duration),
// the bound (the mean, over the run's wall time, of the best rung the trace could carry
// at each moment) and their ratio. Goals: rebuffering under 1 % of play time, mean bitrate
// at least 85 % of the bound. The floor is the lowest rung played throughout: no
// stall, and the bitrate adaptation has to beat.
#include "Engine/HeadlessPlayer.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "ProcThreadStats.h"

#include <DemoConfig.h>
#include <HlsChannelServer.h>
#include <ZanthSim.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using orlevo::detail::LoadedSegment;

constexpr double kSegment = 4;
constexpr double kStepSeconds = 30;
const std::vector<double> kTraceSteps = {8e6,   4e6, 1.5e6, 6e6, 2.5e6, 8e6,
                                         1.5e6, 5e6, 3e6,   7e6, 2e6,   8e6};
const std::vector<std::uint64_t> kLadder = {1'000'000, 2'000'000, 3'000'000, 4'500'000, 6'500'000};

// The video segments loaded, by start: bits per second from their size.
class BitrateSink final : public orlevo::detail::MediaSink {
public:
    void push(LoadedSegment segment) override {
        if (segment.rendition == "video" && segment.duration > 0) {
            bitrates[segment.start] = {
                segment.duration,
                8.0 * static_cast<double>(segment.bytes.size()) / segment.duration};
        }
    }
    void flush() override { bitrates.clear(); }
    std::map<double, std::pair<double, double>> bitrates;  // start -> duration, bits/s
};

class StallListener final : public VendorPlayerListener {
public:
    void onPlaying(const VendorPlayingEvent&, VendorPlayer&) override {
        if (!playingSince) {
            playingSince = SteadyClock::now();
        }
    }
    void onStallStarted(const VendorStallStartedEvent&, VendorPlayer& player) override {
        if (playingSince) {
            stallStart = SteadyClock::now();
            stallPositions.push_back(player.currentTime());
        }
    }
    void onStallEnded(const VendorStallEndedEvent&, VendorPlayer&) override {
        if (stallStart) {
            stalled += SteadyClock::now() - *stallStart;
            stallStart.reset();
            ++stalls;
        }
    }
    void onVideoDownloadQualityChanged(const VendorVideoDownloadQualityChangedEvent&,
                                       VendorPlayer&) override {
        ++switches;
    }
    void onSourceError(const VendorSourceErrorEvent& event, VendorPlayer&) override {
        error = event.message;
    }
    std::optional<SteadyClock::time_point> playingSince;
    std::optional<SteadyClock::time_point> stallStart;
    std::vector<double> stallPositions;
    SteadyClock::duration stalled{};
    int stalls = 0;
    int switches = 0;
    std::string error;
};

double bestRung(double bandwidth) {
    double best = static_cast<double>(kLadder.front());
    for (const auto rung : kLadder) {
        if (static_cast<double>(rung) <= bandwidth) {
            best = static_cast<double>(rung);
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = procstats::flag(argc, argv, "minutes", 5);
    const double playSeconds = minutes * 60;

    auto scheduler = std::make_shared<orlevo::detail::AsioScheduler>();
    zanthsim::Config config = zanthsim::demoConfig();
    for (auto& channel : config.channels) {
        if (!channel.live) {
            channel.duration = playSeconds + 120;
        }
    }
    zanthsim::ZanthSim sim(config);
    auto hls = zanthsim::demoHlsOptions();
    hls.segmentDuration = kSegment;
    hls.ladder = kLadder;
    hls.bodiesFollowBitrate = true;
    const auto traceStart = sim.config().clock();
    for (std::size_t i = 0; i * kStepSeconds < playSeconds + 60; ++i) {
        hls.bandwidthTrace.emplace_back(
            traceStart + std::chrono::duration_cast<zanthsim::Clock::duration>(
                             std::chrono::duration<double>(static_cast<double>(i) * kStepSeconds)),
            kTraceSteps[i % kTraceSteps.size()]);
    }
    sim.hls().setOptions(hls);
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start the simulator\n");
        return 1;
    }
    auto transport = std::make_shared<orlevo::detail::CurlHttpTransport>(scheduler);
    auto playerConfig = std::make_shared<VendorPlayerConfig>();
    playerConfig->playbackConfig().setIsAutoplayEnabled(true);
    playerConfig->bufferConfig().audioAndVideo().setForwardDuration(30);
    auto sink = std::make_shared<BitrateSink>();
    orlevo::detail::HeadlessPlayerOptions options;
    options.sink = sink;
    auto player =
        orlevo::detail::HeadlessPlayer::create(playerConfig, scheduler, transport, options);
    auto listener = std::make_shared<StallListener>();
    player->addPlayerListener(listener);

    const auto start = SteadyClock::now();
    player->load(std::make_shared<VendorSourceConfig>(
        sim.baseUrl() + "/cdn/sim/vod/" + std::string(zanthsim::kDemoVodMediaId) + "/master.m3u8",
        VendorSourceType::hls));
    // The bound, sampled each second of wall time while playing.
    double boundSum = 0;
    int boundSamples = 0;
    while (SteadyClock::now() - start < std::chrono::duration<double>(playSeconds + 30) &&
           (!listener->playingSince || player->currentTime() < playSeconds)) {
        scheduler->runUntil([&] { return !listener->error.empty(); }, 1s);
        if (!listener->error.empty()) {
            std::fprintf(stderr, "source error: %s\n", listener->error.c_str());
            return 1;
        }
        if (listener->playingSince) {
            const double t =
                std::chrono::duration<double>(sim.config().clock() - traceStart).count();
            const auto step = static_cast<std::size_t>(t / kStepSeconds);
            boundSum += bestRung(kTraceSteps[step % kTraceSteps.size()]);
            ++boundSamples;
        }
    }
    const double played = player->currentTime();
    if (listener->stallStart) {
        listener->stalled += SteadyClock::now() - *listener->stallStart;
    }
    // Counted before destroy(): the engine flushes its sink when the source goes.
    const auto bitrates = sink->bitrates;
    player->destroy();
    scheduler->poll();
    sim.stop();

    double bits = 0;
    double seconds = 0;
    for (const auto& [segmentStart, entry] : bitrates) {
        if (segmentStart < played) {
            const double length = std::min(entry.first, played - segmentStart);
            bits += entry.second * length;
            seconds += length;
        }
    }
    const double stalledSeconds = std::chrono::duration<double>(listener->stalled).count();
    const double mean = seconds > 0 ? bits / seconds : 0;
    const double bound = boundSamples > 0 ? boundSum / boundSamples : 0;
    const double startup =
        listener->playingSince
            ? std::chrono::duration<double>(*listener->playingSince - start).count()
            : 0;
    std::printf("played %.1f s of media (start-up %.2f s), %d stalls, %d switches\n", played,
                startup, listener->stalls, listener->switches);
    for (const double at : listener->stallPositions) {
        std::printf("  stall at %.1f s of media\n", at);
    }
    std::printf("rebuffering: %.2f s = %.3f s per minute = %.2f%% of play time (goal < 1%%)\n",
                stalledSeconds, stalledSeconds / (played / 60), 100 * stalledSeconds / played);
    std::printf(
        "mean bitrate %.0f kbit/s, bound %.0f kbit/s: %.1f%% (goal >= 85%%); floor "
        "(lowest rung) %.0f kbit/s\n",
        mean / 1000, bound / 1000, bound > 0 ? 100 * mean / bound : 0.0,
        static_cast<double>(kLadder.front()) / 1000);
    return 0;
}
