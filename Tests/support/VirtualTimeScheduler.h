// VirtualTimeScheduler: the test scheduler for real exchanges on virtual time. Its
// main queue is a ManualScheduler's that other threads may also feed while the test
// waits for it, so real HTTP exchanges (the curl transport posts each completion to
// the scheduler it was given) and virtual timers meet on one main sequence, run on
// the test's thread.
//
// Timers, delays and both clocks are virtual, as in ManualScheduler: beacon periods
// of 30 s, playlist reloads and programme boundaries an hour away pass in
// microseconds. Background tasks run on the test's thread like main ones. Only
// runUntil() and waitForPost() wait in real time, and only for work that other
// threads post (an HTTP completion); they never move the virtual clocks.
#pragma once

#include "support/ManualScheduler.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace orlevo::testing {

class VirtualTimeScheduler final : public detail::Scheduler {
public:
    explicit VirtualTimeScheduler(
        std::chrono::system_clock::time_point wallClockStart = ManualScheduler::defaultStart());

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

    /// Tasks posted so far (from any thread), run or not.
    [[nodiscard]] std::uint64_t postCount();
    /// Waits (in real time, at most `timeout`) until more than `seen` tasks have been
    /// posted, without running any. Returns whether they were.
    bool waitForPost(std::uint64_t seen,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

    /// Runs what is due now, then waits (in real time, at most `timeout`) for tasks
    /// posted from other threads and runs them, until `done()` holds. Returns whether
    /// it held. Virtual time stays where it is.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Virtual time, as ManualScheduler.
    std::size_t runUntilIdle() { return manual_.runUntilIdle(); }
    std::size_t advanceBy(detail::Duration delta) { return manual_.advanceBy(delta); }
    std::size_t advanceTicksBy(detail::Duration delta) { return manual_.advanceTicksBy(delta); }
    void setWallClock(std::chrono::system_clock::time_point wallClock) {
        manual_.setWallClock(wallClock);
    }
    void advanceWallClockBy(detail::Duration delta) { manual_.advanceWallClockBy(delta); }
    [[nodiscard]] std::size_t pendingCount() const { return manual_.pendingCount(); }
    [[nodiscard]] std::size_t timerCount() const { return manual_.timerCount(); }
    [[nodiscard]] std::optional<detail::Duration> nextDueIn() const { return manual_.nextDueIn(); }

private:
    void notePost();

    ManualScheduler manual_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::uint64_t posts_ = 0;
};

}  // namespace orlevo::testing
