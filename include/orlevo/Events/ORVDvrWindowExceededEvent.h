// ORVDvrWindowExceededEvent: the time-shifted position fell out of the live stream's DVR window.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// The time-shifted position fell out of the live stream's DVR window. Built on the main loop and
/// handed to listeners as std::shared_ptr; immutable, so a listener may keep it beyond the call and
/// read it on any thread.
class ORVDvrWindowExceededEvent : public ORVEvent {
public:
    ORVDvrWindowExceededEvent() = default;

    [[nodiscard]] std::string_view eventType() const override;
};
