// LoadRunner: plays the sessions of a load run through the library's public API. The
// sessions are spread over --threads runtimes (OrlevoRuntime, each a loop on a thread of
// its own, with one HTTP transport), each session a player of its own with the headless
// engine and an in-memory store, so it registers, rolls and beacons as one viewer does.
// The calling thread starts the sessions on the ramp's schedule and prints one line per
// second; at the end it unloads every session, waits for the final beacons and returns
// what was counted.
#pragma once

#include "LoadCommandLine.h"
#include "LoadReport.h"

#include <atomic>
#include <cstdio>

namespace orlevo::load {

/// The sessions (numbered from 1) that shard `index` of `count` runs: index, index + count,
/// ... up to `sessions`.
[[nodiscard]] std::vector<int> shardSessions(int sessions, int index, int count);

/// When session `number` (from 1) of `sessions` starts, in seconds after the run's start:
/// the sessions start evenly over `ramp`, the first at once.
[[nodiscard]] double sessionStartOffset(int number, int sessions, double ramp);

/// Runs the load `line` describes (not a merge), printing a line per second to `lines`,
/// until its duration passes or `stopRequested` turns true.
[[nodiscard]] LoadReport runLoad(const LoadCommandLine& line, std::FILE* lines,
                                 const std::atomic<bool>& stopRequested);

}  // namespace orlevo::load
