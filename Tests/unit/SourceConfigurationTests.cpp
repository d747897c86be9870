/*
 * Tests the JSON encoding and decoding of ORVSourceConfiguration. It describes either an external
 * source by URL or a backend source by media identifier, with optional token, title, start
 * options, CDN options and analytics. encode returns no value when a field has no JSON form.
 * decode returns a result holding either the configuration or an error, and that error is an
 * ORVDecodingError whose message names the offending key by its dotted path. Equality looks only
 * at sourceUrl and mediaId, so round trips are checked field by field.
 */
#include <orlevo/Client/ORVDecodingError.h>
#include <orlevo/Configuration/ORVSourceConfiguration.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <memory>
#include <string>

namespace {

using ::testing::HasSubstr;

// A backend source with every field set: the top CDN percent of 255, a negative fractional start
// offset, and analytics with some fields absent, so a round trip has both present and absent
// values to keep.
std::shared_ptr<ORVSourceConfiguration> fullBackendSource() {
    return std::make_shared<ORVSourceConfiguration>(
        "media-42", true, std::optional<std::string>("app-token"),
        std::optional<std::string>("Evening News"),
        ORVSourceOptions(-30.5, ORVTimelineReferencePoint::end),
        ORVCdnOptions({{"token", "a b&c"}, {"hdnts", "exp=1"}}, 255),
        ORVAnalyticsConfiguration("exp", "user-1", "d1", std::nullopt, "d3", std::nullopt, "d5"));
}

// A failed encode is recorded as a test failure and parsed as JSON null, so the comparison that
// follows fails instead of value() throwing.
nlohmann::json parsed(const std::optional<std::string>& text) {
    EXPECT_TRUE(text.has_value());
    return nlohmann::json::parse(text.value_or("null"));
}

// Compares every accessor, because operator== looks only at sourceUrl and mediaId and would miss a
// lost field.
void expectSameFields(const ORVSourceConfiguration& a, const ORVSourceConfiguration& b) {
    EXPECT_EQ(a.isLive(), b.isLive());
    EXPECT_EQ(a.sourceUrl(), b.sourceUrl());
    EXPECT_EQ(a.mediaId(), b.mediaId());
    EXPECT_EQ(a.applicationToken(), b.applicationToken());
    EXPECT_EQ(a.title(), b.title());
    EXPECT_EQ(a.sourceOptions(), b.sourceOptions());
    EXPECT_EQ(a.cdnOptions(), b.cdnOptions());
    EXPECT_EQ(a.analyticsConfiguration(), b.analyticsConfiguration());
}

TEST(SourceConfigurationJson, BackendSourceSurvivesARoundTrip) {
    const auto source = fullBackendSource();
    // value() throws if encoding failed, and the test then reports an uncaught exception.
    const auto decoded = ORVSourceConfiguration::decode(source->encode().value());
    ASSERT_TRUE(decoded.ok()) << decoded.error()->message();
    expectSameFields(*decoded.value(), *source);
}

TEST(SourceConfigurationJson, ExternalSourceWritesOnlyItsPresentFields) {
    const ORVSourceConfiguration source("https://cdn.example/live.m3u8", false, std::nullopt,
                                        ORVSourceOptions(12, std::nullopt), std::nullopt);
    // Parsed JSON values are compared, so key order and spacing do not matter. The absent optional
    // fields and the unset timeline reference leave no key at all.
    EXPECT_EQ(parsed(source.encode()), nlohmann::json::parse(R"({"isLive": false,
                                        "sourceUrl": "https://cdn.example/live.m3u8",
                                        "sourceOptions": {"startOffset": 12}})"));
    const auto decoded = ORVSourceConfiguration::decode(source.encode().value());
    ASSERT_TRUE(decoded.ok());
    expectSameFields(*decoded.value(), source);
}

TEST(SourceConfigurationJson, DefaultCdnOptionsAndEmptyAnalyticsKeepTheirObjects) {
    const ORVSourceConfiguration source("m", true, std::nullopt, std::nullopt, std::nullopt,
                                        ORVCdnOptions(), ORVAnalyticsConfiguration());
    // Default CDN options still write cdnTokens and cdnFailoverPercent, and empty analytics writes
    // an empty object, so present-but-empty stays apart from absent in the output.
    EXPECT_EQ(parsed(source.encode()), nlohmann::json::parse(R"({"isLive": true, "mediaId": "m",
        "cdnOptions": {"cdnTokens": {}, "cdnFailoverPercent": 0},
        "analyticsConfiguration": {}})"));
}

TEST(SourceConfigurationJson, EmptyObjectDecodesWithEveryFieldAbsent) {
    const auto decoded = ORVSourceConfiguration::decode("{}");
    ASSERT_TRUE(decoded.ok());
    const auto& source = *decoded.value();
    EXPECT_FALSE(source.isLive().has_value());
    EXPECT_FALSE(source.sourceUrl() || source.mediaId() || source.applicationToken() ||
                 source.title());
    EXPECT_FALSE(source.sourceOptions() || source.cdnOptions() || source.analyticsConfiguration());
    // Compared as text: an empty configuration encodes to exactly the two-character object.
    EXPECT_EQ(source.encode(), "{}");
}

TEST(SourceConfigurationJson, UnknownKeysAndNullsAreIgnored) {
    // Nulls for optional keys, here title and startOffsetTimelineReference, decode as absent.
    // Unknown keys at any level, here extra and y, are skipped.
    const auto decoded = ORVSourceConfiguration::decode(
        R"({"mediaId": "m", "title": null, "extra": [1, {"x": 2}],
            "sourceOptions": {"startOffset": 3, "startOffsetTimelineReference": null, "y": 1},
            "cdnOptions": {"cdnTokens": {"t": "v"}, "cdnFailoverPercent": 20.0}})");
    ASSERT_TRUE(decoded.ok()) << decoded.error()->message();
    const auto& source = *decoded.value();
    EXPECT_EQ(source.mediaId(), "m");
    EXPECT_FALSE(source.title().has_value());
    EXPECT_EQ(source.sourceOptions(), ORVSourceOptions(3, std::nullopt));
    // An integral number written with a fraction point still is an integer.
    EXPECT_EQ(source.cdnOptions(), ORVCdnOptions({{"t", "v"}}, 20));
}

