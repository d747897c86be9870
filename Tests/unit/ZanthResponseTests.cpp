/*
 * Tests the decoding of server replies into ORVZanthResponse, and the JSON round trip of the
 * pending beacon record. A reply is an envelope holding result, an optional endpointPath and a
 * response object with checksum, version and optional members. The tests pin which members are
 * optional, which JSON kinds are enforced, and the path-style error wording such as
 * "response.cdns.cdn[1].threshold". ORVZanthResponse::decode parses only the parts of the text its
 * decoder reads. Two tests check that this matches parseJsonText followed by decodeZanthResponse,
 * error text included, and that unread members and entries after a failed list entry are not
 * built.
 */
#include "Client/ORVPendingBeaconData.h"
#include "Client/ORVZanthResponse.h"
#include "Program/ProgramJson.h"
#include "Util/JsonShape.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace orlevo;

namespace {

using ::testing::HasSubstr;

// payloadMembers is pasted straight after the version member, so a non-empty value must start with
// a comma. result fills the result member, for example failure for refusal rows.
std::string envelope(const std::string& payloadMembers, const std::string& result = "success") {
    return R"({"result":")" + result + R"(","response":{"checksum":"c","version":"v")" +
           payloadMembers + "}}";
}

// One complete CDN entry with every member the decoder requires. Tests splice it into lists next
// to broken entries.
const std::string kCdn =
    R"({"name":"akamai","retrieval_type":"http","base_uri":"https://cdn.example","priority":2,"threshold":40})";

// A programme entry that decodes, reused in lists beside failing entries such as {"id":2}.
const std::string kProgram =
    R"({"id":1,"name":"News","rating":0,"uid":"u","creation_date":"d","activation_date":1,)"
    R"("deactivation_date":2,"expiration_date":"e","duration":1800,"live":true,)"
    R"("channel_uid":"ch","start_time":"2024-03-01 18:00:00","end_time":"2024-03-01 18:30:00"})";

// With no optional members, every optional field stays empty rather than taking a default,
// endpointPath included.
TEST(ZanthResponseTest, MinimalSuccessLeavesEveryOptionalFieldEmpty) {
    const auto decoded = ORVZanthResponse::decode(envelope(""));
    ASSERT_TRUE(decoded.ok()) << decoded.error()->message();
    const auto& r = decoded.value();
    EXPECT_EQ(r.result, "success");
    EXPECT_EQ(r.response.checksum, "c");
    EXPECT_EQ(r.response.version, "v");
    EXPECT_FALSE(r.endpointPath);
    const auto& d = r.response;
    EXPECT_FALSE(d.hostname || d.errorCode || d.errorMessage || d.programs || d.clientSourceIP ||
                 d.bookmark || d.isLive || d.beaconInterval || d.duration || d.manifestPath ||
                 d.liveDVRDuration || d.cdns || d.drmType || d.packageType ||
                 d.programEntitlements || d.prepVersion || d.interval || d.personalInfo ||
                 d.startTime || d.endTime);
}

// Unknown members such as "unknown" are skipped. Wire names differ from field names: code becomes
// errorCode, medias becomes programs, manifest_uri becomes manifestPath. Numeric members such as
// beacon_interval compare as doubles.
TEST(ZanthResponseTest, DecodesEveryMemberOfARollAndAQuery) {
    const auto decoded = ORVZanthResponse::decode(
        R"({"result":"success","endpointPath":"/sent","unknown":[1],"response":{"checksum":"c",)"
        R"("version":"v","hostname":"h","code":7,"message":"m","medias":[)" +
        kProgram + "," + kProgram +
        R"(],"client_source_ip":"10.0.0.1","bookmark":12.5,"live":true,"beacon_interval":30,)"
        R"("duration":596,"manifest_uri":"live/x/master.m3u8","live_dvr_duration":7200,)"
        R"("cdns":{"cdn":[)" +
        kCdn +
        R"(]},"drm_type":"none","package_type":"hls","program_entitlements":{"max_bitrate":5},)"
        R"("prep_version":"p","interval":15,"personal_info":"e30=","start_time":"2024-03-01T18:00:00Z",)"
        R"("end_time":"2024-03-01T18:30:00Z"}})");
    ASSERT_TRUE(decoded.ok()) << decoded.error()->message();
    const auto& d = decoded.value().response;
    EXPECT_EQ(decoded.value().endpointPath, "/sent");
    EXPECT_EQ(d.hostname, "h");
    EXPECT_EQ(d.errorCode, 7);
    EXPECT_EQ(d.errorMessage, "m");
    ASSERT_TRUE(d.programs);
    ASSERT_EQ(d.programs->size(), 2U);
    // mediaId() of this decoded entry equals its channel_uid value ch, not its uid u.
    EXPECT_EQ((*d.programs)[1].mediaId(), "ch");
    EXPECT_EQ(d.clientSourceIP, "10.0.0.1");
    EXPECT_EQ(d.bookmark, 12.5);
    EXPECT_EQ(d.isLive, true);
    EXPECT_EQ(d.beaconInterval, 30.0);
    EXPECT_EQ(d.duration, 596.0);
    EXPECT_EQ(d.manifestPath, "live/x/master.m3u8");
    EXPECT_EQ(d.liveDVRDuration, 7200.0);
    ASSERT_TRUE(d.cdns);
    EXPECT_EQ(d.cdns->cdn, (std::vector<ORVCdn>{{"akamai", "http", "https://cdn.example", 2, 40}}));
    EXPECT_EQ(d.drmType, "none");
    EXPECT_EQ(d.packageType, "hls");
    ASSERT_TRUE(d.programEntitlements);
    EXPECT_EQ(d.prepVersion, "p");
    EXPECT_EQ(d.interval, 15.0);
    EXPECT_EQ(d.personalInfo, "e30=");
    EXPECT_EQ(d.startTime, "2024-03-01T18:00:00Z");
    EXPECT_EQ(d.endTime, "2024-03-01T18:30:00Z");
}

// Each row must decode. Null counts as absent, an empty CDN list is accepted, a failure result
// still decodes with its code, 2001.0 is accepted as an integral code, and unlisted members at any
// level are skipped.
TEST(ZanthResponseTest, LenientAboutPresence) {
    const struct {
        const char* name;
        std::string document;
    } cases[] = {
        {"null members count as absent",
         envelope(R"(,"medias":null,"cdns":null,"code":null,"live":null)")},
        {"empty CDN list", envelope(R"(,"cdns":{"cdn":[]})")},
        {"refusal with code 0", envelope(R"(,"code":0,"message":"zero")", "failure")},
        {"integral code written with a fraction", envelope(R"(,"code":2001.0)", "failure")},
        {"negative code", envelope(R"(,"code":-5,"message":"m")", "failure")},
        {"members not listed",
         R"({"result":"x","extra":{},"response":{"checksum":"c","version":"v","z":1}})"},
    };
    for (const auto& c : cases) {
        const auto decoded = ORVZanthResponse::decode(c.document);
        EXPECT_TRUE(decoded.ok()) << c.name << ": "
                                  << (decoded.ok() ? "" : decoded.error()->message());
    }
}

// problem is matched as a substring of the error message, so each row pins the quoted member path
// in dot and [index] notation rather than the full wording. A required member that is absent, null
// or of the wrong kind fails the same way.
TEST(ZanthResponseTest, StrictAboutKindsAndRequiredMembers) {
    // checksum stays required on a failure result. code must be an integral number: 1.5 fails here
    // while 2001.0 passes in the lenient test.
    const struct {
        const char* name;
        std::string document;
        std::string problem;
    } cases[] = {
        {"not JSON", R"({"result": "success", "response": {"checksum": )", "not valid JSON"},
        {"top level not an object", "[1]", "Expected an object"},
        {"result missing", R"({"response":{"checksum":"c","version":"v"}})", "\"result\""},
        {"result null", R"({"result":null,"response":{"checksum":"c","version":"v"}})",
         "\"result\""},
        {"result a number", R"({"result":1,"response":{"checksum":"c","version":"v"}})",
         "\"result\""},
        {"response missing", R"({"result":"success"})", "\"response\""},
        {"response null", R"({"result":"success","response":null})", "\"response\""},
        {"response not an object", R"({"result":"success","response":[]})", "\"response\""},
        {"checksum missing on a refusal",
         R"({"result":"failure","response":{"version":"v","code":2001,"message":"m"}})",
         "\"response.checksum\""},
        {"version a number", R"({"result":"success","response":{"checksum":"c","version":1}})",
         "\"response.version\""},
        {"live as text", envelope(R"(,"live":"true")"), "\"response.live\""},
        {"code as text", envelope(R"(,"code":"2001")", "failure"), "\"response.code\""},
        {"fractional code", envelope(R"(,"code":1.5)", "failure"), "\"response.code\""},
        {"interval as text", envelope(R"(,"interval":"30")"), "\"response.interval\""},
        {"endpointPath a number", R"({"result":"success","endpointPath":3,"response":{}})",
         "\"endpointPath\""},
        {"cdns without cdn", envelope(R"(,"cdns":{})"), "\"response.cdns.cdn\""},
        {"cdn not an array", envelope(R"(,"cdns":{"cdn":{}})"), "\"response.cdns.cdn\""},
        {"CDN entry without threshold",
         envelope(R"(,"cdns":{"cdn":[)" + kCdn +
                  R"(,{"name":"b","retrieval_type":"http","base_uri":"u","priority":1}]})"),
         "\"response.cdns.cdn[1].threshold\""},
        {"CDN priority as text",
         envelope(
             R"(,"cdns":{"cdn":[{"name":"b","retrieval_type":"http","base_uri":"u","priority":"1","threshold":0}]})"),
         "\"response.cdns.cdn[0].priority\""},
        {"medias not an array", envelope(R"(,"medias":{})"), "\"response.medias\""},
        {"programme without name", envelope(R"(,"medias":[)" + kProgram + R"(,{"id":2}])"),
         "\"response.medias[1]."},
        {"entitlements not an object", envelope(R"(,"program_entitlements":true)"),
         "\"response.program_entitlements\""},
    };
    for (const auto& c : cases) {
        const auto decoded = ORVZanthResponse::decode(c.document);
        // ASSERT ends the test before error() is read from a result that decoded.
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_THAT(decoded.error()->message(), HasSubstr(c.problem)) << c.name;
    }
}

// Replies are parsed to the decoder's shape; the outcome must be what decoding the whole
// document gives, errors and their wording included.
TEST(ZanthResponseTest, ShapedParsingDecodesAsTheWholeDocument) {
    // A programme holding only id, which fails to decode. It is placed between good entries so the
    // reported index is checked.
    const std::string bad = R"({"id":2})";
    // Rows cover repeated keys, deep unread junk, wrong top-level kinds, trailing text, a syntax
    // error inside an unread member, a lone surrogate escape and empty input. Each must end
    // exactly as the whole-document path does.
    const std::string documents[] = {
        envelope(""),
        envelope(R"(,"medias":[)" + kProgram + "," + kProgram + "]"),
        envelope(R"(,"medias":[)" + kProgram + "," + bad + "," + kProgram + R"(,{"x":[[[]]]}])"),
        envelope(R"(,"medias":[1,)" + kProgram + "]"),
        envelope(R"(,"medias":[[],{}])"),
        envelope(R"(,"medias":{"a":[{}]})"),
        envelope(R"(,"cdns":{"cdn":[)" + kCdn + R"(,{"name":1},)" + kCdn + "]}"),
        envelope(R"(,"cdns":[{"cdn":[]}])"),
        envelope(R"(,"cdns":{"cdn":[)" + kCdn + R"(],"cdn":[{}]})"),
        envelope(R"(,"program_entitlements":{"ap":[true],"wf":{"x":1},"zz":[1,2]})"),
        envelope(R"(,"checksum":["c"],"junk":[{},{},[{}]])"),
        envelope(R"(,"version":{"v":1},"live":[])"),
        envelope(R"(,"message":"m","code":2001,"code":"x")", "failure"),
        envelope(R"(,"medias":[)" + bad + R"(],"medias":[)" + kProgram + "]"),
        R"([{},{},{}])",
        R"("text")",
        R"({"result":["success"],"response":{}})",
        R"({"result":"success","response":[{"checksum":"c"}]})",
        R"({"unread":{"deep":[[[[[[{"a":1}]]]]]]},"result":"x","response":{"checksum":"c","version":"v"}})",
        R"({"result":"success","response":{"checksum":"c","version":"v"}} trailing)",
        R"({"result":"success","response":{"checksum":"c","version":"v","x":[1,}})",
        R"({"result":"success","response":{"checksum":"c","version":"v","x":"\ud800"}})",
        "",
    };
    for (const auto& document : documents) {
        const auto shaped = ORVZanthResponse::decode(document);
        auto whole = orlevo::detail::parseJsonText(document);
        // The reference path parses all of the text and then decodes it. A parse error becomes a
        // failed result, so both paths can be compared by ok() and message.
        const auto expected = whole.ok() ? orlevo::detail::decodeZanthResponse(whole.value())
                                         : Result<ORVZanthResponse>::failure(whole.error());
        ASSERT_EQ(shaped.ok(), expected.ok()) << document;
        if (!expected.ok()) {
            EXPECT_EQ(shaped.error()->message(), expected.error()->message()) << document;
            continue;
        }
        // Successes are compared on the members the shaped parser must build. cdns is compared by
        // presence first, because its list can only be read when both sides hold one.
        const auto& a = shaped.value().response;
        const auto& b = expected.value().response;
        EXPECT_EQ(a.checksum, b.checksum) << document;
        EXPECT_EQ(a.errorCode, b.errorCode) << document;
        EXPECT_EQ(a.programs, b.programs) << document;
        EXPECT_EQ(a.cdns.has_value(), b.cdns.has_value()) << document;
        if (a.cdns && b.cdns) {
            EXPECT_EQ(a.cdns->cdn, b.cdns->cdn) << document;
        }
        EXPECT_EQ(a.programEntitlements, b.programEntitlements) << document;
    }
}

// A body padded with what no decoder reads builds none of it; a list that fails at its
// first entry keeps nothing after it.
TEST(ZanthResponseTest, ShapedParsingBuildsOnlyWhatIsRead) {
    // 100000 empty objects make a large body. If unread parts were built, junk would show up in
    // the parsed result.
    std::string padding = "[";
    for (int i = 0; i < 100000; ++i) {
        padding += i == 0 ? "{}" : ",{}";
    }
    padding += "]";
    const auto& shape = orlevo::detail::programJsonShape();
    // The shape reads only medias and checks each entry with decodeProgram as it is parsed. The
    // first {} fails, so the list keeps that entry and nothing after it, giving a size of 1.
    const auto medias = orlevo::detail::JsonShape::object(
        {{"medias", orlevo::detail::JsonShape::array(shape, [](const nlohmann::json& entry) {
              return orlevo::detail::decodeProgram(entry).ok();
          })}});
    const auto parsed = orlevo::detail::parseShapedJson(
        R"({"junk":)" + padding + R"(,"medias":)" + padding + "}", medias);
    ASSERT_TRUE(parsed);
    // junk is not in the shape, so it is skipped rather than stored.
    EXPECT_FALSE(parsed->contains("junk"));
    ASSERT_TRUE(parsed->contains("medias"));
    EXPECT_EQ(parsed->at("medias").size(), 1U);

    // Through the full decoder, padding under an unread member changes nothing, while padding
    // under medias fails at entry 0 for its missing id.
    const auto decoded = ORVZanthResponse::decode(envelope(R"(,"junk":)" + padding));
    EXPECT_TRUE(decoded.ok());
    const auto refused = ORVZanthResponse::decode(envelope(R"(,"medias":)" + padding));
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error()->message(), HasSubstr("\"response.medias[0].id\""));
}

