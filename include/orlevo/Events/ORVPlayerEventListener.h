// ORVPlayerEventListener: what a host implements to hear about playback. Register it
// on the player; the player keeps it alive until it is removed (identity decides
// removal, so one object may be registered twice and is then called twice).
//
// Every operation runs on the main loop and has an empty default body: override only
// those you need. The event is shared: keep the pointer to retain it past the call.
// Events converted from the engine are built afresh for each listener; events the
// library raises itself (errors, programme changes, ads) are one object for all.
// A listener may add or remove listeners, or destroy the player, inside a call.
#pragma once

#include <orlevo/Events/ORVAdFinishedEvent.h>
#include <orlevo/Events/ORVAdMarkerEvent.h>
#include <orlevo/Events/ORVAdQuartileEvent.h>
#include <orlevo/Events/ORVAdStartedEvent.h>
#include <orlevo/Events/ORVAirPlayAvailableEvent.h>
#include <orlevo/Events/ORVAirPlayChangedEvent.h>
#include <orlevo/Events/ORVAudioChangedEvent.h>
#include <orlevo/Events/ORVDestroyEvent.h>
#include <orlevo/Events/ORVDurationChangedEvent.h>
#include <orlevo/Events/ORVDvrWindowExceededEvent.h>
#include <orlevo/Events/ORVErrorEvent.h>
#include <orlevo/Events/ORVMetadataEvent.h>
#include <orlevo/Events/ORVMetadataParsedEvent.h>
#include <orlevo/Events/ORVMutedEvent.h>
#include <orlevo/Events/ORVPausedEvent.h>
#include <orlevo/Events/ORVPlayEvent.h>
#include <orlevo/Events/ORVPlaybackFinishedEvent.h>
#include <orlevo/Events/ORVPlayingEvent.h>
#include <orlevo/Events/ORVProgramRestrictionsEvent.h>
#include <orlevo/Events/ORVProgramTimeChangedEvent.h>
#include <orlevo/Events/ORVReadyEvent.h>
#include <orlevo/Events/ORVRenderFirstFrameEvent.h>
#include <orlevo/Events/ORVScalingModeChangedEvent.h>
#include <orlevo/Events/ORVSeekEvent.h>
#include <orlevo/Events/ORVSeekedEvent.h>
#include <orlevo/Events/ORVSourceLoadedEvent.h>
#include <orlevo/Events/ORVSourceUnloadedEvent.h>
#include <orlevo/Events/ORVSourceWillUnloadEvent.h>
#include <orlevo/Events/ORVStallEndedEvent.h>
#include <orlevo/Events/ORVStallStartedEvent.h>
#include <orlevo/Events/ORVSubtitleChangedEvent.h>
#include <orlevo/Events/ORVTimeChangedEvent.h>
#include <orlevo/Events/ORVTimeShiftEvent.h>
#include <orlevo/Events/ORVTimeShiftedEvent.h>
#include <orlevo/Events/ORVUnmutedEvent.h>
#include <orlevo/Events/ORVVideoDownloadQualityChangedEvent.h>
#include <orlevo/Events/ORVVideoSizeChangedEvent.h>

#include <memory>
#include <vector>

class ORVPlayerEventListener {
public:
    virtual ~ORVPlayerEventListener() = default;

