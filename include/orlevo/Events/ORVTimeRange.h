// ORVTimeRange: a span of time in seconds (start, end, duration). Plain value; any thread.
//
// For live streams the values are seconds since 1970-01-01 UTC, otherwise seconds
// from the start of the asset: a range keeps the time base of what it was built from.
#pragma once

#include <chrono>
#include <optional>

/// A span of time in seconds (start, end, duration). Plain value; any thread.
struct ORVTimeRange {
    /// Start, in seconds (since 1970-01-01 UTC for live times).
    double start;
    /// End, in the same unit as start.
    double end;
    /// end - start.
    double duration;

    /// From 0 to `duration`.
    explicit ORVTimeRange(double duration);

    /// From two instants, in seconds since 1970-01-01 UTC. No clamping: an end before
    /// the start gives a negative duration.
    ORVTimeRange(std::chrono::system_clock::time_point currentProgramStartTime,
                 std::chrono::system_clock::time_point currentProgramEndTime);

    /// The seekable window of a live stream, from the engine's view of it:
    /// `currentTime` (an instant, s since 1970), `currentTimeShift` (<= 0, offset from the
    /// live edge) and `maxTimeShift` (<= 0, depth of the DVR window).
    ///   end   = currentTime - currentTimeShift (the live edge)
    ///   start = end + maxTimeShift (the window start), or the programme start when it is
    ///           later than that.
    /// No plausibility check: a programme start after the live edge gives a negative duration.
    ORVTimeRange(double currentTime, double currentTimeShift, double maxTimeShift,
                 std::optional<double> currentProgramStartTime);

    friend bool operator==(const ORVTimeRange&, const ORVTimeRange&) = default;
};
