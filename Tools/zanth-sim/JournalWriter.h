// JournalWriter: copies the simulator's journal to a file as it grows, one JSON object
// per request and line, so another process (a test driving zanth-sim as a program) can
// read what was asked of it. Each line carries the wall-clock time at which the writer
// saw the request, in seconds since 1970 ("time"), then "method", "path", "query",
// "headers" (an object; a repeated name keeps its first value), "body" and "remotePort".
//
// Threading: the writer runs its own thread from start() until stop(), which writes
// the entries still unwritten before returning.
#pragma once

#include "ZanthSim.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace zanthsim {

/// One journal entry as a line of JSON text (without the newline).
[[nodiscard]] std::string journalLine(const JournalEntry& entry, double time);

class JournalWriter {
public:
    explicit JournalWriter(const ZanthSim& sim) : sim_(sim) {}
    ~JournalWriter() { stop(); }

    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    /// Opens `path` for writing (truncating it); false when it cannot be opened.
    bool start(const std::string& path);
    void stop();

private:
    void writeNew();

    const ZanthSim& sim_;
    std::FILE* file_ = nullptr;
    std::size_t written_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace zanthsim
