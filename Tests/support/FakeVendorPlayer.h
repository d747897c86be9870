// FakeVendorPlayer, FakeVendorPlayerView, FakeVendorPlayerFactory: a scripted engine for
// tests. The player records every command as one line of text, in order ("load:<url>",
// "unload", "seek:95", "setVolume:30", "setTargetLevel:10", ...), keeps the state the
// commands change, answers queries from `state()` (which a test may set freely), and
// raises any listener callback on request. Nothing happens on its own: no callback is
// raised unless the test asks. Single-threaded, like the main loop it stands for.
#pragma once

#include <orlevo/Vendor/VendorPlayerFactory.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlevo::testing {

class FakeVendorPlayer final : public VendorPlayer {
public:
    /// Everything a query answers; commands update the matching fields.
    struct State {
        bool isDestroyed = false;
        bool isMuted = false;
        bool isPaused = false;
        bool isPlaying = false;
        bool isLive = false;
        bool isAd = false;
        bool isAirPlayActive = false;
        bool isAirPlayAvailable = false;
        int volume = 100;
        double duration = 0;
        double currentTime = 0;
        /// Answer of currentTimeInMode(relativeTime); currentTimeInMode(absoluteTime) and
        /// currentTime() answer `currentTime`.
        double relativeCurrentTime = 0;
        double timeShift = 0;
        double maxTimeShift = 0;
        float playbackSpeed = 1.0F;
        std::uint64_t maxSelectableBitrate = 0;
        float currentVideoFrameRate = 0;
        std::vector<VendorSubtitleTrack> availableSubtitles;
        VendorSubtitleTrack subtitle;
        std::vector<VendorAudioTrack> availableAudio;
        std::optional<VendorAudioTrack> audio;
        std::vector<VendorVideoQuality> availableVideoQualities;
        std::optional<VendorVideoQuality> videoQuality;
        VendorBufferLevel bufferLevel;
        std::uint64_t droppedVideoFrames = 0;
    };

    explicit FakeVendorPlayer(std::shared_ptr<VendorPlayerConfig> config = nullptr);

    // Commands: recorded, then applied to the state.
    void load(std::shared_ptr<const VendorSourceConfig> source) override;
    void unload() override;
    void destroy() override;
    void play() override;
    void pause() override;
    void seek(double time) override;
    void mute() override;
    void unmute() override;
    void setVolume(int volume) override;
    void setPlaybackSpeed(float speed) override;
    void setTimeShift(double timeShift) override;
    void setMaxSelectableBitrate(std::uint64_t bitsPerSecond) override;
    void setSubtitle(const std::optional<std::string>& identifier) override;
    void removeSubtitle(const std::string& identifier) override;
    void setAudio(const std::string& identifier) override;
    void showAirPlayTargetPicker() override;
    void addPlayerListener(std::weak_ptr<VendorPlayerListener> listener) override;
    void removePlayerListener(const VendorPlayerListener* listener) override;
    [[nodiscard]] VendorBufferApi& buffer() override { return buffer_; }

    // Queries, answered from state().
    [[nodiscard]] bool isDestroyed() const override { return state_.isDestroyed; }
    [[nodiscard]] bool isMuted() const override { return state_.isMuted; }
    [[nodiscard]] bool isPaused() const override { return state_.isPaused; }
    [[nodiscard]] bool isPlaying() const override { return state_.isPlaying; }
    [[nodiscard]] bool isLive() const override { return state_.isLive; }
    [[nodiscard]] bool isAd() const override { return state_.isAd; }
    [[nodiscard]] bool isAirPlayActive() const override { return state_.isAirPlayActive; }
    [[nodiscard]] bool isAirPlayAvailable() const override { return state_.isAirPlayAvailable; }
    [[nodiscard]] int volume() const override { return state_.volume; }
    [[nodiscard]] double duration() const override { return state_.duration; }
    [[nodiscard]] double currentTime() const override { return state_.currentTime; }
    [[nodiscard]] double currentTimeInMode(VendorTimeMode mode) const override;
    [[nodiscard]] double timeShift() const override { return state_.timeShift; }
    [[nodiscard]] double maxTimeShift() const override { return state_.maxTimeShift; }
    [[nodiscard]] float playbackSpeed() const override { return state_.playbackSpeed; }
    [[nodiscard]] std::uint64_t maxSelectableBitrate() const override {
        return state_.maxSelectableBitrate;
    }
    [[nodiscard]] float currentVideoFrameRate() const override {
        return state_.currentVideoFrameRate;
    }
    [[nodiscard]] std::vector<VendorSubtitleTrack> availableSubtitles() const override {
        return state_.availableSubtitles;
    }
    [[nodiscard]] VendorSubtitleTrack subtitle() const override { return state_.subtitle; }
    [[nodiscard]] std::vector<VendorAudioTrack> availableAudio() const override {
        return state_.availableAudio;
    }
    [[nodiscard]] std::optional<VendorAudioTrack> audio() const override { return state_.audio; }
    [[nodiscard]] std::vector<VendorVideoQuality> availableVideoQualities() const override {
        return state_.availableVideoQualities;
    }
    [[nodiscard]] std::optional<VendorVideoQuality> videoQuality() const override {
        return state_.videoQuality;
    }
    [[nodiscard]] std::uint64_t droppedVideoFrames() const override {
        return state_.droppedVideoFrames;
    }

    // Test controls.

