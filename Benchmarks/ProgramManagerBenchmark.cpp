// The programme manager's every-second hot path: one engine time-changed callback
// while the next programme is known but has not begun, beside the bare comparison of
// the playback instant with that programme's start.
//
// The manager learns its next programme the real way: a live load against zanth-sim
// on loopback (registration, roll, guide query), before timing starts.
#include "ORVProgramManager.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/InMemoryKeyValueStore.h"
#include "Platform/Linux/LinuxDeviceInfo.h"
#include "Util/ORVUtil.h"

#include <benchmark/benchmark.h>

#include <ZanthSim.h>
#include <memory>

namespace {

// An engine that does nothing: the manager only needs something to listen to.
class IdleVendorPlayer final : public VendorPlayer {
public:
    class IdleBuffer final : public VendorBufferApi {
    public:
        void setTargetLevel(double /*seconds*/) override {}
        [[nodiscard]] VendorBufferLevel getLevel(VendorBufferType /*type*/) const override {
            return {};
        }
    };

    void load(std::shared_ptr<const VendorSourceConfig> /*source*/) override {}
    void unload() override {}
    void destroy() override {}
    void play() override {}
    void pause() override {}
    void seek(double /*time*/) override {}
    void mute() override {}
    void unmute() override {}
    void setVolume(int /*volume*/) override {}
    void setPlaybackSpeed(float /*speed*/) override {}
    void setTimeShift(double /*timeShift*/) override {}
    void setMaxSelectableBitrate(std::uint64_t /*bitsPerSecond*/) override {}
    void setSubtitle(const std::optional<std::string>& /*identifier*/) override {}
    void removeSubtitle(const std::string& /*identifier*/) override {}
    void setAudio(const std::string& /*identifier*/) override {}
    void showAirPlayTargetPicker() override {}
    void addPlayerListener(std::weak_ptr<VendorPlayerListener> /*listener*/) override {}
    void removePlayerListener(const VendorPlayerListener* /*listener*/) override {}
    [[nodiscard]] VendorBufferApi& buffer() override { return buffer_; }
    [[nodiscard]] bool isDestroyed() const override { return false; }
    [[nodiscard]] bool isMuted() const override { return false; }
    [[nodiscard]] bool isPaused() const override { return false; }
    [[nodiscard]] bool isPlaying() const override { return true; }
    [[nodiscard]] bool isLive() const override { return true; }
    [[nodiscard]] bool isAd() const override { return false; }
    [[nodiscard]] bool isAirPlayActive() const override { return false; }
    [[nodiscard]] bool isAirPlayAvailable() const override { return false; }
    [[nodiscard]] int volume() const override { return 100; }
    [[nodiscard]] double duration() const override { return 0; }
    [[nodiscard]] double currentTime() const override { return 0; }
    [[nodiscard]] double currentTimeInMode(VendorTimeMode /*mode*/) const override { return 0; }
    [[nodiscard]] double timeShift() const override { return 0; }
    [[nodiscard]] double maxTimeShift() const override { return 0; }
    [[nodiscard]] float playbackSpeed() const override { return 1; }
    [[nodiscard]] std::uint64_t maxSelectableBitrate() const override { return 0; }
    [[nodiscard]] float currentVideoFrameRate() const override { return 0; }
    [[nodiscard]] std::vector<VendorSubtitleTrack> availableSubtitles() const override {
        return {};
    }
    [[nodiscard]] VendorSubtitleTrack subtitle() const override { return {}; }
    [[nodiscard]] std::vector<VendorAudioTrack> availableAudio() const override { return {}; }
    [[nodiscard]] std::optional<VendorAudioTrack> audio() const override { return {}; }
    [[nodiscard]] std::vector<VendorVideoQuality> availableVideoQualities() const override {
        return {};
    }
    [[nodiscard]] std::optional<VendorVideoQuality> videoQuality() const override { return {}; }

private:
    IdleBuffer buffer_;
};

// A path monitor that never reports: the manager's network state stays as it starts.
class SilentPathMonitor final : public orlevo::detail::PathMonitor {
public:
    void start(UpdateHandler /*handler*/) override {}
};

struct LoadedManager {
    std::shared_ptr<orlevo::detail::AsioScheduler> scheduler =
        std::make_shared<orlevo::detail::AsioScheduler>();
    zanthsim::ZanthSim sim;
    std::shared_ptr<orlevo::detail::CurlHttpTransport> transport =
        std::make_shared<orlevo::detail::CurlHttpTransport>(scheduler);
    std::shared_ptr<IdleVendorPlayer> player = std::make_shared<IdleVendorPlayer>();
    std::shared_ptr<ORVProgramManager> manager;

    LoadedManager() {
        sim.start();
        orlevo::detail::PlatformServices services;
        services.scheduler = scheduler;
        services.httpTransport = transport;
        services.store = std::make_shared<orlevo::detail::InMemoryKeyValueStore>();
        services.networkMonitor = std::make_shared<orlevo::detail::ORVNetworkMonitor>(
            std::make_shared<SilentPathMonitor>());
        services.deviceInfo = std::make_shared<orlevo::detail::LinuxDeviceInfo>();
        manager = ORVProgramManager::create(player, services);
        manager->load(
            std::make_shared<ORVSourceConfiguration>("demo-live", true, std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt, std::nullopt),
            ORVBackendConfiguration(sim.baseUrl(), "token", "", "owner"));
        scheduler->runUntil([&] { return manager->nextProgram().has_value(); },
                            std::chrono::seconds(20));
    }
    ~LoadedManager() {
        manager.reset();
        transport->shutdown();
        sim.stop();
    }
};

// A playback instant inside the programme on air, before the next one starts.
double instantBeforeNext(const ORVProgram& next) {
    return orlevo::detail::secondsSince1970(*next.startDate()) - 600;
}

void BM_TimeChangedWithoutBoundary(benchmark::State& state) {
    LoadedManager loaded;
    if (!loaded.manager->nextProgram()) {
        state.SkipWithError("the guide query did not answer");
        return;
    }
    VendorTimeChangedEvent event{instantBeforeNext(*loaded.manager->nextProgram())};
    VendorPlayerListener& listener = *loaded.manager;
    for (auto _ : state) {
        listener.onTimeChanged(event, *loaded.player);
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK(BM_TimeChangedWithoutBoundary);

// Floor: the instant built from the engine's seconds, compared with a start instant
// already at hand.
void BM_TimeChangedFloor_CompareInstants(benchmark::State& state) {
    const auto nextStart = std::chrono::system_clock::now() + std::chrono::hours(1);
    double seconds = orlevo::detail::secondsSince1970(nextStart) - 600;
    for (auto _ : state) {
        benchmark::DoNotOptimize(seconds);
        const bool begun = orlevo::detail::instantFromSeconds(seconds) >= nextStart;
        benchmark::DoNotOptimize(begun);
    }
}
BENCHMARK(BM_TimeChangedFloor_CompareInstants);

}  // namespace
