// Console: orlevo-play's standard output in its human form: event lines (see
// EventFormatter.h) printed above the status line. On a terminal the status line is
// redrawn in place ("\r" and clear-to-end-of-line); elsewhere it is printed as a plain
// line now and then, so a log still shows progress.
//
// Main loop only.
#pragma once

#include "StatusLine.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace orlevo::play {

class Console {
public:
    /// Writes to `stream`; `isTerminal` decides between redrawing and plain lines.
    Console(std::FILE* stream, bool isTerminal) : stream_(stream), isTerminal_(isTerminal) {}

    /// Prints a line of the program's own above the status line.
    void printLine(const std::string& text);
    /// Shows `snapshot`: redrawn on a terminal, printed every `plainEvery` elsewhere.
    void showStatus(const StatusSnapshot& snapshot);
    /// Ends the status line so that what follows starts on a fresh line.
    void finish();

private:
    void clearStatus();
    void drawStatus();
    [[nodiscard]] std::size_t width() const;

    std::FILE* stream_;
    bool isTerminal_;
    std::string status_;
    bool statusShown_ = false;
    std::chrono::steady_clock::time_point lastPlain_{};
    static constexpr std::chrono::seconds plainEvery{10};
};

}  // namespace orlevo::play
