// ORVUnmutedEvent: sound was unmuted. Its eventType is spelled "ORVUnMutedEvent".
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// Sound was unmuted. Its eventType is spelled "ORVUnMutedEvent". Built on the main loop and handed
/// to listeners as std::shared_ptr; immutable, so a listener may keep it beyond the call and read
/// it on any thread.
class ORVUnmutedEvent : public ORVEvent {
public:
    ORVUnmutedEvent() = default;

    [[nodiscard]] std::string_view eventType() const override;
};
