// VendorPlayerListener: the engine's callbacks the library handles. Every operation has an
// empty default body, so a listener overrides only what it needs.
//
// The engine calls listeners on the main loop, in registration order, with the event value
// and the player that raised it (valid for the duration of the call only). The engine does
// not own its listeners (VendorPlayer::addPlayerListener keeps a weak reference).
#pragma once

#include <orlevo/Vendor/VendorEvents.h>

class VendorPlayer;

class VendorPlayerListener {
public:
    virtual ~VendorPlayerListener() = default;

    virtual void onReady(const VendorReadyEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onPlay(const VendorPlayEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onPlaying(const VendorPlayingEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onPaused(const VendorPausedEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onTimeChanged(const VendorTimeChangedEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onDurationChanged(const VendorDurationChangedEvent& /*event*/,
                                   VendorPlayer& /*player*/) {}
    virtual void onSeek(const VendorSeekEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onSeeked(const VendorSeekedEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onTimeShift(const VendorTimeShiftEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onTimeShifted(const VendorTimeShiftedEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onDvrWindowExceeded(const VendorDvrWindowExceededEvent& /*event*/,
                                     VendorPlayer& /*player*/) {}
    virtual void onStallStarted(const VendorStallStartedEvent& /*event*/,
                                VendorPlayer& /*player*/) {}
    virtual void onStallEnded(const VendorStallEndedEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onVideoSizeChanged(const VendorVideoSizeChangedEvent& /*event*/,
                                    VendorPlayer& /*player*/) {}
    virtual void onRenderFirstFrame(const VendorRenderFirstFrameEvent& /*event*/,
                                    VendorPlayer& /*player*/) {}
    virtual void onPlaybackFinished(const VendorPlaybackFinishedEvent& /*event*/,
                                    VendorPlayer& /*player*/) {}
    virtual void onSourceLoaded(const VendorSourceLoadedEvent& /*event*/,
                                VendorPlayer& /*player*/) {}
    virtual void onSourceUnloaded(const VendorSourceUnloadedEvent& /*event*/,
                                  VendorPlayer& /*player*/) {}
    virtual void onDestroy(const VendorDestroyEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onSourceError(const VendorSourceErrorEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onMetadata(const VendorMetadataEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onMetadataParsed(const VendorMetadataParsedEvent& /*event*/,
                                  VendorPlayer& /*player*/) {}
    virtual void onMuted(const VendorMutedEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onUnmuted(const VendorUnmutedEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onSubtitleChanged(const VendorSubtitleChangedEvent& /*event*/,
                                   VendorPlayer& /*player*/) {}
    virtual void onAudioChanged(const VendorAudioChangedEvent& /*event*/,
                                VendorPlayer& /*player*/) {}
    virtual void onVideoDownloadQualityChanged(
        const VendorVideoDownloadQualityChangedEvent& /*event*/, VendorPlayer& /*player*/) {}
    virtual void onAirPlayAvailable(const VendorAirPlayAvailableEvent& /*event*/,
                                    VendorPlayer& /*player*/) {}
    virtual void onAirPlayChanged(const VendorAirPlayChangedEvent& /*event*/,
                                  VendorPlayer& /*player*/) {}

protected:
    VendorPlayerListener() = default;
    VendorPlayerListener(const VendorPlayerListener&) = default;
    VendorPlayerListener& operator=(const VendorPlayerListener&) = default;
};
