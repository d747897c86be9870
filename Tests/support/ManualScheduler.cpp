/*
 * Runs scheduled tasks on a virtual tick clock that moves only when a test calls runUntilIdle(),
 * advanceBy() or advanceTicksBy(). Every task, whether posted or timed, main or background,
 * becomes a ManualTimer in one ordered map. Its key is the due tick plus a rising sequence number,
 * so tasks due at the same tick run in the order they were queued. runDueUpTo() takes the earliest
 * active entry under the mutex and moves the tick, and optionally the wall clock, to its due time.
 * It then runs the task with the mutex released, so the task may queue more work. The counting and
 * peeking methods skip entries whose handle was cancelled.
 */
#include "support/ManualScheduler.h"

#include <atomic>
#include <optional>

namespace orlevo::testing {

using namespace std::chrono;

// The handle every queued task gets back; cancel() only clears the flag, and the entry stays in
// the queue until runDueUpTo() erases it while skipping.
class ManualScheduler::ManualTimer final : public detail::TimerHandle {
public:
    ManualTimer(detail::Duration every, bool repeats, Task work, bool timer)
        : period(every), repeating(repeats), isTimer(timer), task(std::move(work)) {}

    void cancel() override { active.store(false); }
    [[nodiscard]] bool isActive() const override { return active.load(); }

    const detail::Duration period;
    const bool repeating;
    // False for a posted task.
    const bool isTimer;
    Task task;
    // Cleared by cancel() and, for one-shot entries, under the lock just before their task runs,
    // so a handle reads inactive once its task has been taken.
    std::atomic<bool> active{true};
};

system_clock::time_point ManualScheduler::defaultStart() {
    return sys_days{year{2024} / 3 / 1} + hours{18};
}

// The tick clock starts 24 hours past the steady clock's epoch. The thread that constructs the
// scheduler is the one isOnMainThread() reports as main.
ManualScheduler::ManualScheduler(system_clock::time_point wallClockStart)
    : tick_(steady_clock::time_point{} + hours{24}),
      wall_(wallClockStart),
      mainThread_(std::this_thread::get_id()) {}

std::shared_ptr<detail::TimerHandle> ManualScheduler::enqueue(detail::Duration delay,
                                                              detail::Duration period,
                                                              bool repeating, Task task,
                                                              bool isTimer) {
    auto timer = std::make_shared<ManualTimer>(period, repeating, std::move(task), isTimer);
    std::lock_guard lock(mutex_);
    // A negative delay is clamped to zero, so nothing is ever due before the current tick.
    // sequence_ breaks ties: two posts at tick T get keys (T, n) and (T, n+1) and run in that
    // order.
    queue_.emplace(Key{tick_ + std::max(delay, detail::Duration::zero()), sequence_++}, timer);
    return timer;
}

// Posted tasks pass isTimer false, so timerCount() leaves them out; the runAfter and repeating
// calls take the default true.
void ManualScheduler::postToMain(Task task) {
    (void)enqueue(detail::Duration::zero(), {}, false, std::move(task), false);
}

// Queued exactly like postToMain(): there is no background thread, so the task runs on whichever
// thread drives runDueUpTo().
void ManualScheduler::postToBackground(Task task) {
    (void)enqueue(detail::Duration::zero(), {}, false, std::move(task), false);
}

std::shared_ptr<detail::TimerHandle> ManualScheduler::runAfterOnMain(detail::Duration delay,
                                                                     Task task) {
    return enqueue(delay, {}, false, std::move(task));
}

std::shared_ptr<detail::TimerHandle> ManualScheduler::runAfterInBackground(detail::Duration delay,
                                                                           Task task) {
    return enqueue(delay, {}, false, std::move(task));
}

std::shared_ptr<detail::TimerHandle> ManualScheduler::scheduleRepeatingOnMain(
    detail::Duration period, Task task) {
    // The first run is one period away, not immediate.
    return enqueue(period, period, true, std::move(task));
}

system_clock::time_point ManualScheduler::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

steady_clock::time_point ManualScheduler::tickNow() const {
    std::lock_guard lock(mutex_);
    return tick_;
}

bool ManualScheduler::isOnMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

// Example: advanceBy(90s) with a 30 s repeating timer queued at T runs it at T+30, T+60 and T+90,
// requeuing it a period later each time. The T+120 entry is past `until`, so the tick stops at
// T+90 and 3 is returned.
std::size_t ManualScheduler::runDueUpTo(steady_clock::time_point until, bool moveWallClock) {
    std::size_t ran = 0;
    for (;;) {
        std::shared_ptr<ManualTimer> timer;
        {
            std::lock_guard lock(mutex_);
            // Drop cancelled entries first so they never hold time back.
            auto it = queue_.begin();
            while (it != queue_.end() && !it->second->isActive()) {
                it = queue_.erase(it);
            }
            if (it == queue_.end() || it->first.first > until) {
                if (tick_ < until) {
                    if (moveWallClock) {
                        wall_ += duration_cast<system_clock::duration>(until - tick_);
                    }
                    tick_ = until;
                }
                return ran;
            }
            const auto due = it->first.first;
            // An entry posted at the current tick has due equal to tick_, so time does not move;
            // tick_ never goes backwards.
            if (due > tick_) {
                if (moveWallClock) {
                    wall_ += duration_cast<system_clock::duration>(due - tick_);
                }
                tick_ = due;
            }
            timer = it->second;
            queue_.erase(it);
            // The repeat is queued before the task runs, at the new tick plus the period, so
            // cancelling from inside the task still stops the next run.
            if (timer->repeating) {
                queue_.emplace(Key{tick_ + timer->period, sequence_++}, timer);
            } else {
                timer->active.store(false);
            }
        }
        // Runs without the lock, so the task can post, schedule or cancel through this scheduler
        // without deadlocking.
        timer->task();
        ++ran;
    }
}

std::size_t ManualScheduler::runUntilIdle() {
    // `until` is the current tick, so only due-now entries run, including zero-delay ones the
    // tasks post, which land at that same tick.
    return runDueUpTo(tickNow(), false);
}

std::size_t ManualScheduler::advanceBy(detail::Duration delta) {
    return runDueUpTo(tickNow() + delta, true);
}

std::size_t ManualScheduler::advanceTicksBy(detail::Duration delta) {
    return runDueUpTo(tickNow() + delta, false);
}

void ManualScheduler::setWallClock(system_clock::time_point wallClock) {
    std::lock_guard lock(mutex_);
    wall_ = wallClock;
}

void ManualScheduler::advanceWallClockBy(detail::Duration delta) {
    std::lock_guard lock(mutex_);
    wall_ += duration_cast<system_clock::duration>(delta);
}

std::size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [key, timer] : queue_) {
        count += timer->isActive() ? 1 : 0;
    }
    return count;
}

std::size_t ManualScheduler::timerCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [key, timer] : queue_) {
        count += timer->isActive() && timer->isTimer ? 1 : 0;
    }
    return count;
}

std::optional<detail::Duration> ManualScheduler::nextDueIn() const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, timer] : queue_) {
        if (timer->isActive()) {
            // The map is ordered by due tick, so the first active entry is the earliest. The
            // result is never negative: entries are queued at or after tick_, and tick_ only moves
            // up to them.
            return key.first - tick_;
        }
    }
    return std::nullopt;
}

}  // namespace orlevo::testing
