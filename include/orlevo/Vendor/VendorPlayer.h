// VendorPlayer: the playback engine the library drives: decoding, rendering and adaptive
// streaming are the engine's; the library only issues these commands and queries and
// listens to VendorPlayerListener callbacks. A host may plug in its own engine by
// implementing this interface and VendorPlayerFactory.
//
// Created by VendorPlayerFactory and owned by the library's player (std::shared_ptr).
// Every operation is called on the main loop, and the engine raises its callbacks there.
// For a live stream, times are seconds since 1970-01-01 UTC, and timeShift() and
// maxTimeShift() are zero or negative offsets from the live edge.
#pragma once

#include <orlevo/Vendor/VendorPlayerListener.h>
#include <orlevo/Vendor/VendorSourceConfig.h>
#include <orlevo/Vendor/VendorTracks.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Which clock a current-time query answers in. Raw values are stable.
enum class VendorTimeMode : std::uint32_t {
    relativeTime = 0,
    absoluteTime = 1,
};

/// Which buffer a level query measures. Raw values are stable: 0 is the forward buffer.
enum class VendorBufferType : std::int32_t {
    forwardDuration = 0,
    backwardDuration = 1,
};

struct VendorBufferLevel {
    /// Seconds of media currently buffered.
    double level = 0;
    /// Seconds the engine aims to keep buffered.
    double targetLevel = 0;
    VendorBufferType type = VendorBufferType::forwardDuration;
};

/// The engine's buffer controls, reached through VendorPlayer::buffer().
class VendorBufferApi {
public:
    virtual ~VendorBufferApi() = default;
    /// Seconds of media to keep buffered ahead of the playback position.
    virtual void setTargetLevel(double seconds) = 0;
    [[nodiscard]] virtual VendorBufferLevel getLevel(VendorBufferType type) const = 0;

protected:
    /// For implementations only.
    VendorBufferApi() = default;
    /// For implementations only.
    VendorBufferApi(const VendorBufferApi&) = default;
    /// For implementations only.
    VendorBufferApi& operator=(const VendorBufferApi&) = default;
};

/// The playback engine the library drives: decoding, rendering and adaptive streaming are the
/// engine's; the library only issues these commands and queries and listens to VendorPlayerListener
/// callbacks. A host may plug in its own engine by implementing this interface and
/// VendorPlayerFactory.
class VendorPlayer {
public:
    virtual ~VendorPlayer() = default;

    // Commands.

    /// Loads `source`, replacing whatever was loaded; the engine reports the outcome in
    /// onSourceLoaded or onSourceError.
    virtual void load(std::shared_ptr<const VendorSourceConfig> source) = 0;
    virtual void unload() = 0;
    /// Ends the engine for good; reported in onDestroy.
    virtual void destroy() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(double time) = 0;
    virtual void mute() = 0;
    virtual void unmute() = 0;
    virtual void setVolume(int volume) = 0;
    virtual void setPlaybackSpeed(float speed) = 0;
    virtual void setTimeShift(double timeShift) = 0;
    virtual void setMaxSelectableBitrate(std::uint64_t bitsPerSecond) = 0;
    /// Selects the subtitle track with this identifier; absent selects none.
    virtual void setSubtitle(const std::optional<std::string>& identifier) = 0;
    virtual void removeSubtitle(const std::string& identifier) = 0;
    virtual void setAudio(const std::string& identifier) = 0;
    virtual void showAirPlayTargetPicker() = 0;
    /// Adds `listener` at the end of the listener list. The engine holds it weakly and
    /// skips it once it is gone; adding does not check for duplicates.
    virtual void addPlayerListener(std::weak_ptr<VendorPlayerListener> listener) = 0;
    /// Removes the first registration of `listener` (compared by address, so a listener
    /// may remove itself from its destructor). Unknown listeners are ignored.
    virtual void removePlayerListener(const VendorPlayerListener* listener) = 0;
    [[nodiscard]] virtual VendorBufferApi& buffer() = 0;

    // Queries.

    [[nodiscard]] virtual bool isDestroyed() const = 0;
    [[nodiscard]] virtual bool isMuted() const = 0;
    [[nodiscard]] virtual bool isPaused() const = 0;
    [[nodiscard]] virtual bool isPlaying() const = 0;
    [[nodiscard]] virtual bool isLive() const = 0;
    [[nodiscard]] virtual bool isAd() const = 0;
    [[nodiscard]] virtual bool isAirPlayActive() const = 0;
    [[nodiscard]] virtual bool isAirPlayAvailable() const = 0;
    [[nodiscard]] virtual int volume() const = 0;
    [[nodiscard]] virtual double duration() const = 0;
    [[nodiscard]] virtual double currentTime() const = 0;
    [[nodiscard]] virtual double currentTimeInMode(VendorTimeMode mode) const = 0;
    [[nodiscard]] virtual double timeShift() const = 0;
    [[nodiscard]] virtual double maxTimeShift() const = 0;
    [[nodiscard]] virtual float playbackSpeed() const = 0;
    [[nodiscard]] virtual std::uint64_t maxSelectableBitrate() const = 0;
    [[nodiscard]] virtual float currentVideoFrameRate() const = 0;
    [[nodiscard]] virtual std::vector<VendorSubtitleTrack> availableSubtitles() const = 0;
    /// The selected subtitle track; the engine answers with its "off" track when none is.
    [[nodiscard]] virtual VendorSubtitleTrack subtitle() const = 0;
    [[nodiscard]] virtual std::vector<VendorAudioTrack> availableAudio() const = 0;
    [[nodiscard]] virtual std::optional<VendorAudioTrack> audio() const = 0;
    [[nodiscard]] virtual std::vector<VendorVideoQuality> availableVideoQualities() const = 0;
    [[nodiscard]] virtual std::optional<VendorVideoQuality> videoQuality() const = 0;

protected:
    /// For implementations only.
    VendorPlayer() = default;
    /// For implementations only.
    VendorPlayer(const VendorPlayer&) = default;
    /// For implementations only.
    VendorPlayer& operator=(const VendorPlayer&) = default;
};