    [[nodiscard]] State& state() { return state_; }
    /// Every command so far, oldest first.
    [[nodiscard]] const std::vector<std::string>& commands() const { return commands_; }
    void clearCommands() { commands_.clear(); }
    /// The source of the last load, or nullptr.
    [[nodiscard]] const std::shared_ptr<const VendorSourceConfig>& lastSource() const {
        return lastSource_;
    }
    /// The configuration the player was created from (nullptr if none was given).
    [[nodiscard]] const std::shared_ptr<VendorPlayerConfig>& config() const { return config_; }
    /// Live registrations, in order.
    [[nodiscard]] std::vector<std::shared_ptr<VendorPlayerListener>> listeners() const;

    /// Calls `callback` with `event` on every listener registered when the call begins, in
    /// registration order, skipping listeners that are gone. A listener may add or remove
    /// listeners (itself included) during delivery; that affects the next raise.
    /// Example: raise(&VendorPlayerListener::onSeek, VendorSeekEvent{{10}, {95}}).
    template <typename Event>
    void raise(void (VendorPlayerListener::*callback)(const Event&, VendorPlayer&),
               const Event& event) {
        for (const auto& listener : listeners()) {
            (listener.get()->*callback)(event, *this);
        }
    }

private:
    class Buffer final : public VendorBufferApi {
    public:
        explicit Buffer(FakeVendorPlayer& owner) : owner_(owner) {}
        void setTargetLevel(double seconds) override;
        [[nodiscard]] VendorBufferLevel getLevel(VendorBufferType type) const override;

    private:
        FakeVendorPlayer& owner_;
    };

    struct Registration {
        std::weak_ptr<VendorPlayerListener> listener;
        const VendorPlayerListener* address;
    };

    void record(std::string command) { commands_.push_back(std::move(command)); }

    std::shared_ptr<VendorPlayerConfig> config_;
    State state_;
    Buffer buffer_{*this};
    std::vector<std::string> commands_;
    std::vector<Registration> listeners_;
    std::shared_ptr<const VendorSourceConfig> lastSource_;
};

class FakeVendorPlayerView final : public VendorPlayerView {
public:
    /// A view whose platform view carries a video layer, or none when `withVideoLayer`
    /// is false (a view drawing into something other than a video layer).
    explicit FakeVendorPlayerView(std::shared_ptr<VendorPlayer> player, bool withVideoLayer = true)
        : player_(std::move(player)),
          view_(std::make_shared<PlatformView>(
              ViewRect{}, withVideoLayer ? std::make_shared<VideoLayer>() : nullptr)) {}

    [[nodiscard]] std::shared_ptr<PlatformView> platformView() const override { return view_; }

    /// The fullscreen handler's answer; false without one (or once it is gone).
    [[nodiscard]] bool isFullscreen() const override;
    void enterFullscreen() override;
    void exitFullscreen() override;
    void setFullscreenHandler(std::weak_ptr<VendorFullscreenHandler> handler) override;
    void addUserInterfaceListener(std::weak_ptr<VendorUserInterfaceListener> listener) override;

    [[nodiscard]] const std::shared_ptr<VendorPlayer>& player() const { return player_; }
    /// "enterFullscreen", "exitFullscreen", "setFullscreenHandler",
    /// "addUserInterfaceListener", in order.
    [[nodiscard]] const std::vector<std::string>& commands() const { return commands_; }
    [[nodiscard]] std::shared_ptr<VendorFullscreenHandler> fullscreenHandler() const {
        return fullscreenHandler_.lock();
    }
    /// Live user-interface listeners, in order.
    [[nodiscard]] std::vector<std::shared_ptr<VendorUserInterfaceListener>> userInterfaceListeners()
        const;

    /// As FakeVendorPlayer::raise, for the user-interface listeners.
    template <typename Event>
    void raise(void (VendorUserInterfaceListener::*callback)(const Event&), const Event& event) {
        for (const auto& listener : userInterfaceListeners()) {
            (listener.get()->*callback)(event);
        }
    }

private:
    std::shared_ptr<VendorPlayer> player_;
    std::shared_ptr<PlatformView> view_;
    std::weak_ptr<VendorFullscreenHandler> fullscreenHandler_;
    std::vector<std::weak_ptr<VendorUserInterfaceListener>> userInterfaceListeners_;
    std::vector<std::string> commands_;
};

/// Creates fakes and keeps them for the test to inspect.
class FakeVendorPlayerFactory final : public VendorPlayerFactory {
public:
    [[nodiscard]] std::shared_ptr<VendorPlayer> createPlayer(
        std::shared_ptr<VendorPlayerConfig> config) override;
    [[nodiscard]] std::shared_ptr<VendorPlayerView> createPlayerView(
        std::shared_ptr<VendorPlayer> player) override;

    /// Whether later views carry a video layer (true unless changed).
    void setWithVideoLayer(bool withVideoLayer) { withVideoLayer_ = withVideoLayer; }

    /// The last player and view created, or nullptr.
    [[nodiscard]] const std::shared_ptr<FakeVendorPlayer>& player() const { return player_; }
    [[nodiscard]] const std::shared_ptr<FakeVendorPlayerView>& view() const { return view_; }

private:
    std::shared_ptr<FakeVendorPlayer> player_;
    std::shared_ptr<FakeVendorPlayerView> view_;
    bool withVideoLayer_ = true;
};

}  // namespace orlevo::testing
