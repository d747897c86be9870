// ORVVideoSizeChangedEvent: the video's picture size changed (the sizes are not carried).
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// The video's picture size changed (the sizes are not carried). Built on the main loop and handed
/// to listeners as std::shared_ptr; immutable, so a listener may keep it beyond the call and read
/// it on any thread.
class ORVVideoSizeChangedEvent : public ORVEvent {
public:
    ORVVideoSizeChangedEvent() = default;

    [[nodiscard]] std::string_view eventType() const override;
};
