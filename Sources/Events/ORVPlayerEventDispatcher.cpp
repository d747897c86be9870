/*
 * Turns the vendor player's callbacks into the host's ORV event objects and delivers them to the
 * registered listeners. Each vendor callback names the listener method and a lambda that builds
 * the ORV event from the vendor event's fields. Most events carry no data; some carry times, seek
 * positions, tracks or qualities. Metadata events always carry empty metadata, whatever the vendor
 * sent. onError and onScalingModeChanged instead receive an already-built event and pass it on,
 * ignoring null.
 */
#include "Events/VendorTrackConversion.h"

#include <orlevo/Client/ORVBitmovinError.h>
#include <orlevo/Events/ORVPlayerEventDispatcher.h>

#include <algorithm>
#include <utility>

using namespace orlevo;

using orlevo::detail::toAudioTrack;
using orlevo::detail::toSubtitleTrack;
using orlevo::detail::toVideoQuality;

namespace {

using Listener = ORVPlayerEventListener;

// Each call makes a new empty object, so no two events share one metadata instance. The shared_ptr
// converts to a pointer-to-const on return.
std::shared_ptr<const ORVMetadata> emptyMetadata() {
    return std::make_shared<ORVMetadata>(ORVMetadata::Entries{});
}

}  // namespace

ORVPlayerEventDispatcher::ORVPlayerEventDispatcher()
    : listeners_(std::make_shared<const ListenerList>()) {}

ORVPlayerEventDispatcher::~ORVPlayerEventDispatcher() = default;

// The list is copy-on-write: a change builds a new list and swaps it in, so a
// delivery in progress keeps walking (and keeping alive) the list it started with.

void ORVPlayerEventDispatcher::addEvent(std::shared_ptr<ORVPlayerEventListener> listener) {
    // Null is ignored, but duplicates are not checked. A listener added twice is called twice per
    // event, and removeEvent then takes out only its first entry.
    if (listener == nullptr) {
        return;
    }
    auto next = std::make_shared<ListenerList>();
    next->reserve(listeners_->size() + 1);
    *next = *listeners_;
    next->push_back(std::move(listener));
    listeners_ = std::move(next);
}

// Matching is by raw address, so a listener can remove itself by passing this. Only the first
// matching entry is removed, and an unknown or null pointer leaves the current list object in
// place.
void ORVPlayerEventDispatcher::removeEvent(const ORVPlayerEventListener* listener) {
    const auto found =
        std::find_if(listeners_->begin(), listeners_->end(),
                     [listener](const auto& entry) { return entry.get() == listener; });
    if (found == listeners_->end()) {
        return;
    }
    auto next = std::make_shared<ListenerList>();
    // This cannot underflow: finding an entry proves the list is not empty.
    next->reserve(listeners_->size() - 1);
    // The entries before and after the removed one are copied in their original order, so delivery
    // order is unchanged for everyone else.
    next->insert(next->end(), listeners_->begin(), found);
    next->insert(next->end(), std::next(found), listeners_->end());
    listeners_ = std::move(next);
}

void ORVPlayerEventDispatcher::removeAllEventListeners() {
    // An empty list is left as is, so this allocates nothing when there is nothing to clear.
    if (!listeners_->empty()) {
        listeners_ = std::make_shared<const ListenerList>();
    }
}

void ORVPlayerEventDispatcher::onReady(const VendorReadyEvent& /*event*/,
                                       VendorPlayer& /*player*/) {
    // The vendor ready event carries nothing that the host event uses.
    deliverEach(&Listener::onReady, [] { return std::make_shared<ORVReadyEvent>(); });
}

void ORVPlayerEventDispatcher::onPlay(const VendorPlayEvent& event, VendorPlayer& /*player*/) {
    // Only the vendor event's time is carried over into the host play event.
    deliverEach(&Listener::onPlay, [&event] { return std::make_shared<ORVPlayEvent>(event.time); });
}

void ORVPlayerEventDispatcher::onPlaying(const VendorPlayingEvent& /*event*/,
                                         VendorPlayer& /*player*/) {
    deliverEach(&Listener::onPlaying, [] { return std::make_shared<ORVPlayingEvent>(); });
}

void ORVPlayerEventDispatcher::onPaused(const VendorPausedEvent& event, VendorPlayer& /*player*/) {
    deliverEach(&Listener::onPaused,
                [&event] { return std::make_shared<ORVPausedEvent>(event.time); });
}

void ORVPlayerEventDispatcher::onTimeChanged(const VendorTimeChangedEvent& event,
                                             VendorPlayer& /*player*/) {
    deliverEach(&Listener::onTimeChanged,
                [&event] { return std::make_shared<ORVTimeChangedEvent>(event.currentTime); });
}

