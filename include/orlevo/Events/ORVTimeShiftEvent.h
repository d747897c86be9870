// ORVTimeShiftEvent: a time shift in a live stream started.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// A time shift in a live stream started. Built on the main loop and handed to listeners as
/// std::shared_ptr; immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVTimeShiftEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    ORVTimeShiftEvent(double position, double target, double timeShift)
        : position_(position), target_(target), timeShift_(timeShift) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// Position the shift starts from, in seconds.
    [[nodiscard]] double position() const { return position_; }
    /// Position the shift goes to, in seconds.
    [[nodiscard]] double target() const { return target_; }
    /// The requested offset from the live edge, in seconds (<= 0).
    [[nodiscard]] double timeShift() const { return timeShift_; }

private:
    double position_;
    double target_;
    double timeShift_;
};