TEST(SourceConfigurationJson, MidStreamFailoverIsOptionalAndWrittenOnlyWhenOn) {
    // midStreamFailover is read when present. The encoded text is searched for the compact form,
    // with no space around the colon.
    const auto decoded = ORVSourceConfiguration::decode(
        R"({"cdnOptions": {"cdnTokens": {}, "cdnFailoverPercent": 0, "midStreamFailover": true}})");
    ASSERT_TRUE(decoded.ok()) << decoded.error()->message();
    ASSERT_TRUE(decoded.value()->cdnOptions().has_value());
    EXPECT_TRUE(decoded.value()->cdnOptions()->midStreamFailover);
    EXPECT_THAT(decoded.value()->encode().value_or(""), HasSubstr(R"("midStreamFailover":true)"));

    // Replacing the CDN options with ones built by the two-argument constructor drops the key from
    // the output.
    decoded.value()->setCdnOptions(ORVCdnOptions({}, 0));
    EXPECT_THAT(decoded.value()->encode().value_or(""),
                ::testing::Not(HasSubstr("midStreamFailover")));
}

TEST(SourceConfigurationJson, EncodingRefusesValuesWithoutAJsonForm) {
    // NaN has no JSON number form, so encoding fails. Clearing the options then leaves the invalid
    // UTF-8 title as the only cause of the second failure.
    ORVSourceConfiguration source(
        "u", false, std::nullopt,
        ORVSourceOptions(std::numeric_limits<double>::quiet_NaN(), std::nullopt), std::nullopt);
    EXPECT_FALSE(source.encode().has_value());
    source.setSourceOptions(std::nullopt);
    source.setTitle(std::string("bad \xff utf-8"));
    EXPECT_FALSE(source.encode().has_value());
}

// name becomes the test name; messagePart must appear somewhere in the error message.
struct DecodingFailure {
    const char* name;
    const char* json;
    const char* messagePart;
};

class SourceConfigurationDecodingFailure : public ::testing::TestWithParam<DecodingFailure> {};

TEST_P(SourceConfigurationDecodingFailure, GivesADecodingErrorNamingTheProblem) {
    const auto decoded = ORVSourceConfiguration::decode(GetParam().json);
    ASSERT_FALSE(decoded.ok());
    // The error must be an ORVDecodingError, not just any error, and carry the code
    // decodingFailed.
    const auto* error = dynamic_cast<const ORVDecodingError*>(decoded.error().get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), "decodingFailed");
    EXPECT_THAT(error->message(), HasSubstr(GetParam().messagePart));
}

