/*
 * Checks the date, URL and JSON helpers. Date text goes both ways in UTC with whole seconds, and
 * one way into local time with milliseconds; tests that depend on the zone set TZ through
 * ScopedTimeZone with POSIX rules. The URL helpers set query items singly or as a batch, and the
 * batch must equal applying the items one after another. Rejected input gives nullopt from date
 * parsing, the unchanged text from the URL helpers, and an empty map or empty string from the JSON
 * helpers.
 */
#include "Util/ORVUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using namespace std::chrono;
using orlevo::detail::appendURLQueryItem;
using orlevo::detail::appendURLQueryItems;
using orlevo::detail::Instant;
using orlevo::detail::toDateFromUTCDateString;
using orlevo::detail::toDateStringWithMilliseconds;
using orlevo::detail::toDictionary;
using orlevo::detail::toUTCDateString;

// Sets TZ for the test's lifetime and puts the previous value back afterwards. POSIX
// zone rules, so the result does not depend on the tz database being installed.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restoring in the destructor ends each test's zone with its scope, even when an ASSERT
    // returns from the test early.
    ~ScopedTimeZone() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // Copying is deleted because two copies would each restore TZ when destroyed.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

// 2021-03-04 05:06:07.890 UTC
const Instant kInstant = sys_days{2021y / March / 4} + 5h + 6min + 7s + 890ms;

// POSIX rule: five hours behind UTC, with summer time from the second Sunday of March to the first
// Sunday of November, so kInstant on March 4 falls in standard time and 05:06 UTC reads 00:06.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
// In POSIX notation the sign is inverted, so JST-9 is nine hours ahead and 05:06 UTC reads 14:06.
constexpr const char* kTokyo = "JST-9";

TEST(DateHelpersTest, UTCTextIsTheSameInEveryTimeZoneAndLocalTextFollowsTheZone) {
    struct Case {
        const char* zone;
        const char* localText;
    };
    for (const Case& c :
         {Case{kNewYork, "2021-03-04 00:06:07.890"}, Case{kTokyo, "2021-03-04 14:06:07.890"}}) {
        SCOPED_TRACE(c.zone);
        const ScopedTimeZone zone(c.zone);
        EXPECT_EQ(toUTCDateString(kInstant), "2021-03-04 05:06:07");
        EXPECT_EQ(toDateStringWithMilliseconds(kInstant), c.localText);
        // Parsing reads the text as UTC whatever the zone and keeps whole seconds only, so it
        // equals kInstant floored to seconds.
        EXPECT_EQ(toDateFromUTCDateString("2021-03-04 05:06:07"), floor<seconds>(kInstant));
    }
}

TEST(DateHelpersTest, LocalTextAlwaysEndsInThreeTruncatedFractionDigits) {
    const ScopedTimeZone zone(kTokyo);
    const Instant whole = floor<seconds>(kInstant);
    EXPECT_EQ(toDateStringWithMilliseconds(whole), "2021-03-04 14:06:07.000");
    EXPECT_EQ(toDateStringWithMilliseconds(whole + 5ms), "2021-03-04 14:06:07.005");
    // Digits are truncated, not rounded: 999999 microseconds gives .999 rather than carrying into
    // the next second.
    EXPECT_EQ(toDateStringWithMilliseconds(whole + 999999us), "2021-03-04 14:06:07.999");
    // Before 1970 the fraction still counts forward from the whole second.
    const Instant early = sys_days{1969y / December / 31} + 15h + 59min + 59s + 250ms;
    // Traced: 15:59:59.250 UTC on 1969-12-31 plus nine hours is 00:59:59.250 on 1970-01-01, and
    // the fraction prints .250 rather than .750 although the instant lies before the epoch.
    EXPECT_EQ(toDateStringWithMilliseconds(early), "1970-01-01 00:59:59.250");
}

TEST(DateHelpersTest, UTCTextRoundTripsAcrossTheCalendar) {
    // Each text must come back identical after parsing and formatting, including the epoch and the
    // 2020 leap day.
    for (const char* text : {"1970-01-01 00:00:00", "2020-02-29 23:59:59", "1999-12-31 12:00:00",
                             "2100-06-15 08:30:00"}) {
        const auto parsed = toDateFromUTCDateString(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(toUTCDateString(*parsed), text);
    }
}

class RejectedDateTextTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RejectedDateTextTest, YieldsAbsent) {
    const ScopedTimeZone zone(kNewYork);
    EXPECT_EQ(toDateFromUTCDateString(GetParam()), std::nullopt);
}

// Rejected forms: a 'T' separator, a fraction or zone suffix, impossible dates such as 2021-02-29
// and April 31, hours, minutes or seconds out of range including second 60, unpadded fields, a
// sign, stray or doubled spaces, empty text and years outside the clock's range.
INSTANTIATE_TEST_SUITE_P(
    DateHelpersTest, RejectedDateTextTest,
    ::testing::Values("2021-03-04T05:06:07", "2021-03-04 05:06:07.123", "2021-03-04 05:06:07Z",
                      "2021-02-29 00:00:00", "2021-04-31 00:00:00", "2021-13-01 00:00:00",
                      "2021-00-10 00:00:00", "2021-03-04 24:00:00", "2021-03-04 23:60:00",
                      "2021-03-04 23:59:60", "2021-3-4 5:6:7", "+021-03-04 05:06:07",
                      " 2021-03-04 05:06:0", "2021-03-04  05:06:07", "", "not a date",
                      // Found by fuzzing: years the nanosecond clock cannot hold overflowed.
                      "4048-03-01 18:30:00", "0001-01-01 00:00:00"));

