// The values the engine passes to VendorPlayerListener callbacks, one struct per callback.
// Plain values built by the engine for each callback; a listener reads them during the
// callback and may copy them. Times are seconds: for a live stream, seconds since
// 1970-01-01 UTC; otherwise seconds from the start of the asset.
#pragma once

#include <orlevo/Vendor/VendorMetadata.h>
#include <orlevo/Vendor/VendorTracks.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orlevo {

/// The loaded source can be played (VendorPlayerListener::onReady).
struct VendorReadyEvent {};

/// play() was accepted (onPlay). Times in this file are seconds on the engine's timeline: from the
/// start of an on-demand source, Unix time for a live one.
struct VendorPlayEvent {
    /// Playback position when play was requested.
    double time = 0;
};

/// Playback is running (onPlaying).
struct VendorPlayingEvent {
    /// Playback position where playback started.
    double time = 0;
};

/// Playback paused (onPaused).
struct VendorPausedEvent {
    /// Playback position where playback paused.
    double time = 0;
};

/// The playback position moved (onTimeChanged).
struct VendorTimeChangedEvent {
    /// The new playback position.
    double currentTime = 0;
};

/// The source's duration changed (onDurationChanged).
struct VendorDurationChangedEvent {
    /// The new duration, in seconds.
    double duration = 0;
};

/// One end of a seek.
struct VendorSeekPosition {
    /// Playback position.
    double time = 0;
};

/// A seek began (onSeek).
struct VendorSeekEvent {
    /// Where the seek starts.
    VendorSeekPosition from;
    /// Where the seek goes (after clamping to the seekable window).
    VendorSeekPosition to;
};

/// The seek finished (onSeeked).
struct VendorSeekedEvent {};

/// A time shift on a live stream began (onTimeShift).
struct VendorTimeShiftEvent {
    /// Current offset from the live edge (zero or negative).
    double position = 0;
    /// Offset being shifted to.
    double target = 0;
    /// The time shift requested.
    double timeShift = 0;
};

/// The time shift finished (onTimeShifted).
struct VendorTimeShiftedEvent {};

/// The paused position fell out of the DVR window (onDvrWindowExceeded).
struct VendorDvrWindowExceededEvent {};

/// Playback stopped on an empty buffer (onStallStarted).
struct VendorStallStartedEvent {};

/// Playback resumed after a stall (onStallEnded).
struct VendorStallEndedEvent {};

/// The decoded video's size changed (onVideoSizeChanged).
struct VendorVideoSizeChangedEvent {
    /// Width in pixels.
    double width = 0;
    /// Height in pixels.
    double height = 0;
};

/// The first frame was shown (onRenderFirstFrame).
struct VendorRenderFirstFrameEvent {};

/// An on-demand source played to its end (onPlaybackFinished).
struct VendorPlaybackFinishedEvent {};

/// The source has loaded (onSourceLoaded).
struct VendorSourceLoadedEvent {};

/// The source was unloaded (onSourceUnloaded).
struct VendorSourceUnloadedEvent {};

/// The engine was destroyed (onDestroy).
struct VendorDestroyEvent {};

/// The loaded source failed; the engine stops playing it.
struct VendorSourceErrorEvent {
    /// The engine's numeric error code (see its error catalogue).
    std::uint32_t code = 0;
    /// The engine's description of the failure.
    std::string message;
};

/// Metadata reached by playback. `metadata->type()` tells its kind.
struct VendorMetadataEvent {
    /// The metadata; never null when the engine raises the event.
    std::shared_ptr<const VendorMetadata> metadata;
};

/// Metadata found while parsing a playlist, ahead of playback reaching it.
struct VendorMetadataParsedEvent {
    /// The metadata; never null when the engine raises the event.
    std::shared_ptr<const VendorMetadata> metadata;
};

/// Audio was muted (onMuted).
struct VendorMutedEvent {};

/// Audio was unmuted (onUnmuted).
struct VendorUnmutedEvent {};

/// The subtitle track shown changed (onSubtitleChanged).
struct VendorSubtitleChangedEvent {
    /// The track shown before; absent when none was.
    std::optional<VendorSubtitleTrack> subtitleTrackOld;
    /// The track shown now; absent when subtitles are off.
    std::optional<VendorSubtitleTrack> subtitleTrackNew;
};

/// The audio track changed (onAudioChanged).
struct VendorAudioChangedEvent {
    /// The track played before; absent when none was.
    std::optional<VendorAudioTrack> audioTrackOld;
    /// The track now playing; always present.
    VendorAudioTrack audioTrackNew;
};

/// The video quality being downloaded changed (onVideoDownloadQualityChanged).
struct VendorVideoDownloadQualityChangedEvent {
    /// The quality before; absent when none was chosen.
    std::optional<VendorVideoQuality> videoQualityOld;
    /// The quality now; absent when none is.
    std::optional<VendorVideoQuality> videoQualityNew;
    /// When the change moved the source to another of its URLs (a mid-stream CDN
    /// failover to one of VendorSourceConfig::alternateUrls()): the URL now in use.
    std::optional<std::string> sourceUrl = std::nullopt;
};

/// An AirPlay receiver became available (onAirPlayAvailable).
struct VendorAirPlayAvailableEvent {};

/// AirPlay playback started or stopped (onAirPlayChanged).
struct VendorAirPlayChangedEvent {
    /// Whether playback now goes to an AirPlay receiver.
    bool isAirPlayActive = false;
    /// Playback position at the change.
    double time = 0;
};

}  // namespace orlevo
