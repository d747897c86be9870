/*
 * Tests how ORVProgram decodes and encodes its JSON, works out its duration, and is picked by
 * getProgram. A decode result gives ok(), value() and error(). The helpers `at` and `program`
 * build instants and programmes through the same date parsing and setters the library uses.
 * Table-driven suites edit a single canonical document to check each decoding failure, and check
 * lookup over lists of overlapping, unreadable and backwards programmes.
 */
#include "Program/ProgramJson.h"
#include "Util/ORVUtil.h"

#include <orlevo/Client/ORVDecodingError.h>
#include <orlevo/ORVProgram.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// The encode round trip compares text byte for byte, so the member order, the lack of whitespace
// and the number forms here must match what encode writes. The values cover negative integers, a
// fractional duration, and date members kept as plain strings ("never") beside the parsed start
// and end times.
constexpr std::string_view kProgramJson =
    R"({"id":42,"name":"Evening News","rating":-1,"uid":"p-42","creation_date":"2021-04-30",)"
    R"("activation_date":1619800000,"deactivation_date":-7,"expiration_date":"never",)"
    R"("duration":1800.5,"live":true,"channel_uid":"ch-1","start_time":"2021-05-01 18:00:00",)"
    R"("end_time":"2021-05-01 18:30:00","program_entitlements":{"max_bitrate":5,"pb":true}})";

// Parses "YYYY-MM-DD HH:MM:SS" UTC text with the library's own parser. On failure it records a
// test failure and returns a default Instant, so a bad row fails loudly without stopping the
// suite.
ORVProgram::Instant at(std::string_view utcText) {
    const auto instant = orlevo::detail::toDateFromUTCDateString(utcText);
    EXPECT_TRUE(instant.has_value()) << utcText;
    return instant.value_or(ORVProgram::Instant{});
}

// Sets only the name and the two time strings through the setters, which also derive
// startDate/endDate. Everything else stays at its default.
ORVProgram program(std::string start, std::string end, std::string name = "") {
    ORVProgram p;
    p.setName(std::move(name));
    p.setStartTime(std::move(start));
    p.setEndTime(std::move(end));
    return p;
}

// Checks that startDate/endDate are parsed from the time strings as well as kept as text, and that
// an entitlement absent from the JSON (wf) stays an empty optional instead of false.
TEST(ORVProgramTest, DecodesEveryMember) {
    const auto decoded = ORVProgram::decode(kProgramJson);
    ASSERT_TRUE(decoded.ok()) << decoded.error()->message();
    const ORVProgram& p = decoded.value();
    EXPECT_EQ(p.id(), 42U);
    EXPECT_EQ(p.name(), "Evening News");
    EXPECT_EQ(p.rating(), -1);
    EXPECT_EQ(p.uid(), "p-42");
    EXPECT_EQ(p.creationDate(), "2021-04-30");
    EXPECT_EQ(p.activationDate(), 1619800000);
    EXPECT_EQ(p.deactivationDate(), -7);
    EXPECT_EQ(p.expirationDate(), "never");
    EXPECT_EQ(p.duration(), 1800.5);
    EXPECT_TRUE(p.isLive());
    EXPECT_EQ(p.mediaId(), "ch-1");
    EXPECT_EQ(p.startTime(), "2021-05-01 18:00:00");
    EXPECT_EQ(p.endTime(), "2021-05-01 18:30:00");
    EXPECT_EQ(p.startDate(), at("2021-05-01 18:00:00"));
    EXPECT_EQ(p.endDate(), at("2021-05-01 18:30:00"));
    ASSERT_TRUE(p.programEntitlements().has_value());
    EXPECT_EQ(p.programEntitlements()->pb, true);
    EXPECT_EQ(p.programEntitlements()->maxBitrate, 5);
    EXPECT_FALSE(p.programEntitlements()->wf.has_value());
}

