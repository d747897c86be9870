/*
 * Tests how device facts become the identity the library reports. This covers mapping model
 * identifiers to names and building a Base64 JSON device profile. It also covers a DeviceSnapshot
 * that reads a DeviceInfo source once, a process-wide current device that a host can replace, and
 * the Linux source that reads chassis data from machine-info and SMBIOS files. FixedDeviceInfo
 * supplies chosen values through chained setters, and CountingDeviceInfo counts every read. The
 * Base64 encoder and decoder used for profiles are tested last.
 */
#include "Platform/Linux/LinuxDeviceInfo.h"
#include "Util/Base64.h"
#include "Util/ORVDevice.h"
#include "support/FixedDeviceInfo.h"

#include <orlevo/ORVProgramEntitlements.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using orlevo::detail::DeviceType;
using orlevo::detail::modelNameFor;
using orlevo::detail::modelNameForIdentifier;
using orlevo::testing::FixedDeviceInfo;

// Lookup is exact and case-sensitive. An identifier not in the table, including a lowercase
// variant or the empty string, comes back unchanged. The count pins the table size, so adding or
// removing a row fails here.
TEST(ORVDeviceModelNameTest, MapsTableRowsAndLeavesUnknownIdentifiersAlone) {
    const std::pair<const char*, const char*> rows[] = {
        {"iPod5,1", "iPod touch (5th generation)"},
        {"iPod7,1", "iPod touch (6th generation)"},
        {"iPod9,1", "iPod touch (7th generation)"},
        {"AudioAccessory1,1", "HomePod"},
        {"AudioAccessory5,1", "HomePod mini"},
        {"iPhone12,5", "iPhone 11 Pro Max"},
        {"iPhone12,8", "iPhone SE (2nd generation)"},
        {"iPhone13,4", "iPhone 12 Pro Max"},
        {"iPhone3,3", "iPhone 4"},
        {"iPad11,6", "iPad (8th generation)"},
        {"iPad13,2", "iPad Air (4th generation)"},
        {"iPad11,1", "iPad mini (5th generation)"},
        {"iPad6,4", "iPad Pro (9.7-inch)"},
        {"iPad8,10", "iPad Pro (11-inch) (2nd generation)"},
        {"iPad8,12", "iPad Pro (12.9-inch) (4th generation)"},
        {"AppleTV5,3", "Apple TV"},
        {"AppleTV6,2", "Apple TV 4K"},
        // Not in the table: returned as given.
        {"iPhone99,1", "iPhone99,1"},
        {"aarch64", "aarch64"},
        {"ipod5,1", "ipod5,1"},
        {"", ""},
    };
    for (const auto& [identifier, name] : rows) {
        EXPECT_EQ(modelNameForIdentifier(identifier), name) << identifier;
    }
    EXPECT_EQ(orlevo::detail::modelIdentifierCount(), 104U);
}

// x86_64 and i386 count as simulator hosts. Their model comes from SIMULATOR_MODEL_IDENTIFIER,
// prefixed with "Simulator " and mapped through the table when known. An absent or empty variable
// gives the generic simulator name. On any other machine the variable is ignored.
TEST(ORVDeviceModelNameTest, SimulatorHostsNameTheSimulatedModel) {
    struct Case {
        const char* machine;
        std::optional<std::string> simulated;
        const char* expected;
    };
    const Case cases[] = {
        {"x86_64", std::nullopt, "Simulator iOS"},
        {"i386", std::nullopt, "Simulator iOS"},
        {"x86_64", "iPod9,1", "Simulator iPod touch (7th generation)"},
        {"x86_64", "Unknown9,9", "Simulator Unknown9,9"},
        {"x86_64", "", "Simulator iOS"},
        {"iPhone12,8", "iPod9,1", "iPhone SE (2nd generation)"},  // not a simulator host
    };
    for (const auto& c : cases) {
        FixedDeviceInfo device;
        device.setMachineIdentifier(c.machine).setEnvironment("SIMULATOR_MODEL_IDENTIFIER",
                                                              c.simulated);
        EXPECT_EQ(modelNameFor(device), c.expected) << c.machine;
    }
}

