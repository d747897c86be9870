// ORVEvent: the base of every event the library hands to its host's listeners.
//
// Events are heap objects with shared ownership (std::shared_ptr): the producer builds
// one, hands it to one or more listeners, and any listener may keep it. They carry
// values only, never references back into the player, and are immutable after
// construction (ORVErrorEvent's code and message excepted), so they may be read on
// any thread. Events are neither copied nor moved: identity is what listeners share.
#pragma once

#include <string_view>

/// The base of every event the library hands to its host's listeners.
class ORVEvent {
public:
    ORVEvent() = default;
    virtual ~ORVEvent() = default;

    ORVEvent(const ORVEvent&) = delete;
    ORVEvent& operator=(const ORVEvent&) = delete;

    /// The class's fixed type string, e.g. "ORVSeekEvent"; "ORVEvent" for the base.
    /// The text has static storage: the view never dangles.
    [[nodiscard]] virtual std::string_view eventType() const;
    /// Seconds since 1970-01-01 00:00 UTC, read from the system clock on every call:
    /// it tells when the event is being looked at, not when it was built.
    [[nodiscard]] virtual double timestamp() const;
};
