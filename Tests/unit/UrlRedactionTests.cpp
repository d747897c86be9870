/*
 * Checks two redaction helpers through table-driven parameterised tests: redactUrl on a single URL
 * and redactUrlsInText on free text that may hold several URLs. Each row carries a name, an input
 * and the exact expected output, so adding a case means adding one row. The expected strings pin
 * the rules: user information becomes ***, each query value becomes *** while its name stays,
 * empty values stay empty, fragments are dropped, and host, port and path are kept as written.
 */
#include "Util/UrlRedaction.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orlevo::detail::redactUrl;
using orlevo::detail::redactUrlsInText;

// One table row; the suite's name generator returns name unchanged, so each row needs a unique
// name made only of letters, digits and underscores, as googletest requires.
struct RedactionCase {
    const char* name;
    const char* input;
    const char* expected;
};

class RedactUrlTest : public ::testing::TestWithParam<RedactionCase> {};

// Compares the whole returned string, so any change in spacing or in where *** appears fails the
// row.
TEST_P(RedactUrlTest, KeepsNamesAndHostsAndHidesValuesAndUserInformation) {
    EXPECT_EQ(redactUrl(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, RedactUrlTest,
    ::testing::Values(
        RedactionCase{"UserInformationAndQueryValues",
                      "https://u:p@cdn.example/a/b.m3u8?token=abc&x",
                      "https://***@cdn.example/a/b.m3u8?token=***&x"},
        RedactionCase{"UserWithoutPassword", "http://user@h.example:8080/p",
                      "http://***@h.example:8080/p"},
        RedactionCase{"PortAndPathKept", "https://cdn.example:8443/live/x.m3u8",
                      "https://cdn.example:8443/live/x.m3u8"},
        RedactionCase{"EmptyValueStaysEmpty", "https://h/p?a=&b=2", "https://h/p?a=&b=***"},
        RedactionCase{"ValueHoldingEqualsAndUrl", "https://h/p?u=https://x/y?t=1=2&n=3",
                      "https://h/p?u=***&n=***"},
        RedactionCase{"FragmentDropped", "https://h/p?t=1#secret", "https://h/p?t=***"},
        RedactionCase{"QueryWithoutPath", "https://h?t=1", "https://h?t=***"},
        RedactionCase{"AtSignInQueryIsNoUser", "https://h/p?mail=a@b", "https://h/p?mail=***"},
        RedactionCase{"AtSignInPathIsNoUser", "https://h/a@b?t=1", "https://h/a@b?t=***"},
        RedactionCase{"Ipv6Host", "http://[::1]:80/p?t=1", "http://[::1]:80/p?t=***"},
        RedactionCase{"CustomScheme", "skd://u:p@key.example/k?id=9",
                      "skd://***@key.example/k?id=***"},
        RedactionCase{"NotAUrl", "no url here?t=1", "no url here?t=1"},
        RedactionCase{"Empty", "", ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Uses the same row type as the single-URL suite, but checks text around the URLs.
class RedactUrlsInTextTest : public ::testing::TestWithParam<RedactionCase> {};

// Text around each URL must come back unchanged, including quotes and angle brackets right next to
// it.
TEST_P(RedactUrlsInTextTest, RedactsEveryEmbeddedUrl) {
    EXPECT_EQ(redactUrlsInText(GetParam().input), GetParam().expected);
}

// SchemeSeparatorAlone shows that a :// with no scheme before it is not treated as a URL;
// UrlAtTheEnd shows that a URL ending the text with no path still has its user hidden.
INSTANTIATE_TEST_SUITE_P(
    Texts, RedactUrlsInTextTest,
    ::testing::Values(
        RedactionCase{"TrackingLine", "Tracking succeeded for: https://t.example/a?b=1",
                      "Tracking succeeded for: https://t.example/a?b=***"},
        RedactionCase{"TwoUrls", "from http://a:b@x/p?t=1 to https://y/q?s=2 done",
                      "from http://***@x/p?t=*** to https://y/q?s=*** done"},
        RedactionCase{"QuotedUrl", "load \"https://h/m.m3u8?tok=1\" failed",
                      "load \"https://h/m.m3u8?tok=***\" failed"},
        RedactionCase{"UrlInAngleBrackets", "<https://h/p?t=1>", "<https://h/p?t=***>"},
        RedactionCase{"SchemeSeparatorAlone", "odd :// text ?t=1", "odd :// text ?t=1"},
        RedactionCase{"UrlAtTheEnd", "manifest: https://u@h", "manifest: https://***@h"},
        RedactionCase{"NoUrl", "Beacon request failed with errorCode: 4-63-125",
                      "Beacon request failed with errorCode: 4-63-125"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
