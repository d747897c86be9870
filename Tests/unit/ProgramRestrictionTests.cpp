/*
 * Covers ORVProgramRestriction, a fixed set of eighteen numbered restrictions, and
 * deriveProgramRestrictions. That function turns entitlement flags plus RestrictionInputs (network
 * state, device type and a jailbroken flag) into an ordered list. The first tests pin each
 * restriction's number, code, message and blocking kind, and the numbers that fromRaw accepts. The
 * derivation tests run one all-flags set through many environments, then single flags and edge
 * cases. Results keep order and duplicates, and rules that depend on network or device come first.
 */
#include "Program/ProgramRestrictionRules.h"

#include <orlevo/ORVProgramEntitlements.h>
#include <orlevo/ORVProgramRestriction.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using orlevo::detail::deriveProgramRestrictions;
using orlevo::detail::DeviceType;
using orlevo::detail::InterfaceType;
using orlevo::detail::NetworkState;
using orlevo::detail::RestrictionInputs;
using R = ORVProgramRestriction;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Reduces restrictions to raw values so the matchers compare plain integers and failures print
// numbers.
std::vector<std::int32_t> numbers(const std::vector<ORVProgramRestriction>& restrictions) {
    std::vector<std::int32_t> result;
    for (const auto& restriction : restrictions) {
        result.push_back(restriction.rawValue());
    }
    return result;
}

// A bad fixture is reported as a non-fatal failure and replaced by empty entitlements. EXPECT is
// used because ASSERT cannot return from a function that returns a value.
ORVProgramEntitlements entitlements(std::string_view json) {
    auto decoded = ORVProgramEntitlements::decode(json);
    EXPECT_TRUE(decoded.ok()) << json << ": " << decoded.error()->message();
    return decoded.ok() ? decoded.value() : ORVProgramEntitlements{};
}

// --- The restriction values ------------------------------------------------------

struct RestrictionCase {
    R::Case value;
    std::int32_t number;
    bool blocking;
    const char* message;
};

// Numbers 100 to 107 are the blocking ones; 200 to 207 and 300 to 301 are not.
constexpr RestrictionCase kAllRestrictions[] = {
    {R::wifi, 100, true, "Playback is not allowed over WiFi network."},
    {R::cellular, 101, true, "Playback is not allowed over Cellular network."},
    {R::phone, 102, true, "Playback is not allowed over mobile devices."},
    {R::tablet, 103, true, "Playback is not allowed over tablet devices."},
    {R::stb, 104, true, "Playback is not allowed over STB devices."},
    {R::jailbroken, 105, true, "Playback is not allowed over Jailbroken devices."},
    {R::outOfHome, 106, true, "Playback is not allowed outside of home network coverage."},
    {R::iOS, 107, true, "Playback is not allowed on iOS devices."},
    {R::rewind, 200, false, "Rewind is not allowed for this program."},
    {R::fastForward, 201, false, "Fast-forward is not allowed for this program."},
    {R::pause, 202, false, "Pause is not allowed for this program."},
    {R::resume, 203, false, "Resume is not allowed for this program."},
    {R::seekForward, 204, false, "Seek/Skip forward is not allowed for this program."},
    {R::seekBackward, 205, false, "Seek/Skip backward is not allowed for this program."},
    {R::restart, 206, false, "Restart is not allowed for this program."},
    {R::timeshift, 207, false, "Pause/Resume/Restart/Seek/Skip not allowed for this program."},
    {R::extendedDisplay, 300, false, "Playback is not allowed over extended display."},
    {R::airplay, 301, false, "Playback is not allowed for AirPlay."},
};

// For each entry, the code is the number after the "4-80-" prefix, so 207 gives "4-80-207".
// fromRaw gives back the same case, and the hash equals that of the raw int.
TEST(ORVProgramRestrictionTest, NumbersCodesMessagesAndBlocking) {
    for (const auto& c : kAllRestrictions) {
        const ORVProgramRestriction restriction(c.value);
        SCOPED_TRACE(c.number);
        EXPECT_EQ(restriction.rawValue(), c.number);
        EXPECT_EQ(restriction.code(), "4-80-" + std::to_string(c.number));
        EXPECT_EQ(restriction.message(), c.message);
        EXPECT_EQ(restriction.isBlocking(), c.blocking);
        const auto created = ORVProgramRestriction::fromRaw(c.number);
        ASSERT_TRUE(created.has_value());
        EXPECT_EQ(created->value(), c.value);
        EXPECT_EQ(std::hash<ORVProgramRestriction>{}(restriction),
                  std::hash<std::int32_t>{}(c.number));
    }
}

