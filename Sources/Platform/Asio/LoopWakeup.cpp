#include "Platform/Asio/LoopWakeup.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace orlevo::detail {

namespace {

int checked(int fd, const char* what) {
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), what);
    }
    return fd;
}

void drain(int fd) noexcept {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
    }
}

void closeIfOpen(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

LoopWakeup::LoopWakeup(std::function<void()> callback) : callback_(std::move(callback)) {
    try {
        epollFd_ = checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1");
        eventFd_ = checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd");
        timerFd_ = checked(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC),
                           "timerfd_create");
        for (const int fd : {eventFd_, timerFd_}) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            checked(::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event), "epoll_ctl");
        }
        if (callback_) {
            stopFd_ = checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd");
            watcher_ = std::thread([this] { watch(); });
        }
    } catch (...) {
        closeIfOpen(stopFd_);
        closeIfOpen(timerFd_);
        closeIfOpen(eventFd_);
        closeIfOpen(epollFd_);
        throw;
    }
}

LoopWakeup::~LoopWakeup() {
    if (watcher_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        polled_.notify_one();
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
        watcher_.join();
    }
    closeIfOpen(stopFd_);
    closeIfOpen(timerFd_);
    closeIfOpen(eventFd_);
    closeIfOpen(epollFd_);
}

void LoopWakeup::workArrived() noexcept {
    // One write per batch: the flag stays up until the loop is polled.
    if (signalled_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(eventFd_, &one, sizeof one);
}

void LoopWakeup::timerArmed(std::chrono::steady_clock::time_point deadline) {
    const std::lock_guard lock(mutex_);
    deadlines_.push(deadline);
    if (armedFor_ == std::chrono::steady_clock::time_point{} || deadline < armedFor_) {
        armTimerLocked();
    }
}

void LoopWakeup::beforePoll() noexcept {
    // Drain first, then lower the flag: a task posted in between finds the flag still up
    // and writes nothing, but the poll that follows runs it.
    drain(eventFd_);
    drain(timerFd_);
    signalled_.store(false, std::memory_order_release);
    {
        const std::lock_guard lock(mutex_);
        pollStarted_ = std::chrono::steady_clock::now();
        ++pollGeneration_;
    }
    polled_.notify_one();
}

void LoopWakeup::afterPoll() {
    const std::lock_guard lock(mutex_);
    // Only deadlines that had passed when the poll began have surely been run; a later
    // one may have fallen due after the loop looked at its timers.
    while (!deadlines_.empty() && deadlines_.top() <= pollStarted_) {
        deadlines_.pop();
    }
    armTimerLocked();
}

void LoopWakeup::armTimerLocked() {
    itimerspec alarm{};
    if (deadlines_.empty()) {
        armedFor_ = {};
    } else {
        armedFor_ = deadlines_.top();
        const auto sinceBoot =
            std::chrono::duration_cast<std::chrono::nanoseconds>(armedFor_.time_since_epoch());
        // A zero value would disarm the descriptor: a deadline already past fires at once.
        const auto nanoseconds = std::max<std::int64_t>(sinceBoot.count(), 1);
        alarm.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
        alarm.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    }
    ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &alarm, nullptr);
}

void LoopWakeup::watch() {
    for (;;) {
        std::uint64_t generation = 0;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            generation = pollGeneration_;
        }
        pollfd fds[2] = {{epollFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        callback_();
        // The descriptor stays readable until the host polls: wait for that poll (or one
        // that already happened since the descriptor was looked at) instead of spinning.
        std::unique_lock lock(mutex_);
        polled_.wait(lock, [&] { return pollGeneration_ != generation || stopping_; });
    }
}

}  // namespace orlevo::detail
