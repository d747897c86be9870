// ManualScheduler: a Scheduler on virtual time for tests.
//
// Nothing runs until the test says so: runUntilIdle() runs what is due now,
// advanceBy() moves the tick clock (and the wall clock with it) through the
// due timers in order, advanceTicksBy() moves only the tick clock, and
// setWallClock()/advanceWallClockBy() move only the wall clock. Background tasks
// run on the test's thread like main ones. Tasks may be posted from any thread.
#pragma once

#include "Platform/Scheduler.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace orlevo::testing {

class ManualScheduler final : public detail::Scheduler {
public:
    /// Wall clock starts at 2024-03-01 18:00:00 UTC unless given.
    explicit ManualScheduler(std::chrono::system_clock::time_point wallClockStart = defaultStart());

    void postToMain(Task task) override;
    void postToBackground(Task task) override;
    [[nodiscard]] std::shared_ptr<detail::TimerHandle> runAfterOnMain(detail::Duration delay,
                                                                      Task task) override;
    [[nodiscard]] std::shared_ptr<detail::TimerHandle> runAfterInBackground(detail::Duration delay,
                                                                            Task task) override;
    [[nodiscard]] std::shared_ptr<detail::TimerHandle> scheduleRepeatingOnMain(
        detail::Duration period, Task task) override;
    [[nodiscard]] std::chrono::system_clock::time_point now() const override;
    [[nodiscard]] std::chrono::steady_clock::time_point tickNow() const override;
    [[nodiscard]] bool isOnMainThread() const override;

    /// Runs every task due at the current tick, including ones they post. Returns the count.
    std::size_t runUntilIdle();
    /// Moves both clocks forward by `delta`, running due tasks in due order on the way.
    std::size_t advanceBy(detail::Duration delta);
    /// Moves only the tick clock, running due tasks; the wall clock stays.
    std::size_t advanceTicksBy(detail::Duration delta);
    /// Moves only the wall clock; no task runs.
    void setWallClock(std::chrono::system_clock::time_point wallClock);
    void advanceWallClockBy(detail::Duration delta);

    /// Tasks and active timers not yet run.
    [[nodiscard]] std::size_t pendingCount() const;
    /// Active timers only (delayed and repeating tasks), not posted tasks: what is left
    /// running once every posted task has run.
    [[nodiscard]] std::size_t timerCount() const;
    /// Time until the next due task, if any.
    [[nodiscard]] std::optional<detail::Duration> nextDueIn() const;

    static std::chrono::system_clock::time_point defaultStart();

private:
    class ManualTimer;
    using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

    std::shared_ptr<detail::TimerHandle> enqueue(detail::Duration delay, detail::Duration period,
                                                 bool repeating, Task task, bool isTimer = true);
    std::size_t runDueUpTo(std::chrono::steady_clock::time_point until, bool moveWallClock);

    mutable std::mutex mutex_;
    std::map<Key, std::shared_ptr<ManualTimer>> queue_;
    std::uint64_t sequence_ = 0;
    std::chrono::steady_clock::time_point tick_;
    std::chrono::system_clock::time_point wall_;
    std::thread::id mainThread_;
};

}  // namespace orlevo::testing