void ORVPlayerEventDispatcher::onDurationChanged(const VendorDurationChangedEvent& event,
                                                 VendorPlayer& /*player*/) {
    deliverEach(&Listener::onDurationChanged,
                [&event] { return std::make_shared<ORVDurationChangedEvent>(event.duration); });
}

void ORVPlayerEventDispatcher::onSeek(const VendorSeekEvent& event, VendorPlayer& /*player*/) {
    deliverEach(&Listener::onSeek, [&event] {
        // Only the times of the seek's start and target positions are kept.
        return std::make_shared<ORVSeekEvent>(event.from.time, event.to.time);
    });
}

void ORVPlayerEventDispatcher::onSeeked(const VendorSeekedEvent& /*event*/,
                                        VendorPlayer& /*player*/) {
    deliverEach(&Listener::onSeeked, [] { return std::make_shared<ORVSeekedEvent>(); });
}

void ORVPlayerEventDispatcher::onTimeShift(const VendorTimeShiftEvent& event,
                                           VendorPlayer& /*player*/) {
    deliverEach(&Listener::onTimeShift, [&event] {
        // The position, target and timeShift values are passed in that order, as the
        // ORVTimeShiftEvent constructor takes them.
        return std::make_shared<ORVTimeShiftEvent>(event.position, event.target, event.timeShift);
    });
}

void ORVPlayerEventDispatcher::onTimeShifted(const VendorTimeShiftedEvent& /*event*/,
                                             VendorPlayer& /*player*/) {
    deliverEach(&Listener::onTimeShifted, [] { return std::make_shared<ORVTimeShiftedEvent>(); });
}

void ORVPlayerEventDispatcher::onStallStarted(const VendorStallStartedEvent& /*event*/,
                                              VendorPlayer& /*player*/) {
    deliverEach(&Listener::onStallStarted, [] { return std::make_shared<ORVStallStartedEvent>(); });
}

void ORVPlayerEventDispatcher::onStallEnded(const VendorStallEndedEvent& /*event*/,
                                            VendorPlayer& /*player*/) {
    deliverEach(&Listener::onStallEnded, [] { return std::make_shared<ORVStallEndedEvent>(); });
}

void ORVPlayerEventDispatcher::onVideoSizeChanged(const VendorVideoSizeChangedEvent& /*event*/,
                                                  VendorPlayer& /*player*/) {
    deliverEach(&Listener::onVideoSizeChanged,
                [] { return std::make_shared<ORVVideoSizeChangedEvent>(); });
}

void ORVPlayerEventDispatcher::onRenderFirstFrame(const VendorRenderFirstFrameEvent& /*event*/,
                                                  VendorPlayer& /*player*/) {
    deliverEach(&Listener::onRenderFirstFrame,
                [] { return std::make_shared<ORVRenderFirstFrameEvent>(); });
}

void ORVPlayerEventDispatcher::onPlaybackFinished(const VendorPlaybackFinishedEvent& /*event*/,
                                                  VendorPlayer& /*player*/) {
    deliverEach(&Listener::onPlaybackFinished,
                [] { return std::make_shared<ORVPlaybackFinishedEvent>(); });
}

void ORVPlayerEventDispatcher::onSourceLoaded(const VendorSourceLoadedEvent& /*event*/,
                                              VendorPlayer& /*player*/) {
    deliverEach(&Listener::onSourceLoaded, [] { return std::make_shared<ORVSourceLoadedEvent>(); });
}

void ORVPlayerEventDispatcher::onSourceUnloaded(const VendorSourceUnloadedEvent& /*event*/,
                                                VendorPlayer& /*player*/) {
    deliverEach(&Listener::onSourceUnloaded,
                [] { return std::make_shared<ORVSourceUnloadedEvent>(); });
}

void ORVPlayerEventDispatcher::onDestroy(const VendorDestroyEvent& /*event*/,
                                         VendorPlayer& /*player*/) {
    deliverEach(&Listener::onDestroy, [] { return std::make_shared<ORVDestroyEvent>(); });
}

void ORVPlayerEventDispatcher::onSourceError(const VendorSourceErrorEvent& event,
                                             VendorPlayer& /*player*/) {
    deliverEach(&Listener::onError, [&event] {
        // The vendor code and message are wrapped as an ORVBitmovinError. The ORVErrorEvent
        // constructor that takes an ORVError then redacts URLs in the message. The result goes to
        // onError, the same listener method that errors passed in through this class's onError
        // reach.
        const ORVBitmovinError error(event.code, event.message);
        return std::make_shared<ORVErrorEvent>(error);
    });
}

