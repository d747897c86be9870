// ORVDurationChangedEvent: the source's duration changed.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// The source's duration changed. Built on the main loop and handed to listeners as
/// std::shared_ptr; immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVDurationChangedEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    explicit ORVDurationChangedEvent(double duration) : duration_(duration) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// The new duration in seconds.
    [[nodiscard]] double duration() const { return duration_; }

private:
    double duration_;
};
