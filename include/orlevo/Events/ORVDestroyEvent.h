// ORVDestroyEvent: the player was destroyed.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// The player was destroyed. Built on the main loop and handed to listeners as std::shared_ptr;
/// immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVDestroyEvent : public ORVEvent {
public:
    ORVDestroyEvent() = default;

    [[nodiscard]] std::string_view eventType() const override;
};
