// ORVSeekEvent: a seek started.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// A seek started. Built on the main loop and handed to listeners as std::shared_ptr; immutable, so
/// a listener may keep it beyond the call and read it on any thread.
class ORVSeekEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    ORVSeekEvent(double position, double seekTarget)
        : position_(position), seekTarget_(seekTarget) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// Position the seek starts from, in seconds.
    [[nodiscard]] double position() const { return position_; }
    /// Position the seek goes to, in seconds.
    [[nodiscard]] double seekTarget() const { return seekTarget_; }

private:
    double position_;
    double seekTarget_;
};