// Broken JSON, empty text and trailing content all give the same "not valid JSON" message. Type
// errors name the expected and the found kind, and nested keys appear as dotted paths such as
// cdnOptions.cdnTokens.a. A null startOffset is an error although null means absent elsewhere,
// since startOffset is required once sourceOptions is present. Ranges are 0-2 for the timeline
// reference and 0-255 for the failover percent. 18446744073709551615, the largest unsigned 64-bit
// value, is still reported as outside the range, and 12.5 is refused as no integer, while 20.0 was
// accepted earlier.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceConfigurationDecodingFailure,
    ::testing::Values(
        DecodingFailure{"NotJson", R"({"isLive": tru})", "not valid JSON"},
        DecodingFailure{"EmptyText", "", "not valid JSON"},
        DecodingFailure{"TrailingText", R"({} {})", "not valid JSON"},
        DecodingFailure{"NotAnObject", R"(["sourceUrl"])",
                        "Expected a JSON object but found an array"},
        DecodingFailure{"IsLiveAsString", R"({"isLive": "true"})",
                        R"(Expected a boolean for key "isLive" but found a string)"},
        DecodingFailure{"IsLiveAsNumber", R"({"isLive": 1})", R"(key "isLive")"},
        DecodingFailure{"SourceUrlAsNumber", R"({"sourceUrl": 5})",
                        R"(Expected a string for key "sourceUrl" but found an integer)"},
        DecodingFailure{"MediaIdAsObject", R"({"mediaId": {}})", R"(key "mediaId")"},
        DecodingFailure{"TokenAsBool", R"({"applicationToken": false})",
                        R"(key "applicationToken")"},
        DecodingFailure{"TitleAsArray", R"({"title": []})", R"(key "title")"},
        DecodingFailure{"SourceOptionsAsString", R"({"sourceOptions": "0"})",
                        R"(Expected an object for key "sourceOptions")"},
        DecodingFailure{"StartOffsetMissing", R"({"sourceOptions": {}})",
                        R"(Missing required key "sourceOptions.startOffset")"},
        DecodingFailure{"StartOffsetNull", R"({"sourceOptions": {"startOffset": null}})",
                        R"(Expected a number for key "sourceOptions.startOffset" but found null)"},
        DecodingFailure{"StartOffsetAsString", R"({"sourceOptions": {"startOffset": "5"}})",
                        R"(key "sourceOptions.startOffset")"},
        DecodingFailure{
            "ReferenceThree",
            R"({"sourceOptions": {"startOffset": 0, "startOffsetTimelineReference": 3}})",
            R"(Value 3 for key "sourceOptions.startOffsetTimelineReference" is outside 0-2)"},
        DecodingFailure{
            "ReferenceNegative",
            R"({"sourceOptions": {"startOffset": 0, "startOffsetTimelineReference": -1}})",
            "is outside 0-2"},
        DecodingFailure{
            "ReferenceFraction",
            R"({"sourceOptions": {"startOffset": 0, "startOffsetTimelineReference": 1.5}})",
            R"(Expected an integer for key "sourceOptions.startOffsetTimelineReference")"},
        DecodingFailure{
            "ReferenceAsString",
            R"({"sourceOptions": {"startOffset": 0, "startOffsetTimelineReference": "end"}})",
            "but found a string"},
        DecodingFailure{"CdnOptionsAsArray", R"({"cdnOptions": []})", R"(key "cdnOptions")"},
        DecodingFailure{"CdnTokensMissing", R"({"cdnOptions": {"cdnFailoverPercent": 1}})",
                        R"(Missing required key "cdnOptions.cdnTokens")"},
        DecodingFailure{"CdnTokensAsString",
                        R"({"cdnOptions": {"cdnTokens": "a=b", "cdnFailoverPercent": 1}})",
                        R"(Expected an object for key "cdnOptions.cdnTokens")"},
        DecodingFailure{
            "CdnTokenValueNotString",
            R"({"cdnOptions": {"cdnTokens": {"a": 1}, "cdnFailoverPercent": 1}})",
            R"(Expected a string for key "cdnOptions.cdnTokens.a" but found an integer)"},
        DecodingFailure{
            "MidStreamFailoverAsNumber",
            R"({"cdnOptions": {"cdnTokens": {}, "cdnFailoverPercent": 0, "midStreamFailover": 1}})",
            R"(Expected a boolean for key "cdnOptions.midStreamFailover")"},
        DecodingFailure{"PercentMissing", R"({"cdnOptions": {"cdnTokens": {}}})",
                        R"(Missing required key "cdnOptions.cdnFailoverPercent")"},
        DecodingFailure{"Percent256",
                        R"({"cdnOptions": {"cdnTokens": {}, "cdnFailoverPercent": 256}})",
                        R"(Value 256 for key "cdnOptions.cdnFailoverPercent" is outside 0-255)"},
        DecodingFailure{"PercentNegative",
                        R"({"cdnOptions": {"cdnTokens": {}, "cdnFailoverPercent": -1}})",
                        "is outside 0-255"},
        DecodingFailure{
            "PercentHuge",
            R"({"cdnOptions": {"cdnTokens": {}, "cdnFailoverPercent": 18446744073709551615}})",
            "is outside 0-255"},
        DecodingFailure{
            "PercentFraction", R"({"cdnOptions": {"cdnTokens": {}, "cdnFailoverPercent": 12.5}})",
            R"(Expected an integer for key "cdnOptions.cdnFailoverPercent" but found 12.5)"},
        DecodingFailure{"PercentAsString",
                        R"({"cdnOptions": {"cdnTokens": {}, "cdnFailoverPercent": "5"}})",
                        "but found a string"},
        DecodingFailure{"AnalyticsAsString", R"({"analyticsConfiguration": "x"})",
                        R"(key "analyticsConfiguration")"},
        DecodingFailure{"AnalyticsFieldAsNumber",
                        R"({"analyticsConfiguration": {"customData3": 3}})",
                        R"(key "analyticsConfiguration.customData3")"}),
    [](const ::testing::TestParamInfo<DecodingFailure>& caseInfo) { return caseInfo.param.name; });

