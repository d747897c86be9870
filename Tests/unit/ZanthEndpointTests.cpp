/*
 * Tests how ORVZanthEndpoint builds the parts of a request from per-request factory functions:
 * query text from Parameters, header fields from Headers and compact JSON from Body. It also tests
 * how an endpoint joins server, path and query into a URL. Each table test builds values through
 * the factories and compares the result of get() with an exact expected value, naming the row on
 * failure. Header expectations start from a shared base of the device profile and one fixed field
 * and add per-request fields, so every header row expects those base fields.
 */
#include "Client/ORVZanthEndpoint.h"
#include "Util/ORVDevice.h"
#include "Util/ORVUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Endpoint = ORVZanthEndpoint;
using Headers = std::map<std::string, std::string>;

// Turns UTC text such as 2024-03-01 18:00:00 into an Instant for the query factories. A parse
// failure is recorded as a test failure, but a default Instant is still returned so the table can
// be built.
Endpoint::Instant at(std::string_view utcText) {
    const auto instant = orlevo::detail::toDateFromUTCDateString(utcText);
    EXPECT_TRUE(instant.has_value()) << utcText;
    return instant.value_or(Endpoint::Instant{});
}

// Rows show that an empty identifier drops its pair and that a registration with no identifiers
// gives an empty string with no leading ?. Dates keep their colons while the space becomes %20.
TEST(ZanthEndpointParametersTest, QueryTextPerCase) {
    const struct {
        const char* name;
        Endpoint::Parameters parameters;
        // Expected text includes the leading ?. The escaping rows show that +, space, &, =, # and
        // ? are percent-encoded while / in a/b?c stays literal. Each byte of the UTF-8 é and the
        // newline also become %XX.
        std::string text;
    } cases[] = {
        {"registration", Endpoint::Parameters::registration("owner", "account"),
         "?ownerUid=owner&accountId=account"},
        {"registration without account", Endpoint::Parameters::registration("owner", ""),
         "?ownerUid=owner"},
        {"registration without any pair", Endpoint::Parameters::registration("", ""), ""},
        {"certificate", Endpoint::Parameters::getFPCertificate("owner", "account"),
         "?ownerUid=owner&accountId=account"},
        {"roll", Endpoint::Parameters::roll("owner", "media", "S-1", "account"),
         "?ownerUid=owner&mediaId=media&sessionId=S-1&accountId=account"},
        {"beacon without account", Endpoint::Parameters::beacon("owner", "media", "S-1", ""),
         "?ownerUid=owner&mediaId=media&sessionId=S-1"},
        {"licence", Endpoint::Parameters::getFPLicense("owner", "media", "S-1", "account"),
         "?ownerUid=owner&mediaId=media&sessionId=S-1&accountId=account"},
        {"query",
         Endpoint::Parameters::query("owner", "demo-live", at("2024-03-01 18:00:00"),
                                     at("2024-03-01 19:05:00"), true, true, true, false),
         "?ownerUid=owner&channelId=demo-live&startDate=2024-03-01%2018:00:00"
         "&endDate=2024-03-01%2019:05:00&pbr=true&programs=true&partialPrograms=true"
         "&externalRecordings=false"},
        {"query keeps dates and flags without identifiers",
         Endpoint::Parameters::query("", "", at("1970-01-01 00:00:00"), at("1970-01-01 00:00:01"),
                                     false, false, false, true),
         "?startDate=1970-01-01%2000:00:00&endDate=1970-01-01%2000:00:01&pbr=false"
         "&programs=false&partialPrograms=false&externalRecordings=true"},
        {"identifiers that would break the query",
         Endpoint::Parameters::roll("o+w n", "news & sport = live", "S#1", "a/b?c"),
         "?ownerUid=o%2Bw%20n&mediaId=news%20%26%20sport%20%3D%20live&sessionId=S%231"
         "&accountId=a/b%3Fc"},
        {"non-ASCII and control bytes",
         Endpoint::Parameters::registration("\xC3\xA9t\xC3\xA9", "a\nb"),
         "?ownerUid=%C3%A9t%C3%A9&accountId=a%0Ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.parameters.get(), c.text) << c.name;
    }
}

// query takes a media identifier argument but must send it under the name channelId. Empty braces
// are accepted for both dates here.
TEST(ZanthEndpointParametersTest, QueryCarriesTheMediaIdAsChannelId) {
    const auto text = Endpoint::Parameters::query("o", "ch", {}, {}, true, true, true, false).get();
    EXPECT_THAT(text, ::testing::HasSubstr("channelId=ch"));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("mediaId")));
}

