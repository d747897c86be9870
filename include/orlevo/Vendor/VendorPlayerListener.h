// VendorPlayerListener: the engine's callbacks the library handles. Every operation has an
// empty default body, so a listener overrides only what it needs.
//
// The engine calls listeners on the main loop, in registration order, with the event value
// and the player that raised it (valid for the duration of the call only). The engine does
// not own its listeners (VendorPlayer::addPlayerListener keeps a weak reference).
#pragma once

#include <orlevo/Vendor/VendorEvents.h>

namespace orlevo {

class VendorPlayer;

/// Receives the engine's events. The player implements it; the engine holds its listeners
/// weakly and calls them on the main loop.
class VendorPlayerListener {
public:
    virtual ~VendorPlayerListener() = default;

    /// The engine can start playback of the loaded source.
    virtual void onReady(const VendorReadyEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// play() was accepted; playback is about to start at the event's position.
    virtual void onPlay(const VendorPlayEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// Playback is running.
    virtual void onPlaying(const VendorPlayingEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// Playback paused.
    virtual void onPaused(const VendorPausedEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// The playback position moved (periodically while playing, in seconds on the engine's
    /// timeline).
    virtual void onTimeChanged(const VendorTimeChangedEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// The source's duration changed, in seconds.
    virtual void onDurationChanged(const VendorDurationChangedEvent& /*event*/,
                                   VendorPlayer& /*player*/) {}
    /// A seek began, from the event's position to its target.
    virtual void onSeek(const VendorSeekEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// The seek finished; playback continues from the target.
    virtual void onSeeked(const VendorSeekedEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// A time shift on a live stream began.
    virtual void onTimeShift(const VendorTimeShiftEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// The time shift finished.
    virtual void onTimeShifted(const VendorTimeShiftedEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// The paused position fell out of the live DVR window; playback moved to its start.
    virtual void onDvrWindowExceeded(const VendorDvrWindowExceededEvent& /*event*/,
                                     VendorPlayer& /*player*/) {}
    /// Playback stopped because the buffer ran empty.
    virtual void onStallStarted(const VendorStallStartedEvent& /*event*/,
                                VendorPlayer& /*player*/) {}
    /// Playback resumed after a stall.
    virtual void onStallEnded(const VendorStallEndedEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// The decoded video's size in pixels changed.
    virtual void onVideoSizeChanged(const VendorVideoSizeChangedEvent& /*event*/,
                                    VendorPlayer& /*player*/) {}
    /// The first frame of the source was shown.
    virtual void onRenderFirstFrame(const VendorRenderFirstFrameEvent& /*event*/,
                                    VendorPlayer& /*player*/) {}
    /// An on-demand source played to its end.
    virtual void onPlaybackFinished(const VendorPlaybackFinishedEvent& /*event*/,
                                    VendorPlayer& /*player*/) {}
    /// The source given to VendorPlayer::load has loaded (playlists read).
    virtual void onSourceLoaded(const VendorSourceLoadedEvent& /*event*/,
                                VendorPlayer& /*player*/) {}
    /// The loaded source was unloaded.
    virtual void onSourceUnloaded(const VendorSourceUnloadedEvent& /*event*/,
                                  VendorPlayer& /*player*/) {}
    /// The engine was destroyed; nothing follows.
    virtual void onDestroy(const VendorDestroyEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// The source failed to load or to play; the event carries the engine's code and message.
    virtual void onSourceError(const VendorSourceErrorEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// Timed metadata reached the playback position.
    virtual void onMetadata(const VendorMetadataEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// Timed metadata was read from a playlist or segment, before its time comes.
    virtual void onMetadataParsed(const VendorMetadataParsedEvent& /*event*/,
                                  VendorPlayer& /*player*/) {}
    /// Audio was muted.
    virtual void onMuted(const VendorMutedEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// Audio was unmuted.
    virtual void onUnmuted(const VendorUnmutedEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// The subtitle track shown changed (old and new in the event).
    virtual void onSubtitleChanged(const VendorSubtitleChangedEvent& /*event*/,
                                   VendorPlayer& /*player*/) {}
    /// The audio track changed (old and new in the event).
    virtual void onAudioChanged(const VendorAudioChangedEvent& /*event*/,
                                VendorPlayer& /*player*/) {}
    /// The video quality being downloaded changed (old and new in the event).
    virtual void onVideoDownloadQualityChanged(
        const VendorVideoDownloadQualityChangedEvent& /*event*/, VendorPlayer& /*player*/) {}
    /// An AirPlay receiver became available (never on Linux).
    virtual void onAirPlayAvailable(const VendorAirPlayAvailableEvent& /*event*/,
                                    VendorPlayer& /*player*/) {}
    /// AirPlay playback started or stopped (never on Linux).
    virtual void onAirPlayChanged(const VendorAirPlayChangedEvent& /*event*/,
                                  VendorPlayer& /*player*/) {}

protected:
    /// For implementations only.
    VendorPlayerListener() = default;
    /// For implementations only.
    VendorPlayerListener(const VendorPlayerListener&) = default;
    /// For implementations only.
    VendorPlayerListener& operator=(const VendorPlayerListener&) = default;
};

}  // namespace orlevo
