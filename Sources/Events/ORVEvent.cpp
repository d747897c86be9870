/*
 * Defines the out-of-line members of the host-facing event classes. Each eventType() override
 * takes its text from the shared name table rather than holding its own string. The base event
 * computes its timestamp when asked. The error event passes its message text, and a transport
 * cause's description, through URL redaction before storing them. The metadata event replaces a
 * null metadata pointer on construction.
 */
#include "Events/EventTypeNames.h"
#include "Util/ORVUtil.h"
#include "Util/UrlRedaction.h"

#include <orlevo/Events/ORVAdEvent.h>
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
#include <orlevo/Events/ORVEvent.h>
#include <orlevo/Events/ORVMetadataEvent.h>
#include <orlevo/Events/ORVMetadataParsedEvent.h>
#include <orlevo/Events/ORVMutedEvent.h>
#include <orlevo/Events/ORVPausedEvent.h>
#include <orlevo/Events/ORVPictureInPictureEnterEvent.h>
#include <orlevo/Events/ORVPictureInPictureEnteredEvent.h>
#include <orlevo/Events/ORVPictureInPictureExitEvent.h>
#include <orlevo/Events/ORVPictureInPictureExitedEvent.h>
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

#include <chrono>
#include <utility>

using orlevo::detail::EventType;
using orlevo::detail::eventTypeName;

// The base class uses entry 0, the same text that eventTypeName returns for an out-of-range value.
std::string_view ORVEvent::eventType() const {
    return eventTypeName(EventType::event);
}

double ORVEvent::timestamp() const {
    // The timestamp is read from the system clock on every call, not stored at construction. Two
    // calls on one event can return different values, and the result is when the caller asked, not
    // when the event happened.
    return orlevo::detail::secondsSince1970(std::chrono::system_clock::now());
}

// Engine and backend messages quote the URL that failed; the host shows and reports
// them, so its tokens and user information go no further.
ORVErrorEvent::ORVErrorEvent(std::string code, std::string message)
    : code_(std::move(code)), message_(orlevo::detail::redactUrlsInText(message)) {}

// The code and category are taken from the error as given; only the message and the cause's
// description are redacted. Storing the category here lets category() report the error's own value
// instead of one derived from the code.
ORVErrorEvent::ORVErrorEvent(const ORVError& error)
    : code_(error.code()),
      message_(orlevo::detail::redactUrlsInText(error.message())),
      category_(error.category()),
      cause_(error.transportCause()) {
    // Only a present cause is touched. Its description is rewritten through cause_, and its other
    // fields are kept as they came.
    if (cause_) {
        cause_->description = orlevo::detail::redactUrlsInText(cause_->description);
    }
}

ORVErrorCategory ORVErrorEvent::category() const {
    // A stored category wins. Without one, the category is derived from the code, so two events
    // with the same code can report different categories depending on which constructor built
    // them.
    return category_ ? *category_ : ORVErrorCategoryForCode(code_);
}

// A null argument is replaced by a fresh, empty ORVMetadata. This leaves metadata_ non-null after
// construction, and a non-null argument is moved in unchanged.
ORVMetadataEvent::ORVMetadataEvent(std::shared_ptr<const ORVMetadata> metadata,
                                   ORVMetadataType type)
    : metadata_(metadata ? std::move(metadata)
                         : std::make_shared<const ORVMetadata>(ORVMetadata::Entries{})),
      metadataType_(type) {}

