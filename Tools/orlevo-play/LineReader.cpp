/*
 * Splits a file descriptor's bytes into lines on a thread started by the constructor. The thread
 * sleeps in poll on both the input and the read end of a pipe, and the destructor wakes it by
 * writing one byte to that pipe. A stop through the pipe returns without calling onEnd. End of
 * input or a read error first passes on any unfinished line, then calls onEnd.
 */
#include "LineReader.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace orlevo::play {
namespace {

/// A line longer than this is cut into pieces: a script that never sends a line break
/// must not grow the buffer without bound.
constexpr std::size_t kLongestLine = 1 << 20;

}  // namespace

LineReader::LineReader(int fd, std::function<void(std::string)> onLine, std::function<void()> onEnd)
    : fd_(fd), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)) {
    if (pipe(wake_) != 0) {
        // If the pipe fails, both ends stay -1 and poll watches the input alone, so the
        // destructor's join waits until input ends.
        wake_[0] = wake_[1] = -1;
    }
    thread_ = std::thread([this] { read(); });
}

LineReader::~LineReader() {
    if (wake_[1] >= 0) {
        const char byte = 0;
        (void)write(wake_[1], &byte, 1);
    }
    thread_.join();
    for (const int fd : wake_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void LineReader::read() {
    std::string pending;
    std::array<char, 4096> chunk{};
    while (true) {
        std::array<pollfd, 2> fds = {pollfd{fd_, POLLIN, 0}, pollfd{wake_[0], POLLIN, 0}};
        if (poll(fds.data(), wake_[0] >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // A wake byte takes precedence over input that is ready at the same moment; bytes still
        // unread are dropped.
        if (fds[1].revents != 0) {
            return;  // stopped: no end of input to report
        }
        const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        pending.append(chunk.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (auto end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', start)) {
            std::string line = pending.substr(start, end - start);
            // A trailing carriage return is removed, so CRLF input gives the same lines as LF
            // input.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            onLine_(std::move(line));
            start = end + 1;
        }
        // Only the consumed prefix is erased, so an unfinished line waits for the next read.
        pending.erase(0, start);
        // With no line break the buffer is passed on once it tops 1,048,576 bytes, so a piece is
        // at most one 4096-byte chunk longer, and it keeps any carriage return.
        if (pending.size() > kLongestLine) {
            onLine_(std::move(pending));
            pending.clear();
        }
    }
    if (!pending.empty()) {
        onLine_(std::move(pending));
    }
    onEnd_();
}

}  // namespace orlevo::play
