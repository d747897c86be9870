// ORVPlayEvent: playback was requested.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// Playback was requested. Built on the main loop and handed to listeners as std::shared_ptr;
/// immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVPlayEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    explicit ORVPlayEvent(double time) : time_(time) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// Position at which playback starts, in seconds.
    [[nodiscard]] double time() const { return time_; }

private:
    double time_;
};