void ORVPlayerEventDispatcher::onMetadata(const VendorMetadataEvent& /*event*/,
                                          VendorPlayer& /*player*/) {
    deliverEach(&Listener::onMetadata, [] {
        // The vendor payload is not read. Listeners always receive empty metadata with type none.
        return std::make_shared<ORVMetadataEvent>(emptyMetadata(), ORVMetadataType::none);
    });
}

void ORVPlayerEventDispatcher::onMetadataParsed(const VendorMetadataParsedEvent& /*event*/,
                                                VendorPlayer& /*player*/) {
    deliverEach(&Listener::onMetadataParsed, [] {
        // Parsed metadata is treated the same way: an empty object with type none, whatever the
        // vendor event held.
        return std::make_shared<ORVMetadataParsedEvent>(emptyMetadata(), ORVMetadataType::none);
    });
}

void ORVPlayerEventDispatcher::onMuted(const VendorMutedEvent& /*event*/,
                                       VendorPlayer& /*player*/) {
    deliverEach(&Listener::onMuted, [] { return std::make_shared<ORVMutedEvent>(); });
}

void ORVPlayerEventDispatcher::onUnmuted(const VendorUnmutedEvent& /*event*/,
                                         VendorPlayer& /*player*/) {
    deliverEach(&Listener::onUnmuted, [] { return std::make_shared<ORVUnmutedEvent>(); });
}

void ORVPlayerEventDispatcher::onSubtitleChanged(const VendorSubtitleChangedEvent& event,
                                                 VendorPlayer& /*player*/) {
    deliverEach(&Listener::onSubtitleChanged, [&event] {
        // The old and new subtitle tracks are converted separately, each through toSubtitleTrack.
        return std::make_shared<ORVSubtitleChangedEvent>(toSubtitleTrack(event.subtitleTrackOld),
                                                         toSubtitleTrack(event.subtitleTrackNew));
    });
}

void ORVPlayerEventDispatcher::onAudioChanged(const VendorAudioChangedEvent& event,
                                              VendorPlayer& /*player*/) {
    deliverEach(&Listener::onAudioChanged, [&event] {
        // The old and new audio tracks are each converted through toAudioTrack, in old-then-new
        // order.
        return std::make_shared<ORVAudioChangedEvent>(toAudioTrack(event.audioTrackOld),
                                                      toAudioTrack(event.audioTrackNew));
    });
}

void ORVPlayerEventDispatcher::onVideoDownloadQualityChanged(
    const VendorVideoDownloadQualityChangedEvent& event, VendorPlayer& /*player*/) {
    deliverEach(&Listener::onVideoDownloadQualityChanged, [&event] {
        // The old and new qualities are converted through toVideoQuality before the event is
        // built.
        return std::make_shared<ORVVideoDownloadQualityChangedEvent>(
            toVideoQuality(event.videoQualityOld), toVideoQuality(event.videoQualityNew));
    });
}

void ORVPlayerEventDispatcher::onAirPlayAvailable(const VendorAirPlayAvailableEvent& /*event*/,
                                                  VendorPlayer& /*player*/) {
    deliverEach(&Listener::onAirPlayAvailable,
                [] { return std::make_shared<ORVAirPlayAvailableEvent>(); });
}

void ORVPlayerEventDispatcher::onAirPlayChanged(const VendorAirPlayChangedEvent& event,
                                                VendorPlayer& /*player*/) {
    deliverEach(&Listener::onAirPlayChanged, [&event] {
        // Both the AirPlay active flag and the vendor's time are carried over.
        return std::make_shared<ORVAirPlayChangedEvent>(event.isAirPlayActive, event.time);
    });
}

// Unlike the other vendor callbacks, this one takes no player argument.
void ORVPlayerEventDispatcher::onDvrWindowExceeded(const VendorDvrWindowExceededEvent& /*event*/) {
    deliverEach(&Listener::onDvrWindowExceeded,
                [] { return std::make_shared<ORVDvrWindowExceededEvent>(); });
}

void ORVPlayerEventDispatcher::onError(const std::shared_ptr<ORVErrorEvent>& event) {
    // The event arrives already built, so no factory is used. A null event is dropped, and a
    // non-null one goes to deliverShared.
    if (event != nullptr) {
        deliverShared(&Listener::onError, event);
    }
}

void ORVPlayerEventDispatcher::onScalingModeChanged(
    const std::shared_ptr<ORVScalingModeChangedEvent>& event) {
    // As with onError, only a non-null event is handed to deliverShared; a null one is dropped.
    if (event != nullptr) {
        deliverShared(&Listener::onScalingModeChanged, event);
    }
}
