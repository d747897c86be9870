// The event type strings: one entry per event class that names itself, in one table.
// ORVAdMarkerEvent has no entry: it reports the base's "ORVEvent".
// Pure constant data; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace orlevo::detail {

enum class EventType : std::size_t {
    event,
    ready,
    play,
    playing,
    paused,
    timeChanged,
    durationChanged,
    seek,
    seeked,
    timeShift,
    timeShifted,
    dvrWindowExceeded,
    stallStarted,
    stallEnded,
    videoSizeChanged,
    renderFirstFrame,
    playbackFinished,
    sourceLoaded,
    sourceWillUnload,
    sourceUnloaded,
    destroy,
    muted,
    unmuted,
    error,
    metadata,
    metadataParsed,
    audioChanged,
    subtitleChanged,
    videoDownloadQualityChanged,
    airPlayAvailable,
    airPlayChanged,
    scalingModeChanged,
    pictureInPictureEnter,
    pictureInPictureEntered,
    pictureInPictureExit,
    pictureInPictureExited,
    programRestrictions,
    programTimeChanged,
    ad,
    adStarted,
    adFinished,
    adQuartile,
    stats,
};

/// The exact text hosts compare against; some are spelled irregularly on purpose
/// ("ORVUnMutedEvent", "ORVSourceUnLoadedEvent", "ORVPicturePictureEnterEvent").
[[nodiscard]] std::string_view eventTypeName(EventType type) noexcept;

}  // namespace orlevo::detail
