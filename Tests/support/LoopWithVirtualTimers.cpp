/*
 * Forwards each Scheduler call to one of two schedulers. Posted tasks and the thread check go to
 * the real loop. Delayed and repeating timers and both clocks go to the ManualScheduler, so
 * virtual time moves only when the test advances it.
 */
#include "support/LoopWithVirtualTimers.h"

#include <utility>

namespace orlevo::testing {

LoopWithVirtualTimers::LoopWithVirtualTimers(std::shared_ptr<detail::AsioScheduler> loop)
    : loop_(std::move(loop)), timers_(std::make_shared<ManualScheduler>()) {}

void LoopWithVirtualTimers::postToMain(Task task) {
    loop_->postToMain(std::move(task));
}

void LoopWithVirtualTimers::postToBackground(Task task) {
    loop_->postToBackground(std::move(task));
}

std::shared_ptr<detail::TimerHandle> LoopWithVirtualTimers::runAfterOnMain(detail::Duration delay,
                                                                           Task task) {
    return timers_->runAfterOnMain(delay, std::move(task));
}

std::shared_ptr<detail::TimerHandle> LoopWithVirtualTimers::runAfterInBackground(
    detail::Duration delay, Task task) {
    return timers_->runAfterInBackground(delay, std::move(task));
}

std::shared_ptr<detail::TimerHandle> LoopWithVirtualTimers::scheduleRepeatingOnMain(
    detail::Duration period, Task task) {
    return timers_->scheduleRepeatingOnMain(period, std::move(task));
}

std::chrono::system_clock::time_point LoopWithVirtualTimers::now() const {
    return timers_->now();
}

std::chrono::steady_clock::time_point LoopWithVirtualTimers::tickNow() const {
    return timers_->tickNow();
}

bool LoopWithVirtualTimers::isOnMainThread() const {
    // Answers for the real loop's thread, which is also the thread that advanceBy() must run on to
    // fire main-loop timers.
    return loop_->isOnMainThread();
}

}  // namespace orlevo::testing
