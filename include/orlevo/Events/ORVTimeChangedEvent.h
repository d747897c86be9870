// ORVTimeChangedEvent: the playback position moved.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// The playback position moved. Built on the main loop and handed to listeners as std::shared_ptr;
/// immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVTimeChangedEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    explicit ORVTimeChangedEvent(double currentTime) : currentTime_(currentTime) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// The new position in seconds (an instant, seconds since 1970, for live streams).
    [[nodiscard]] double currentTime() const { return currentTime_; }

private:
    double currentTime_;
};
