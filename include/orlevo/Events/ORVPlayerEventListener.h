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
#include <orlevo/Events/ORVStatsEvent.h>
#include <orlevo/Events/ORVSubtitleChangedEvent.h>
#include <orlevo/Events/ORVTimeChangedEvent.h>
#include <orlevo/Events/ORVTimeShiftEvent.h>
#include <orlevo/Events/ORVTimeShiftedEvent.h>
#include <orlevo/Events/ORVUnmutedEvent.h>
#include <orlevo/Events/ORVVideoDownloadQualityChangedEvent.h>
#include <orlevo/Events/ORVVideoSizeChangedEvent.h>

#include <memory>
#include <vector>

/// What a host implements to hear about playback; register it with
/// ORVPlayerEventDispatcher::addEvent. Every operation is called on the main loop, after the call
/// that caused it has returned, and has an empty default body.
class ORVPlayerEventListener {
public:
    virtual ~ORVPlayerEventListener() = default;

    /// An AirPlay receiver became available (never on Linux).
    virtual void onAirPlayAvailable(const std::shared_ptr<ORVAirPlayAvailableEvent>& /*event*/) {}
    /// AirPlay playback started or stopped (never on Linux).
    virtual void onAirPlayChanged(const std::shared_ptr<ORVAirPlayChangedEvent>& /*event*/) {}
    /// A failure: a source that could not be resolved or loaded, a backend or network error, an
    /// engine error. The event carries the documented code and message; the player stays usable
    /// (load() again).
    virtual void onError(const std::shared_ptr<ORVErrorEvent>& /*event*/) {}
    /// Audio was muted.
    virtual void onMuted(const std::shared_ptr<ORVMutedEvent>& /*event*/) {}
    /// Playback paused.
    virtual void onPaused(const std::shared_ptr<ORVPausedEvent>& /*event*/) {}
    /// play() was accepted; playing follows.
    virtual void onPlay(const std::shared_ptr<ORVPlayEvent>& /*event*/) {}
    /// An on-demand source played to its end.
    virtual void onPlaybackFinished(const std::shared_ptr<ORVPlaybackFinishedEvent>& /*event*/) {}
    /// Playback is running.
    virtual void onPlaying(const std::shared_ptr<ORVPlayingEvent>& /*event*/) {}
    /// The loaded source can be played.
    virtual void onReady(const std::shared_ptr<ORVReadyEvent>& /*event*/) {}
    /// A seek began (positions in seconds on the timeline of ORVPlayerAPI::currentTime).
    virtual void onSeek(const std::shared_ptr<ORVSeekEvent>& /*event*/) {}
    /// The seek finished.
    virtual void onSeeked(const std::shared_ptr<ORVSeekedEvent>& /*event*/) {}
    /// The source passed to ORVPlayerAPI::load has loaded into the engine.
    virtual void onSourceLoaded(const std::shared_ptr<ORVSourceLoadedEvent>& /*event*/) {}
    /// The source was unloaded.
    virtual void onSourceUnloaded(const std::shared_ptr<ORVSourceUnloadedEvent>& /*event*/) {}
    /// Audio was unmuted.
    virtual void onUnmuted(const std::shared_ptr<ORVUnmutedEvent>& /*event*/) {}
    /// The playback position moved; called periodically while playing.
    virtual void onTimeChanged(const std::shared_ptr<ORVTimeChangedEvent>& /*event*/) {}
    /// The duration changed, in seconds. Not called for live sources, whose duration is the
    /// programme's (see onProgramTimeChanged).
    virtual void onDurationChanged(const std::shared_ptr<ORVDurationChangedEvent>& /*event*/) {}
    /// Timed metadata (ID3, date ranges, SCTE-35) reached the playback position.
    virtual void onMetadata(const std::shared_ptr<ORVMetadataEvent>& /*event*/) {}
    /// Timed metadata was read from the stream, ahead of its time.
    virtual void onMetadataParsed(const std::shared_ptr<ORVMetadataParsedEvent>& /*event*/) {}
    /// Playback reached an ad's impression tracking point (from the stream's date
    /// ranges); the event carries the tracking URL, which the library also pings.
    virtual void onAdStarted(const std::shared_ptr<ORVAdStartedEvent>& /*event*/) {}
    /// Playback reached an ad's completion tracking point (URL in the event, pinged).
    virtual void onAdFinished(const std::shared_ptr<ORVAdFinishedEvent>& /*event*/) {}
    /// Playback reached an ad's first-quartile, midpoint or third-quartile tracking point
    /// (URL in the event, pinged).
    virtual void onAdQuartile(const std::shared_ptr<ORVAdQuartileEvent>& /*event*/) {}
    /// A time shift on a live stream began.
    virtual void onTimeShift(const std::shared_ptr<ORVTimeShiftEvent>& /*event*/) {}
    /// The time shift finished.
    virtual void onTimeShifted(const std::shared_ptr<ORVTimeShiftedEvent>& /*event*/) {}
    /// The paused position fell out of the live DVR window.
    virtual void onDvrWindowExceeded(const std::shared_ptr<ORVDvrWindowExceededEvent>& /*event*/) {}
    /// Playback stopped because the buffer ran empty.
    virtual void onStallStarted(const std::shared_ptr<ORVStallStartedEvent>& /*event*/) {}
    /// Playback resumed after a stall.
    virtual void onStallEnded(const std::shared_ptr<ORVStallEndedEvent>& /*event*/) {}
    /// The video's size in pixels changed.
    virtual void onVideoSizeChanged(const std::shared_ptr<ORVVideoSizeChangedEvent>& /*event*/) {}
    /// The first frame of the source was shown.
    virtual void onRenderFirstFrame(const std::shared_ptr<ORVRenderFirstFrameEvent>& /*event*/) {}
    /// The source is about to be unloaded; the built-in engine never raises it.
    virtual void onSourceWillUnload(const std::shared_ptr<ORVSourceWillUnloadEvent>& /*event*/) {}
    /// The subtitle track shown changed.
    virtual void onSubtitleChanged(const std::shared_ptr<ORVSubtitleChangedEvent>& /*event*/) {}
    /// The audio track changed.
    virtual void onAudioChanged(const std::shared_ptr<ORVAudioChangedEvent>& /*event*/) {}
    /// The video quality being downloaded changed.
    virtual void onVideoDownloadQualityChanged(
        const std::shared_ptr<ORVVideoDownloadQualityChangedEvent>& /*event*/) {}
    /// The player's engine was destroyed; no event follows.
    virtual void onDestroy(const std::shared_ptr<ORVDestroyEvent>& /*event*/) {}
    /// The scaling mode changed (ORVPlayerAPI::setScalingMode or the platform).
    virtual void onScalingModeChanged(
        const std::shared_ptr<ORVScalingModeChangedEvent>& /*event*/) {}
    /// The restrictions of the programme on air, derived from its entitlements; an empty list lifts
    /// them. Called when a programme is loaded and when the live programme changes.
    virtual void onProgramRestrictions(
        const std::shared_ptr<ORVProgramRestrictionsEvent>& /*event*/) {}
    /// The live programme on air changed: start and end of the new one.
    virtual void onProgramTimeChanged(
        const std::shared_ptr<ORVProgramTimeChangedEvent>& /*event*/) {}
    /// Every ad marker of the source, in one call.
    virtual void onAdMarkData(const std::vector<std::shared_ptr<ORVAdMarkerEvent>>& /*events*/) {}
    /// The player's quality-of-experience statistics, every
    /// ORVPlaybackStatsOptions::eventInterval seconds while a source is loading or loaded;
    /// only when the host asked for them at creation (Orlevo::Options::stats).
    virtual void onStats(const std::shared_ptr<ORVStatsEvent>& /*event*/) {}

protected:
    /// For implementations only.
    ORVPlayerEventListener() = default;
    /// For implementations only.
    ORVPlayerEventListener(const ORVPlayerEventListener&) = default;
    /// For implementations only.
    ORVPlayerEventListener& operator=(const ORVPlayerEventListener&) = default;
};
