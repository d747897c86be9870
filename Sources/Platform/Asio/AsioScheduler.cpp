#include "Platform/Asio/AsioScheduler.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

namespace orlevo::detail {

namespace {

// One delayed or repeating task on an asio::steady_timer. The pending wait holds
// the timer alive; cancel() flips the flag at once (a completion already queued
// checks it) and cancels the wait on the timer's own executor.
template <typename Executor>
class AsioTimer final : public TimerHandle,
                        public std::enable_shared_from_this<AsioTimer<Executor>> {
public:
    AsioTimer(Executor executor, Duration period, bool repeating, Scheduler::Task task,
              const std::atomic<LoopWakeup*>* wakeup)
        : timer_(executor),
          period_(period),
          repeating_(repeating),
          task_(std::move(task)),
          wakeup_(wakeup) {}

    void start(Duration delay) {
        timer_.expires_after(delay);
        wait();
    }

    void cancel() override {
        if (!active_.exchange(false)) {
            return;
        }
        asio::post(timer_.get_executor(),
                   [self = this->shared_from_this()] { self->timer_.cancel(); });
    }

    [[nodiscard]] bool isActive() const override { return active_.load(); }

private:
    void wait() {
        if (wakeup_ != nullptr) {
            if (auto* wakeup = wakeup_->load(std::memory_order_acquire)) {
                wakeup->timerArmed(timer_.expiry());
            }
        }
        timer_.async_wait([self = this->shared_from_this()](const std::error_code& error) {
            if (error || !self->active_.load()) {
                return;
            }
            if (!self->repeating_) {
                self->active_.store(false);
                self->task_();
                return;
            }
            self->task_();
            if (!self->active_.load()) {
                return;
            }
            // Keep the cadence, but after a stalled loop resume one period from now
            // instead of firing a burst of catch-up ticks.
            auto next = self->timer_.expiry() + self->period_;
            const auto now = std::chrono::steady_clock::now();
            if (next <= now) {
                next = now + self->period_;
            }
            self->timer_.expires_at(next);
            self->wait();
        });
    }

    asio::steady_timer timer_;
    Duration period_;
    bool repeating_;
    Scheduler::Task task_;
    std::atomic<bool> active_{true};
    // The main loop's wakeup, for timers on it; null for background timers.
    const std::atomic<LoopWakeup*>* wakeup_;
};

template <typename Executor>
std::shared_ptr<TimerHandle> startTimer(Executor executor, Duration delay, Duration period,
                                        bool repeating, Scheduler::Task task,
                                        const std::atomic<LoopWakeup*>* wakeup = nullptr) {
    auto timer =
        std::make_shared<AsioTimer<Executor>>(executor, period, repeating, std::move(task), wakeup);
    // Arming happens on the timer's executor: asio timers are not thread-safe.
    asio::post(executor, [timer, delay] { timer->start(delay); });
    if (wakeup != nullptr) {
        if (auto* loopWakeup = wakeup->load(std::memory_order_acquire)) {
            loopWakeup->workArrived();
        }
    }
    return timer;
}

}  // namespace

AsioScheduler::AsioScheduler(std::size_t backgroundThreads)
    : work_(asio::make_work_guard(io_)),
      pool_(backgroundThreads),
      mainThread_(std::this_thread::get_id()) {}

AsioScheduler::~AsioScheduler() {
    stopOwnThread();
    pool_.stop();
    pool_.join();
}

void AsioScheduler::postToMain(Task task) {
    asio::post(io_, std::move(task));
    if (auto* wakeup = wakeup_.load(std::memory_order_acquire)) {
        wakeup->workArrived();
    }
}

void AsioScheduler::postToBackground(Task task) {
    asio::post(pool_, std::move(task));
}

std::shared_ptr<TimerHandle> AsioScheduler::runAfterOnMain(Duration delay, Task task) {
    return startTimer(io_.get_executor(), delay, delay, false, std::move(task), &wakeup_);
}

std::shared_ptr<TimerHandle> AsioScheduler::runAfterInBackground(Duration delay, Task task) {
    // The pool runs handlers on several threads at once: each timer gets its own strand,
    // so that arming, cancelling and the completion never touch it concurrently.
    return startTimer(asio::make_strand(pool_), delay, delay, false, std::move(task));
}

std::shared_ptr<TimerHandle> AsioScheduler::scheduleRepeatingOnMain(Duration period, Task task) {
    return startTimer(io_.get_executor(), period, period, true, std::move(task), &wakeup_);
}

std::chrono::system_clock::time_point AsioScheduler::now() const {
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point AsioScheduler::tickNow() const {
    return std::chrono::steady_clock::now();
}

bool AsioScheduler::isOnMainThread() const {
    return mainThread_.load() == std::this_thread::get_id();
}

void AsioScheduler::claimMainThread() noexcept {
    mainThread_.store(std::this_thread::get_id());
}

std::size_t AsioScheduler::run() {
    claimMainThread();
    if (io_.stopped()) {
        io_.restart();
    }
    return io_.run();
}

std::size_t AsioScheduler::poll() {
    claimMainThread();
    if (io_.stopped()) {
        io_.restart();
    }
    auto* wakeup = wakeup_.load(std::memory_order_acquire);
    if (wakeup == nullptr) {
        return io_.poll();
    }
    wakeup->beforePoll();
    const auto handlers = io_.poll();
    wakeup->afterPoll();
    return handlers;
}

int AsioScheduler::enableWakeup(std::function<void()> callback) {
    if (auto* wakeup = wakeup_.load(std::memory_order_acquire)) {
        return wakeup->descriptor();
    }
    wakeupOwner_ = std::make_unique<LoopWakeup>(std::move(callback));
    wakeup_.store(wakeupOwner_.get(), std::memory_order_release);
    // Work queued before now must show too.
    wakeupOwner_->workArrived();
    return wakeupOwner_->descriptor();
}

bool AsioScheduler::runUntil(const std::function<bool()>& done, Duration timeout) {
    claimMainThread();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        if (io_.stopped()) {
            io_.restart();
        }
        io_.run_one_for(deadline - now);
    }
    return true;
}

void AsioScheduler::stop() {
    io_.stop();
}

void AsioScheduler::startOwnThread() {
    if (ownThread_.joinable()) {
        return;
    }
    if (io_.stopped()) {
        io_.restart();
    }
    // The thread claims the loop before it runs anything: work already queued (a
    // network change posted from the monitor's thread) must find itself on the main loop.
    ownThread_ = std::thread([this] {
        claimMainThread();
        io_.run();
    });
    mainThread_.store(ownThread_.get_id());
}

void AsioScheduler::stopOwnThread() {
    stop();
    if (!ownThread_.joinable()) {
        return;
    }
    if (ownThread_.get_id() == std::this_thread::get_id()) {
        ownThread_.detach();
        return;
    }
    ownThread_.join();
    claimMainThread();
}

}  // namespace orlevo::detail
