/*
 * Checks that parseInternetDateTime accepts only a full "YYYY-MM-DDThh:mm:ss" date-time followed
 * by Z or a ±hh:mm offset, and gives nullopt for anything else. This covers a missing zone,
 * fraction digits, compact offsets, impossible dates or hours, a signed year, trailing text and
 * years outside the range of the clock. Each DateCase row becomes one named instance of a single
 * test.
 */
#include "Util/InternetDateTime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::chrono;
using orlevo::detail::parseInternetDateTime;

struct DateCase {
    std::string name;
    std::string text;
    // Nullopt means the text must be rejected.
    std::optional<system_clock::time_point> expected;
};

class InternetDateTimeTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(InternetDateTimeTest, ReadsOnlyFullDateTimesWithAZone) {
    EXPECT_EQ(parseInternetDateTime(GetParam().text), GetParam().expected) << GetParam().text;
}

// The instant that the UTC spelling and both offset spellings must all produce.
const system_clock::time_point kTen = sys_days{2021y / May / 1} + 10h;

// The offset is subtracted from local time: 23:30 at -10:30 on April 30 plus 10:30 gives 10:00 UTC
// on May 1. 2262-01-01 is still held by the nanosecond clock, while 4048 and year 1 fall outside
// it.
INSTANTIATE_TEST_SUITE_P(
    Texts, InternetDateTimeTest,
    ::testing::Values(DateCase{"Utc", "2021-05-01T10:00:00Z", kTen},
                      DateCase{"PositiveOffset", "2021-05-01T11:00:00+01:00", kTen},
                      DateCase{"NegativeOffsetAcrossMidnight", "2021-04-30T23:30:00-10:30", kTen},
                      DateCase{"LeapDay", "2024-02-29T00:00:00Z", sys_days{2024y / February / 29}},
                      DateCase{"SpaceSeparatorNoZone", "2021-05-01 10:00:00", std::nullopt},
                      DateCase{"NoZone", "2021-05-01T10:00:00", std::nullopt},
                      DateCase{"FractionDigits", "2021-05-01T10:00:00.5Z", std::nullopt},
                      DateCase{"CompactOffset", "2021-05-01T10:00:00+0100", std::nullopt},
                      DateCase{"ImpossibleDate", "2021-02-30T10:00:00Z", std::nullopt},
                      DateCase{"ImpossibleHour", "2021-05-01T24:00:00Z", std::nullopt},
                      DateCase{"SignInYear", "+021-05-01T10:00:00Z", std::nullopt},
                      DateCase{"TrailingText", "2021-05-01T10:00:00Zjunk", std::nullopt},
                      DateCase{"Empty", "", std::nullopt},
                      // Found by fuzzing: years the nanosecond clock cannot hold overflowed.
                      DateCase{"PastTheClocksRange", "4048-03-01T18:30:00Z", std::nullopt},
                      DateCase{"BeforeTheClocksRange", "0001-01-01T00:00:00Z", std::nullopt},
                      DateCase{"LastYearTheClockHolds", "2262-01-01T00:00:00Z",
                               sys_days{2262y / January / 1}}),
    [](const auto& testCase) { return testCase.param.name; });

}  // namespace
