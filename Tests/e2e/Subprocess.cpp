/*
 * Runs a child through posix_spawn with its standard output on a pipe, its standard error in a
 * file, and standard input from /dev/null or a pipe the test writes. fill does one poll and one
 * read into buffer_. readLine cuts whole lines from consumed_ onward and records each in lines_.
 * waitForExit keeps the pipe drained while polling a pidfd, reaps with waitpid, then reads what is
 * left. The file also provides a self-removing temporary directory and a free loopback port.
 */
#include "Subprocess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The test process's environment, copied into each child after Options::environment.
extern char** environ;

namespace orlevo::e2e {

std::unique_ptr<Subprocess> Subprocess::start(const std::string& program,
                                              const std::vector<std::string>& arguments,
                                              const std::filesystem::path& stderrFile) {
    return start(program, arguments, stderrFile, Options{});
}

std::unique_ptr<Subprocess> Subprocess::start(const std::string& program,
                                              const std::vector<std::string>& arguments,
                                              const std::filesystem::path& stderrFile,
                                              const Options& options) {
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of later children. The dup2 onto standard output gives the
    // child a descriptor without that flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return nullptr;
    }
    int inputFds[2] = {-1, -1};
    if (options.input) {
        // A write to a child that has exited must fail, not end the test run.
        std::signal(SIGPIPE, SIG_IGN);
    }
    if (options.input && pipe2(inputFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (options.input) {
        posix_spawn_file_actions_adddup2(&actions, inputFds[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = options.environment;
    for (char** item = environ; *item != nullptr; ++item) {
        variables.emplace_back(*item);  // the first of a name wins
    }
    std::vector<char*> envp;
    for (auto& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    // Plain new, since the constructor is private and make_unique cannot reach it.
    std::unique_ptr<Subprocess> child(new Subprocess());
    const int spawned =
        posix_spawn(&child->pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end: only then does a read return 0 once the child, now
    // holding the only write end, exits.
    close(pipeFds[1]);
    if (options.input) {
        close(inputFds[0]);
        child->stdin_ = inputFds[1];
    }
    if (spawned != 0) {
        close(pipeFds[0]);
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        return nullptr;
    }
    child->stdout_ = pipeFds[0];
    // The pidfd becomes readable when the child exits, which is what waitForExit polls. On failure
    // it stays negative, and poll ignores an entry with a negative descriptor.
    child->pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, child->pid_, 0));
    if (child->pidfd_ < 0) {
        ADD_FAILURE() << "pidfd_open: " << std::strerror(errno);
    }
    return child;
}

// A child not yet reaped is killed and waited for, so no test leaves a process or zombie behind.
Subprocess::~Subprocess() {
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) {
        close(stdout_);
    }
    closeInput();
    if (pidfd_ >= 0) {
        close(pidfd_);
    }
}

// Returns true when nothing arrived in time or poll failed; returns false only at the end of
// output. A failed read also counts as the end.
bool Subprocess::fill(int timeoutMs) {
    if (outputEnded_) {
        return false;
    }
    pollfd item{stdout_, POLLIN, 0};
    if (poll(&item, 1, timeoutMs) <= 0) {
        return true;
    }
    char chunk[4096];
    const auto count = read(stdout_, chunk, sizeof chunk);
    if (count <= 0) {
        outputEnded_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(count));
    return true;
}

// buffer_ is never trimmed; consumed_ marks where the unread text starts. With "a\nb" this returns
// "a" and sets consumed_ to 2. A final piece without a newline is never returned.
std::optional<std::string> Subprocess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto end = buffer_.find('\n', consumed_);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(consumed_, end - consumed_);
            consumed_ = end + 1;
            lines_.push_back(line);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // With a zero timeout, left is never positive, so readLine(0) returns only lines already
        // buffered and never reads the pipe.
        if (left.count() <= 0 || !fill(static_cast<int>(left.count()))) {
            return std::nullopt;
        }
    }
}

std::optional<long> Subprocess::peakResidentKilobytes() const {
    if (reaped_) {
        return std::nullopt;
    }
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // "VmHWM:" is 6 characters; strtol skips the spaces and stops at the "kB" unit.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return std::nullopt;
}

// Loops over partial writes and retries after EINTR. With SIGPIPE ignored, writing to an exited
// child fails with EPIPE, and this returns false.
bool Subprocess::writeInput(const std::string& text) {
    std::size_t written = 0;
    while (stdin_ >= 0 && written < text.size()) {
        const auto count = write(stdin_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    // False whenever standard input is closed or was never given, even for empty text.
    return stdin_ >= 0;
}

void Subprocess::closeInput() {
    if (stdin_ >= 0) {
        close(stdin_);
        stdin_ = -1;
    }
}

void Subprocess::closeOutput() {
    if (stdout_ >= 0) {
        close(stdout_);
        stdout_ = -1;
    }
    // Marks the output as ended, so fill and waitForExit stop reading from the closed descriptor.
    outputEnded_ = true;
}

void Subprocess::signal(int number) const {
    // No signal after reaping, since the pid may then belong to another process.
    if (!reaped_) {
        kill(pid_, number);
    }
}

std::optional<int> Subprocess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        if (!outputEnded_) {
            // Keep the pipe drained so the child never blocks on a full pipe.
            while (readLine(std::chrono::milliseconds(0))) {
            }
            pollfd items[2] = {{stdout_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
            // Readiness of the pidfd only wakes the loop for waitpid; data on the pipe is read one
            // chunk per pass.
            if (poll(items, 2, static_cast<int>(left.count())) > 0 && (items[0].revents != 0)) {
                fill(0);
            }
        } else {
            pollfd item{pidfd_, POLLIN, 0};
            poll(&item, 1, static_cast<int>(left.count()));
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // A signal maps to 128 + its number, so SIGKILL (9) gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    // The child is gone: what it wrote is in the pipe, followed by its end.
    while (!outputEnded_) {
        const auto before = buffer_.size();
        // The loop stops at the end of output, or after 100 ms with nothing new, as when another
        // process still holds the write end open.
        if (!fill(100) || buffer_.size() == before) {
            break;
        }
    }
    while (readLine(std::chrono::milliseconds(0))) {
    }
    // Once reaped, later calls return the same saved code.
    return exitCode_;
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlevo-e2e-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the directory as 0700; on failure path_
    // keeps the unreplaced pattern.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

int unusedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. Another
    // process can take the port after close. The result is 0 when bind or getsockname fails.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

}  // namespace orlevo::e2e