    virtual void onAirPlayAvailable(const std::shared_ptr<ORVAirPlayAvailableEvent>& /*event*/) {}
    virtual void onAirPlayChanged(const std::shared_ptr<ORVAirPlayChangedEvent>& /*event*/) {}
    virtual void onError(const std::shared_ptr<ORVErrorEvent>& /*event*/) {}
    virtual void onMuted(const std::shared_ptr<ORVMutedEvent>& /*event*/) {}
    virtual void onPaused(const std::shared_ptr<ORVPausedEvent>& /*event*/) {}
    virtual void onPlay(const std::shared_ptr<ORVPlayEvent>& /*event*/) {}
    virtual void onPlaybackFinished(const std::shared_ptr<ORVPlaybackFinishedEvent>& /*event*/) {}
    virtual void onPlaying(const std::shared_ptr<ORVPlayingEvent>& /*event*/) {}
    virtual void onReady(const std::shared_ptr<ORVReadyEvent>& /*event*/) {}
    virtual void onSeek(const std::shared_ptr<ORVSeekEvent>& /*event*/) {}
    virtual void onSeeked(const std::shared_ptr<ORVSeekedEvent>& /*event*/) {}
    virtual void onSourceLoaded(const std::shared_ptr<ORVSourceLoadedEvent>& /*event*/) {}
    virtual void onSourceUnloaded(const std::shared_ptr<ORVSourceUnloadedEvent>& /*event*/) {}
    virtual void onUnmuted(const std::shared_ptr<ORVUnmutedEvent>& /*event*/) {}
    virtual void onTimeChanged(const std::shared_ptr<ORVTimeChangedEvent>& /*event*/) {}
    virtual void onDurationChanged(const std::shared_ptr<ORVDurationChangedEvent>& /*event*/) {}
    virtual void onMetadata(const std::shared_ptr<ORVMetadataEvent>& /*event*/) {}
    virtual void onMetadataParsed(const std::shared_ptr<ORVMetadataParsedEvent>& /*event*/) {}
    virtual void onAdStarted(const std::shared_ptr<ORVAdStartedEvent>& /*event*/) {}
    virtual void onAdFinished(const std::shared_ptr<ORVAdFinishedEvent>& /*event*/) {}
    virtual void onAdQuartile(const std::shared_ptr<ORVAdQuartileEvent>& /*event*/) {}
    virtual void onTimeShift(const std::shared_ptr<ORVTimeShiftEvent>& /*event*/) {}
    virtual void onTimeShifted(const std::shared_ptr<ORVTimeShiftedEvent>& /*event*/) {}
    virtual void onDvrWindowExceeded(const std::shared_ptr<ORVDvrWindowExceededEvent>& /*event*/) {}
    virtual void onStallStarted(const std::shared_ptr<ORVStallStartedEvent>& /*event*/) {}
    virtual void onStallEnded(const std::shared_ptr<ORVStallEndedEvent>& /*event*/) {}
    virtual void onVideoSizeChanged(const std::shared_ptr<ORVVideoSizeChangedEvent>& /*event*/) {}
    virtual void onRenderFirstFrame(const std::shared_ptr<ORVRenderFirstFrameEvent>& /*event*/) {}
    virtual void onSourceWillUnload(const std::shared_ptr<ORVSourceWillUnloadEvent>& /*event*/) {}
    virtual void onSubtitleChanged(const std::shared_ptr<ORVSubtitleChangedEvent>& /*event*/) {}
    virtual void onAudioChanged(const std::shared_ptr<ORVAudioChangedEvent>& /*event*/) {}
    virtual void onVideoDownloadQualityChanged(
        const std::shared_ptr<ORVVideoDownloadQualityChangedEvent>& /*event*/) {}
    virtual void onDestroy(const std::shared_ptr<ORVDestroyEvent>& /*event*/) {}
    virtual void onScalingModeChanged(
        const std::shared_ptr<ORVScalingModeChangedEvent>& /*event*/) {}
    virtual void onProgramRestrictions(
        const std::shared_ptr<ORVProgramRestrictionsEvent>& /*event*/) {}
    virtual void onProgramTimeChanged(
        const std::shared_ptr<ORVProgramTimeChangedEvent>& /*event*/) {}
    /// Every ad marker of the source, in one call.
    virtual void onAdMarkData(const std::vector<std::shared_ptr<ORVAdMarkerEvent>>& /*events*/) {}

protected:
    ORVPlayerEventListener() = default;
    ORVPlayerEventListener(const ORVPlayerEventListener&) = default;
    ORVPlayerEventListener& operator=(const ORVPlayerEventListener&) = default;
};