TEST(ZanthEndpointHeadersTest, FieldsPerCase) {
    const std::string profile = ORVDevice::deviceProfile();
    // Stops the test if the profile is empty, because every expected map includes it as
    // DeviceProfile.
    ASSERT_FALSE(profile.empty());
    const Headers base = {{"DeviceProfile", profile}, {"ZanthQTR", "DCV4.1.7_TQ_Xy.l.l_Er"}};
    // Builds the expected map for one row. std::map::insert keeps a key that is already present,
    // so extra fields can add to the base fields but never replace them.
    const auto with = [&](Headers extra) {
        Headers all = base;
        all.insert(extra.begin(), extra.end());
        return all;
    };
    const struct {
        const char* name;
        // The rows show that an empty authorisation token drops its header, and that an absent or
        // empty application token sends no ApplicationToken.
        Endpoint::Headers headers;
        Headers fields;
    } cases[] = {
        {"registration", Endpoint::Headers::registration("tok"),
         with({{"AuthorizationToken", "tok"}})},
        {"registration without token", Endpoint::Headers::registration(""), base},
        {"query", Endpoint::Headers::query("tok"), with({{"AuthorizationToken", "tok"}})},
        {"roll without application token", Endpoint::Headers::roll("tok", std::nullopt),
         with({{"AuthorizationToken", "tok"}})},
        {"roll with an empty application token", Endpoint::Headers::roll("tok", ""),
         with({{"AuthorizationToken", "tok"}})},
        {"beacon", Endpoint::Headers::beacon("tok", "app"),
         with({{"AuthorizationToken", "tok"}, {"ApplicationToken", "app"}})},
        {"licence", Endpoint::Headers::getFPLicense("tok", "app"),
         with({{"AuthorizationToken", "tok"}, {"ApplicationToken", "app"}})},
        {"licence with application token only", Endpoint::Headers::getFPLicense("", "app"),
         with({{"ApplicationToken", "app"}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.headers.get(), c.fields) << c.name;
    }
}

// Bodies are compared as compact JSON with members in a fixed order. An empty inhome or an absent
// optional member is left out, and text that is not valid UTF-8 makes get() return an empty
// string.
TEST(ZanthEndpointBodyTest, CompactJsonPerCase) {
    const struct {
        const char* name;
        Endpoint::Body body;
        std::string text;
    } cases[] = {
        {"live roll", Endpoint::Body::roll("LIVE", "yes"),
         R"({"roll":{"rightsMode":"LIVE","inhome":"yes"}})"},
        {"roll with empty inhome", Endpoint::Body::roll("VOD_STREAMING", ""),
         R"({"roll":{"rightsMode":"VOD_STREAMING"}})"},
        {"roll with every member", Endpoint::Body::roll("LIVE", "no", "1.5", "-2", "now"),
         R"({"roll":{"rightsMode":"LIVE","inhome":"no","latitude":"1.5","longitude":"-2","startTime":"now"}})"},
        {"final on-demand beacon", Endpoint::Body::beacon(true, false, "yes"),
         R"({"beacon":{"complete":true,"live":false,"inhome":"yes"}})"},
        {"beacon with the in-home flags",
         Endpoint::Body::beacon(false, true, std::nullopt, false, true),
         R"({"beacon":{"complete":false,"live":true,"inhome_changed":false,"inhome3pp":true}})"},
        {"text that is not UTF-8", Endpoint::Body::roll("\xFF", "yes"), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.body.get(), c.text) << c.name;
    }
}

// url() places the parameter text, which already starts with ?, directly after server and path
// with no separator added.
TEST(ZanthEndpointTest, UrlJoinsServerPathAndQuery) {
    const Endpoint endpoint("http://127.0.0.1:8080", "/v1/client/registrations",
                            Endpoint::Parameters::registration("o", "").get(), {},
                            orlevo::detail::HttpMethod::post, std::nullopt);
    EXPECT_EQ(endpoint.url(), "http://127.0.0.1:8080/v1/client/registrations?ownerUid=o");
}

}  // namespace
