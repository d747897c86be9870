// ORVStatsEvent: the player's quality-of-experience statistics at one moment, delivered
// every ORVPlaybackStatsOptions::eventInterval seconds while a source is loading or
// loaded, when the host asked for it (Orlevo::Options::stats).
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>
#include <orlevo/ORVPlaybackStats.h>

#include <string_view>
#include <utility>

/// The player's quality-of-experience statistics at one moment (see ORVPlaybackStats.h). One
/// object for all listeners; immutable, so a listener may keep it and read it on any thread.
class ORVStatsEvent : public ORVEvent {
public:
    /// Built by the library; stats() returns this value.
    explicit ORVStatsEvent(ORVPlaybackStats stats) : stats_(std::move(stats)) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// The figures of the current load when the event was built.
    [[nodiscard]] const ORVPlaybackStats& stats() const { return stats_; }

private:
    ORVPlaybackStats stats_;
};
