// ORVPlayerEventDispatcher: turns the engine's callbacks into library events and hands
// them to the host's ORVPlayerEventListeners; it also owns that listener list, which
// every other producer of host-visible events delivers through.
//
// Ownership: the dispatcher keeps each registered listener alive until it is removed.
// The engine holds its listeners weakly, so a dispatcher lives in a std::shared_ptr
// (make_shared) and is registered with VendorPlayer::addPlayerListener.
//
// Threading: main loop only, like the engine's callbacks; there is no lock. Delivery
// walks a snapshot of the list taken when it starts: listeners added or removed
// during a delivery take part from the next one. A listener may destroy the
// dispatcher inside its callback; delivery then finishes on the snapshot without
// touching the dispatcher again.
//
// Subclasses may override any engine callback, do their own work, and then call
// ORVPlayerEventDispatcher::onX(event, player) to deliver the converted event.
#pragma once

#include <orlevo/Events/ORVPlayerEventListener.h>
#include <orlevo/Vendor/VendorPlayerListener.h>

#include <memory>
#include <vector>

/// Turns the engine's callbacks into library events and delivers them, and the events other parts
/// of the library raise, to the host's ORVPlayerEventListeners. Lives in a std::shared_ptr (the
/// engine holds it weakly); main loop only. Orlevo is one; see the top of this header for ownership
/// and delivery order.
class ORVPlayerEventDispatcher : public orlevo::VendorPlayerListener {
public:
    /// The registered listeners, in registration order.
    using ListenerList = std::vector<std::shared_ptr<ORVPlayerEventListener>>;

    ORVPlayerEventDispatcher();
    ~ORVPlayerEventDispatcher() override;

    ORVPlayerEventDispatcher(const ORVPlayerEventDispatcher&) = delete;
    ORVPlayerEventDispatcher& operator=(const ORVPlayerEventDispatcher&) = delete;

    // Registry.

    /// Appends `listener`; no duplicate check, so a listener added twice is called twice
    /// per event. A null listener is ignored.
    virtual void addEvent(std::shared_ptr<ORVPlayerEventListener> listener);
    /// Removes the first entry that is this very object; later duplicates stay. Nothing
    /// happens when it is not registered.
    virtual void removeEvent(const ORVPlayerEventListener* listener);
    /// Empties the list.
    virtual void removeAllEventListeners();

    /// The registered listeners in registration order, as an immutable snapshot: later
    /// registry changes replace the list and leave this one as it is. Never null.
    [[nodiscard]] std::shared_ptr<const ListenerList> listeners() const { return listeners_; }

    // Engine callbacks. Each builds a new event for every listener from the engine's
    // values; with no listener nothing is built. The player argument is not used.