// --- appendURLQueryItem -----------------------------------------------------------

struct QueryCase {
    // Returned by the name generator at the end of the instantiation, so each must be unique and
    // usable as a test name.
    const char* name;
    const char* url;
    const char* itemName;
    // nullopt adds the bare name with no '=', while an empty string adds "name=".
    std::optional<std::string> value;
    const char* expected;
};

class AppendURLQueryItemTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(AppendURLQueryItemTest, GivesTheExpectedURL) {
    const QueryCase& c = GetParam();
    EXPECT_EQ(appendURLQueryItem(c.url, c.itemName, c.value), c.expected);
}

// Rules these rows show: every existing item whose encoded name matches exactly, case included,
// takes the new value in place; otherwise the item is appended with '&' or '?' before any
// fragment, and a host-only URL first gains the root path. Name and value are percent-encoded, '+'
// and '%' included; other items, port, user and scheme stay as written and dot segments are not
// collapsed. Text that is not an absolute URL with a host, or holds control characters, comes back
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    QueryItems, AppendURLQueryItemTest,
    ::testing::Values(
        QueryCase{"ReplacesEveryOccurrenceInPlace",
                  "https://cdn.example.com/live/index.m3u8?a=1&token=old&b=2&token=older#top",
                  "token", "new",
                  "https://cdn.example.com/live/index.m3u8?a=1&token=new&b=2&token=new#top"},
        QueryCase{"AppendsToExistingQuery", "https://example.com/m.m3u8?a=1", "b", "2",
                  "https://example.com/m.m3u8?a=1&b=2"},
        QueryCase{"AddsQueryWhereThereIsNone", "https://example.com/path/m.m3u8", "token", "abc",
                  "https://example.com/path/m.m3u8?token=abc"},
        QueryCase{"HostOnlyGainsRootPath", "https://example.com", "token", "abc",
                  "https://example.com/?token=abc"},
        QueryCase{"AbsentValueHasNoEqualsSign", "https://example.com/?a=1", "flag", std::nullopt,
                  "https://example.com/?a=1&flag"},
        QueryCase{"EmptyValueKeepsEqualsSign", "https://example.com/?a=1", "flag", "",
                  "https://example.com/?a=1&flag="},
        QueryCase{"ValueWithoutEqualsReplaced", "https://example.com/?flag&b=2", "flag", "1",
                  "https://example.com/?flag=1&b=2"},
        QueryCase{"PercentEncodesNameAndValue", "https://example.com/p", "my key", "a&b=c d+e/f?#%",
                  "https://example.com/p?my%20key=a%26b%3Dc%20d%2Be%2Ff%3F%23%25"},
        QueryCase{"MatchesEncodedExistingName", "https://example.com/p?my%20key=1&z=9", "my key",
                  "2", "https://example.com/p?my%20key=2&z=9"},
        QueryCase{"NameComparisonIsCaseSensitive", "https://example.com/p?Token=1", "token", "2",
                  "https://example.com/p?Token=1&token=2"},
        QueryCase{"KeepsOtherItemsAsWritten", "https://example.com/%7Bp%7D?x=%7Bj%7D&y=a+b#F%7B",
                  "t", "1", "https://example.com/%7Bp%7D?x=%7Bj%7D&y=a+b&t=1#F%7B"},
        QueryCase{"KeepsPortUserAndCustomScheme", "skd://user@host.example:8443/k?x=1", "x", "2",
                  "skd://user@host.example:8443/k?x=2"},
        QueryCase{"KeepsDotSegmentsOfASignedPath",
                  "https://cdn.example/hdnts=exp=1~hmac=ab/a/../b/./c.m3u8?x=1", "token", "t",
                  "https://cdn.example/hdnts=exp=1~hmac=ab/a/../b/./c.m3u8?x=1&token=t"},
        QueryCase{"KeepsALeadingDotSegment", "https://cdn.example/../x/./y", "t", "1",
                  "https://cdn.example/../x/./y?t=1"},
        QueryCase{"NotAURLUnchanged", "not a url", "a", "1", "not a url"},
        QueryCase{"EmptyTextUnchanged", "", "a", "1", ""},
        QueryCase{"RelativeReferenceUnchanged", "/live/index.m3u8?x=1", "a", "1",
                  "/live/index.m3u8?x=1"},
        QueryCase{"MissingHostUnchanged", "https://", "a", "1", "https://"},
        QueryCase{"HeaderInjectionUnchanged", "https://example.com/\r\nX-Evil: 1", "a", "1",
                  "https://example.com/\r\nX-Evil: 1"}),
    [](const ::testing::TestParamInfo<QueryCase>& param) { return std::string(param.param.name); });

