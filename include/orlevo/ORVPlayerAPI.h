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

/// The operations a host can call on a player. Orlevo implements it; a host owns the
/// player through the std::shared_ptr that Orlevo::create returns. Every operation runs
/// on the main loop only and returns at once; outcomes and failures reach the player's
/// listeners as later events, never before the call returns. Reads ask the engine each
/// time and cost no network exchange.
///
/// Programme restrictions: a blocking one (network, device) stops the load, or unloads the
/// source when a live programme that has one comes on air, with an error event (code
/// "4-80-<number>"). The others are not enforced by these calls: seek(), pause() and the
/// rest do what they are asked; the host hears them
/// (ORVPlayerEventListener::onProgramRestrictions) and applies them in its own controls.
class ORVPlayerAPI {
public:
    virtual ~ORVPlayerAPI() = default;

    /// Whether destroy() has run; a destroyed player ignores further operations.
    [[nodiscard]] virtual bool isDestroyed() const = 0;
    /// Whether the audio is muted; muting leaves volume() as it was.
    [[nodiscard]] virtual bool isMuted() const = 0;
    /// The volume, 0 (silent) to 100 (full).
    [[nodiscard]] virtual int volume() const = 0;
    /// Sets the volume, 0 to 100; values outside are clamped to that range by the
    /// built-in engine. Does not change the muted state.
    virtual void setVolume(int volume) = 0;
    /// Whether a loaded source is paused: true once a source has loaded and until
    /// play(), and after pause(); false with no source.
    [[nodiscard]] virtual bool isPaused() const = 0;
    /// Whether playback is running (from play() until pause(), the end of an on-demand
    /// source or an unload); false with no source.
    [[nodiscard]] virtual bool isPlaying() const = 0;
    /// Whether the loaded stream is live (an HLS playlist without an end); false with no
    /// source.
    [[nodiscard]] virtual bool isLive() const = 0;
    /// Seconds: the current live programme's length when one is known, else the engine's.
    [[nodiscard]] virtual double duration() const = 0;
    /// The engine's current time in seconds: from the start of an on-demand source; for a
    /// live stream, seconds since 1970-01-01 UTC. 0 with no source.
    [[nodiscard]] virtual double currentTime() const = 0;
    /// What can be seeked to now: 0 to the duration for an on-demand source; for a live
    /// source the DVR window clipped to the start of the programme on air. Absent (with
    /// an error log line) before a source has loaded.
    [[nodiscard]] virtual std::optional<ORVTimeRange> getSeekableRange() const = 0;
    /// Start and end of the live programme on air, in seconds since 1970-01-01 UTC; absent (with an
    /// error log line) when no programme is known.
    [[nodiscard]] virtual std::optional<ORVTimeRange> getCurrentLiveProgramTimeRange() const = 0;
    /// The configuration the player was created with (the same object; never null).
    [[nodiscard]] virtual std::shared_ptr<ORVPlayerConfiguration> config() const = 0;
    /// Negative seconds from the live edge back to the start of the seekable range.
    [[nodiscard]] virtual double maxTimeShift() const = 0;
    /// Zero or negative seconds from the live edge.
    [[nodiscard]] virtual double timeShift() const = 0;
    /// Moves a live stream `timeShift` seconds (zero or negative) from the live edge.
    /// Passed to the engine unchanged; the built-in engine clamps it to
    /// [maxTimeShift(), 0] and ignores it on an on-demand source, before a source has
    /// loaded, and for a value that is not finite. The move reaches the listeners as
    /// time-shift and time-shifted events.
    virtual void setTimeShift(double timeShift) = 0;
    /// The subtitle tracks of the loaded source, new objects each call; empty with no
    /// source.
    [[nodiscard]] virtual std::vector<std::shared_ptr<const ORVSubtitleTrack>>
    getAvailableSubtitleTracks() const = 0;
    /// Never null: the engine answers with its "off" track when no subtitle is shown.
    [[nodiscard]] virtual std::shared_ptr<const ORVSubtitleTrack> getCurrentSubtitleTrack()
        const = 0;
    /// The audio tracks of the loaded source, new objects each call; empty with no source.
    [[nodiscard]] virtual std::vector<std::shared_ptr<const ORVAudioTrack>>
    getAvailableAudioTracks() const = 0;
    /// Null when the engine reports none.
    [[nodiscard]] virtual std::shared_ptr<const ORVAudioTrack> getCurrentAudioTrack() const = 0;
    /// Whether the engine is playing an ad it inserted itself (never, with the built-in
    /// engine). Ads signalled in the stream's date ranges reach the listeners as ad
    /// events instead.
    [[nodiscard]] virtual bool isAd() const = 0;
    /// Whether playback goes to an AirPlay receiver; false on Linux.
    [[nodiscard]] virtual bool isAirPlayActive() const = 0;
    /// Whether an AirPlay receiver can be chosen; false on Linux.
    [[nodiscard]] virtual bool isAirPlayAvailable() const = 0;
    /// The playback rate: 1 is normal speed.
    [[nodiscard]] virtual float playbackSpeed() const = 0;
    /// Sets the playback rate (1 is normal speed). The built-in engine ignores a value
    /// that is zero, negative or not finite.
    virtual void setPlaybackSpeed(float speed) = 0;
    /// Seconds of media buffered ahead of the playback position.
    [[nodiscard]] virtual double bufferLevel() const = 0;
    /// The format of the source last handed to the engine; `none` before any.
    [[nodiscard]] virtual ORVMediaSourceType streamType() const = 0;
    /// Bits per second; 0 means no cap.
    [[nodiscard]] virtual std::uint64_t maxSelectableBitrate() const = 0;
    /// Caps the video qualities the engine may choose, in bits per second; 0 removes the
    /// cap. A change of quality it causes reaches the listeners as a download-quality
    /// event.
    virtual void setMaxSelectableBitrate(std::uint64_t bitsPerSecond) = 0;
    /// Frames per second of the video playing; 0 when unknown.
    [[nodiscard]] virtual float currentVideoFrameRate() const = 0;
    /// The video qualities of the loaded source, new objects each call; empty with no
    /// source.
    [[nodiscard]] virtual std::vector<std::shared_ptr<const ORVVideoQuality>>
    availableVideoQualities() const = 0;
    /// Null when the engine reports none.
    [[nodiscard]] virtual std::shared_ptr<const ORVVideoQuality> videoQuality() const = 0;
    /// How the video fills the view; `fit` when there is no video layer.
    [[nodiscard]] virtual ORVScalingMode scalingMode() const = 0;
    /// Sets how the video fills the view. The change reaches the listeners as a
    /// scaling-mode event; nothing happens when there is no video layer.
    virtual void setScalingMode(ORVScalingMode mode) = 0;
    /// Whether the video is shown in picture-in-picture now.
    [[nodiscard]] virtual bool isPictureInPicture() const = 0;
    /// Whether the device offers picture-in-picture, whatever the configuration says.
    [[nodiscard]] virtual bool isPictureInPictureAvailable() const = 0;
    /// Starts resolving and loading `sourceConfiguration`; returns at once. The outcome
    /// reaches the listeners (source loaded, or one error event). Nothing after destroy.
    virtual void load(std::shared_ptr<const ORVSourceConfiguration> sourceConfiguration) = 0;
    /// Ends the current source: the engine unloads it (listeners hear source unloaded
    /// when one was loaded), programme tracking stops, answers still on their way for
    /// the ended load are dropped, and an open backend session is closed. Its final
    /// beacon goes out through the session's own client and its pending record is
    /// removed from the store once the backend answers; when the beacon fails the record
    /// stays and is sent with the next backend load (also in a later run). A session that
    /// was never opened owes no beacon. Nothing when no source is loaded.
    virtual void unload() = 0;
    /// Ends the engine, unloading its source first; the player's own clean-up (analytics
    /// detached, programme tracking ended) runs when the engine reports its destroy
    /// event, which the listeners then hear. The player stays a valid object that ignores further
    /// operations; the host still releases its reference.
    virtual void destroy() = 0;
    /// Starts or resumes playback; listeners hear play, then playing. Called while a
    /// source is loading, playback starts once it has loaded. Nothing when already
    /// playing, with no source, or after destroy().
    virtual void play() = 0;
    /// Pauses playback; listeners hear paused. Called while a source is loading, it
    /// cancels an earlier play(). Nothing when not playing.
    virtual void pause() = 0;
    /// How many seconds of media the engine should keep buffered ahead of the playback
    /// position. The built-in engine ignores a negative or non-finite value.
    virtual void setBufferTargetLevel(double value) = 0;
    /// Moves playback to `time`, in seconds on the timeline of currentTime(): from the
    /// start of the asset for an on-demand source, seconds since 1970-01-01 UTC (Unix
    /// time) for a live one. The built-in engine clamps it to the engine's seekable
    /// window and ignores it before a source has loaded and for a value that is not
    /// finite. Listeners hear seek, then seeked.
    virtual void seek(double time) = 0;
    /// Mutes the audio; listeners hear muted when it changes anything.
    virtual void mute() = 0;
    /// Unmutes the audio at the volume it had; listeners hear unmuted when it changes
    /// anything.
    virtual void unmute() = 0;
    /// Turns subtitles off when `trackIdentifier` is the track shown; tracks of the
    /// playlist stay listed. An unknown identifier changes nothing.
    virtual void removeSubtitle(const std::string& trackIdentifier) = 0;
    /// Shows the subtitle track `trackIdentifier`; an absent identifier turns subtitles
    /// off. An unknown identifier changes nothing (a warning log line). A change reaches
    /// the listeners as a subtitle-changed event.
    virtual void setSubtitle(const std::optional<std::string>& trackIdentifier) = 0;
    /// Switches to the audio track `trackIdentifier`; an unknown identifier changes
    /// nothing (a warning log line). A change reaches the listeners as an audio-changed
    /// event.
    virtual void setAudio(const std::string& trackIdentifier) = 0;
    /// The engine's current time in `mode` (relative to the asset, or absolute).
    [[nodiscard]] virtual double currentTime(ORVTimeMode mode) const = 0;
    /// Nothing when picture-in-picture is not enabled or not possible.
    virtual void enterPictureInPicture() = 0;
    /// Leaves picture-in-picture; nothing when it is not shown or not possible.
    virtual void exitPictureInPicture() = 0;

protected:
    /// For implementations only.
    ORVPlayerAPI() = default;
    /// For implementations only.
    ORVPlayerAPI(const ORVPlayerAPI&) = default;
    /// For implementations only.
    ORVPlayerAPI& operator=(const ORVPlayerAPI&) = default;
};