TEST(SourceConfigurationEquality, ComparesOnlySourceUrlAndMediaId) {
    // External sources built from the same URL with different titles compare equal; only a
    // different URL makes them unequal.
    const auto external = [](std::optional<std::string> title) {
        return std::make_shared<ORVSourceConfiguration>("https://a/x.m3u8", true, std::move(title),
                                                        std::nullopt, std::nullopt);
    };
    EXPECT_EQ(*external("One"), *external("Two"));
    EXPECT_NE(*external("One"), *std::make_shared<ORVSourceConfiguration>(
                                    "https://a/y.m3u8", true, std::optional<std::string>("One"),
                                    std::nullopt, std::nullopt));

    // Backend sources with the same media identifier compare equal whatever isLive says.
    const auto backend = [](std::string mediaId, bool isLive) {
        return std::make_shared<ORVSourceConfiguration>(std::move(mediaId), isLive, std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt,
                                                        std::nullopt);
    };
    EXPECT_EQ(*backend("m1", true), *backend("m1", false));
    EXPECT_NE(*backend("m1", true), *backend("m2", true));
    // The same text as a URL on one side and a media identifier on the other is different.
    EXPECT_NE(*backend("https://a/x.m3u8", true), *external(std::nullopt));

    // Two decoded configurations with neither sourceUrl nor mediaId compare equal, although one of
    // them has a title.
    const auto empty = ORVSourceConfiguration::decode("{}");
    const auto onlyTitle = ORVSourceConfiguration::decode(R"({"title": "t"})");
    ASSERT_TRUE(empty.ok() && onlyTitle.ok());
    EXPECT_EQ(*empty.value(), *onlyTitle.value());
}

TEST(SourceConfiguration, ConstructorsSetTheKindOfSource) {
    // The five-argument constructor makes an external source: it sets sourceUrl and leaves
    // mediaId, token and CDN options absent, while the seven-argument one in fullBackendSource
    // does the reverse.
    const ORVSourceConfiguration external("https://a/x.m3u8", false, std::nullopt, std::nullopt,
                                          std::nullopt);
    EXPECT_EQ(external.isLive(), false);
    EXPECT_EQ(external.sourceUrl(), "https://a/x.m3u8");
    EXPECT_FALSE(external.mediaId() || external.applicationToken() || external.cdnOptions());

    const auto backend = fullBackendSource();
    EXPECT_EQ(backend->isLive(), true);
    EXPECT_FALSE(backend->sourceUrl().has_value());
    EXPECT_EQ(backend->mediaId(), "media-42");
    EXPECT_EQ(backend->applicationToken(), "app-token");
    EXPECT_EQ(backend->cdnOptions()->cdnFailoverPercent, 255);
}

}  // namespace
