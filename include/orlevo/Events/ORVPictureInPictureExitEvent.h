// ORVPictureInPictureExitEvent: picture-in-picture is about to stop.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// Picture-in-picture is about to stop. Built on the main loop and handed to listeners as
/// std::shared_ptr; immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVPictureInPictureExitEvent : public ORVEvent {
public:
    ORVPictureInPictureExitEvent() = default;

    [[nodiscard]] std::string_view eventType() const override;
};
