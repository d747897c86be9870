/*
 * Checks how selectCdn ranks candidates and fails over. Priority comes first and ties keep their
 * answer order. With a failover share, an injected draw below the share moves the pick to the
 * second-ranked candidate. Counting the draws shows that a single candidate or a zero share never
 * asks for one.
 */
#include "Program/CdnSelection.h"

#include <gtest/gtest.h>

namespace {

using orlevo::detail::selectCdn;

// The URL is built from the name, so two cdns with equal name and priority compare equal.
ORVCdn cdn(std::string name, std::int64_t priority) {
    return ORVCdn{std::move(name), "http", "https://" + name + ".example", priority, 0};
}

// a and b differ only in name and URL. Ordering sees only priority, so neither is less than the
// other, while equality compares every field.
TEST(ORVCdnTest, OrdersByPriorityButComparesEveryField) {
    const auto a = cdn("a", 5);
    auto b = cdn("b", 5);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(a >= b);
    EXPECT_NE(a, b);
    b.name = "a";
    b.baseUrl = a.baseUrl;
    EXPECT_EQ(a, b);
    EXPECT_LT(cdn("neg", -1), cdn("zero", 0));
}

struct SelectionCase {
    const char* label;
    std::vector<ORVCdn> candidates;
    std::uint8_t failoverPercent;
    int draw;
    const char* expected;
    int expectedDraws;
};

TEST(CdnSelectionTest, RanksAndFailsOver) {
    const std::vector<ORVCdn> threeRanks{cdn("p1", 1), cdn("p5", 5), cdn("p3", 3)};
    const std::vector<ORVCdn> tiedTens{cdn("tenA", 10), cdn("two", 2), cdn("tenB", 10)};
    // threeRanks ranks p5, p3, p1. A share of 1 with draw 0 fails over to p3 (0 < 1), and draw 1
    // stays on p5. Draws go up to 99, so any share of 100 or more, up to 255, fails over every
    // time.
    const SelectionCase cases[] = {
        {"single candidate never draws", {cdn("only", 1)}, 100, 0, "only", 0},
        {"highest priority first", threeRanks, 0, 0, "p5", 0},
        {"ties keep answer order", tiedTens, 0, 0, "tenA", 0},
        {"failover to the other tie", tiedTens, 50, 10, "tenB", 1},
        {"draw below the share fails over", threeRanks, 1, 0, "p3", 1},
        {"draw equal to the share stays", threeRanks, 1, 1, "p5", 1},
        {"share of 100 always fails over", threeRanks, 100, 99, "p3", 1},
        {"share of 255 always fails over", threeRanks, 255, 99, "p3", 1},
        {"negative priorities rank last", {cdn("neg", -1), cdn("zero", 0)}, 0, 0, "zero", 0},
    };
    for (const auto& c : cases) {
        int draws = 0;
        // The lambda is the random draw; counting its calls shows when selectCdn consults it.
        const auto chosen = selectCdn(ORVCdns{c.candidates}, c.failoverPercent, [&] {
            ++draws;
            return c.draw;
        });
        ASSERT_TRUE(chosen.has_value()) << c.label;
        EXPECT_EQ(chosen->name, c.expected) << c.label;
        EXPECT_EQ(draws, c.expectedDraws) << c.label;
    }
}

TEST(CdnSelectionTest, ShareOfPPicksTheSecondInExactlyPDrawsOfAHundred) {
    const ORVCdns cdns{{cdn("first", 2), cdn("second", 1)}};
    // Each draw 0..99 is used once. With share 30, exactly draws 0..29 fall below it, so 30 of the
    // 100 picks are "second".
    for (const int share : {1, 30, 99}) {
        int second = 0;
        for (int r = 0; r < 100; ++r) {
            second += selectCdn(cdns, static_cast<std::uint8_t>(share), [r] { return r; })->name ==
                      "second";
        }
        EXPECT_EQ(second, share);
    }
    // With no candidates there is nothing to pick; this call passes no draw function.
    EXPECT_FALSE(selectCdn(ORVCdns{}, 0).has_value());
}

}  // namespace
