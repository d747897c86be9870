// Scheduler: the library's main loop, background pool, timers and wall clock
// behind one small interface.
//
// "Main" is the one thread that runs host calls, engine callbacks, HTTP
// completions, listener delivery and timers. AsioScheduler is the real loop;
// tests use ManualScheduler on virtual time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace orlevo::detail {

using Duration = std::chrono::steady_clock::duration;

/// A pending delayed or repeating task.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    /// Stops the task from running (again). Safe to call more than once, and after
    /// the task ran; a task already running finishes. Dropping the handle does not
    /// cancel: owners cancel in their destructors.
    virtual void cancel() = 0;
    /// True until the task was cancelled or, for a one-shot task, has run.
    [[nodiscard]] virtual bool isActive() const = 0;
};

class Scheduler {
public:
    using Task = std::function<void()>;

    virtual ~Scheduler() = default;

    /// Runs `task` on the main loop, after the current task. Any thread.
    virtual void postToMain(Task task) = 0;
    /// Runs `task` on a background thread. Any thread.
    virtual void postToBackground(Task task) = 0;

    /// Runs `task` on the main loop after `delay`. Any thread.
    [[nodiscard]] virtual std::shared_ptr<TimerHandle> runAfterOnMain(Duration delay,
                                                                      Task task) = 0;
    /// Runs `task` on a background thread after `delay`. Any thread.
    [[nodiscard]] virtual std::shared_ptr<TimerHandle> runAfterInBackground(Duration delay,
                                                                            Task task) = 0;
    /// Runs `task` on the main loop every `period`, first after one period, until cancelled.
    [[nodiscard]] virtual std::shared_ptr<TimerHandle> scheduleRepeatingOnMain(Duration period,
                                                                               Task task) = 0;

    /// The wall clock. Any thread.
    [[nodiscard]] virtual std::chrono::system_clock::time_point now() const = 0;
    /// The monotonic clock timers run on. Any thread.
    [[nodiscard]] virtual std::chrono::steady_clock::time_point tickNow() const = 0;

    /// Whether the caller is on the main loop's thread.
    [[nodiscard]] virtual bool isOnMainThread() const = 0;
};

}  // namespace orlevo::detail
