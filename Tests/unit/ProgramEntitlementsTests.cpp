/*
 * Checks the JSON mapping of ORVProgramEntitlements in both directions: decode reads each
 * snake_case key into its member, and encode writes back only the members that hold a value, in
 * declaration order and without spaces. The fixture kAllMembers and its mirror allMembers() feed
 * both the decode test and the encode test, so a change to one must be made to the other. Failure
 * cases are table-driven, and each must fail with ORVDecodingError's code instead of giving a
 * partial value. The last test calls the internal decoder directly to show that a path given by
 * the caller prefixes the key in messages.
 */
#include "Program/ProgramJson.h"

#include <orlevo/Client/ORVDecodingError.h>
#include <orlevo/ORVProgramEntitlements.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::HasSubstr;

// All 59 members, in declaration order, each with a value of its own.
constexpr std::string_view kAllMembers =
    R"({"activation":1,"ap":true,"amc_debug_log_enabled":false,"analytics_enabled":true,)"
    R"("an":false,"cx":true,"check_subscriber":false,"cipher_spec":"cbcs","dt":true,)"
    R"("dl":false,"expires":1735689600,"fw":true,"fh":false,"av":true,"fp_hdcp":-1,)"
    R"("hi":false,"ih":"home","io":true,"jb":false,"max_ads":4,"max_bitrate":8000000,)"
    R"("max_file_size":-2,"max_jailbroken_bitrate":500000,"max_play_position":3600,)"
    R"("max_rating":18,"min_bitrate":100000,"min_play_position":-3,"oh":true,"pb":false,)"
    R"("persistent_playback_dur":86400,"persistent_storage_dur":604800,"ph":true,)"
    R"("playcount":18446744073709551615,"pr_analog_video_opl":100,)"
    R"("pr_compressed_digital_audio_opl":150,"pr_compressed_digital_video_opl":200,)"
    R"("pr_uncompressed_digital_audio_opl":250,"pr_uncompressed_digital_video_opl":300,)"
    R"("recorded":false,"rn":true,"restart_window":7200,"rb":false,"rw":true,"sf":false,)"
    R"("sr":true,"session_shift_enabled":false,"sb":true,"tb":false,"th":true,"ts":false,)"
    R"("wf":true,"wv_allow_unverified_platform":false,"wv_can_play":true,"wv_cgms":-4,)"
    R"("wv_disable_analog_output":false,"wv_hdcp":2,"wv_sd_only_for_l3":true,)"
    R"("wv_security_level":-9223372036854775808,"session_count_enabled":false})";

// Builds by hand the value that kAllMembers must decode to and encode from. The order of the
// assignments has no effect on encoding, which follows declaration order.
ORVProgramEntitlements allMembers() {
    ORVProgramEntitlements e;
    e.activation = 1;
    e.ap = true;
    e.amcDebugLogEnabled = false;
    e.analyticsEnabled = true;
    e.an = false;
    e.cx = true;
    e.checkSubscriber = false;
    e.cipherSpec = "cbcs";
    e.dt = true;
    e.dl = false;
    e.expires = 1735689600;
    e.fw = true;
    e.fh = false;
    e.av = true;
    e.fpHdcp = -1;
    e.hi = false;
    e.ih = "home";
    e.io = true;
    e.jb = false;
    e.maxAds = 4;
    e.maxBitrate = 8000000;
    e.maxFileSize = -2;
    e.maxJailbrokenBitrate = 500000;
    e.maxPlayPosition = 3600;
    e.maxRating = 18;
    e.minBitrate = 100000;
    e.minPlayPosition = -3;
    e.oh = true;
    e.pb = false;
    e.persistentPlaybackDur = 86400;
    e.persistentStorageDur = 604800;
    e.ph = true;
    // This is 2^64 - 1, the largest unsigned 64-bit value. A double cannot hold it exactly, so
    // equality with the decoded value shows that the number is read as an integer.
    e.playCount = 18446744073709551615ULL;
    e.prAnalogVideoOpl = 100;
    e.prCompressedDigitalAudioOpl = 150;
    e.prCompressedDigitalVideoOpl = 200;
    e.prUncompressedDigitalAudioOpl = 250;
    e.prUncompressedDigitalVideoOpl = 300;
    e.recorded = false;
    e.rn = true;
    e.restartWindow = 7200;
    e.rb = false;
    e.rw = true;
    e.sf = false;
    e.sr = true;
    e.sessionShiftEnabled = false;
    e.sb = true;
    e.tb = false;
    e.th = true;
    e.ts = false;
    e.wf = true;
    e.wvAllowUnverifiedPlatform = false;
    e.wvCanPlay = true;
    e.wvCgms = -4;
    e.wvDisableAnalogOutput = false;
    e.wvHdcp = 2;
    e.wvSDOnlyForL3 = true;
    // INT64_MIN pairs with -9223372036854775808 in the fixture, which is the low end of the signed
    // range. The failure cases reject the high end plus one.
    e.wvSecurityLevel = INT64_MIN;
    e.sessionCountEnabled = false;
    return e;
}

TEST(ORVProgramEntitlementsTest, DecodesEveryMemberByItsName) {
    const auto decoded = ORVProgramEntitlements::decode(kAllMembers);
    ASSERT_TRUE(decoded.ok()) << decoded.error()->message();
    EXPECT_EQ(decoded.value(), allMembers());
}

