// ORVAirPlayChangedEvent: playback moved to or from an AirPlay route.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string_view>

/// Playback moved to or from an AirPlay route. Built on the main loop and handed to listeners as
/// std::shared_ptr; immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVAirPlayChangedEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    ORVAirPlayChangedEvent(bool isAirPlayActive, double time)
        : isAirPlayActive_(isAirPlayActive), time_(time) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// Whether playback now goes to an AirPlay route.
    [[nodiscard]] bool isAirPlayActive() const { return isAirPlayActive_; }
    /// Playback position at the change, in seconds.
    [[nodiscard]] double time() const { return time_; }

private:
    bool isAirPlayActive_;
    double time_;
};
