// ORVPlayerAPI: what a host can do with a player: load a source, control playback,
// read its state, the programme-aware time model, tracks and qualities, scaling and
// picture-in-picture. Orlevo is the one implementation.
//
// Values returned are fresh each call (tracks and qualities are new objects every
// time; nothing is cached). Failures never come back from these calls: they reach the
// player's ORVPlayerEventListeners as error events. Threading: main loop only.
#pragma once

#include <orlevo/Configuration/ORVMediaSourceType.h>
#include <orlevo/Configuration/ORVPlayerConfiguration.h>
#include <orlevo/Configuration/ORVScalingMode.h>
#include <orlevo/Configuration/ORVSourceConfiguration.h>
#include <orlevo/Configuration/ORVTimeMode.h>
#include <orlevo/Events/ORVAudioTrack.h>
#include <orlevo/Events/ORVSubtitleTrack.h>
#include <orlevo/Events/ORVTimeRange.h>
#include <orlevo/Events/ORVVideoQuality.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ORVPlayerAPI {
public:
    virtual ~ORVPlayerAPI() = default;

    [[nodiscard]] virtual bool isDestroyed() const = 0;
    [[nodiscard]] virtual bool isMuted() const = 0;
    [[nodiscard]] virtual int volume() const = 0;
    virtual void setVolume(int volume) = 0;
    [[nodiscard]] virtual bool isPaused() const = 0;
    [[nodiscard]] virtual bool isPlaying() const = 0;
    [[nodiscard]] virtual bool isLive() const = 0;
    /// Seconds: the current live programme's length when one is known, else the engine's.
    [[nodiscard]] virtual double duration() const = 0;
    /// The engine's current time: for a live stream, seconds since 1970-01-01 UTC.
    [[nodiscard]] virtual double currentTime() const = 0;
    /// What can be seeked to now: 0 to the duration for an on-demand source; for a live
    /// source the DVR window clipped to the start of the programme on air. Absent (with
    /// an error log line) before a source has loaded.
    [[nodiscard]] virtual std::optional<ORVTimeRange> getSeekableRange() const = 0;
    /// Start and end of the live programme on air; absent (with an error log line) when
    /// no programme is known.
    [[nodiscard]] virtual std::optional<ORVTimeRange> getCurrentLiveProgramTimeRange() const = 0;
    [[nodiscard]] virtual std::shared_ptr<ORVPlayerConfiguration> config() const = 0;
    /// Negative seconds from the live edge back to the start of the seekable range.
    [[nodiscard]] virtual double maxTimeShift() const = 0;
    /// Zero or negative seconds from the live edge.
    [[nodiscard]] virtual double timeShift() const = 0;
    /// Passed to the engine unchanged (no clamping).
    virtual void setTimeShift(double timeShift) = 0;
    [[nodiscard]] virtual std::vector<std::shared_ptr<const ORVSubtitleTrack>>
    getAvailableSubtitleTracks() const = 0;
    /// Never null: the engine answers with its "off" track when no subtitle is shown.
    [[nodiscard]] virtual std::shared_ptr<const ORVSubtitleTrack> getCurrentSubtitleTrack()
        const = 0;
    [[nodiscard]] virtual std::vector<std::shared_ptr<const ORVAudioTrack>>
    getAvailableAudioTracks() const = 0;
    /// Null when the engine reports none.
    [[nodiscard]] virtual std::shared_ptr<const ORVAudioTrack> getCurrentAudioTrack() const = 0;
    [[nodiscard]] virtual bool isAd() const = 0;
    [[nodiscard]] virtual bool isAirPlayActive() const = 0;
    [[nodiscard]] virtual bool isAirPlayAvailable() const = 0;
    [[nodiscard]] virtual float playbackSpeed() const = 0;
    virtual void setPlaybackSpeed(float speed) = 0;
    /// Seconds of media buffered ahead of the playback position.
    [[nodiscard]] virtual double bufferLevel() const = 0;
    /// The format of the source last handed to the engine; `none` before any.
    [[nodiscard]] virtual ORVMediaSourceType streamType() const = 0;
    /// Bits per second; 0 means no cap.
    [[nodiscard]] virtual std::uint64_t maxSelectableBitrate() const = 0;
    virtual void setMaxSelectableBitrate(std::uint64_t bitsPerSecond) = 0;
    [[nodiscard]] virtual float currentVideoFrameRate() const = 0;
    [[nodiscard]] virtual std::vector<std::shared_ptr<const ORVVideoQuality>>
    availableVideoQualities() const = 0;
    /// Null when the engine reports none.
    [[nodiscard]] virtual std::shared_ptr<const ORVVideoQuality> videoQuality() const = 0;
    [[nodiscard]] virtual ORVScalingMode scalingMode() const = 0;
    /// The change reaches the listeners as a scaling-mode event.
    virtual void setScalingMode(ORVScalingMode mode) = 0;
    [[nodiscard]] virtual bool isPictureInPicture() const = 0;
    /// Whether the device offers picture-in-picture, whatever the configuration says.
    [[nodiscard]] virtual bool isPictureInPictureAvailable() const = 0;
    /// Starts resolving and loading `sourceConfiguration`; returns at once. The outcome
    /// reaches the listeners (source loaded, or one error event). Nothing after destroy.
    virtual void load(std::shared_ptr<const ORVSourceConfiguration> sourceConfiguration) = 0;
    virtual void unload() = 0;
    /// Ends the engine; the player's own clean-up runs when the engine reports it.
    virtual void destroy() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setBufferTargetLevel(double value) = 0;
    virtual void seek(double time) = 0;
    virtual void mute() = 0;
    virtual void unmute() = 0;
    virtual void removeSubtitle(const std::string& trackIdentifier) = 0;
    /// An absent identifier turns subtitles off.
    virtual void setSubtitle(const std::optional<std::string>& trackIdentifier) = 0;
    virtual void setAudio(const std::string& trackIdentifier) = 0;
    /// The engine's current time in `mode` (relative to the asset, or absolute).
    [[nodiscard]] virtual double currentTime(ORVTimeMode mode) const = 0;
    /// Nothing when picture-in-picture is not enabled or not possible.
    virtual void enterPictureInPicture() = 0;
    virtual void exitPictureInPicture() = 0;

protected:
    ORVPlayerAPI() = default;
    ORVPlayerAPI(const ORVPlayerAPI&) = default;
    ORVPlayerAPI& operator=(const ORVPlayerAPI&) = default;
};
