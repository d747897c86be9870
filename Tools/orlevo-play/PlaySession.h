// PlaySession: one run of orlevo-play. Embeds the library as any host would, through its
// public API: creates the player with the headless engine and drives its loop on the
// main thread, loads the source the command line names (for the demo, after starting the
// simulator in-process, with a store of its own), shows what happens (JSON lines, or
// event lines above a status line), takes --control commands, and stops on --duration,
// SIGINT or SIGTERM, a closed standard output, at the end of an on-demand title, or
// after an error event (the last three only without --control).
//
// Stopping unloads the source and keeps the loop running until the unload has told the
// final beacon's fate or 5 s have passed; a second signal cuts that wait short. The exit
// code is 1 after an error event (without --control), else 0. Logs go to standard error.
//
// An error event is shown with the request that failed just before it, when there is one
// (method, redacted URL, cause): a line below it, or "request" in its JSON line.
//
// Main thread only: the thread that calls run() is the library's main loop.
#pragma once

#include "CommandLine.h"

#include <cstdio>

namespace orlevo::play {

class PlaySession {
public:
    /// `out` takes the events, replies and status line; `err` the program's own
    /// complaints, notes and the library's log. Commands come from `inFd`.
    PlaySession(CommandLine commandLine, std::FILE* out, std::FILE* err, int inFd = 0)
        : commandLine_(std::move(commandLine)), out_(out), err_(err), inFd_(inFd) {}

    /// Plays until stopped; returns the exit code.
    [[nodiscard]] int run();

private:
    CommandLine commandLine_;
    std::FILE* out_;
    std::FILE* err_;
    int inFd_;
};

}  // namespace orlevo::play
