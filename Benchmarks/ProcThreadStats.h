// Per-thread CPU ticks and context switches from /proc/self/task, and the resident set
// from /proc/self/status: what the idle and many-player programs read around a window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace procstats {

struct ThreadSample {
    /// utime + stime, in clock ticks.
    std::uint64_t ticks = 0;
    std::uint64_t voluntarySwitches = 0;
    std::uint64_t involuntarySwitches = 0;

    ThreadSample& operator+=(const ThreadSample& other) {
        ticks += other.ticks;
        voluntarySwitches += other.voluntarySwitches;
        involuntarySwitches += other.involuntarySwitches;
        return *this;
    }
    friend ThreadSample operator-(ThreadSample a, const ThreadSample& b) {
        a.ticks -= b.ticks;
        a.voluntarySwitches -= b.voluntarySwitches;
        a.involuntarySwitches -= b.involuntarySwitches;
        return a;
    }
};

inline pid_t currentThreadId() {
    return static_cast<pid_t>(gettid());
}

/// Every thread of the process now.
inline std::set<pid_t> threadIds() {
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return ids;
}

/// One thread's counters; zeros when the thread has gone.
inline ThreadSample sampleThread(pid_t tid) {
    ThreadSample sample;
    const std::string base = "/proc/self/task/" + std::to_string(tid);
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: fields count from the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return sample;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    // After the name: state is field 3, utime field 14, stime field 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoull(field);
        } else if (index == 15) {
            stime = std::stoull(field);
        }
    }
    sample.ticks = utime + stime;
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            sample.voluntarySwitches = std::stoull(line.substr(line.find(':') + 1));
        } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            sample.involuntarySwitches = std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return sample;
}

inline ThreadSample sampleThreads(const std::set<pid_t>& tids) {
    ThreadSample total;
    for (const pid_t tid : tids) {
        total += sampleThread(tid);
    }
    return total;
}

/// VmRSS of the process, in KiB.
inline std::uint64_t residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return 0;
}

inline double ticksPerSecond() {
    return static_cast<double>(sysconf(_SC_CLK_TCK));
}

/// "--name=value" from argv, or `fallback`.
inline double flag(int argc, char** argv, const std::string& name, double fallback) {
    const std::string prefix = "--" + name + "=";
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument.rfind(prefix, 0) == 0) {
            return std::stod(argument.substr(prefix.size()));
        }
    }
    return fallback;
}

}  // namespace procstats
