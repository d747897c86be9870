/*
 * Tests two schedulers sharing one interface of main-thread posts, background posts, and one-shot
 * or repeating timers whose handles can be cancelled. ManualScheduler runs tasks only when the
 * test drives it, on a tick clock that fires timers and a wall clock that only moves now().
 * AsioScheduler runs a real loop, driven either by runUntil with a predicate and timeout, or by a
 * host loop that waits on the descriptor or callback set up by enableWakeup and then calls poll().
 */
#include "Platform/Asio/AsioScheduler.h"
#include "support/ManualScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orlevo::testing::ManualScheduler;
using ::testing::ElementsAre;

TEST(ManualSchedulerTest, RunsDueTasksInOrderOnVirtualTime) {
    ManualScheduler scheduler;
    std::vector<std::string> calls;
    const auto wallStart = scheduler.now();

    auto repeating = scheduler.scheduleRepeatingOnMain(30s, [&] { calls.push_back("beat"); });
    auto once = scheduler.runAfterOnMain(45s, [&] { calls.push_back("query"); });
    scheduler.postToMain([&] { calls.push_back("posted"); });
    auto cancelled = scheduler.runAfterInBackground(10s, [&] { calls.push_back("never"); });
    cancelled->cancel();

    // At time zero only the posted task is due, so one task runs. Advancing 60s then runs the beat
    // at 30s, the query at 45s and the beat at 60s, three in all, while the cancelled background
    // task never runs.
    EXPECT_EQ(scheduler.runUntilIdle(), 1U);
    EXPECT_EQ(scheduler.advanceBy(60s), 3U);
    EXPECT_THAT(calls, ElementsAre("posted", "beat", "query", "beat"));
    EXPECT_FALSE(once->isActive());
    EXPECT_TRUE(repeating->isActive());
    EXPECT_EQ(scheduler.now() - wallStart, 60s);

    repeating->cancel();
    // With the repeating timer cancelled and the one-shot spent, nothing is left to run or to wait
    // for.
    EXPECT_EQ(scheduler.advanceBy(120s), 0U);
    EXPECT_EQ(scheduler.pendingCount(), 0U);
}

TEST(ManualSchedulerTest, ClocksMoveSeparately) {
    ManualScheduler scheduler;
    int fired = 0;
    auto timer = scheduler.runAfterOnMain(5s, [&] { ++fired; });
    const auto wall = scheduler.now();
    const auto tick = scheduler.tickNow();

    // Moving only the wall clock fires nothing, so timers count on the tick clock; advancing ticks
    // by 5s fires the timer and leaves now() where it was.
    scheduler.advanceWallClockBy(3600s);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(scheduler.now() - wall, 3600s);

    scheduler.advanceTicksBy(5s);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(scheduler.now() - wall, 3600s);
    EXPECT_EQ(scheduler.tickNow() - tick, 5s);
}

TEST(ManualSchedulerTest, TaskPostedFromATaskRunsInTheSamePass) {
    ManualScheduler scheduler;
    std::vector<int> order;
    // The task posted from inside the first goes behind the already queued second task and still
    // runs within the same runUntilIdle call.
    scheduler.postToMain([&] {
        order.push_back(1);
        scheduler.postToMain([&] { order.push_back(3); });
    });
    scheduler.postToMain([&] { order.push_back(2); });
    scheduler.runUntilIdle();
    EXPECT_THAT(order, ElementsAre(1, 2, 3));
}

TEST(AsioSchedulerTest, BackgroundWorkHopsBackToTheMainThread) {
    orlevo::detail::AsioScheduler scheduler;
    std::atomic<bool> ranInBackground{false};
    bool backOnMain = false;
    // The background task records that it is off the main thread, then hops back; runUntil drives
    // this thread's loop until the predicate holds or 10s pass.
    scheduler.postToBackground([&] {
        ranInBackground = !scheduler.isOnMainThread();
        scheduler.postToMain([&] { backOnMain = scheduler.isOnMainThread(); });
    });
    ASSERT_TRUE(scheduler.runUntil([&] { return backOnMain; }, 10s));
    EXPECT_TRUE(ranInBackground);
}

TEST(AsioSchedulerTest, RepeatingTimerStopsWhenCancelled) {
    orlevo::detail::AsioScheduler scheduler;
    int beats = 0;
    std::shared_ptr<orlevo::detail::TimerHandle> timer;
    timer = scheduler.scheduleRepeatingOnMain(1ms, [&] {
        if (++beats == 3) {
            timer->cancel();
        }
    });
    // The callback cancels its own timer at the third beat. The 30ms marker that follows gives the
    // loop time in which any further beat would have run.
    ASSERT_TRUE(scheduler.runUntil([&] { return beats >= 3; }, 10s));
    // Cancelled at the third beat: whenever the loop gets to run again, nothing follows.
    bool late = false;
    auto after = scheduler.runAfterOnMain(30ms, [&] { late = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return late; }, 10s));
    EXPECT_EQ(beats, 3);
    EXPECT_FALSE(timer->isActive());
}

