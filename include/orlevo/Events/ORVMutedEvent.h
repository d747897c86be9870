// ORVMutedEvent: sound was muted.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// Sound was muted. Built on the main loop and handed to listeners as std::shared_ptr; immutable,
/// so a listener may keep it beyond the call and read it on any thread.
class ORVMutedEvent : public ORVEvent {
public:
    ORVMutedEvent() = default;

    [[nodiscard]] std::string_view eventType() const override;
};