// Scans every number from -1000 to 5000, then a few far values. 100 + 2^32 would be read as 100 if
// fromRaw cut its argument to 32 bits, so rejecting it shows that the whole 64-bit value is
// compared.
TEST(ORVProgramRestrictionTest, FromRawAcceptsExactlyTheEighteenNumbers) {
    std::set<std::int64_t> accepted;
    for (std::int64_t number = -1000; number <= 5000; ++number) {
        if (ORVProgramRestriction::fromRaw(number)) {
            accepted.insert(number);
        }
    }
    for (const std::int64_t far : {std::int64_t{INT64_MIN}, std::int64_t{INT64_MAX},
                                   std::int64_t{100} + (std::int64_t{1} << 32)}) {
        EXPECT_FALSE(ORVProgramRestriction::fromRaw(far)) << far;
    }
    EXPECT_THAT(accepted, ElementsAre(100, 101, 102, 103, 104, 105, 106, 107, 200, 201, 202, 203,
                                      204, 205, 206, 207, 300, 301));
    EXPECT_EQ(ORVProgramRestriction::fromRaw(207), ORVProgramRestriction(R::timeshift));
}

// Only blocking restrictions are dropped: {202, 100, 301, 202} becomes {202, 301, 202}, keeping
// both order and the repeated 202. An all-blocking or empty input gives an empty list.
TEST(ORVProgramRestrictionTest, NonPlaybackBlockingKeepsOrderAndDuplicates) {
    EXPECT_THAT(
        numbers(getNonPlaybackBlockingRestrictions({R::pause, R::wifi, R::airplay, R::pause})),
        ElementsAre(202, 301, 202));
    EXPECT_THAT(getNonPlaybackBlockingRestrictions({R::wifi, R::iOS, R::outOfHome}), IsEmpty());
    EXPECT_THAT(getNonPlaybackBlockingRestrictions({}), IsEmpty());
}

// --- Derivation: one set of entitlements under different networks and devices ----

// Every flag a rule reads, plus "oh", set to true.
constexpr std::string_view kAllFlags =
    R"({"wf":true,"th":true,"fh":true,"ph":true,"tb":true,"sb":true,"jb":true,"io":true,
        "rw":true,"fw":true,"pb":true,"rb":true,"sf":true,"sr":true,"rn":true,"ts":true,
        "hi":true,"av":true,"ap":true,"oh":true})";

// What every device and network gets from kAllFlags after the conditional rules.
const std::vector<std::int32_t> kUnconditional = {107, 200, 201, 202, 203, 204,
                                                  205, 206, 207, 300, 300, 301};

// A default NetworkState. The tests show it yields no network restriction.
constexpr NetworkState kBeforeFirstUpdate{};
constexpr NetworkState kWifi{true, InterfaceType::wifi};
constexpr NetworkState kCellular{true, InterfaceType::cellular};
constexpr NetworkState kEthernet{true, InterfaceType::wiredEthernet};
constexpr NetworkState kOther{true, InterfaceType::other};
// Cellular with the first member false. No cellular restriction comes out in this state.
constexpr NetworkState kCellularDown{false, InterfaceType::cellular};

struct EnvironmentCase {
    const char* name;
    RestrictionInputs inputs;
    std::vector<std::int32_t> conditional;  // followed by kUnconditional
};

class DerivationEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {};

// The expected output is the conditional part followed by kUnconditional, so network, device and
// jailbreak results must come before all others. With kCellular the list starts {101, 101} and
// then 107 onward; 101 appears twice because th and fh each yield it.
TEST_P(DerivationEnvironmentTest, AllFlagsSet) {
    std::vector<std::int32_t> expected = GetParam().conditional;
    expected.insert(expected.end(), kUnconditional.begin(), kUnconditional.end());
    EXPECT_THAT(numbers(deriveProgramRestrictions(entitlements(kAllFlags), GetParam().inputs)),
                ElementsAreArray(expected));
}

