// RecordingPlayerEventListener: an ORVPlayerEventListener that records every call, in
// order, as the operation's name with the event object it was given. Optionally runs
// a hook after recording, so a test can act from inside a callback.
#pragma once

#include <orlevo/Events/ORVPlayerEventListener.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orlevo::testing {

// Nothing here locks calls_; recording callbacks and the test reading them share the vector
// directly.
class RecordingPlayerEventListener final : public ORVPlayerEventListener {
public:
    // One recorded callback: `operation` is the method name exactly as written, such as "onPlay".
    struct Call {
        std::string operation;
        /// The event given; null for onAdMarkData, whose list is in `marks`.
        std::shared_ptr<ORVEvent> event;
        // Filled only for onAdMarkData; empty for every other operation.
        std::vector<std::shared_ptr<ORVAdMarkerEvent>> marks;
    };

    /// The operation names so far, oldest first.
    [[nodiscard]] std::vector<std::string> operations() const;
    // A reference into the live record: a later callback or clear() can invalidate it, so copy
    // what is needed before triggering more callbacks.
    [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
    // Also empties what operations() returns; onCall stays set.
    void clear() { calls_.clear(); }

    /// Runs after each call has been recorded.
    std::function<void(const Call&)> onCall;

// Defines one override per event type that forwards to record() with the method name stringized.
// Each recorded name therefore matches its method, and the typed event converts to the shared
// ORVEvent pointer.
#define ORV_RECORD_OPERATION_(name, type)                    \
    void name(const std::shared_ptr<type>& event) override { \
        record(#name, event);                                \
    }
    // Each line below expands to one recording override, so listing an operation here is all it
    // takes to record it. The #undef keeps the macro from leaking past the class.
    ORV_RECORD_OPERATION_(onAirPlayAvailable, ORVAirPlayAvailableEvent)
    ORV_RECORD_OPERATION_(onAirPlayChanged, ORVAirPlayChangedEvent)
    ORV_RECORD_OPERATION_(onError, ORVErrorEvent)
    ORV_RECORD_OPERATION_(onMuted, ORVMutedEvent)
    ORV_RECORD_OPERATION_(onPaused, ORVPausedEvent)
    ORV_RECORD_OPERATION_(onPlay, ORVPlayEvent)
    ORV_RECORD_OPERATION_(onPlaybackFinished, ORVPlaybackFinishedEvent)
    ORV_RECORD_OPERATION_(onPlaying, ORVPlayingEvent)
    ORV_RECORD_OPERATION_(onReady, ORVReadyEvent)
    ORV_RECORD_OPERATION_(onSeek, ORVSeekEvent)
    ORV_RECORD_OPERATION_(onSeeked, ORVSeekedEvent)
    ORV_RECORD_OPERATION_(onSourceLoaded, ORVSourceLoadedEvent)
    ORV_RECORD_OPERATION_(onSourceUnloaded, ORVSourceUnloadedEvent)
    ORV_RECORD_OPERATION_(onUnmuted, ORVUnmutedEvent)
    ORV_RECORD_OPERATION_(onTimeChanged, ORVTimeChangedEvent)
    ORV_RECORD_OPERATION_(onDurationChanged, ORVDurationChangedEvent)
    ORV_RECORD_OPERATION_(onMetadata, ORVMetadataEvent)
    ORV_RECORD_OPERATION_(onMetadataParsed, ORVMetadataParsedEvent)
    ORV_RECORD_OPERATION_(onAdStarted, ORVAdStartedEvent)
    ORV_RECORD_OPERATION_(onAdFinished, ORVAdFinishedEvent)
    ORV_RECORD_OPERATION_(onAdQuartile, ORVAdQuartileEvent)
    ORV_RECORD_OPERATION_(onTimeShift, ORVTimeShiftEvent)
    ORV_RECORD_OPERATION_(onTimeShifted, ORVTimeShiftedEvent)
    ORV_RECORD_OPERATION_(onDvrWindowExceeded, ORVDvrWindowExceededEvent)
    ORV_RECORD_OPERATION_(onStallStarted, ORVStallStartedEvent)
    ORV_RECORD_OPERATION_(onStallEnded, ORVStallEndedEvent)
    ORV_RECORD_OPERATION_(onVideoSizeChanged, ORVVideoSizeChangedEvent)
    ORV_RECORD_OPERATION_(onRenderFirstFrame, ORVRenderFirstFrameEvent)
    ORV_RECORD_OPERATION_(onSourceWillUnload, ORVSourceWillUnloadEvent)
    ORV_RECORD_OPERATION_(onSubtitleChanged, ORVSubtitleChangedEvent)
    ORV_RECORD_OPERATION_(onAudioChanged, ORVAudioChangedEvent)
    ORV_RECORD_OPERATION_(onVideoDownloadQualityChanged, ORVVideoDownloadQualityChangedEvent)
    ORV_RECORD_OPERATION_(onDestroy, ORVDestroyEvent)
    ORV_RECORD_OPERATION_(onScalingModeChanged, ORVScalingModeChangedEvent)
    ORV_RECORD_OPERATION_(onProgramRestrictions, ORVProgramRestrictionsEvent)
    ORV_RECORD_OPERATION_(onProgramTimeChanged, ORVProgramTimeChangedEvent)
#undef ORV_RECORD_OPERATION_

    void onAdMarkData(const std::vector<std::shared_ptr<ORVAdMarkerEvent>>& events) override;

private:
    // Shared by every macro-made override; it takes the pointer by value and moves it into the
    // record.
    void record(const char* operation, std::shared_ptr<ORVEvent> event);

    std::vector<Call> calls_;
};

}  // namespace orlevo::testing
