// IdleVendorPlayer: an engine that does nothing and answers every query with a
// live, playing default. Benchmarks that need something to listen to use it as is;
// one that needs particular answers derives and overrides those.
#pragma once

#include <orlevo/Vendor/VendorPlayer.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Accepts every command and ignores it, so queries never change after play, pause, mute or
// setVolume. Listeners are not stored, so no event ever reaches them.
class IdleVendorPlayer : public orlevo::VendorPlayer {
public:
    class IdleBuffer final : public orlevo::VendorBufferApi {
    public:
        // The target level is discarded, and getLevel returns a default-constructed level for
        // every buffer type.
        void setTargetLevel(double /*seconds*/) override {}
        [[nodiscard]] orlevo::VendorBufferLevel getLevel(
            orlevo::VendorBufferType /*type*/) const override {
            return {};
        }
    };

    // load and unload keep no source, so the live, playing answers below hold with or without one.
    void load(std::shared_ptr<const orlevo::VendorSourceConfig> /*source*/) override {}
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
    // The listener is dropped, not kept, so nothing is ever notified; removePlayerListener
    // likewise does nothing.
    void addPlayerListener(std::weak_ptr<orlevo::VendorPlayerListener> /*listener*/) override {}
    void removePlayerListener(const orlevo::VendorPlayerListener* /*listener*/) override {}
    // Returns a reference to the member buffer, valid as long as this player lives.
    [[nodiscard]] orlevo::VendorBufferApi& buffer() override { return buffer_; }
    [[nodiscard]] bool isDestroyed() const override { return false; }
    [[nodiscard]] bool isMuted() const override { return false; }
    [[nodiscard]] bool isPaused() const override { return false; }
    // Reported as playing and not paused even after pause() has been called.
    [[nodiscard]] bool isPlaying() const override { return true; }
    [[nodiscard]] bool isLive() const override { return true; }
    [[nodiscard]] bool isAd() const override { return false; }
    [[nodiscard]] bool isAirPlayActive() const override { return false; }
    [[nodiscard]] bool isAirPlayAvailable() const override { return false; }
    // Stays 100 whatever setVolume is given.
    [[nodiscard]] int volume() const override { return 100; }
    [[nodiscard]] double duration() const override { return 0; }
    // Duration, position, time shift and frame rate are all zero, and the speed is 1.
    [[nodiscard]] double currentTime() const override { return 0; }
    [[nodiscard]] double currentTimeInMode(orlevo::VendorTimeMode /*mode*/) const override {
        return 0;
    }
    [[nodiscard]] double timeShift() const override { return 0; }
    [[nodiscard]] double maxTimeShift() const override { return 0; }
    [[nodiscard]] float playbackSpeed() const override { return 1; }
    // Stays 0 whatever setMaxSelectableBitrate is given.
    [[nodiscard]] std::uint64_t maxSelectableBitrate() const override { return 0; }
    [[nodiscard]] float currentVideoFrameRate() const override { return 0; }
    // The track and quality lists are empty. subtitle returns a default-constructed track, while
    // audio and videoQuality return an empty optional.
    [[nodiscard]] std::vector<orlevo::VendorSubtitleTrack> availableSubtitles() const override {
        return {};
    }
    [[nodiscard]] orlevo::VendorSubtitleTrack subtitle() const override { return {}; }
    [[nodiscard]] std::vector<orlevo::VendorAudioTrack> availableAudio() const override {
        return {};
    }
    [[nodiscard]] std::optional<orlevo::VendorAudioTrack> audio() const override { return {}; }
    [[nodiscard]] std::vector<orlevo::VendorVideoQuality> availableVideoQualities() const override {
        return {};
    }
    [[nodiscard]] std::optional<orlevo::VendorVideoQuality> videoQuality() const override {
        return {};
    }

private:
    IdleBuffer buffer_;
};
