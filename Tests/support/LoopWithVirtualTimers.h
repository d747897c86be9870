// LoopWithVirtualTimers: a Scheduler whose tasks run on a real main loop (so HTTP
// completions from the curl transport arrive as they would in production) while its timers
// and clocks are virtual (so playback time, reload periods and the simulator's clock move
// only when the test says so).
//
// postToMain/postToBackground go to the AsioScheduler; delayed and repeating tasks, now()
// and tickNow() to the ManualScheduler. advanceBy() fires due timers on the calling thread,
// which must be the loop's thread.
#pragma once

#include "Platform/Asio/AsioScheduler.h"
#include "support/ManualScheduler.h"

#include <memory>

namespace orlevo::testing {

class LoopWithVirtualTimers final : public detail::Scheduler {
public:
    explicit LoopWithVirtualTimers(std::shared_ptr<detail::AsioScheduler> loop);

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

    /// Moves the virtual clocks forward, firing due timers in order.
    void advanceBy(detail::Duration delta) { timers_->advanceBy(delta); }
    [[nodiscard]] ManualScheduler& timers() { return *timers_; }

private:
    std::shared_ptr<detail::AsioScheduler> loop_;
    std::shared_ptr<ManualScheduler> timers_;
};

}  // namespace orlevo::testing
