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

namespace orlevo {

/// Which clock a current-time query answers in. Raw values are stable.
enum class VendorTimeMode : std::uint32_t {
    /// Seconds from the start of the asset, or of the DVR window for a live stream.
    relativeTime = 0,
    /// Seconds since 1970-01-01 UTC; for an on-demand source, from the playlist's
    /// programme date when it has one, else as relativeTime.
    absoluteTime = 1,
};

/// Which buffer a level query measures. Raw values are stable: 0 is the forward buffer.
enum class VendorBufferType : std::int32_t {
    forwardDuration = 0,   ///< Media buffered ahead of the playback position.
    backwardDuration = 1,  ///< Media kept behind the playback position.
};

/// A buffer's state as the engine reports it.
struct VendorBufferLevel {
    /// Seconds of media currently buffered.
    double level = 0;
    /// Seconds the engine aims to keep buffered.
    double targetLevel = 0;
    /// Which buffer was measured.
    VendorBufferType type = VendorBufferType::forwardDuration;
};

/// The engine's buffer controls, reached through VendorPlayer::buffer().
class VendorBufferApi {
public:
    virtual ~VendorBufferApi() = default;
    /// Seconds of media to keep buffered ahead of the playback position.
    virtual void setTargetLevel(double seconds) = 0;
    /// The state of the buffer `type` now.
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
    /// Drops the loaded source and stops playback; raises onSourceUnloaded when a source was
    /// loaded. Nothing when none is.
    virtual void unload() = 0;
    /// Ends the engine for good; reported in onDestroy.
    virtual void destroy() = 0;
    /// Starts or resumes playback (onPlay, then onPlaying). While a source is loading, playback
    /// starts once it has loaded.
    virtual void play() = 0;
    /// Pauses playback (onPaused); while loading, cancels an earlier play().
    virtual void pause() = 0;
    /// Moves to `time` seconds on the timeline of currentTime() (Unix time for a live stream),
    /// clamped to the seekable window; raises onSeek then onSeeked. Non-finite values are ignored.
    virtual void seek(double time) = 0;
    /// Mutes the audio (onMuted when it changes anything).
    virtual void mute() = 0;
    /// Unmutes the audio (onUnmuted when it changes anything).
    virtual void unmute() = 0;
    /// Sets the volume, clamped to 0-100.
    virtual void setVolume(int volume) = 0;
    /// Sets the playback rate (1 is normal); zero, negative or non-finite values are ignored.
    virtual void setPlaybackSpeed(float speed) = 0;
    /// Moves a live stream `timeShift` seconds (zero or negative) from the live edge, clamped to
    /// [maxTimeShift(), 0]; ignored for on-demand sources.
    virtual void setTimeShift(double timeShift) = 0;
    /// Caps the video qualities chosen, in bits per second; 0 removes the cap.
    virtual void setMaxSelectableBitrate(std::uint64_t bitsPerSecond) = 0;
    /// Selects the subtitle track with this identifier; absent selects none.
    virtual void setSubtitle(const std::optional<std::string>& identifier) = 0;
    /// Turns subtitles off when `identifier` is the track selected.
    virtual void removeSubtitle(const std::string& identifier) = 0;
    /// Selects the audio track with this identifier (onAudioChanged); unknown identifiers change
    /// nothing.
    virtual void setAudio(const std::string& identifier) = 0;
    /// Shows the AirPlay receiver picker, where the platform has one.
    virtual void showAirPlayTargetPicker() = 0;
    /// Adds `listener` at the end of the listener list. The engine holds it weakly and
    /// skips it once it is gone; adding does not check for duplicates.
    virtual void addPlayerListener(std::weak_ptr<VendorPlayerListener> listener) = 0;
    /// Removes the first registration of `listener` (compared by address, so a listener
    /// may remove itself from its destructor). Unknown listeners are ignored.
    virtual void removePlayerListener(const VendorPlayerListener* listener) = 0;
    /// The engine's buffer controls; valid as long as the engine.
    [[nodiscard]] virtual VendorBufferApi& buffer() = 0;

    // Queries.

    /// Whether destroy() has run.
    [[nodiscard]] virtual bool isDestroyed() const = 0;
    /// Whether the audio is muted.
    [[nodiscard]] virtual bool isMuted() const = 0;
    /// Whether a loaded source is paused.
    [[nodiscard]] virtual bool isPaused() const = 0;
    /// Whether playback is running.
    [[nodiscard]] virtual bool isPlaying() const = 0;
    /// Whether the loaded stream is live.
    [[nodiscard]] virtual bool isLive() const = 0;
    /// Whether the engine is playing an ad it inserted itself.
    [[nodiscard]] virtual bool isAd() const = 0;
    /// Whether playback goes to an AirPlay receiver.
    [[nodiscard]] virtual bool isAirPlayActive() const = 0;
    /// Whether an AirPlay receiver can be chosen.
    [[nodiscard]] virtual bool isAirPlayAvailable() const = 0;
    /// The volume, 0-100.
    [[nodiscard]] virtual int volume() const = 0;
    /// Seconds: the on-demand source's length, or the live window's; 0 with no source.
    [[nodiscard]] virtual double duration() const = 0;
    /// The playback position in seconds: from the start for on-demand, Unix time for live.
    [[nodiscard]] virtual double currentTime() const = 0;
    /// The playback position in the clock `mode` names.
    [[nodiscard]] virtual double currentTimeInMode(VendorTimeMode mode) const = 0;
    /// Zero or negative seconds from the live edge.
    [[nodiscard]] virtual double timeShift() const = 0;
    /// Negative seconds from the live edge back to the start of the DVR window.
    [[nodiscard]] virtual double maxTimeShift() const = 0;
    /// The playback rate (1 is normal).
    [[nodiscard]] virtual float playbackSpeed() const = 0;
    /// The cap in bits per second; 0 when none.
    [[nodiscard]] virtual std::uint64_t maxSelectableBitrate() const = 0;
    /// Frames per second of the video playing; 0 when unknown.
    [[nodiscard]] virtual float currentVideoFrameRate() const = 0;
    /// The loaded source's subtitle tracks.
    [[nodiscard]] virtual std::vector<VendorSubtitleTrack> availableSubtitles() const = 0;
    /// The selected subtitle track; the engine answers with its "off" track when none is.
    [[nodiscard]] virtual VendorSubtitleTrack subtitle() const = 0;
    /// The loaded source's audio tracks.
    [[nodiscard]] virtual std::vector<VendorAudioTrack> availableAudio() const = 0;
    /// The selected audio track; absent when none.
    [[nodiscard]] virtual std::optional<VendorAudioTrack> audio() const = 0;
    /// The loaded source's video qualities.
    [[nodiscard]] virtual std::vector<VendorVideoQuality> availableVideoQualities() const = 0;
    /// The video quality being played; absent when none.
    [[nodiscard]] virtual std::optional<VendorVideoQuality> videoQuality() const = 0;
    /// Video frames decoded but not shown since the engine was created (late or dropped
    /// by the sink); 0 for engines that do not decode.
    [[nodiscard]] virtual std::uint64_t droppedVideoFrames() const { return 0; }

protected:
    /// For implementations only.
    VendorPlayer() = default;
    /// For implementations only.
    VendorPlayer(const VendorPlayer&) = default;
    /// For implementations only.
    VendorPlayer& operator=(const VendorPlayer&) = default;
};

}  // namespace orlevo
