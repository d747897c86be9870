// JsonEventWriter: a host listener that turns every listener call into one JSON object
//
//   {"on": <operation>, "event": <eventType>, "timestamp": <seconds>, ...fields}
//
// with the event's own field names (code, message, currentTime, position, seekTarget,
// data, ...): restrictions as a list of their numbers, a time range as
// {"start", "end", "duration"}, an ad quartile by its case name, tracks and qualities as
// objects of their fields (null when absent). onAdMarkData is
// {"on": "onAdMarkData", "timestamp": <now>, "marks": [{"position", "duration"}, ...]}.
// Picture-in-picture calls take the same form. onStats carries the statistics' figures
// (statsFields).
//
// The objects go to a sink: JsonLinePrinter writes each as one flushed line; the
// status-line console shows them as text. Main loop only, like every listener.
#pragma once

#include <orlevo/Events/ORVPictureInPictureListener.h>
#include <orlevo/Events/ORVPlayerEventListener.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <string>

namespace orlevo::play {

class JsonEventWriter : public ORVPlayerEventListener, public ORVPictureInPictureListener {
public:
    using Sink = std::function<void(const nlohmann::json&)>;

    explicit JsonEventWriter(Sink sink) : sink_(std::move(sink)) {}

    void onAirPlayAvailable(const std::shared_ptr<ORVAirPlayAvailableEvent>& event) override;
    void onAirPlayChanged(const std::shared_ptr<ORVAirPlayChangedEvent>& event) override;
    void onError(const std::shared_ptr<ORVErrorEvent>& event) override;
    void onMuted(const std::shared_ptr<ORVMutedEvent>& event) override;
    void onPaused(const std::shared_ptr<ORVPausedEvent>& event) override;
    void onPlay(const std::shared_ptr<ORVPlayEvent>& event) override;
    void onPlaybackFinished(const std::shared_ptr<ORVPlaybackFinishedEvent>& event) override;
    void onPlaying(const std::shared_ptr<ORVPlayingEvent>& event) override;
    void onReady(const std::shared_ptr<ORVReadyEvent>& event) override;
    void onSeek(const std::shared_ptr<ORVSeekEvent>& event) override;
    void onSeeked(const std::shared_ptr<ORVSeekedEvent>& event) override;
    void onSourceLoaded(const std::shared_ptr<ORVSourceLoadedEvent>& event) override;
    void onSourceUnloaded(const std::shared_ptr<ORVSourceUnloadedEvent>& event) override;
    void onUnmuted(const std::shared_ptr<ORVUnmutedEvent>& event) override;
    void onTimeChanged(const std::shared_ptr<ORVTimeChangedEvent>& event) override;
    void onDurationChanged(const std::shared_ptr<ORVDurationChangedEvent>& event) override;
    void onMetadata(const std::shared_ptr<ORVMetadataEvent>& event) override;
    void onMetadataParsed(const std::shared_ptr<ORVMetadataParsedEvent>& event) override;
    void onAdStarted(const std::shared_ptr<ORVAdStartedEvent>& event) override;
    void onAdFinished(const std::shared_ptr<ORVAdFinishedEvent>& event) override;
    void onAdQuartile(const std::shared_ptr<ORVAdQuartileEvent>& event) override;
    void onTimeShift(const std::shared_ptr<ORVTimeShiftEvent>& event) override;
    void onTimeShifted(const std::shared_ptr<ORVTimeShiftedEvent>& event) override;
    void onDvrWindowExceeded(const std::shared_ptr<ORVDvrWindowExceededEvent>& event) override;
    void onStallStarted(const std::shared_ptr<ORVStallStartedEvent>& event) override;
    void onStallEnded(const std::shared_ptr<ORVStallEndedEvent>& event) override;
    void onVideoSizeChanged(const std::shared_ptr<ORVVideoSizeChangedEvent>& event) override;
    void onRenderFirstFrame(const std::shared_ptr<ORVRenderFirstFrameEvent>& event) override;
    void onSourceWillUnload(const std::shared_ptr<ORVSourceWillUnloadEvent>& event) override;
    void onSubtitleChanged(const std::shared_ptr<ORVSubtitleChangedEvent>& event) override;
    void onAudioChanged(const std::shared_ptr<ORVAudioChangedEvent>& event) override;
    void onVideoDownloadQualityChanged(
        const std::shared_ptr<ORVVideoDownloadQualityChangedEvent>& event) override;
    void onDestroy(const std::shared_ptr<ORVDestroyEvent>& event) override;
    void onScalingModeChanged(const std::shared_ptr<ORVScalingModeChangedEvent>& event) override;
    void onProgramRestrictions(const std::shared_ptr<ORVProgramRestrictionsEvent>& event) override;
    void onProgramTimeChanged(const std::shared_ptr<ORVProgramTimeChangedEvent>& event) override;
    void onAdMarkData(const std::vector<std::shared_ptr<ORVAdMarkerEvent>>& events) override;
    void onStats(const std::shared_ptr<ORVStatsEvent>& event) override;

    void onPictureInPictureEnter(
        const std::shared_ptr<ORVPictureInPictureEnterEvent>& event) override;
    void onPictureInPictureEntered(
        const std::shared_ptr<ORVPictureInPictureEnteredEvent>& event) override;
    void onPictureInPictureExit(
        const std::shared_ptr<ORVPictureInPictureExitEvent>& event) override;
    void onPictureInPictureExited(
        const std::shared_ptr<ORVPictureInPictureExitedEvent>& event) override;

private:
    /// Sends {"on", "event", "timestamp"} followed by `fields` (an object or null).
    void emit(const char* operation, const ORVEvent* event, nlohmann::json fields = nullptr);

    Sink sink_;
};

/// The fields of an onStats line: every figure of `stats` under its own name (a time to
/// first frame not yet known is null; hosts as {"host", "requests", "failedRequests",
/// "bytes"}).
[[nodiscard]] nlohmann::json statsFields(const ORVPlaybackStats& stats);

/// `object` as one line of compact JSON (no newline). Text that is not UTF-8 is
/// replaced rather than refused, so any event can be written.
[[nodiscard]] std::string jsonLine(const nlohmann::json& object);

/// A sink that writes each object to `stream` as one line and flushes it.
[[nodiscard]] JsonEventWriter::Sink jsonLinePrinter(std::FILE* stream);

}  // namespace orlevo::play
