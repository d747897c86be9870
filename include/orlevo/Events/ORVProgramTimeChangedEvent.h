// ORVProgramTimeChangedEvent: the live programme on air changed; carries its time range.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>
#include <orlevo/Events/ORVTimeRange.h>

#include <chrono>
#include <string_view>

/// The live programme on air changed; carries its time range. Built on the main loop and handed to
/// listeners as std::shared_ptr; immutable, so a listener may keep it beyond the call and read it
/// on any thread.
class ORVProgramTimeChangedEvent : public ORVEvent {
public:
    /// The range runs from `startTime` to `endTime` in seconds since 1970-01-01 UTC. No
    /// clamping: an end before the start gives a negative duration.
    ORVProgramTimeChangedEvent(std::chrono::system_clock::time_point startTime,
                               std::chrono::system_clock::time_point endTime)
        : timeRange_(startTime, endTime) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// The programme's start, end and duration.
    [[nodiscard]] const ORVTimeRange& timeRange() const { return timeRange_; }

private:
    ORVTimeRange timeRange_;
};