// The first check only holds if encode writes the members in input order with no spacing and
// 1800.5 unchanged. Cleared entitlements must drop the key entirely, not write null. A
// default-constructed programme must encode every required member, or its own output would fail to
// decode.
TEST(ORVProgramTest, EncodeRoundTripsAndWritesEntitlementsOnlyWhenPresent) {
    const auto decoded = ORVProgram::decode(kProgramJson);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value().encode(), kProgramJson);

    ORVProgram without = decoded.value();
    without.setProgramEntitlements(std::nullopt);
    const std::string text = without.encode();
    EXPECT_THAT(text, ::testing::Not(HasSubstr("program_entitlements")));
    EXPECT_THAT(text, ::testing::EndsWith(R"("end_time":"2021-05-01 18:30:00"})"));
    const auto back = ORVProgram::decode(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), without);

    ORVProgram empty;
    const auto emptyBack = ORVProgram::decode(empty.encode());
    ASSERT_TRUE(emptyBack.ok()) << emptyBack.error()->message();
    EXPECT_EQ(emptyBack.value(), empty);
}

// Each tail must decode: entitlements absent, entitlements null, and an unknown member. A time
// without a date and an ISO "T…Z" time cannot be parsed, so the dates and the duration stay empty
// while decoding still succeeds.
TEST(ORVProgramTest, AbsentOrNullEntitlementsAndUnreadableTimesStillDecode) {
    for (const std::string_view tail :
         {R"(})", R"(,"program_entitlements":null})", R"(,"unknown":1})"}) {
        const std::string json =
            R"({"id":0,"name":"","rating":0,"uid":"","creation_date":"","activation_date":0,)"
            R"("deactivation_date":0,"expiration_date":"","duration":0,"live":false,)"
            R"("channel_uid":"c","start_time":"18:00:00","end_time":"2021-05-01T18:30:00Z")" +
            std::string(tail);
        const auto decoded = ORVProgram::decode(json);
        ASSERT_TRUE(decoded.ok()) << json << ": " << decoded.error()->message();
        EXPECT_FALSE(decoded.value().programEntitlements().has_value());
        EXPECT_FALSE(decoded.value().startDate().has_value());
        EXPECT_FALSE(decoded.value().getDuration().has_value());
    }
}

// An end year beyond the clock's range makes only endDate empty, not the whole decode. With no end
// the programme covers no instant, so even a time after its start finds nothing.
TEST(ORVProgramTest, ATimeBeyondTheClocksRangeIsUnreadableNotAnOverflow) {
    // Found by fuzzing a programme-query reply: an end in the year 4048 overflowed the
    // nanosecond clock while the programme was decoded.
    const auto decoded = ORVProgram::decode(
        R"({"id":1,"name":"News","rating":0,"uid":"u","creation_date":"d","activation_date":1,)"
        R"("deactivation_date":2,"expiration_date":"e","duration":1800,"live":true,)"
        R"("channel_uid":"ch","start_time":"2024-03-01 18:00:00","end_time":"4048-03-01 18:30:00"})");
    ASSERT_TRUE(decoded.ok()) << decoded.error()->message();
    EXPECT_TRUE(decoded.value().startDate().has_value());
    EXPECT_FALSE(decoded.value().endDate().has_value());
    EXPECT_FALSE(decoded.value().getDuration().has_value());
    EXPECT_FALSE(getProgram({decoded.value()}, at("2024-03-01 18:10:00")).has_value());
}

// The duration is the exact whole-second difference even across three centuries. Swapping the ends
// negates it instead of overflowing.
TEST(ORVProgramTest, DurationAcrossTheClocksWholeRangeDoesNotOverflow) {
    // Found by fuzzing: a start in 1711 and an end in 2024 overflowed the difference of
    // the two nanosecond readings.
    EXPECT_EQ(program("1711-03-01 17:30:00", "2024-03-01 19:00:00").getDuration(), 9877426200.0);
    // The same span with the ends reversed gives the negated value.
    EXPECT_EQ(program("2024-03-01 19:00:00", "1711-03-01 17:30:00").getDuration(), -9877426200.0);
}

// Each row edits one member of kProgramJson and names a fragment the error message must contain.
struct BadProgram {
    const char* name;
    std::string member;  // the member to replace or drop
    std::string value;   // its new JSON text; "" drops it
    const char* messagePart;
};

class ProgramDecodingFailureTest : public ::testing::TestWithParam<BadProgram> {};

// Edits the parsed canonical document: an empty value erases the member, any other value is parsed
// as JSON and replaces it. The result must be a decoding error, with no partly filled programme,
// whose message quotes the key.
TEST_P(ProgramDecodingFailureTest, FailsAsAWhole) {
    auto document = nlohmann::json::parse(kProgramJson);
    if (GetParam().value.empty()) {
        document.erase(GetParam().member);
    } else {
        document[GetParam().member] = nlohmann::json::parse(GetParam().value);
    }
    const auto decoded = ORVProgram::decode(document.dump());
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error()->code(), ORVDecodingError::decodingErrorCode);
    EXPECT_THAT(decoded.error()->message(), HasSubstr(GetParam().messagePart));
}

