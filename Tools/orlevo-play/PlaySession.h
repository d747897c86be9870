// PlaySession: one run of orlevo-play. Embeds the library as a host would, with the
// headless engine: builds the player on a main loop it drives itself, loads the source
// the command line names (for the demo, after starting the simulator in-process), prints
// listener calls (JSON lines, or text above a status line), and stops on --duration,
// SIGINT or SIGTERM, at the end of an on-demand title, or after an error event.
//
// Stopping unloads the source and keeps the loop running until the final beacon has
// been answered (the session's pending-beacon record leaves the store) or 5 s have
// passed; a second signal cuts that wait short. The exit code is 1 after an error event,
// else 0.
//
// Main thread only: the thread that calls run() is the library's main loop.
#pragma once

#include "CommandLine.h"

#include <cstdio>

namespace orlevo::play {

class PlaySession {
public:
    /// `out` takes the events and status line; `err` the program's own complaints (and,
    /// with --json, its notes).
    PlaySession(CommandLine commandLine, std::FILE* out, std::FILE* err)
        : commandLine_(std::move(commandLine)), out_(out), err_(err) {}

    /// Plays until stopped; returns the exit code.
    [[nodiscard]] int run();

private:
    CommandLine commandLine_;
    std::FILE* out_;
    std::FILE* err_;
};

}  // namespace orlevo::play
