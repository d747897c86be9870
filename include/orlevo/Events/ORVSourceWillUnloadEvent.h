// ORVSourceWillUnloadEvent: a source is about to be unloaded. The library raises none at present;
// listeners have a slot for it.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// A source is about to be unloaded. The library raises none at present; listeners have a slot for
/// it. Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a listener
/// may keep it beyond the call and read it on any thread.
class ORVSourceWillUnloadEvent : public ORVEvent {
public:
    ORVSourceWillUnloadEvent() = default;

    [[nodiscard]] std::string_view eventType() const override;
};