// Returns an empty json on bad Base64. Because parse runs with exceptions off, bad JSON gives a
// discarded value. Either one fails the comparisons that follow.
nlohmann::json decodeProfile(const std::string& profile) {
    const auto bytes = orlevo::detail::base64Decode(profile);
    if (!bytes) {
        ADD_FAILURE() << "profile is not Base64: " << profile;
        return {};
    }
    return nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
}

// The profile must be a single line and decode to exactly five keys: the mapped model name, a
// fixed vendor value, the system name, the system version and the device id.
TEST(ORVDeviceProfileTest, DecodesToExactlyTheFiveKeys) {
    FixedDeviceInfo device;
    device.setMachineIdentifier("iPad13,1")
        .setSystemName("Linux")
        .setSystemVersion("6.1.0-18-amd64")
        .setUniqueDeviceId("0D1AEC68-260B-4012-BB9D-4750ECBDB45B");
    const std::string profile = orlevo::detail::deviceProfileFor(device);
    EXPECT_EQ(profile.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(decodeProfile(profile),
              nlohmann::json({{"m", "iPad Air (4th generation)"},
                              {"v", "apple"},
                              {"o", "Linux"},
                              {"r", "6.1.0-18-amd64"},
                              {"d", "0D1AEC68-260B-4012-BB9D-4750ECBDB45B"}}));

    // An empty id stays an empty string, a simulator host with no variable gives the generic name,
    // and a quote and a newline in the system name survive the JSON round trip.
    device.setUniqueDeviceId("").setMachineIdentifier("x86_64").setSystemName("Lin\"ux\n");
    const auto withoutId = decodeProfile(orlevo::detail::deviceProfileFor(device));
    EXPECT_EQ(withoutId.at("d"), "");
    EXPECT_EQ(withoutId.at("m"), "Simulator iOS");
    EXPECT_EQ(withoutId.at("o"), "Lin\"ux\n");
    EXPECT_EQ(withoutId.size(), 5U);
}

// Text that cannot be encoded yields an empty string instead of a profile.
TEST(ORVDeviceProfileTest, UnencodableTextGivesAnEmptyProfile) {
    FixedDeviceInfo device;
    device.setSystemVersion("\xff\xfe");
    EXPECT_EQ(orlevo::detail::deviceProfileFor(device), "");
}

// Reads this machine through the process-wide accessors and through a fresh LinuxDeviceInfo, and
// expects the two to agree. currentDevice must compare equal across calls.
TEST(ORVDeviceTest, ProcessWideValuesDescribeThisMachine) {
    const orlevo::detail::LinuxDeviceInfo machine;
    EXPECT_EQ(ORVDevice::modelName(), modelNameFor(machine));
    EXPECT_EQ(orlevo::detail::currentDevice(), orlevo::detail::currentDevice());  // kept
    EXPECT_EQ(ORVDevice::deviceType(), machine.deviceType());
    EXPECT_EQ(ORVDevice::uniqueDeviceId(), machine.uniqueDeviceId());
    const auto profile = decodeProfile(ORVDevice::deviceProfile());
    ASSERT_TRUE(profile.is_object());
    EXPECT_EQ(profile.at("v"), "apple");
    EXPECT_EQ(profile.at("d"), ORVDevice::uniqueDeviceId());
}

// A device that counts how often it is asked.
class CountingDeviceInfo final : public orlevo::detail::DeviceInfo {
public:
    // mutable because the overriding readers are const. Each reader bumps it with the comma
    // operator, then returns the answers object's value.
    mutable int queries = 0;
    FixedDeviceInfo answers;

    std::string machineIdentifier() const override {
        return ++queries, answers.machineIdentifier();
    }
    std::string systemName() const override { return ++queries, answers.systemName(); }
    std::string systemVersion() const override { return ++queries, answers.systemVersion(); }
    std::string uniqueDeviceId() const override { return ++queries, answers.uniqueDeviceId(); }
    DeviceType deviceType() const override { return ++queries, answers.deviceType(); }
    bool isJailbroken() const override { return ++queries, answers.isJailbroken(); }
    std::optional<std::string> environment(const std::string& name) const override {
        return ++queries, answers.environment(name);
    }
};

// The constructor makes seven reads, one per DeviceInfo method including the simulator variable.
// There are none afterwards, however often the snapshot is asked.
TEST(DeviceSnapshotTest, AsksItsSourceOnceAndAnswersFromMemory) {
    CountingDeviceInfo source;
    source.answers.setMachineIdentifier("x86_64").setEnvironment("SIMULATOR_MODEL_IDENTIFIER",
                                                                 "iPod9,1");
    const orlevo::detail::DeviceSnapshot snapshot(source);
    const int asked = source.queries;
    EXPECT_EQ(asked, 7);  // each fact once

    for (int roll = 0; roll < 3; ++roll) {
        EXPECT_EQ(snapshot.deviceType(), DeviceType::phone);
        EXPECT_FALSE(snapshot.isJailbroken());
        EXPECT_EQ(snapshot.modelName(), "Simulator iPod touch (7th generation)");
        EXPECT_EQ(snapshot.deviceProfile(), orlevo::detail::deviceProfileFor(source.answers));
    }
    EXPECT_EQ(source.queries, asked);
    EXPECT_EQ(snapshot.environment("PATH"), std::nullopt);  // only the simulator's variable
}

// A host's own device class, integrity check and model identifier become the facts of
// the process: the profile sent to the backend and the rules of getProgramRestrictions.
TEST(DeviceSnapshotTest, HostFactsReplaceTheProcessWideOnes) {
    // Saved first and restored at the end, because the current device is process-wide and later
    // tests read it.
    const auto original = orlevo::detail::currentDevice();
    int integrityChecks = 0;
    orlevo::detail::LinuxDeviceInfo::Options options;
    options.deviceType = DeviceType::tv;
    // Always true and counts its calls. The final count of 1 shows the check ran once while the
    // snapshot was built, although getProgramRestrictions is called twice.
    options.integrityCheck = [&integrityChecks] { return ++integrityChecks > 0; };
    options.modelIdentifier = "AppleTV5,3";
    orlevo::detail::setCurrentDevice(std::make_shared<const orlevo::detail::DeviceSnapshot>(
        orlevo::detail::LinuxDeviceInfo(std::move(options))));

    EXPECT_EQ(ORVDevice::deviceType(), DeviceType::tv);
    EXPECT_EQ(ORVDevice::modelName(), "Apple TV");
    EXPECT_EQ(decodeProfile(ORVDevice::deviceProfile()).at("m"), "Apple TV");
    ORVProgramEntitlements entitlements;
    entitlements.sb = true;
    entitlements.jb = true;
    entitlements.ph = true;
    // With the three flags set, a tv device reported as jailbroken must get exactly stb and
    // jailbroken, in that order.
    EXPECT_EQ(entitlements.getProgramRestrictions(),
              (std::vector<ORVProgramRestriction>{ORVProgramRestriction::stb,
                                                  ORVProgramRestriction::jailbroken}));
    EXPECT_EQ(entitlements.getProgramRestrictions().size(), 2U);
    EXPECT_EQ(integrityChecks, 1);

    orlevo::detail::setCurrentDevice(original);
    EXPECT_EQ(ORVDevice::deviceProfile(), original->deviceProfile());
}

// --- LinuxDeviceInfo ---------------------------------------------------------------

TEST(LinuxDeviceInfoTest, AnswersFromThisMachine) {
    // Checks only what holds on any Linux host, since the values come from the running machine.
    const orlevo::detail::LinuxDeviceInfo machine;
    EXPECT_FALSE(machine.machineIdentifier().empty());
    EXPECT_EQ(machine.systemName(), "Linux");
    EXPECT_FALSE(machine.systemVersion().empty());
    EXPECT_FALSE(machine.isJailbroken());
    EXPECT_EQ(machine.environment("ORLEVO_SURELY_UNSET_VARIABLE"), std::nullopt);
    EXPECT_TRUE(machine.environment("PATH").has_value());

    const std::string id = machine.uniqueDeviceId();
    EXPECT_EQ(id, machine.uniqueDeviceId());  // stable
    // An empty id is allowed; a non-empty one must be uppercase hex in 8-4-4-4-12 groups.
    if (!id.empty()) {
        EXPECT_THAT(id, ::testing::MatchesRegex(
                            "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    }
}

// Options take precedence over detection: deviceType is used as given, and isJailbroken returns
// the integrity check's result.
TEST(LinuxDeviceInfoTest, HostOverridesWin) {
    orlevo::detail::LinuxDeviceInfo::Options options;
    options.deviceType = DeviceType::tv;
    options.integrityCheck = [] { return true; };
    const orlevo::detail::LinuxDeviceInfo machine(std::move(options));
    EXPECT_EQ(machine.deviceType(), DeviceType::tv);
    EXPECT_TRUE(machine.isJailbroken());
}

// Only the exact lowercase names handset, tablet, tv and set-top map; any other string,
// capitalised Tablet included, is unspecified. The SMBIOS form takes a decimal number with an
// optional trailing newline. Anything else is unspecified, including a sign, trailing text or a
// huge value.
TEST(LinuxDeviceInfoTest, ChassisNamesAndSmbiosTypesMapToDeviceTypes) {
    using orlevo::detail::deviceTypeForChassis;
    using orlevo::detail::deviceTypeForSmbiosChassisType;
    EXPECT_EQ(deviceTypeForChassis("handset"), DeviceType::phone);
    EXPECT_EQ(deviceTypeForChassis("tablet"), DeviceType::pad);
    EXPECT_EQ(deviceTypeForChassis("tv"), DeviceType::tv);
    EXPECT_EQ(deviceTypeForChassis("set-top"), DeviceType::tv);
    for (const char* other : {"desktop", "laptop", "convertible", "server", "vm", "", "Tablet"}) {
        EXPECT_EQ(deviceTypeForChassis(other), DeviceType::unspecified) << other;
    }
    EXPECT_EQ(deviceTypeForSmbiosChassisType("11\n"), DeviceType::phone);
    EXPECT_EQ(deviceTypeForSmbiosChassisType("30\n"), DeviceType::pad);
    EXPECT_EQ(deviceTypeForSmbiosChassisType("32"), DeviceType::pad);
    for (const char* other : {"3\n", "9", "31", "", "x", "11x", "-11", "99999999999999"}) {
        EXPECT_EQ(deviceTypeForSmbiosChassisType(other), DeviceType::unspecified) << other;
    }
}

// Parses key=value lines: comment lines are skipped, and spaces and a trailing CR are trimmed.
// Single or double quotes are removed, and the last CHASSIS wins. An empty value, or only keys
// with other names, gives nullopt.
TEST(LinuxDeviceInfoTest, ReadsChassisFromMachineInfo) {
    using orlevo::detail::chassisFromMachineInfo;
    EXPECT_EQ(chassisFromMachineInfo("PRETTY_HOSTNAME=\"Box\"\nCHASSIS=tablet\n"), "tablet");
    EXPECT_EQ(chassisFromMachineInfo("# CHASSIS=handset\n  CHASSIS = \"tv\" \r\n"), "tv");
    EXPECT_EQ(chassisFromMachineInfo("CHASSIS='handset'"), "handset");
    EXPECT_EQ(chassisFromMachineInfo("CHASSIS=vm\nCHASSIS=handset\n"), "handset");
    EXPECT_EQ(chassisFromMachineInfo("CHASSISX=tv\nDEPLOYMENT=production\n"), std::nullopt);
    EXPECT_EQ(chassisFromMachineInfo("CHASSIS=\n"), std::nullopt);
    EXPECT_EQ(chassisFromMachineInfo(""), std::nullopt);
}

// Both paths come through Options so the test controls the files, and each construction reads
// their current contents.
TEST(LinuxDeviceInfoTest, PrefersMachineInfoOverSmbios) {
    const std::string dir = ::testing::TempDir();
    const std::string machineInfo = dir + "/orlevo-machine-info";
    const std::string chassisType = dir + "/orlevo-chassis-type";
    std::ofstream(chassisType) << "30\n";

    orlevo::detail::LinuxDeviceInfo::Options options;
    options.machineInfoPath = machineInfo;
    options.chassisTypePath = chassisType;
    // With no machine-info file, the SMBIOS value decides.
    std::remove(machineInfo.c_str());
    EXPECT_EQ(orlevo::detail::LinuxDeviceInfo(options).deviceType(), DeviceType::pad);

    std::ofstream(machineInfo) << "PRETTY_HOSTNAME=Phone\n";  // no CHASSIS: SMBIOS decides
    EXPECT_EQ(orlevo::detail::LinuxDeviceInfo(options).deviceType(), DeviceType::pad);

    std::ofstream(machineInfo) << "CHASSIS=handset\n";
    EXPECT_EQ(orlevo::detail::LinuxDeviceInfo(options).deviceType(), DeviceType::phone);

    // With neither file present, the type is unspecified.
    std::remove(machineInfo.c_str());
    std::remove(chassisType.c_str());
    EXPECT_EQ(orlevo::detail::LinuxDeviceInfo(options).deviceType(), DeviceType::unspecified);
}

// --- Base64 --------------------------------------------------------------------------

TEST(Base64Test, EncodesTheStandardVectorsAndDecodesThemBack) {
    using orlevo::detail::base64Decode;
    using orlevo::detail::base64Encode;
    // Inputs of 0 to 6 bytes cover every padding case: one leftover byte gives ==, two give =.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(std::string_view(plain)), encoded);
        const auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    // All 256 byte values, in descending order. The check confirms the output uses neither - nor _
    // and has no line breaks, even when long.
    std::vector<std::uint8_t> every(256);
    for (std::size_t i = 0; i < every.size(); ++i) {
        every[i] = static_cast<std::uint8_t>(255 - i);
    }
    const std::string text = base64Encode(every);
    EXPECT_EQ(text.find_first_of("-_\r\n"), std::string::npos);
    EXPECT_EQ(base64Decode(text), every);
}

// A CR LF or LF may appear only between four-character groups, including before the first one. A
// break inside a group, a space, a tab or an incomplete group rejects the input.
TEST(Base64Test, AcceptsLineBreaksOnlyBetweenGroups) {
    using orlevo::detail::base64Decode;
    const auto expected = std::vector<std::uint8_t>{'f', 'o', 'o', 'b', 'a', 'r', '!'};
    EXPECT_EQ(base64Decode("Zm9v\r\nYmFy\nIQ==\r\n"), expected);
    EXPECT_EQ(base64Decode("\nZm9vYmFy\r\nIQ=="), expected);
    for (const char* bad : {"Zm9vY\nmFy", "Zm9v YmFy", " Zm9v", "Zm9v\t", "Zm9"}) {
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
    }
}

// Padding must close the last full group. A group after padding, characters outside the alphabet,
// high bytes and an embedded NUL are all rejected.
TEST(Base64Test, RejectsMalformedInput) {
    using orlevo::detail::base64Decode;
    for (const char* bad : {"Zg", "Zg=", "Z===", "====", "Zg==Zg==", "Zg==\nZm9v",
                            "Zm9v=", "Z=g=", "Zm-_", "Zm9v\x80\x80\x80\x80", "Zm9v%%%%", "Zm\0v"}) {
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
    }
    // In the loop, the NUL literal converts through const char* and stops at the NUL, so the
    // decoder sees only Zm. This explicit length passes all four bytes.
    const std::string withNul("Zm\0v", 4);
    EXPECT_EQ(base64Decode(withNul), std::nullopt);
}

}  // namespace