    void onReady(const orlevo::VendorReadyEvent& event, orlevo::VendorPlayer& player) override;
    void onPlay(const orlevo::VendorPlayEvent& event, orlevo::VendorPlayer& player) override;
    void onPlaying(const orlevo::VendorPlayingEvent& event, orlevo::VendorPlayer& player) override;
    void onPaused(const orlevo::VendorPausedEvent& event, orlevo::VendorPlayer& player) override;
    void onTimeChanged(const orlevo::VendorTimeChangedEvent& event,
                       orlevo::VendorPlayer& player) override;
    void onDurationChanged(const orlevo::VendorDurationChangedEvent& event,
                           orlevo::VendorPlayer& player) override;
    /// `position` is the time seeked from, `seekTarget` the time seeked to.
    void onSeek(const orlevo::VendorSeekEvent& event, orlevo::VendorPlayer& player) override;
    void onSeeked(const orlevo::VendorSeekedEvent& event, orlevo::VendorPlayer& player) override;
    void onTimeShift(const orlevo::VendorTimeShiftEvent& event,
                     orlevo::VendorPlayer& player) override;
    void onTimeShifted(const orlevo::VendorTimeShiftedEvent& event,
                       orlevo::VendorPlayer& player) override;
    void onStallStarted(const orlevo::VendorStallStartedEvent& event,
                        orlevo::VendorPlayer& player) override;
    void onStallEnded(const orlevo::VendorStallEndedEvent& event,
                      orlevo::VendorPlayer& player) override;
    /// The engine's sizes are not carried.
    void onVideoSizeChanged(const orlevo::VendorVideoSizeChangedEvent& event,
                            orlevo::VendorPlayer& player) override;
    void onRenderFirstFrame(const orlevo::VendorRenderFirstFrameEvent& event,
                            orlevo::VendorPlayer& player) override;
    void onPlaybackFinished(const orlevo::VendorPlaybackFinishedEvent& event,
                            orlevo::VendorPlayer& player) override;
    void onSourceLoaded(const orlevo::VendorSourceLoadedEvent& event,
                        orlevo::VendorPlayer& player) override;
    void onSourceUnloaded(const orlevo::VendorSourceUnloadedEvent& event,
                          orlevo::VendorPlayer& player) override;
    void onDestroy(const orlevo::VendorDestroyEvent& event, orlevo::VendorPlayer& player) override;
    /// Delivered to onError with the library's code for the engine's code ("4-7...").
    void onSourceError(const orlevo::VendorSourceErrorEvent& event,
                       orlevo::VendorPlayer& player) override;
    /// The event carries empty metadata of type `none`, whatever the engine found.
    void onMetadata(const orlevo::VendorMetadataEvent& event,
                    orlevo::VendorPlayer& player) override;
    /// The event carries empty metadata of type `none`, whatever the engine found.
    void onMetadataParsed(const orlevo::VendorMetadataParsedEvent& event,
                          orlevo::VendorPlayer& player) override;
    void onMuted(const orlevo::VendorMutedEvent& event, orlevo::VendorPlayer& player) override;
    void onUnmuted(const orlevo::VendorUnmutedEvent& event, orlevo::VendorPlayer& player) override;
    void onSubtitleChanged(const orlevo::VendorSubtitleChangedEvent& event,
                           orlevo::VendorPlayer& player) override;
    void onAudioChanged(const orlevo::VendorAudioChangedEvent& event,
                        orlevo::VendorPlayer& player) override;
    void onVideoDownloadQualityChanged(const orlevo::VendorVideoDownloadQualityChangedEvent& event,
                                       orlevo::VendorPlayer& player) override;
    void onAirPlayAvailable(const orlevo::VendorAirPlayAvailableEvent& event,
                            orlevo::VendorPlayer& player) override;
    void onAirPlayChanged(const orlevo::VendorAirPlayChangedEvent& event,
                          orlevo::VendorPlayer& player) override;

    /// The engine's own DVR-window callback stays unhandled; this one-argument form
    /// delivers a new ORVDvrWindowExceededEvent to each listener when called directly.
    using orlevo::VendorPlayerListener::onDvrWindowExceeded;
    /// Delivers a new ORVDvrWindowExceededEvent to each listener.
    void onDvrWindowExceeded(const orlevo::VendorDvrWindowExceededEvent& event);

    // Delivery of events built elsewhere: every listener receives this same object.
    // A null event is ignored.

    /// Delivers `event` to every listener's onError.
    void onError(const std::shared_ptr<ORVErrorEvent>& event);
    /// Delivers `event` to every listener's onScalingModeChanged.
    void onScalingModeChanged(const std::shared_ptr<ORVScalingModeChangedEvent>& event);

protected:
    template <typename Event>
    /// A listener operation taking an event of type `Event`.
    using Operation = void (ORVPlayerEventListener::*)(const std::shared_ptr<Event>&);

    /// Calls `operation` on every listener of a snapshot with a fresh event from
    /// `build()`, one per listener. Touches nothing of the dispatcher after the
    /// snapshot is taken.
    template <typename Event, typename Build>
    void deliverEach(Operation<Event> operation, const Build& build) const {
        const std::shared_ptr<const ListenerList> snapshot = listeners_;
        for (const auto& listener : *snapshot) {
            ((*listener).*operation)(build());
        }
    }

    /// Calls `operation` on every listener of a snapshot with the one shared `event`.
    template <typename Event>
    void deliverShared(Operation<Event> operation, const std::shared_ptr<Event>& event) const {
        const std::shared_ptr<const ListenerList> snapshot = listeners_;
        for (const auto& listener : *snapshot) {
            ((*listener).*operation)(event);
        }
    }

private:
    std::shared_ptr<const ListenerList> listeners_;
};