// Only connected wifi yields 100, and only connected cellular yields 101. Wired, other, not
// connected and before-first-update yield no network restriction.
INSTANTIATE_TEST_SUITE_P(
    Networks, DerivationEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{"BeforeFirstUpdate", {kBeforeFirstUpdate, DeviceType::unspecified}, {}},
        EnvironmentCase{"Wifi", {kWifi, DeviceType::unspecified}, {100}},
        EnvironmentCase{"Cellular", {kCellular, DeviceType::unspecified}, {101, 101}},
        EnvironmentCase{"WiredEthernet", {kEthernet, DeviceType::unspecified}, {}},
        EnvironmentCase{"OtherInterface", {kOther, DeviceType::unspecified}, {}},
        EnvironmentCase{"CellularNotConnected", {kCellularDown, DeviceType::unspecified}, {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Within the conditional part the network result comes first, then the device result, then 105.
// Device rules fire without any network, as TvBeforeFirstUpdate shows, and yield nothing for
// unspecified, carPlay and mac.
INSTANTIATE_TEST_SUITE_P(
    Devices, DerivationEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{"PhoneOnWifi", {kWifi, DeviceType::phone}, {100, 102}},
        EnvironmentCase{"PadOnWifi", {kWifi, DeviceType::pad}, {100, 103}},
        EnvironmentCase{"TvOnWifi", {kWifi, DeviceType::tv}, {100, 104}},
        EnvironmentCase{"PhoneOnCellular", {kCellular, DeviceType::phone}, {101, 101, 102}},
        EnvironmentCase{"PadOnEthernet", {kEthernet, DeviceType::pad}, {103}},
        EnvironmentCase{"TvBeforeFirstUpdate", {kBeforeFirstUpdate, DeviceType::tv}, {104}},
        EnvironmentCase{"CarPlay", {kWifi, DeviceType::carPlay}, {100}},
        EnvironmentCase{"Mac", {kWifi, DeviceType::mac}, {100}},
        EnvironmentCase{"JailbrokenPhone", {kWifi, DeviceType::phone, true}, {100, 102, 105}},
        EnvironmentCase{
            "JailbrokenOnCellular", {kCellular, DeviceType::unspecified, true}, {101, 101, 105}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// --- Derivation: which flag yields what, and the cases that are easy to get wrong ---

struct FlagCase {
    const char* name;
    std::string_view json;
    RestrictionInputs inputs;
    std::vector<std::int32_t> expected;
};

class DerivationFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(DerivationFlagTest, Yields) {
    EXPECT_THAT(
        numbers(deriveProgramRestrictions(entitlements(GetParam().json), GetParam().inputs)),
        ElementsAreArray(GetParam().expected));
}

// Each flag appears alone, under inputs that let its rule fire. Default inputs are enough for the
// rules that read no input, and hi and av both yield 300.
INSTANTIATE_TEST_SUITE_P(
    EachRule, DerivationFlagTest,
    ::testing::Values(
        FlagCase{"wf", R"({"wf":true})", {kWifi}, {100}},
        FlagCase{"th", R"({"th":true})", {kCellular}, {101}},
        FlagCase{"fh", R"({"fh":true})", {kCellular}, {101}},
        FlagCase{"ph", R"({"ph":true})", {kWifi, DeviceType::phone}, {102}},
        FlagCase{"tb", R"({"tb":true})", {kWifi, DeviceType::pad}, {103}},
        FlagCase{"sb", R"({"sb":true})", {kWifi, DeviceType::tv}, {104}},
        FlagCase{"jb", R"({"jb":true})", {kWifi, DeviceType::phone, true}, {105}},
        FlagCase{"io", R"({"io":true})", {}, {107}}, FlagCase{"rw", R"({"rw":true})", {}, {200}},
        FlagCase{"fw", R"({"fw":true})", {}, {201}}, FlagCase{"pb", R"({"pb":true})", {}, {202}},
        FlagCase{"rb", R"({"rb":true})", {}, {203}}, FlagCase{"sf", R"({"sf":true})", {}, {204}},
        FlagCase{"sr", R"({"sr":true})", {}, {205}}, FlagCase{"rn", R"({"rn":true})", {}, {206}},
        FlagCase{"ts", R"({"ts":true})", {}, {207}}, FlagCase{"hi", R"({"hi":true})", {}, {300}},
        FlagCase{"av", R"({"av":true})", {}, {300}}, FlagCase{"ap", R"({"ap":true})", {}, {301}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// False or null flags add nothing, and network flags fire only on their own connected network.
// Device and jailbreak flags need the matching device state, oh and limit values yield nothing,
// and two flags for one restriction give it twice.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, DerivationFlagTest,
    ::testing::Values(
        FlagCase{"PauseOnlyWithRewindFalse", R"({"pb":true,"rw":false})", {kWifi}, {202}},
        FlagCase{"WifiFlagOnCellular", R"({"wf":true})", {kCellular}, {}},
        FlagCase{"WifiFlagBeforeFirstUpdate", R"({"wf":true})", {kBeforeFirstUpdate}, {}},
        FlagCase{"CellularFlagsOnWifi", R"({"th":true,"fh":true})", {kWifi}, {}},
        FlagCase{"CellularTwice", R"({"th":true,"fh":true})", {kCellular}, {101, 101}},
        FlagCase{"ExtendedDisplayTwice", R"({"hi":true,"av":true})", {}, {300, 300}},
        FlagCase{"ExtendedDisplayAndAirplay", R"({"hi":true,"ap":true})", {}, {300, 301}},
        FlagCase{"IOSIsUnconditional", R"({"io":true})", {kEthernet, DeviceType::tv}, {107}},
        FlagCase{"OutOfHomeYieldsNothing", R"({"oh":true})", {kWifi, DeviceType::phone}, {}},
        FlagCase{"JailbreakFlagOnIntactDevice", R"({"jb":true})", {kWifi, DeviceType::phone}, {}},
        FlagCase{"DeviceFlagsOnOtherDevices",
                 R"({"ph":true,"tb":true,"sb":true})",
                 {kWifi, DeviceType::unspecified},
                 {}},
        FlagCase{
            "NullAndFalseFlags", R"({"pb":null,"ap":false,"io":false,"wf":null})", {kWifi}, {}},
        FlagCase{"LimitsYieldNothing",
                 R"({"max_bitrate":1,"restart_window":0,"max_rating":18,"playcount":3})",
                 {kWifi, DeviceType::phone, true},
                 {}},
        FlagCase{"Empty", "{}", {kCellular, DeviceType::phone, true}, {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The inputs are read from the device when asked for, not remembered.
class FixedDeviceInfo final : public orlevo::detail::DeviceInfo {
public:
    // Public and mutable so the test can change the device between calls to restrictionInputs.
    DeviceType type = DeviceType::unspecified;
    bool jailbroken = false;

    std::string machineIdentifier() const override { return "x86_64"; }
    std::string systemName() const override { return "Linux"; }
    std::string systemVersion() const override { return "6.1"; }
    std::string uniqueDeviceId() const override { return ""; }
    DeviceType deviceType() const override { return type; }
    bool isJailbroken() const override { return jailbroken; }
    std::optional<std::string> environment(const std::string&) const override {
        return std::nullopt;
    }
};

// The first call sees an unspecified, intact device, so ph, tb and jb add nothing. After the same
// object is changed, the next call reports pad and jailbroken, giving 103 and 105 but no 102,
// since the device is not a phone.
TEST(RestrictionInputsTest, ReadsTheDeviceWhenAsked) {
    FixedDeviceInfo device;
    const auto flags = entitlements(R"({"ph":true,"tb":true,"jb":true})");

    EXPECT_THAT(
        numbers(deriveProgramRestrictions(flags, orlevo::detail::restrictionInputs(kWifi, device))),
        IsEmpty());

    device.type = DeviceType::pad;
    device.jailbroken = true;
    const auto inputs = orlevo::detail::restrictionInputs(kCellular, device);
    // The braced initializer is wrapped in parentheses because its commas would otherwise split
    // the macro arguments. The network state passes through unchanged, while type and jailbroken
    // come from the device.
    EXPECT_EQ(inputs, (RestrictionInputs{kCellular, DeviceType::pad, true}));
    EXPECT_THAT(numbers(deriveProgramRestrictions(flags, inputs)), ElementsAre(103, 105));
}

}  // namespace
