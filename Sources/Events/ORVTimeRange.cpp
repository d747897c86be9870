/*
 * Builds a time range in seconds from a plain length, from two wall-clock times, or from a live
 * position and its time shift.
 */
#include "Util/ORVUtil.h"

#include <orlevo/Events/ORVTimeRange.h>

#include <algorithm>

ORVTimeRange::ORVTimeRange(double length) : start(0), end(length), duration(length) {}

ORVTimeRange::ORVTimeRange(std::chrono::system_clock::time_point currentProgramStartTime,
                           std::chrono::system_clock::time_point currentProgramEndTime)
    : start(orlevo::detail::secondsSince1970(currentProgramStartTime)),
      end(orlevo::detail::secondsSince1970(currentProgramEndTime)),
      duration(end - start) {}

ORVTimeRange::ORVTimeRange(double currentTime, double currentTimeShift, double maxTimeShift,
                           std::optional<double> currentProgramStartTime)
    : start(0), end(currentTime - currentTimeShift), duration(0) {
    // Example: currentTime 1000, currentTimeShift 0 and maxTimeShift -300 give end 1000 and
    // windowStart 700; a programme start of 800 raises start to 800, so duration is 200.
    const double windowStart = maxTimeShift - currentTimeShift + currentTime;
    start = currentProgramStartTime.has_value() ? std::max(*currentProgramStartTime, windowStart)
                                                : windowStart;
    duration = end - start;
}