// Required members fail when missing or null. Types are strict: "42" is not an id, 1 is not a
// boolean, and 12.5 is not a rating, so rating must be an integer. Nested entitlement errors
// report a dotted path. The lambda turns each row's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Members, ProgramDecodingFailureTest,
    ::testing::Values(
        BadProgram{"MissingChannelUid", "channel_uid", "",
                   R"(Key "channel_uid": required member is missing.)"},
        BadProgram{"MissingStartTime", "start_time", "", R"(Key "start_time": required)"},
        BadProgram{"NullName", "name", "null", R"(Key "name": required member is null)"},
        BadProgram{"NegativeId", "id", "-3",
                   R"(Key "id": expected an unsigned integer, found the number -3)"},
        BadProgram{"IdAsText", "id", R"("42")", R"(Key "id": expected an unsigned integer)"},
        BadProgram{"LiveAsText", "live", R"("true")",
                   R"(Key "live": expected a boolean, found a string)"},
        BadProgram{"LiveAsNumber", "live", "1", R"(Key "live": expected a boolean)"},
        BadProgram{"FractionalRating", "rating", "12.5", R"(Key "rating")"},
        BadProgram{"ActivationAsText", "activation_date", R"("2021")", R"(Key "activation_date")"},
        BadProgram{"DurationAsText", "duration", R"("1800")",
                   R"(Key "duration": expected a number, found a string)"},
        BadProgram{"StartTimeAsNumber", "start_time", "1619892000",
                   R"(Key "start_time": expected a string)"},
        BadProgram{"CreationDateAsNumber", "creation_date", "0", R"(Key "creation_date")"},
        BadProgram{"EntitlementsAsArray", "program_entitlements", "[]",
                   R"(Key "program_entitlements": expected an object, found an array.)"},
        BadProgram{"EntitlementFlagAsNumber", "program_entitlements", R"({"ap":1})",
                   R"(Key "program_entitlements.ap": expected a boolean)"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Arrays, scalars, empty text and truncated JSON all come back as the decoding error code instead
// of throwing.
TEST(ORVProgramTest, NotAnObjectOrNotJson) {
    for (const std::string_view text : {"[]", "42", "", "{", R"({"id":1,)"}) {
        const auto decoded = ORVProgram::decode(text);
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_EQ(decoded.error()->code(), ORVDecodingError::decodingErrorCode);
    }
}

// decodeProgram takes already parsed JSON and a path prefix. Error keys are written as prefix,
// dot, member, so a programme inside a larger reply can be located.
TEST(ProgramJsonTest, ProgramErrorsCarryTheirPlaceInTheDocument) {
    const auto document = nlohmann::json::parse(R"({"id":-1})");
    const auto decoded = orlevo::detail::decodeProgram(document, "response.medias[2]");
    ASSERT_FALSE(decoded.ok());
    EXPECT_THAT(decoded.error()->message(), HasSubstr(R"(Key "response.medias[2].id")"));
}

// expected is nullopt whenever either time cannot be parsed.
struct DurationCase {
    const char* start;
    const char* end;
    std::optional<double> expected;
};

// Duration is end minus start in signed seconds. For example, 23:30 to 00:15 the next day is 45
// min = 2700 s, and 2024-02-28 to 03-01 includes 29 February, giving 2 × 86400 = 172800. An
// impossible date such as 30 February is rejected rather than rolled over.
TEST(ORVProgramTest, DurationInWholeSignedSeconds) {
    const DurationCase cases[] = {
        {"2021-05-01 18:00:00", "2021-05-01 18:30:00", 1800},
        {"2021-05-01 18:00:00", "2021-05-01 17:59:59", -1},
        {"2021-05-01 18:00:00", "2021-05-01 18:00:00", 0},
        {"2021-05-01 23:30:00", "2021-05-02 00:15:00", 2700},    // across midnight
        {"2024-02-28 00:00:00", "2024-03-01 00:00:00", 172800},  // leap day
        {"2021-05-01 18:00:00", "18:30:00", std::nullopt},
        {"", "2021-05-01 18:30:00", std::nullopt},
        {"2021-05-01 18:00:00", "2021-02-30 18:30:00", std::nullopt},
    };
    // The streamed pair names the failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(program(c.start, c.end).getDuration(), c.expected) << c.start << " - " << c.end;
    }
}

// Each setter re-parses its time: moving the end to 19:00 gives 3600 s. A bad start clears
// startDate, which empties the duration and stops lookup from matching.
TEST(ORVProgramTest, SettingATimeReadsItAgain) {
    ORVProgram p = program("2021-05-01 18:00:00", "2021-05-01 18:30:00");
    p.setEndTime("2021-05-01 19:00:00");
    EXPECT_EQ(p.getDuration(), 3600);
    p.setStartTime("bad");
    EXPECT_FALSE(p.getDuration().has_value());
    EXPECT_FALSE(getProgram({p}, at("2021-05-01 18:30:00")).has_value());
}

// expected holds the name of the programme that should be found, or nullopt when none should be.
struct LookupCase {
    const char* name;
    std::vector<ORVProgram> programs;
    ORVProgram::Instant time;
    std::optional<std::string> expected;  // the found programme's name
};

class ProgramLookupTest : public ::testing::TestWithParam<LookupCase> {};

// getProgram returns the first programme in list order whose readable start and end both enclose
// the time. The name shows which one it was.
TEST_P(ProgramLookupTest, FindsTheFirstCoveringProgramme) {
    const auto found = getProgram(GetParam().programs, GetParam().time);
    ASSERT_EQ(found.has_value(), GetParam().expected.has_value());
    if (found) {
        EXPECT_EQ(found->name(), *GetParam().expected);
    }
}

// kEarly and kLate share the 18:30 boundary. kUnreadable's start has no seconds and cannot be
// parsed. kBackwards ends before it starts.
const ORVProgram kEarly = program("2021-05-01 18:00:00", "2021-05-01 18:30:00", "early");
const ORVProgram kLate = program("2021-05-01 18:30:00", "2021-05-01 19:00:00", "late");
const ORVProgram kUnreadable = program("2021-05-01 18:00", "2021-05-01 19:00:00", "unreadable");
const ORVProgram kBackwards = program("2021-05-01 19:00:00", "2021-05-01 18:00:00", "backwards");

// Both bounds are inclusive, so at 18:30 both programmes match and list order decides. A
// millisecond later only kLate covers, and a microsecond past 19:00 nothing does. Unreadable
// entries are skipped rather than ending the search, and a backwards interval never matches.
INSTANTIATE_TEST_SUITE_P(
    Lists, ProgramLookupTest,
    ::testing::Values(
        LookupCase{"TieGoesToFirstInList", {kEarly, kLate}, at("2021-05-01 18:30:00"), "early"},
        LookupCase{"TieReversedList", {kLate, kEarly}, at("2021-05-01 18:30:00"), "late"},
        LookupCase{"StartIsInclusive", {kEarly, kLate}, at("2021-05-01 18:00:00"), "early"},
        LookupCase{"EndIsInclusive", {kEarly, kLate}, at("2021-05-01 19:00:00"), "late"},
        LookupCase{"JustAfterTheTie",
                   {kEarly, kLate},
                   at("2021-05-01 18:30:00") + std::chrono::milliseconds(1),
                   "late"},
        LookupCase{"Inside", {kEarly, kLate}, at("2021-05-01 18:10:00"), "early"},
        LookupCase{"Before", {kEarly, kLate}, at("2021-05-01 17:59:59"), std::nullopt},
        LookupCase{"After",
                   {kEarly, kLate},
                   at("2021-05-01 19:00:00") + std::chrono::microseconds(1),
                   std::nullopt},
        LookupCase{"EmptyList", {}, at("2021-05-01 18:10:00"), std::nullopt},
        LookupCase{
            "AllUnreadable", {kUnreadable, kUnreadable}, at("2021-05-01 18:10:00"), std::nullopt},
        LookupCase{"UnreadableSkipped", {kUnreadable, kEarly}, at("2021-05-01 18:10:00"), "early"},
        LookupCase{
            "EndBeforeStartNeverMatches", {kBackwards}, at("2021-05-01 18:30:00"), std::nullopt}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
