// AsioScheduler: the real main loop (an asio::io_context), a small background
// thread pool and steady timers.
//
// The host drives the loop from its main thread with run() or poll(), or lets
// the library run it on a thread of its own (startOwnThread()). The thread that
// created the scheduler counts as the main thread until one of those calls
// names another.
#pragma once

#include "Platform/Asio/LoopWakeup.h"
#include "Platform/Scheduler.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace orlevo::detail {

class AsioScheduler final : public Scheduler {
public:
    explicit AsioScheduler(std::size_t backgroundThreads = 2);
    ~AsioScheduler() override;

    AsioScheduler(const AsioScheduler&) = delete;
    AsioScheduler& operator=(const AsioScheduler&) = delete;

    void postToMain(Task task) override;
    void postToBackground(Task task) override;
    [[nodiscard]] std::shared_ptr<TimerHandle> runAfterOnMain(Duration delay, Task task) override;
    [[nodiscard]] std::shared_ptr<TimerHandle> runAfterInBackground(Duration delay,
                                                                    Task task) override;
    [[nodiscard]] std::shared_ptr<TimerHandle> scheduleRepeatingOnMain(Duration period,
                                                                       Task task) override;
    [[nodiscard]] std::chrono::system_clock::time_point now() const override;
    [[nodiscard]] std::chrono::steady_clock::time_point tickNow() const override;
    [[nodiscard]] bool isOnMainThread() const override;

    /// Runs the loop on the calling thread until stop(). Returns the handlers run.
    std::size_t run();
    /// Runs the handlers that are ready, without waiting. For hosts with their own loop.
    std::size_t poll();
    /// Runs the loop on the calling thread until `done()` holds or `timeout` passes;
    /// returns whether `done()` held.
    bool runUntil(const std::function<bool()>& done, Duration timeout);
    /// Makes run() return. Any thread.
    void stop();

    /// Runs the loop on a thread owned by the scheduler; stop() and the destructor end it.
    void startOwnThread();
    /// Stops the loop and waits for its own thread to end; the caller then counts as the
    /// main thread. Called from the loop's own thread, it only stops the loop and lets
    /// the thread end by itself.
    void stopOwnThread();

    /// Makes pending work visible outside the loop (see LoopWakeup.h) and returns the
    /// descriptor that polls readable while poll() has work. `callback`, when given, is
    /// called from a watcher thread as work arrives. The first call decides; later calls
    /// return the same descriptor. Main thread. Throws std::system_error when the kernel
    /// refuses a descriptor.
    int enableWakeup(std::function<void()> callback);

    [[nodiscard]] asio::io_context& context() noexcept { return io_; }

private:
    void claimMainThread() noexcept;

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::thread_pool pool_;
    std::atomic<std::thread::id> mainThread_;
    std::thread ownThread_;
    std::unique_ptr<LoopWakeup> wakeupOwner_;
    // Read on every post from any thread; set once, before the descriptor is handed out.
    std::atomic<LoopWakeup*> wakeup_{nullptr};
};

}  // namespace orlevo::detail
