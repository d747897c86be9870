// LineReader: reads a file descriptor (orlevo-play's standard input under --control)
// line by line on a thread of its own and hands each line, then the end of input, to
// callbacks. The destructor stops it even while it waits for input.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace orlevo::play {

class LineReader {
public:
    /// `onLine` gets each line without its line break; `onEnd` once, at the end of input
    /// or a read error. Both run on the reader's thread.
    LineReader(int fd, std::function<void(std::string)> onLine, std::function<void()> onEnd);
    ~LineReader();

    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

private:
    void read();

    int fd_;
    int wake_[2] = {-1, -1};
    std::function<void(std::string)> onLine_;
    std::function<void()> onEnd_;
    std::thread thread_;
};

}  // namespace orlevo::play
