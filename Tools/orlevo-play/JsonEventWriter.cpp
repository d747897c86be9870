/*
 * Turns each player listener call into one JSON object and hands it to a sink. All callbacks but
 * onAdMarkData go through emit. emit sets "on" to the callback name, adds the event's type and
 * timestamp when an event object is present, and merges the call's own fields. Helpers render
 * tracks, qualities, scaling modes, metadata entries and stats as nested JSON or null.
 * jsonLinePrinter supplies a sink that writes each object as one compact line and flushes.
 */
#include "JsonEventWriter.h"

#include <orlevo/Events/ORVMetadataType.h>
#include <orlevo/Events/ORVScteMetadataEntry.h>
#include <orlevo/Events/ORVTrackType.h>

#include <chrono>

namespace orlevo::play {
namespace {

using nlohmann::json;

// Absent text becomes JSON null rather than an empty string, so readers can tell the two apart.
json optionalText(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// A null track gives null. Audio tracks, tried first, and subtitle tracks add a "language" key,
// and other kinds have none.
json trackJson(const ORVTrack* track) {
    if (track == nullptr) {
        return nullptr;
    }
    json object = {
        {"url", optionalText(track->url())},
        {"type", std::string(ORVTrackTypeName(track->type()))},
        {"label", track->label()},
        {"identifier", track->identifier()},
        {"defaultTrack", track->defaultTrack()},
    };
    if (const auto* audio = dynamic_cast<const ORVAudioTrack*>(track)) {
        object["language"] = optionalText(audio->language());
    } else if (const auto* subtitle = dynamic_cast<const ORVSubtitleTrack*>(track)) {
        object["language"] = optionalText(subtitle->language());
    }
    return object;
}

json qualityJson(const ORVVideoQuality* quality) {
    if (quality == nullptr) {
        return nullptr;
    }
    return {
        {"identifier", quality->identifier()}, {"label", quality->label()},
        {"bitrate", quality->bitrate()},       {"codec", optionalText(quality->codec())},
        {"width", quality->width()},           {"height", quality->height()},
    };
}

// Known modes are written as words. A value outside the three enumerators falls out of the switch
// and is written as its number.
json scalingModeJson(std::optional<ORVScalingMode> mode) {
    if (!mode) {
        return nullptr;
    }
    switch (*mode) {
        case ORVScalingMode::fit:
            return "fit";
        case ORVScalingMode::zoom:
            return "zoom";
        case ORVScalingMode::stretch:
            return "stretch";
    }
    return static_cast<std::int32_t>(*mode);
}

// Null entries are skipped. Each entry names its own type, and SCTE entries add key and value. The
// outer "metadataType" is the event's type, separate from each entry's.
json metadataJson(const ORVMetadataEvent& event) {
    json entries = json::array();
    for (const auto& entry : event.metadata()->entries()) {
        if (!entry) {
            continue;
        }
        json item = {{"metadataType", std::string(ORVMetadataTypeName(entry->metadataType()))}};
        if (const auto* scte = dynamic_cast<const ORVScteMetadataEntry*>(entry.get())) {
            item["key"] = scte->key();
            item["value"] = optionalText(scte->value());
        }
        entries.push_back(std::move(item));
    }
    return {{"metadataType", std::string(ORVMetadataTypeName(event.metadataType()))},
            {"metadata", std::move(entries)}};
}

}  // namespace

std::string jsonLine(const nlohmann::json& object) {
    // A compact dump with no indent. The replace handler swaps invalid UTF-8 in strings for U+FFFD
    // instead of throwing.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

JsonEventWriter::Sink jsonLinePrinter(std::FILE* stream) {
    // The stream pointer is captured, so the caller must keep it open while the sink is in use.
    // The flush after each object makes every line visible at once to a reader on a pipe.
    return [stream](const nlohmann::json& object) {
        std::string line = jsonLine(object);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stream);
        std::fflush(stream);
    };
}

void JsonEventWriter::emit(const char* operation, const ORVEvent* event, nlohmann::json fields) {
    // Fields are merged after on, event and timestamp, so a field of the same name takes their
    // place.
    json object = {{"on", operation}};
    // Without an event there is no type or timestamp, so EventFormatter prints a blank time column
    // for such lines.
    if (event != nullptr) {
        object["event"] = std::string(event->eventType());
        object["timestamp"] = event->timestamp();
    }
    // Non-object fields add nothing, such as the null json passed when the event is null.
    if (fields.is_object()) {
        for (auto& [name, value] : fields.items()) {
            object[name] = std::move(value);
        }
    }
    sink_(object);
}

void JsonEventWriter::onAirPlayAvailable(const std::shared_ptr<ORVAirPlayAvailableEvent>& event) {
    emit("onAirPlayAvailable", event.get());
}

void JsonEventWriter::onAirPlayChanged(const std::shared_ptr<ORVAirPlayChangedEvent>& event) {
    emit("onAirPlayChanged", event.get(),
         event ? json{{"isAirPlayActive", event->isAirPlayActive()}, {"time", event->time()}}
               : json());
}

void JsonEventWriter::onError(const std::shared_ptr<ORVErrorEvent>& event) {
    if (!event) {
        emit("onError", nullptr);
        return;
    }
    // code, message and category are always written. "cause" is added only when the event reports
    // a transport cause, with HTTP status, curl code and description.
    json fields{{"code", event->code()},
                {"message", event->message()},
                {"category", ORVErrorCategoryName(event->category())}};
    if (const auto cause = event->transportCause()) {
        fields["cause"] = json{{"httpStatus", cause->httpStatus},
                               {"curlCode", cause->curlCode},
                               {"description", cause->description}};
    }
    emit("onError", event.get(), std::move(fields));
}

void JsonEventWriter::onMuted(const std::shared_ptr<ORVMutedEvent>& event) {
    emit("onMuted", event.get());
}

void JsonEventWriter::onPaused(const std::shared_ptr<ORVPausedEvent>& event) {
    emit("onPaused", event.get(), event ? json{{"time", event->time()}} : json());
}

void JsonEventWriter::onPlay(const std::shared_ptr<ORVPlayEvent>& event) {
    // time is written as given. EventFormatter shows it as a clock time or a span, depending on
    // its size.
    emit("onPlay", event.get(), event ? json{{"time", event->time()}} : json());
}

void JsonEventWriter::onPlaybackFinished(const std::shared_ptr<ORVPlaybackFinishedEvent>& event) {
    emit("onPlaybackFinished", event.get());
}

void JsonEventWriter::onPlaying(const std::shared_ptr<ORVPlayingEvent>& event) {
    emit("onPlaying", event.get());
}

void JsonEventWriter::onReady(const std::shared_ptr<ORVReadyEvent>& event) {
    emit("onReady", event.get());
}

void JsonEventWriter::onSeek(const std::shared_ptr<ORVSeekEvent>& event) {
    // position and seekTarget are the two ends of the seek, which EventFormatter joins with an
    // arrow.
    emit("onSeek", event.get(),
         event ? json{{"position", event->position()}, {"seekTarget", event->seekTarget()}}
               : json());
}

void JsonEventWriter::onSeeked(const std::shared_ptr<ORVSeekedEvent>& event) {
    emit("onSeeked", event.get());
}

void JsonEventWriter::onSourceLoaded(const std::shared_ptr<ORVSourceLoadedEvent>& event) {
    emit("onSourceLoaded", event.get());
}

void JsonEventWriter::onSourceUnloaded(const std::shared_ptr<ORVSourceUnloadedEvent>& event) {
    emit("onSourceUnloaded", event.get());
}

void JsonEventWriter::onUnmuted(const std::shared_ptr<ORVUnmutedEvent>& event) {
    emit("onUnmuted", event.get());
}

void JsonEventWriter::onTimeChanged(const std::shared_ptr<ORVTimeChangedEvent>& event) {
    // currentTime is what EventFormatter keeps as the playhead for placing ads.
    emit("onTimeChanged", event.get(),
         event ? json{{"currentTime", event->currentTime()}} : json());
}

void JsonEventWriter::onDurationChanged(const std::shared_ptr<ORVDurationChangedEvent>& event) {
    emit("onDurationChanged", event.get(), event ? json{{"duration", event->duration()}} : json());
}

void JsonEventWriter::onMetadata(const std::shared_ptr<ORVMetadataEvent>& event) {
    emit("onMetadata", event.get(), event ? metadataJson(*event) : json());
}

void JsonEventWriter::onMetadataParsed(const std::shared_ptr<ORVMetadataParsedEvent>& event) {
    emit("onMetadataParsed", event.get(), event ? metadataJson(*event) : json());
}

void JsonEventWriter::onAdStarted(const std::shared_ptr<ORVAdStartedEvent>& event) {
    // data is passed on as given. EventFormatter reads its "ad" query item as the ad id.
    emit("onAdStarted", event.get(), event ? json{{"data", event->data()}} : json());
}

void JsonEventWriter::onAdFinished(const std::shared_ptr<ORVAdFinishedEvent>& event) {
    emit("onAdFinished", event.get(), event ? json{{"data", event->data()}} : json());
}

void JsonEventWriter::onAdQuartile(const std::shared_ptr<ORVAdQuartileEvent>& event) {
    emit("onAdQuartile", event.get(),
         event ? json{{"quartile", std::string(ORVAdQuartileName(event->quartile()))},
                      {"data", event->data()}}
               : json());
}

void JsonEventWriter::onTimeShift(const std::shared_ptr<ORVTimeShiftEvent>& event) {
    emit("onTimeShift", event.get(),
         event ? json{{"position", event->position()},
                      {"target", event->target()},
                      {"timeShift", event->timeShift()}}
               : json());
}

void JsonEventWriter::onTimeShifted(const std::shared_ptr<ORVTimeShiftedEvent>& event) {
    emit("onTimeShifted", event.get());
}

void JsonEventWriter::onDvrWindowExceeded(const std::shared_ptr<ORVDvrWindowExceededEvent>& event) {
    emit("onDvrWindowExceeded", event.get());
}

void JsonEventWriter::onStallStarted(const std::shared_ptr<ORVStallStartedEvent>& event) {
    emit("onStallStarted", event.get());
}

void JsonEventWriter::onStallEnded(const std::shared_ptr<ORVStallEndedEvent>& event) {
    emit("onStallEnded", event.get());
}

void JsonEventWriter::onVideoSizeChanged(const std::shared_ptr<ORVVideoSizeChangedEvent>& event) {
    emit("onVideoSizeChanged", event.get());
}

void JsonEventWriter::onRenderFirstFrame(const std::shared_ptr<ORVRenderFirstFrameEvent>& event) {
    emit("onRenderFirstFrame", event.get());
}

void JsonEventWriter::onSourceWillUnload(const std::shared_ptr<ORVSourceWillUnloadEvent>& event) {
    emit("onSourceWillUnload", event.get());
}

void JsonEventWriter::onSubtitleChanged(const std::shared_ptr<ORVSubtitleChangedEvent>& event) {
    emit("onSubtitleChanged", event.get(),
         event ? json{{"subtitleTrackOld", trackJson(event->subtitleTrackOld().get())},
                      {"subtitleTrackNew", trackJson(event->subtitleTrackNew().get())}}
               : json());
}

void JsonEventWriter::onAudioChanged(const std::shared_ptr<ORVAudioChangedEvent>& event) {
    emit("onAudioChanged", event.get(),
         event ? json{{"audioTrackOld", trackJson(event->audioTrackOld().get())},
                      {"audioTrackNew", trackJson(event->audioTrackNew().get())}}
               : json());
}

void JsonEventWriter::onVideoDownloadQualityChanged(
    const std::shared_ptr<ORVVideoDownloadQualityChangedEvent>& event) {
    emit("onVideoDownloadQualityChanged", event.get(),
         event ? json{{"videoQualityOld", qualityJson(event->videoQualityOld().get())},
                      {"videoQualityNew", qualityJson(event->videoQualityNew().get())}}
               : json());
}

void JsonEventWriter::onDestroy(const std::shared_ptr<ORVDestroyEvent>& event) {
    emit("onDestroy", event.get());
}

void JsonEventWriter::onScalingModeChanged(
    const std::shared_ptr<ORVScalingModeChangedEvent>& event) {
    emit("onScalingModeChanged", event.get(),
         event ? json{{"scalingModeOld", scalingModeJson(event->scalingModeOld())},
                      {"scalingModeNew", scalingModeJson(event->scalingModeNew())}}
               : json());
}

void JsonEventWriter::onProgramRestrictions(
    const std::shared_ptr<ORVProgramRestrictionsEvent>& event) {
    // Unlike the other callbacks, restrictions is written even for a null event, as an empty
    // array, which EventFormatter shows as "none".
    json numbers = json::array();
    if (event) {
        for (const auto& restriction : event->restrictions()) {
            // These raw numbers are what restrictionName in EventFormatter turns into names, such
            // as 201.
            numbers.push_back(restriction.rawValue());
        }
    }
    emit("onProgramRestrictions", event.get(), json{{"restrictions", std::move(numbers)}});
}

void JsonEventWriter::onProgramTimeChanged(
    const std::shared_ptr<ORVProgramTimeChangedEvent>& event) {
    emit("onProgramTimeChanged", event.get(),
         event ? json{{"timeRange",
                       {{"start", event->timeRange().start},
                        {"end", event->timeRange().end},
                        {"duration", event->timeRange().duration}}}}
               : json());
}

// Flattens stats into one object. Media hosts and the backend share one traffic shape, and an
// empty timeToFirstFrame is written as null.
json statsFields(const ORVPlaybackStats& stats) {
    const auto host = [](const ORVHostTraffic& traffic) {
        return json{{"host", traffic.host},
                    {"requests", traffic.requests},
                    {"failedRequests", traffic.failedRequests},
                    {"bytes", traffic.bytes}};
    };
    json mediaHosts = json::array();
    for (const auto& traffic : stats.mediaHosts) {
        mediaHosts.push_back(host(traffic));
    }
    return {
        {"timeToFirstFrame",
         stats.timeToFirstFrame ? json(*stats.timeToFirstFrame) : json(nullptr)},
        {"stallCount", stats.stallCount},
        {"totalStallTime", stats.totalStallTime},
        {"playingTime", stats.playingTime},
        {"meanVideoBitrate", stats.meanVideoBitrate},
        {"currentVideoBitrate", stats.currentVideoBitrate},
        {"variantSwitches", stats.variantSwitches},
        {"droppedVideoFrames", stats.droppedVideoFrames},
        {"videoWidth", stats.videoWidth},
        {"videoHeight", stats.videoHeight},
        {"mediaHosts", std::move(mediaHosts)},
        {"backend", host(stats.backend)},
        {"beaconsSent", stats.beaconsSent},
        {"beaconsFailed", stats.beaconsFailed},
        {"adPingsSent", stats.adPingsSent},
        {"adPingsFailed", stats.adPingsFailed},
    };
}

void JsonEventWriter::onStats(const std::shared_ptr<ORVStatsEvent>& event) {
    emit("onStats", event.get(), event ? statsFields(event->stats()) : json());
}

void JsonEventWriter::onAdMarkData(const std::vector<std::shared_ptr<ORVAdMarkerEvent>>& events) {
    json marks = json::array();
    // Null markers are skipped. Each kept marker gives position and duration, which EventFormatter
    // sorts and groups into breaks.
    for (const auto& marker : events) {
        if (marker) {
            marks.push_back({{"position", marker->position()}, {"duration", marker->duration()}});
        }
    }
    // The call has no event object of its own: the time is when the player passed it on.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Sent straight to the sink rather than through emit, so the line has no "event" key.
    sink_(json{{"on", "onAdMarkData"}, {"timestamp", now}, {"marks", std::move(marks)}});
}

// The picture-in-picture callbacks carry nothing beyond type and timestamp.
void JsonEventWriter::onPictureInPictureEnter(
    const std::shared_ptr<ORVPictureInPictureEnterEvent>& event) {
    emit("onPictureInPictureEnter", event.get());
}

void JsonEventWriter::onPictureInPictureEntered(
    const std::shared_ptr<ORVPictureInPictureEnteredEvent>& event) {
    emit("onPictureInPictureEntered", event.get());
}

void JsonEventWriter::onPictureInPictureExit(
    const std::shared_ptr<ORVPictureInPictureExitEvent>& event) {
    emit("onPictureInPictureExit", event.get());
}

void JsonEventWriter::onPictureInPictureExited(
    const std::shared_ptr<ORVPictureInPictureExitedEvent>& event) {
    emit("onPictureInPictureExited", event.get());
}

}  // namespace orlevo::play
