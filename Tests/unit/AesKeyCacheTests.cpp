#include "Engine/AesKeyCache.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using orlevo::detail::AesKey;
using orlevo::detail::AesKeyCache;
using orlevo::testing::ManualScheduler;

class AesKeyCacheTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
    std::shared_ptr<AesKeyCache> cache_ = std::make_shared<AesKeyCache>(scheduler_);
    const AesKey key_{1, 2, 3};
    int woken_ = 0;
    [[nodiscard]] auto wake() {
        return [this] { ++woken_; };
    }
};

TEST_F(AesKeyCacheTest, OneLoaderFetchesAKeyAndTheOthersWaitOnceEachForItsArrival) {
    auto claim = cache_->claim("k", this, wake());
    ASSERT_NE(claim, nullptr);
    const int audio = 0;
    const int subtitles = 0;
    // A waiter that asks again while the key is out is woken once.
    EXPECT_EQ(cache_->claim("k", &audio, wake()), nullptr);
    EXPECT_EQ(cache_->claim("k", &audio, wake()), nullptr);
    EXPECT_EQ(cache_->claim("k", &subtitles, wake()), nullptr);
    EXPECT_TRUE(cache_->isBeingFetched("k"));

    cache_->store("k", key_);
    EXPECT_EQ(woken_, 0) << "never from inside the storing loader";
    scheduler_->runUntilIdle();
    EXPECT_EQ(woken_, 2);
    EXPECT_EQ(cache_->find("k"), key_);
    EXPECT_FALSE(cache_->isBeingFetched("k"));
    claim.reset();  // its request ends after the key was stored: nothing more happens
    scheduler_->runUntilIdle();
    EXPECT_EQ(woken_, 2);
}

TEST_F(AesKeyCacheTest, ACancelledFetchWakesTheWaitersAndAnOlderClaimLeavesANewerOneAlone) {
    auto first = cache_->claim("k", this, wake());
    const int other = 0;
    EXPECT_EQ(cache_->claim("k", &other, wake()), nullptr);
    first.reset();  // its request was cancelled
    scheduler_->runUntilIdle();
    EXPECT_EQ(woken_, 1);
    EXPECT_FALSE(cache_->find("k"));

    // The waiter now fetches the key itself; a late end of a claim of the same key
    // that was stored and forgotten meanwhile does not end the new fetch.
    auto second = cache_->claim("k", &other, wake());
    ASSERT_NE(second, nullptr);
    cache_->store("k", key_);
    cache_->forget("k");
    auto third = cache_->claim("k", this, wake());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(cache_->claim("k", &other, wake()), nullptr);
    second.reset();
    scheduler_->runUntilIdle();
    EXPECT_EQ(woken_, 1);
    EXPECT_TRUE(cache_->isBeingFetched("k"));
}

}  // namespace