TEST(ORVProgramEntitlementsTest, EncodesPresentFieldsInDeclarationOrder) {
    // Byte-for-byte equality fixes both the key order and the compact form. Declaration order is
    // not alphabetical, as "ap" before "amc_debug_log_enabled" shows.
    EXPECT_EQ(allMembers().encode(), kAllMembers);
    EXPECT_EQ(ORVProgramEntitlements{}.encode(), "{}");

    ORVProgramEntitlements some;
    some.wf = false;
    some.maxBitrate = -5;
    some.ih = "";
    // False, negative and empty values are still written, because encoding checks presence rather
    // than truthiness. The keys come out in declaration order although wf was set first.
    EXPECT_EQ(some.encode(), R"({"ih":"","max_bitrate":-5,"wf":false})");
    const auto back = ORVProgramEntitlements::decode(some.encode());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), some);
}

TEST(ORVProgramEntitlementsTest, PresenceIsLenient) {
    // Null counts as absent for every kind of member, and unknown keys are skipped whatever they
    // hold. Keys match case-sensitively, so "WF" with a string is ignored instead of failing, and
    // 1e3 is accepted as the unsigned integer 1000.
    const auto decoded = ORVProgramEntitlements::decode(
        R"({"ap":null,"max_bitrate":null,"cipher_spec":null,"unknown":[1,{"x":2}],"WF":"no",)"
        R"("pb":true,"max_rating":18.0,"activation":1e3})");
    ASSERT_TRUE(decoded.ok()) << decoded.error()->message();
    ORVProgramEntitlements expected;
    expected.pb = true;
    expected.maxRating = 18;  // an integral number written with a fraction is still an integer
    expected.activation = 1000;
    EXPECT_EQ(decoded.value(), expected);
}

// The name becomes the gtest parameter name, so it must be unique within an instantiation and hold
// only letters, digits or underscores. messagePart is matched as a substring.
struct BadEntitlements {
    const char* name;
    std::string_view json;
    const char* messagePart;
};

class EntitlementsDecodingFailureTest : public ::testing::TestWithParam<BadEntitlements> {};

TEST_P(EntitlementsDecodingFailureTest, FailsAsAWhole) {
    const auto decoded = ORVProgramEntitlements::decode(GetParam().json);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error()->code(), ORVDecodingError::decodingErrorCode);
    EXPECT_THAT(decoded.error()->message(), HasSubstr(GetParam().messagePart));
}

// In FirstErrorWins the text has wf first, but the message names ap, which comes earlier in
// declaration order, so members are checked in that order. Each beyond-64-bit case is one past its
// type's maximum.
INSTANTIATE_TEST_SUITE_P(
    WrongKinds, EntitlementsDecodingFailureTest,
    ::testing::Values(
        BadEntitlements{"FlagAsText", R"({"pb":true,"ap":"true"})",
                        R"(Key "ap": expected a boolean, found a string)"},
        BadEntitlements{"FlagAsNumber", R"({"wf":1})",
                        R"(Key "wf": expected a boolean, found the number 1)"},
        BadEntitlements{"LimitAsText", R"({"max_bitrate":"5000"})",
                        R"(Key "max_bitrate": expected a signed 64-bit integer, found a string)"},
        BadEntitlements{
            "FractionalLimit", R"({"restart_window":1.5})",
            R"(Key "restart_window": expected a signed 64-bit integer, found the number 1.5)"},
        BadEntitlements{"NegativeUnsigned", R"({"activation":-1})",
                        R"(Key "activation": expected an unsigned integer, found the number -1)"},
        BadEntitlements{"UnsignedBeyond64Bits", R"({"playcount":18446744073709551616})",
                        R"(Key "playcount": expected an unsigned integer)"},
        BadEntitlements{"SignedBeyond64Bits", R"({"max_rating":9223372036854775808})",
                        R"(Key "max_rating": expected a signed 64-bit integer)"},
        BadEntitlements{"SignedFarBelow", R"({"wv_cgms":-1e300})", R"(Key "wv_cgms")"},
        BadEntitlements{"TextAsNumber", R"({"cipher_spec":5})",
                        R"(Key "cipher_spec": expected a string, found the number 5)"},
        BadEntitlements{"FlagAsArray", R"({"oh":[]})",
                        R"(Key "oh": expected a boolean, found an array)"},
        BadEntitlements{"TextAsObject", R"({"ih":{}})",
                        R"(Key "ih": expected a string, found an object)"},
        BadEntitlements{"FirstErrorWins", R"({"wf":1,"ap":"x"})", R"(Key "ap")"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A top level that is not an object fails with the kind found. Malformed, empty or trailing input
// fails in parsing, so the whole input must be one complete JSON value.
INSTANTIATE_TEST_SUITE_P(
    NotAnObject, EntitlementsDecodingFailureTest,
    ::testing::Values(BadEntitlements{"Array", "[]", "Expected an object, found an array."},
                      BadEntitlements{"Null", "null", "Expected an object, found null."},
                      BadEntitlements{"Text", R"("wf")", "Expected an object, found a string."},
                      BadEntitlements{"Truncated", R"({"wf":tr)", "not valid JSON"},
                      BadEntitlements{"Empty", "", "not valid JSON"},
                      BadEntitlements{"TrailingGarbage", R"({"wf":true} x)", "not valid JSON"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ProgramJsonTest, NestedPathsNameTheMember) {
    const auto document = nlohmann::json::parse(R"({"pb":"yes"})");
    // The path is joined to the member key with a dot, and the full message ends with a period.
    const auto decoded =
        orlevo::detail::decodeProgramEntitlements(document, "response.program_entitlements");
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error()->message(),
              R"(Key "response.program_entitlements.pb": expected a boolean, found a string.)");
}

}  // namespace
