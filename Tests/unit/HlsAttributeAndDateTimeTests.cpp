/*
 * Tests two small readers that the HLS parser builds on. parseAttributeList splits the text after
 * a tag's colon into ordered NAME=VALUE pairs. parseIsoDateTime turns an ISO 8601 string into an
 * HlsInstant, or into nothing. One parameterized test flattens each attribute parse into a vector
 * of pairs and compares the whole vector, so order and dropped entries both count. The date-time
 * test first checks several spellings of the same instant, then a list of inputs that must all be
 * rejected.
 */
#include "unit/HlsParserTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace orlevo::detail;
using namespace std::chrono;
using namespace hlstest;
using ::testing::ElementsAre;
using ::testing::Pair;

// ---------------------------------------------------------------------------------------
// Attribute lists, date-times and URIs

struct AttributeCase {
    // Text exactly as it would follow the colon of a tag.
    std::string text;
    // Pairs in the order the parser must yield them; anything the parser drops must be absent
    // here.
    std::vector<std::pair<std::string, std::string>> expected;
};

class HlsAttributeListTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(HlsAttributeListTest, Parses) {
    std::vector<std::pair<std::string, std::string>> actual;
    // The result is copied into plain pairs so one EXPECT_EQ can compare it with the expected
    // vector.
    for (const auto& [name, value] : parseAttributeList(GetParam().text)) {
        actual.emplace_back(name, value);
    }
    EXPECT_EQ(actual, GetParam().expected) << GetParam().text;
}

// The cases pin the recovery rules. A quoted value keeps its commas, and blanks or tabs after a
// comma are skipped. Text between a closing quote and the next comma is dropped. An unterminated
// quote ends the list after the pairs before it. Entries with no name or no '=' vanish. An empty
// value, quoted or bare, is kept as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, HlsAttributeListTest,
    ::testing::Values(AttributeCase{R"(A=1,B="x,y",C=0x1F,D=1280x720)",
                                    {{"A", "1"}, {"B", "x,y"}, {"C", "0x1F"}, {"D", "1280x720"}}},
                      AttributeCase{
                          "ID=splice-1, START-DATE=2020-04-09T01:05:45Z,\tPLANNED-DURATION=60.000",
                          {{"ID", "splice-1"},
                           {"START-DATE", "2020-04-09T01:05:45Z"},
                           {"PLANNED-DURATION", "60.000"}}},
                      AttributeCase{R"(DURATION=14.666000",X-ID="XYZ")",
                                    {{"DURATION", "14.666000"}, {"X-ID", "XYZ"}}},
                      AttributeCase{R"(A="x"junk,B=2)", {{"A", "x"}, {"B", "2"}}},
                      AttributeCase{R"(A=1,B="unterminated,C=3)", {{"A", "1"}}},
                      AttributeCase{"junk,,A=1,=2,B", {{"A", "1"}}},
                      AttributeCase{R"(E="",F=)", {{"E", ""}, {"F", ""}}}, AttributeCase{"", {}}));

TEST(HlsDateTimeTest, ReadsIsoDateTimesWithFractionsAndZones) {
    const auto base = utc(2014y / March / 5, 11, 15, 0);
    // Each spelling in this block names the same instant: lower-case t and z, no zone, and offsets
    // with or without a colon or minutes. For example, 13:15 at +02:00 subtracts two hours to give
    // 11:15 UTC.
    EXPECT_EQ(parseIsoDateTime("2014-03-05T11:15:00Z"), base);
    EXPECT_EQ(parseIsoDateTime("2014-03-05t11:15:00z"), base);
    EXPECT_EQ(parseIsoDateTime("2014-03-05T11:15:00"), base);  // no zone: UTC
    EXPECT_EQ(parseIsoDateTime("2014-03-05T13:15:00+02:00"), base);
    EXPECT_EQ(parseIsoDateTime("2014-03-05T06:15:00-0500"), base);
    EXPECT_EQ(parseIsoDateTime("2014-03-05T14:15:00+03"), base);
    // Fractions are kept to the nanosecond: .031 becomes 31000000 ns, and at +08:00 the hour 14
    // becomes 6.
    EXPECT_EQ(parseIsoDateTime("2010-02-19T14:54:23.031+08:00"),
              utc(2010y / February / 19, 6, 54, 23, 31000000));
    EXPECT_EQ(parseIsoDateTime("2022-04-26T13:01:40.733333Z"),
              utc(2022y / April / 26, 13, 1, 40, 733333000));
    // Digits past the ninth are cut, not rounded: .1234567899 keeps 123456789.
    EXPECT_EQ(parseIsoDateTime("2022-04-26T13:01:40.1234567899Z"),
              utc(2022y / April / 26, 13, 1, 40, 123456789));
    // A seconds value of 60 rolls over into the next minute, here all the way into the next year.
    EXPECT_EQ(parseIsoDateTime("2016-12-31T23:59:60Z"), utc(2017y / January / 1, 0, 0, 0));
    EXPECT_EQ(parseIsoDateTime("2024-02-29T00:00:00Z"), utc(2024y / February / 29, 0, 0, 0));
    // Instants before the default-constructed HlsInstant work too: half a second before it comes
    // out as that instant minus 500 ms.
    EXPECT_EQ(parseIsoDateTime("1969-12-31T23:59:59.5Z"),
              HlsInstant{} - duration_cast<system_clock::duration>(milliseconds{500}));

    // Rejected inputs include missing or partial times and single-digit fields. They also include
    // impossible calendar days, out-of-range hours and minutes, a bare decimal point, and
    // malformed or out-of-range offsets. Surrounding blanks, trailing text, a sign before the year
    // and the two extreme years listed are rejected as well.
    for (const char* bad : {"",
                            "2014-03-05",
                            "2014-03-05 11:15:00Z",
                            "2014-03-05T11:15Z",
                            "2014-3-05T11:15:00Z",
                            "2014-02-30T00:00:00Z",
                            "2023-02-29T00:00:00Z",
                            "2014-13-01T00:00:00Z",
                            "2014-03-05T24:00:00Z",
                            "2014-03-05T11:60:00Z",
                            "2014-03-05T11:15:00.Z",
                            "2014-03-05T11:15:00+2",
                            "2014-03-05T11:15:00+24:00",
                            "2014-03-05T11:15:00+05:7",
                            "2014-03-05T11:15:00Zjunk",
                            "2014-03-05T11:15:00 Z",
                            " 2014-03-05T11:15:00Z",
                            "+2014-03-05T11:15:00Z",
                            "9999-12-31T23:59:59Z",
                            "0001-01-01T00:00:00Z",
                            "2014-03-05T11:15:00+-1:00"}) {
        EXPECT_FALSE(parseIsoDateTime(bad).has_value()) << bad;
    }
}

}  // namespace
