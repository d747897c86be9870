/*
 * Wraps a ManualScheduler, delegating all scheduling and both clocks to it, and adds a post
 * counter guarded by its own mutex and condition variable. postToMain() and postToBackground()
 * bump the counter after queueing, which wakes a test blocked in waitForPost() or runUntil().
 * Delayed and repeating tasks are not counted.
 */
#include "support/VirtualTimeScheduler.h"

namespace orlevo::testing {

VirtualTimeScheduler::VirtualTimeScheduler(std::chrono::system_clock::time_point wallClockStart)
    : manual_(wallClockStart) {}

void VirtualTimeScheduler::notePost() {
    {
        const std::lock_guard lock(mutex_);
        ++posts_;
    }
    // Notified after the lock is released; the waiters' predicates read posts_ under the lock, so
    // no post is missed.
    posted_.notify_all();
}

void VirtualTimeScheduler::postToMain(Task task) {
    manual_.postToMain(std::move(task));
    notePost();
}

void VirtualTimeScheduler::postToBackground(Task task) {
    manual_.postToBackground(std::move(task));
    notePost();
}

std::shared_ptr<detail::TimerHandle> VirtualTimeScheduler::runAfterOnMain(detail::Duration delay,
                                                                          Task task) {
    return manual_.runAfterOnMain(delay, std::move(task));
}

std::shared_ptr<detail::TimerHandle> VirtualTimeScheduler::runAfterInBackground(
    detail::Duration delay, Task task) {
    return manual_.runAfterInBackground(delay, std::move(task));
}

std::shared_ptr<detail::TimerHandle> VirtualTimeScheduler::scheduleRepeatingOnMain(
    detail::Duration period, Task task) {
    return manual_.scheduleRepeatingOnMain(period, std::move(task));
}

std::chrono::system_clock::time_point VirtualTimeScheduler::now() const {
    return manual_.now();
}

std::chrono::steady_clock::time_point VirtualTimeScheduler::tickNow() const {
    return manual_.tickNow();
}

bool VirtualTimeScheduler::isOnMainThread() const {
    return manual_.isOnMainThread();
}

std::uint64_t VirtualTimeScheduler::postCount() {
    const std::lock_guard lock(mutex_);
    return posts_;
}

bool VirtualTimeScheduler::waitForPost(std::uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, timeout, [&] { return posts_ > seen; });
}

bool VirtualTimeScheduler::runUntil(const std::function<bool()>& done,
                                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The count is taken before running, so a post that arrives during runUntilIdle() or
        // done() makes the wait below return at once.
        std::uint64_t seen = 0;
        {
            const std::lock_guard lock(mutex_);
            seen = posts_;
        }
        manual_.runUntilIdle();
        if (done()) {
            return true;
        }
        std::unique_lock lock(mutex_);
        // Waits in real time for a new post or the deadline. The deadline is fixed once before the
        // loop, so repeated wakeups never extend it.
        if (!posted_.wait_until(lock, deadline, [&] { return posts_ != seen; })) {
            lock.unlock();
            // After the timeout, one last run picks up anything posted just before the deadline,
            // and done() gives the answer.
            manual_.runUntilIdle();
            return done();
        }
    }
}

}  // namespace orlevo::testing