// The batch form gives what setting the items one after another gives.
TEST(AppendURLQueryItemsTest, MatchesOneItemAfterAnother) {
    // The base mixes a dot segment, an encoded name, an item with no value and a fragment, so the
    // batch form must keep all of them as the single form does.
    const std::string url = "https://cdn.example/a/../live.m3u8?b=0&a%20b=1&c#frag";
    const std::vector<orlevo::detail::QueryItems> batches = {
        {},
        {{"x", "1"}},
        {{"b", "2"}, {"new", std::nullopt}, {"a b", "3"}},
        {{"n", "1"}, {"m", "2"}, {"n", "3"}},  // a name set twice keeps its first place
        {{"c", "v"}, {"b", ""}, {"z", "&=#"}},
    };
    for (const auto& items : batches) {
        std::string oneByOne = url;
        for (const auto& [name, value] : items) {
            oneByOne = appendURLQueryItem(oneByOne, name, value);
        }
        EXPECT_EQ(appendURLQueryItems(url, items), oneByOne) << items.size() << " items";
    }
    EXPECT_EQ(appendURLQueryItems("not a url", {{"a", "1"}}), "not a url");
}

TEST(AppendURLQueryItemsTest, ManyItemsAreAllSetInOrder) {
    orlevo::detail::QueryItems items;
    for (int i = 0; i < 5000; ++i) {
        items.emplace_back("k" + std::to_string(i), std::to_string(i));
    }
    const std::string url = appendURLQueryItems("https://cdn.example/m.m3u8?k7=old", items);
    // rfind at position 0 is a prefix check: k7 is replaced where it stood, and k0, k1, k2 follow
    // it in the order given.
    EXPECT_EQ(url.rfind("https://cdn.example/m.m3u8?k7=7&k0=0&k1=1&k2=2&", 0), 0U)
        << url.substr(0, 80);
    EXPECT_NE(url.find("&k4999=4999"), std::string::npos);
    EXPECT_EQ(url.find("k7=old"), std::string::npos);
}

TEST(AppendURLQueryItemFaultTest, TextWithANulIsNotAURLAndComesBackWhole) {
    // Found by fuzzing: curl read the text only up to the NUL, so the URL came back
    // rebuilt from that prefix and everything after it was lost.
    const std::string url("https://cdn.example/a\0/b?x=1", 28);
    EXPECT_EQ(appendURLQueryItem(url, "token", "abc"), url);
    EXPECT_EQ(appendURLQueryItem(url, "x", std::nullopt), url);
}

TEST(AppendURLQueryItemFaultTest, AURLCurlCannotWriteBackComesBackUnchanged) {
    // Found by fuzzing: a host-less file URL was rebuilt as "file://(nil)", which is no
    // URL at all.
    const std::string url =
        "file:.//\xd4"
        "Dn.=/../";
    // The whole text must come back, not any rebuilt form of it.
    EXPECT_EQ(appendURLQueryItem(url, "token", "abc"), url);
}

// --- JSON text and string maps ----------------------------------------------------

TEST(JsonHelpersTest, ToDictionaryAcceptsOnlyObjectsOfStrings) {
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(toDictionary(R"({"a":"1","b":"x y","\u00e9":"\n"})"),
              (Map{{"a", "1"}, {"b", "x y"}, {"\xc3\xa9", "\n"}}));
    EXPECT_EQ(toDictionary("{}"), Map{});
    // A non-string value, a non-object root, malformed or truncated text and invalid UTF-8 each
    // give an empty map, never the entries read before the problem.
    for (const char* text :
         {R"({"a":"1","n":2})", R"({"a":"1","b":null})", R"({"a":{"b":"c"}})", R"(["a","b"])",
          R"("just a string")", "42", "not json", "", R"({"a":"1")", "{\"a\":\"\xff\"}"}) {
        EXPECT_EQ(toDictionary(text), Map{}) << text;
    }
}

TEST(JsonHelpersTest, ToStringGivesCompactJsonOrEmptyOnFailure) {
    using orlevo::detail::toString;
    EXPECT_EQ(toString(std::map<std::string, std::string>{}), "{}");
    const std::map<std::string, std::string> map{{"quote\"", "line\nbreak"}, {"b", "\xc3\xa9"}};
    // Quotes and newlines survive the round trip through JSON escaping.
    EXPECT_EQ(toDictionary(toString(map)), map);
    // One invalid UTF-8 value makes the whole result empty.
    EXPECT_EQ(toString(std::map<std::string, std::string>{{"bad", "\xff\xfe"}}), "");

    const auto object = nlohmann::json::parse(R"({ "a" : 1, "b" : [true, null], "c" : "d" })");
    EXPECT_EQ(toString(object), R"({"a":1,"b":[true,null],"c":"d"})");
    // Parsing with exceptions turned off yields a discarded value for broken text, and toString
    // gives an empty string for it.
    EXPECT_EQ(toString(nlohmann::json::parse("{", nullptr, false)), "");
}

}  // namespace
