/*
 * Checks how personalInfoQueryItems turns a base64-encoded JSON object into query items. String
 * pairs come back sorted by name, with values kept unescaped. Unusable input yields an empty list
 * and logs nothing, while oversized input yields an empty list with one warning per rejection.
 * LogCapture collects what is logged during each test so the warnings can be counted and their
 * format checked.
 */
#include "Program/PersonalInfoQuery.h"
#include "Util/Base64.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using orlevo::detail::base64Encode;
using orlevo::detail::personalInfoQueryItems;
using orlevo::detail::QueryItems;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Builds a flat JSON object of count string pairs named k0, k1 and so on; for example 2 gives
// {"k0":"v","k1":"v"} and 0 gives {}.
std::string pairsJson(std::size_t count) {
    std::string json = "{";
    for (std::size_t i = 0; i < count; ++i) {
        json += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":\"v\"";
    }
    return json + "}";
}

TEST(PersonalInfoQueryTest, PairsInNameOrder) {
    orlevo::testing::LogCapture log;
    EXPECT_EQ(personalInfoQueryItems(base64Encode(R"({"uid":"u 1","ip":"10.0.0.1&x=y"})")),
              (QueryItems{{"ip", "10.0.0.1&x=y"}, {"uid", "u 1"}}));
    EXPECT_THAT(personalInfoQueryItems(base64Encode(R"({"n":1})")), IsEmpty());
    EXPECT_THAT(personalInfoQueryItems("not base64!"), IsEmpty());
    EXPECT_THAT(personalInfoQueryItems(""), IsEmpty());
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST(PersonalInfoQueryTest, MoreThanAManifestUrlCarriesIsDroppedWithAWarning) {
    orlevo::testing::LogCapture log;
    EXPECT_EQ(personalInfoQueryItems(base64Encode(pairsJson(orlevo::detail::kMaxPersonalInfoPairs)))
                  .size(),
              orlevo::detail::kMaxPersonalInfoPairs);
    EXPECT_THAT(log.messages(), IsEmpty());

    EXPECT_THAT(
        personalInfoQueryItems(base64Encode(pairsJson(orlevo::detail::kMaxPersonalInfoPairs + 1))),
        IsEmpty());
    EXPECT_THAT(personalInfoQueryItems(base64Encode(pairsJson(20000))), IsEmpty());
    // The 257 is kMaxPersonalInfoPairs + 1 from the first oversized call; the 20000-pair document
    // is reported by its byte size instead of its pair count, so exactly two warnings arise, in
    // that order.
    EXPECT_THAT(log.messages(),
                ElementsAre(HasSubstr("257 pairs ignored"), HasSubstr("bytes ignored")));
    for (const auto& line : log.lines()) {
        EXPECT_THAT(line, HasSubstr(" W/ORVLog: "));
    }
}

}  // namespace
