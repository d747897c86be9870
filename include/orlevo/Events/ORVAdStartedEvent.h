// ORVAdStartedEvent: an ad started playing.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVAdEvent.h>

#include <string>
#include <string_view>
#include <utility>

/// An ad started playing. Built on the main loop and handed to listeners as std::shared_ptr;
/// immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVAdStartedEvent : public ORVAdEvent {
public:
    /// Built by the library; the accessors return these values.
    explicit ORVAdStartedEvent(std::string data) : ORVAdEvent(std::move(data)) {}

    [[nodiscard]] std::string_view eventType() const override;
};
