// ORVAdMarkerEvent: where one ad sits on the timeline. The whole list of markers reaches
// listeners in one call. It does not name itself: its eventType is the base's "ORVEvent".
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

/// Where one ad sits on the timeline. The whole list of markers reaches listeners in one call. It
/// does not name itself: its eventType is the base's "ORVEvent". Built on the main loop and handed
/// to listeners as std::shared_ptr; immutable, so a listener may keep it beyond the call and read
/// it on any thread.
class ORVAdMarkerEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    ORVAdMarkerEvent(double position, double duration) : position_(position), duration_(duration) {}

    /// Where the ad starts, in seconds.
    [[nodiscard]] double position() const { return position_; }
    /// How long the ad lasts, in seconds.
    [[nodiscard]] double duration() const { return duration_; }

private:
    double position_;
    double duration_;
};
