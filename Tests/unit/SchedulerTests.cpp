#include "Platform/Asio/AsioScheduler.h"
#include "support/ManualScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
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

    EXPECT_EQ(scheduler.runUntilIdle(), 1U);
    EXPECT_EQ(scheduler.advanceBy(60s), 3U);
    EXPECT_THAT(calls, ElementsAre("posted", "beat", "query", "beat"));
    EXPECT_FALSE(once->isActive());
    EXPECT_TRUE(repeating->isActive());
    EXPECT_EQ(scheduler.now() - wallStart, 60s);

    repeating->cancel();
    EXPECT_EQ(scheduler.advanceBy(120s), 0U);
    EXPECT_EQ(scheduler.pendingCount(), 0U);
}

TEST(ManualSchedulerTest, ClocksMoveSeparately) {
    ManualScheduler scheduler;
    int fired = 0;
    auto timer = scheduler.runAfterOnMain(5s, [&] { ++fired; });
    const auto wall = scheduler.now();
    const auto tick = scheduler.tickNow();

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
    auto timer = scheduler.runAfterInBackground(1ms, [&] { ran = true; });
    timer->cancel();
    auto marker = scheduler.runAfterOnMain(20ms, [&] { done = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }, 10s));
    EXPECT_FALSE(ran);
}

}  // namespace