// Every class that names itself takes its name from the one table.
std::string_view ORVReadyEvent::eventType() const {
    // Each override passes its own enumerator. The pairing of class and enumerator is kept only by
    // hand, so a wrong enumerator here would silently report another class's text.
    return eventTypeName(EventType::ready);
}
std::string_view ORVPlayEvent::eventType() const {
    return eventTypeName(EventType::play);
}
std::string_view ORVPlayingEvent::eventType() const {
    return eventTypeName(EventType::playing);
}
std::string_view ORVPausedEvent::eventType() const {
    return eventTypeName(EventType::paused);
}
std::string_view ORVTimeChangedEvent::eventType() const {
    return eventTypeName(EventType::timeChanged);
}
std::string_view ORVDurationChangedEvent::eventType() const {
    return eventTypeName(EventType::durationChanged);
}
std::string_view ORVSeekEvent::eventType() const {
    return eventTypeName(EventType::seek);
}
std::string_view ORVSeekedEvent::eventType() const {
    return eventTypeName(EventType::seeked);
}
std::string_view ORVTimeShiftEvent::eventType() const {
    return eventTypeName(EventType::timeShift);
}
std::string_view ORVTimeShiftedEvent::eventType() const {
    return eventTypeName(EventType::timeShifted);
}
std::string_view ORVDvrWindowExceededEvent::eventType() const {
    return eventTypeName(EventType::dvrWindowExceeded);
}
std::string_view ORVStallStartedEvent::eventType() const {
    return eventTypeName(EventType::stallStarted);
}
std::string_view ORVStallEndedEvent::eventType() const {
    return eventTypeName(EventType::stallEnded);
}
std::string_view ORVVideoSizeChangedEvent::eventType() const {
    return eventTypeName(EventType::videoSizeChanged);
}
std::string_view ORVRenderFirstFrameEvent::eventType() const {
    return eventTypeName(EventType::renderFirstFrame);
}
std::string_view ORVPlaybackFinishedEvent::eventType() const {
    return eventTypeName(EventType::playbackFinished);
}
std::string_view ORVSourceLoadedEvent::eventType() const {
    return eventTypeName(EventType::sourceLoaded);
}
std::string_view ORVSourceWillUnloadEvent::eventType() const {
    return eventTypeName(EventType::sourceWillUnload);
}
// Hosts receive "ORVSourceUnLoadedEvent" from this class. Correcting the table text to match the
// class name would break hosts that compare against it.
std::string_view ORVSourceUnloadedEvent::eventType() const {
    return eventTypeName(EventType::sourceUnloaded);
}
std::string_view ORVDestroyEvent::eventType() const {
    return eventTypeName(EventType::destroy);
}
std::string_view ORVMutedEvent::eventType() const {
    return eventTypeName(EventType::muted);
}
// This class is spelled "Unmuted", but the text delivered is "ORVUnMutedEvent". The table entry,
// not the class name, is what hosts match.
std::string_view ORVUnmutedEvent::eventType() const {
    return eventTypeName(EventType::unmuted);
}
std::string_view ORVErrorEvent::eventType() const {
    return eventTypeName(EventType::error);
}
std::string_view ORVMetadataEvent::eventType() const {
    return eventTypeName(EventType::metadata);
}
std::string_view ORVMetadataParsedEvent::eventType() const {
    return eventTypeName(EventType::metadataParsed);
}
std::string_view ORVAudioChangedEvent::eventType() const {
    return eventTypeName(EventType::audioChanged);
}
std::string_view ORVSubtitleChangedEvent::eventType() const {
    return eventTypeName(EventType::subtitleChanged);
}
std::string_view ORVVideoDownloadQualityChangedEvent::eventType() const {
    return eventTypeName(EventType::videoDownloadQualityChanged);
}
std::string_view ORVAirPlayAvailableEvent::eventType() const {
    return eventTypeName(EventType::airPlayAvailable);
}
std::string_view ORVAirPlayChangedEvent::eventType() const {
    return eventTypeName(EventType::airPlayChanged);
}
std::string_view ORVScalingModeChangedEvent::eventType() const {
    return eventTypeName(EventType::scalingModeChanged);
}
// The text here is "ORVPicturePictureEnterEvent", which differs from the class name. Its sibling
// classes below carry the regular spelling.
std::string_view ORVPictureInPictureEnterEvent::eventType() const {
    return eventTypeName(EventType::pictureInPictureEnter);
}
std::string_view ORVPictureInPictureEnteredEvent::eventType() const {
    return eventTypeName(EventType::pictureInPictureEntered);
}
std::string_view ORVPictureInPictureExitEvent::eventType() const {
    return eventTypeName(EventType::pictureInPictureExit);
}
std::string_view ORVPictureInPictureExitedEvent::eventType() const {
    return eventTypeName(EventType::pictureInPictureExited);
}
std::string_view ORVProgramRestrictionsEvent::eventType() const {
    return eventTypeName(EventType::programRestrictions);
}
std::string_view ORVProgramTimeChangedEvent::eventType() const {
    return eventTypeName(EventType::programTimeChanged);
}
// ORVAdEvent reports "ORVAdEvent" itself. The started, finished and quartile ad events each
// override with their own entry.
std::string_view ORVAdEvent::eventType() const {
    return eventTypeName(EventType::ad);
}
std::string_view ORVAdStartedEvent::eventType() const {
    return eventTypeName(EventType::adStarted);
}
std::string_view ORVAdFinishedEvent::eventType() const {
    return eventTypeName(EventType::adFinished);
}
std::string_view ORVAdQuartileEvent::eventType() const {
    return eventTypeName(EventType::adQuartile);
}
std::string_view ORVStatsEvent::eventType() const {
    // stats is the table's last entry, the enumerator the static_assert in the table file counts
    // from.
    return eventTypeName(EventType::stats);
}
