// ORVTimeRange: a span of time in seconds (start, end, duration). Plain value.
#pragma once

#include <chrono>

struct ORVTimeRange {
    double start = 0;
    double end = 0;
    double duration = 0;

    ORVTimeRange() = default;
    /// Memberwise.
    ORVTimeRange(double startSeconds, double endSeconds, double durationSeconds)
        : start(startSeconds), end(endSeconds), duration(durationSeconds) {}
    /// From start and end; duration = end - start (negative when end is before start).
    ORVTimeRange(double startSeconds, double endSeconds)
        : start(startSeconds), end(endSeconds), duration(endSeconds - startSeconds) {}
    /// From two instants, in seconds since 1970-01-01 UTC.
    ORVTimeRange(std::chrono::system_clock::time_point startTime,
                 std::chrono::system_clock::time_point endTime)
        : ORVTimeRange(secondsOf(startTime), secondsOf(endTime)) {}

    friend bool operator==(const ORVTimeRange&, const ORVTimeRange&) = default;

private:
    static double secondsOf(std::chrono::system_clock::time_point instant) {
        return std::chrono::duration<double>(instant.time_since_epoch()).count();
    }
};
