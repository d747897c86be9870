// LoopWakeup: makes a main loop's pending work visible outside it, for hosts that run
// their own event loop and call poll() only when there is something to do.
//
// One descriptor (an epoll set of an eventfd and a timerfd) polls readable while work
// is waiting: the eventfd when a task was posted, the timerfd when the earliest main-loop
// timer falls due. An optional callback is called from a watcher thread of its own
// whenever the descriptor turns readable, once per batch until the loop is polled.
//
// Threading: workArrived() and timerArmed() from any thread; beforePoll() and afterPoll()
// on the thread that polls the loop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace orlevo::detail {

class LoopWakeup {
public:
    /// Throws std::system_error when the kernel refuses a descriptor.
    explicit LoopWakeup(std::function<void()> callback);
    ~LoopWakeup();

    LoopWakeup(const LoopWakeup&) = delete;
    LoopWakeup& operator=(const LoopWakeup&) = delete;

    /// The descriptor to poll for POLLIN.
    [[nodiscard]] int descriptor() const noexcept { return epollFd_; }

    /// A task was posted to the loop.
    void workArrived() noexcept;
    /// A main-loop timer was armed to fire at `deadline`.
    void timerArmed(std::chrono::steady_clock::time_point deadline);

    /// Clears what the descriptor reported: the loop is about to run what is ready.
    void beforePoll() noexcept;
    /// Rearms the timer descriptor for the earliest deadline still ahead.
    void afterPoll();

private:
    void armTimerLocked();
    void watch();

    int epollFd_ = -1;
    int eventFd_ = -1;
    int timerFd_ = -1;
    int stopFd_ = -1;
    std::atomic<bool> signalled_{false};

    std::mutex mutex_;
    std::priority_queue<std::chrono::steady_clock::time_point,
                        std::vector<std::chrono::steady_clock::time_point>, std::greater<>>
        deadlines_;
    std::chrono::steady_clock::time_point armedFor_{};
    std::chrono::steady_clock::time_point pollStarted_{};

    std::function<void()> callback_;
    // The watcher waits for the host's poll after each call, so that one batch of work
    // wakes the host once.
    std::condition_variable polled_;
    std::uint64_t pollGeneration_ = 0;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace orlevo::detail
