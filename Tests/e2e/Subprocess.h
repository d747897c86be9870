// Subprocess: a program run by an end-to-end test, with its standard output read through
// a pipe (line by line, with deadlines) and its standard error kept in a file. Waiting
// polls a pidfd, so no test sleeps. The destructor kills and reaps a child still running.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orlevo::e2e {

class Subprocess {
public:
    /// How a child starts besides its arguments.
    struct Options {
        /// Give it a standard input the test writes (writeInput, closeInput); else none.
        bool input = false;
        /// NAME=VALUE items added to the test's own environment.
        std::vector<std::string> environment;
    };

    /// Starts `program` with `arguments`; null (with a failed assertion) when it cannot.
    [[nodiscard]] static std::unique_ptr<Subprocess> start(
        const std::string& program, const std::vector<std::string>& arguments,
        const std::filesystem::path& stderrFile);
    [[nodiscard]] static std::unique_ptr<Subprocess> start(
        const std::string& program, const std::vector<std::string>& arguments,
        const std::filesystem::path& stderrFile, const Options& options);
    ~Subprocess();

    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    /// The next line of standard output; no value at the end of output or after `timeout`.
    [[nodiscard]] std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    /// Writes `text` to the child's standard input; false when it cannot (closed).
    bool writeInput(const std::string& text);
    /// Ends the child's standard input.
    void closeInput();
    /// Stops reading the child's standard output, as `| head -1` does: its next write
    /// fails with EPIPE.
    void closeOutput();
    /// Sends `signal` to the child.
    void signal(int number) const;
    /// Reads standard output to its end and reaps the child: its exit code, or 128 + the
    /// signal that ended it; no value when it is still running after `timeout`.
    [[nodiscard]] std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    /// The child's peak resident memory so far (VmHWM), in kilobytes; no value once it is
    /// reaped.
    [[nodiscard]] std::optional<long> peakResidentKilobytes() const;
    /// Every line read so far (by readLine or while waiting).
    [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }

private:
    Subprocess() = default;
    /// Reads what is available into the buffer; false at the end of output.
    bool fill(int timeoutMs);

    pid_t pid_ = -1;
    int stdout_ = -1;
    int stdin_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    bool outputEnded_ = false;
    int exitCode_ = -1;
    std::string buffer_;
    std::size_t consumed_ = 0;
    std::vector<std::string> lines_;
};

/// A fresh directory under the system's temporary directory, removed by the destructor.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// A loopback port nothing listens on (bound once, then released).
[[nodiscard]] int unusedLoopbackPort();

}  // namespace orlevo::e2e