TEST(AsioSchedulerTest, CancelledDelayedTaskNeverRuns) {
    orlevo::detail::AsioScheduler scheduler;
    bool ran = false;
    bool done = false;
    // The 1ms task is cancelled before it can fire, and the 20ms marker lets its due time pass
    // before ran is checked.
    auto timer = scheduler.runAfterInBackground(1ms, [&] { ran = true; });
    timer->cancel();
    auto marker = scheduler.runAfterOnMain(20ms, [&] { done = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }, 10s));
    EXPECT_FALSE(ran);
}

}  // namespace

namespace {

// Whether `fd` polls readable within `timeout`.
bool readableWithin(int fd, std::chrono::milliseconds timeout) {
    // With a zero timeout this checks without waiting. It reports readable only when poll returns
    // exactly one ready entry with POLLIN set.
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) == 1 &&
           (entry.revents & POLLIN) != 0;
}

// A host loop that sleeps in poll(2) on the descriptor alone sees posted work and due
// timers, and the descriptor clears once poll() has run what was ready.
TEST(AsioSchedulerTest, WakeupDescriptorShowsPostedWorkAndDueTimers) {
    orlevo::detail::AsioScheduler scheduler;
    const int fd = scheduler.enableWakeup({});
    ASSERT_GE(fd, 0);
    // A second enableWakeup gives back the same descriptor. The first poll() runs whatever was
    // already ready, so the descriptor starts clear.
    EXPECT_EQ(scheduler.enableWakeup({}), fd);
    scheduler.poll();
    EXPECT_FALSE(readableWithin(fd, 0ms));

    std::atomic<int> posted{0};
    // The post comes from another thread and must make the descriptor readable; poll() on this
    // thread then runs it and clears the descriptor.
    std::thread other([&] { scheduler.postToMain([&] { ++posted; }); });
    other.join();
    ASSERT_TRUE(readableWithin(fd, 10s));
    scheduler.poll();
    EXPECT_EQ(posted.load(), 1);
    EXPECT_FALSE(readableWithin(fd, 0ms));

    // Armed on the loop, the timer shows only when it falls due.
    int fired = 0;
    auto timer = scheduler.runAfterOnMain(20ms, [&] { ++fired; });
    ASSERT_TRUE(readableWithin(fd, 10s));
    scheduler.poll();
    // The descriptor may turn readable before the timer has fired, so poll() is called on each
    // readiness until fired reaches 1.
    while (fired == 0) {
        ASSERT_TRUE(readableWithin(fd, 10s));
        scheduler.poll();
    }
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(readableWithin(fd, 0ms));

    // A repeating timer keeps the descriptor ticking.
    int beats = 0;
    auto repeating = scheduler.scheduleRepeatingOnMain(5ms, [&] { ++beats; });
    // Each 5ms beat must make the descriptor readable again, so three beats show it is re-armed
    // after each poll.
    while (beats < 3) {
        ASSERT_TRUE(readableWithin(fd, 10s));
        scheduler.poll();
    }
    repeating->cancel();
}

TEST(AsioSchedulerTest, WakeupCallbackRunsOncePerBatchUntilPolled) {
    orlevo::detail::AsioScheduler scheduler;
    // The host's side, as a GLib or Qt host would keep it: the callback raises a flag
    // and the host's loop polls when it sees the flag.
    std::mutex mutex;
    std::condition_variable changed;
    int wakeups = 0;
    bool pending = false;
    // The host callback counts wakeups and raises pending under the mutex, then wakes any waiter.
    scheduler.enableWakeup([&] {
        const std::lock_guard lock(mutex);
        ++wakeups;
        pending = true;
        changed.notify_all();
    });
    const auto pollWhenWoken = [&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 10s, [&] { return pending; })) {
            return false;
        }
        pending = false;
        // The mutex is released before poll() so a wakeup callback firing meanwhile can take it.
        lock.unlock();
        scheduler.poll();
        return true;
    };
    // Work queued when the wakeup was enabled shows at once.
    ASSERT_TRUE(pollWhenWoken());

    int ran = 0;
    {
        // The lock is held across both posts, and wait_for releases it while waiting so the first
        // wakeup can arrive. wakeups is then 2: one for the work seen at enable and one for the
        // first post. The second post joins the same unpolled batch and adds no call.
        std::unique_lock lock(mutex);
        scheduler.postToMain([&] { ++ran; });
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return pending; }));
        // More work before the host polls belongs to the same batch: no second call.
        scheduler.postToMain([&] { ++ran; });
        EXPECT_EQ(wakeups, 2);
    }
    ASSERT_TRUE(pollWhenWoken());
    EXPECT_EQ(ran, 2);

    // The 10ms timer falls due after the last poll, so its own wakeups keep the loop polling until
    // it has run.
    auto timer = scheduler.runAfterOnMain(10ms, [&] { ++ran; });
    while (ran < 3) {
        ASSERT_TRUE(pollWhenWoken());
    }
}

}  // namespace
