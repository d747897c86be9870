// ORVMetadataParsedEvent: the engine parsed stream metadata ahead of playback.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVMetadataEvent.h>

#include <string_view>

/// The engine parsed stream metadata ahead of playback. Built on the main loop and handed to
/// listeners as std::shared_ptr; immutable, so a listener may keep it beyond the call and read it
/// on any thread.
class ORVMetadataParsedEvent : public ORVMetadataEvent {
public:
    using ORVMetadataEvent::ORVMetadataEvent;

    [[nodiscard]] std::string_view eventType() const override;
};