// decodeCdns and decodeCdn also accept raw text. An entry missing required members fails, and so
// does text that is not JSON.
TEST(ZanthResponseTest, CdnsDecodeOnTheirOwn) {
    const auto cdns = orlevo::detail::decodeCdns(std::string_view(R"({"cdn":[)" + kCdn + "]}"));
    ASSERT_TRUE(cdns.ok()) << cdns.error()->message();
    EXPECT_EQ(cdns.value().cdn.at(0).baseUrl, "https://cdn.example");
    EXPECT_FALSE(orlevo::detail::decodeCdn(std::string_view(R"({"name":"a"})")).ok());
    EXPECT_FALSE(orlevo::detail::decodeCdns(std::string_view("nope")).ok());
}

// encode writes sessionId, mediaId and applicationToken in that order with no spaces. It leaves
// out an absent token and returns nullopt when a field is not valid UTF-8.
TEST(PendingBeaconDataTest, EncodesCompactlyAndOmitsAnAbsentToken) {
    EXPECT_EQ((ORVPendingBeaconData{"S", "m", "app"}).encode(),
              R"({"sessionId":"S","mediaId":"m","applicationToken":"app"})");
    EXPECT_EQ((ORVPendingBeaconData{"S", "m", std::nullopt}).encode(),
              R"({"sessionId":"S","mediaId":"m"})");
    EXPECT_EQ((ORVPendingBeaconData{"S", "\xFF", std::nullopt}).encode(), std::nullopt);
}

// decode takes raw bytes, and the lambda views a string's characters as bytes. A null token reads
// as absent and extra members are ignored. Missing ids, wrong kinds, a non-object or empty input
// all give nullopt.
TEST(PendingBeaconDataTest, DecodesOnlyAWellFormedRecord) {
    const auto decode = [](std::string_view text) {
        return ORVPendingBeaconData::decode(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    EXPECT_EQ(decode(R"({"sessionId":"S","mediaId":"m","applicationToken":"a"})"),
              (ORVPendingBeaconData{"S", "m", "a"}));
    EXPECT_EQ(decode(R"({"sessionId":"S","mediaId":"m","applicationToken":null,"x":1})"),
              (ORVPendingBeaconData{"S", "m", std::nullopt}));
    for (const char* bad :
         {"", "null", "{}", R"({"sessionId":"S"})", R"({"sessionId":1,"mediaId":"m"})",
          R"({"sessionId":"S","mediaId":"m","applicationToken":5})", "[\"S\"]"}) {
        EXPECT_EQ(decode(bad), std::nullopt) << bad;
    }
}

}  // namespace
