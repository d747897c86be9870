// The command line of orlevo-load: the backend flags of orlevo-play (BackendFlags.h) and
// the shape of the run (sessions, ramp, duration, threads, shard), or `merge FILE...`.
// parseLoadCommandLine only reads and checks the words; it never prints or exits.
#pragma once

#include "BackendFlags.h"

#include <optional>
#include <string>
#include <vector>

namespace orlevo::load {

struct LoadCommandLine {
    /// `merge FILE...`: add the shards' reports instead of running.
    bool merge = false;
    std::vector<std::string> mergeFiles;

    tools::BackendFlags backend;
    /// Sessions of the whole run (all shards together).
    int sessions = 1;
    /// The sessions start evenly over this many seconds.
    double ramp = 0;
    /// The run ends this many seconds after it started.
    double duration = 60;
    /// Load no media segments: playlists only.
    bool noMedia = false;
    /// Loops (each a thread) to spread the sessions over.
    int threads = 1;
    /// This process runs sessions shardIndex, shardIndex + shardCount, ... (from 1).
    int shardIndex = 1;
    int shardCount = 1;
    /// The final report as JSON on standard output; the per-second lines go to standard
    /// error.
    bool json = false;
    bool log = false;
};

struct ParsedLoadCommandLine {
    /// Present when the program should run.
    std::optional<LoadCommandLine> commandLine;
    /// 0 after --help or --version, 2 after a usage error.
    int exitCode = 0;
    /// The help or version text, or the usage error.
    std::string output;
};

/// `defaultThreads` is the number of cores.
[[nodiscard]] ParsedLoadCommandLine parseLoadCommandLine(
    const std::vector<std::string>& arguments, int defaultThreads,
    const tools::EnvironmentLookup& environment = tools::processEnvironment);

}  // namespace orlevo::load
