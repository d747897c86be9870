/*
 * Checks two parts of the Linux network path monitor: reading an interface's kind (wifi, wired
 * Ethernet, cellular or other) from a sysfs-shaped directory tree, and composing a NetworkPath
 * from default routes plus link states. The sysfs suite builds one temporary tree per suite in
 * SetUpTestSuite, runs one parameterised case per interface name against it, and deletes it in
 * TearDownTestSuite. The composition suite uses fixed links and a kind lookup that records every
 * name it is asked for. Tests can therefore check both the path that results and which interface
 * kinds were read to build it.
 */
#include "Platform/Netlink/NetlinkPathMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orlevo::detail::composeNetworkPath;
using orlevo::detail::DefaultRoute;
using orlevo::detail::InterfaceType;
using orlevo::detail::interfaceTypeFromSysfs;
using orlevo::detail::interfaceTypeName;
using orlevo::detail::LinkState;
using orlevo::detail::NetworkPath;
using ::testing::ElementsAre;

// Short aliases so the parameter tables below read as plain kind names.
constexpr auto wifi = InterfaceType::wifi;
constexpr auto wiredEthernet = InterfaceType::wiredEthernet;
constexpr auto cellular = InterfaceType::cellular;
constexpr auto other = InterfaceType::other;

// Parent directories are created first because the tree is built from leaf files. The stream is a
// temporary, so the text is flushed and the file closed at the end of the statement.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A small /sys/class/net with one interface of every shape the kernel shows.
class InterfaceKindTest : public ::testing::TestWithParam<std::pair<std::string, InterfaceType>> {
protected:
    // Runs once for all parameter values; the static root_ and net_ carry the tree to every case.
    static void SetUpTestSuite() {
        // mkdtemp replaces the trailing XXXXXX in place, which works because std::string::data()
        // is writable. It returns null on failure, and the ASSERT then aborts setup.
        std::string pattern = (fs::temp_directory_path() / "orlevo-sysfs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        net_ = root_ / "net";
        const fs::path& net = net_;

        // Two wifi shapes: one with a wireless subdirectory, and one with a phy80211 link to a
        // directory outside net. Both also hold type 1, like eth0, so these markers are expected
        // to win over the type file.
        fs::create_directories(net / "wlan0" / "wireless");
        writeFile(net / "wlan0" / "type", "1\n");
        fs::create_directories(root_ / "phy0");
        fs::create_directories(net / "wlp2s0");
        fs::create_directory_symlink(root_ / "phy0", net / "wlp2s0" / "phy80211");
        writeFile(net / "wlp2s0" / "type", "1\n");
        // wwan0 is expected as cellular from its uevent DEVTYPE, although its type file holds the
        // same value as wg0, which is expected as other.
        writeFile(net / "wwan0" / "uevent", "DEVTYPE=wwan\nINTERFACE=wwan0\nIFINDEX=5\n");
        writeFile(net / "wwan0" / "type", "65534\n");
        // A DEVTYPE other than wwan does not change the kind: usb0, with type 1, is expected as
        // wiredEthernet.
        writeFile(net / "usb0" / "uevent", "DEVTYPE=gadget\nINTERFACE=usb0\n");
        writeFile(net / "usb0" / "type", "1\n");
        writeFile(net / "eth0" / "uevent", "INTERFACE=eth0\nIFINDEX=2\n");
        writeFile(net / "eth0" / "type", "1\n");
        writeFile(net / "lo" / "type", "772\n");
        writeFile(net / "wg0" / "type", "65534\n");
        writeFile(net / "odd0" / "type", "10\n");  // "1" as a prefix is not Ethernet
        // Malformed entries: no type file, a directory where the file should be, and contents that
        // are not a number. Each is expected to give other rather than an error.
        fs::create_directories(net / "bare0");
        fs::create_directories(net / "dirtype0" / "type");
        writeFile(net / "garbage0" / "type", "\x01\x02 not a number");
    }

    // remove_all with an error_code does not throw, so a failed cleanup cannot fail the suite.
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Inline static members need no definition outside the class and are shared by every case in
    // the suite.
    static inline fs::path root_;
    static inline fs::path net_;
};

TEST_P(InterfaceKindTest, ReadsTheKindFromSysfs) {
    const auto& [ifname, expected] = GetParam();
    // The second call only builds a readable kind name for the failure message.
    EXPECT_EQ(interfaceTypeFromSysfs(net_, ifname), expected)
        << "got " << interfaceTypeName(interfaceTypeFromSysfs(net_, ifname));
}

// Each pair is an interface name and its expected kind; missing0 has no directory at all. The
// length 6 keeps the embedded NUL and the x in that name.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, InterfaceKindTest,
    ::testing::Values(
        std::pair{std::string("wlan0"), wifi}, std::pair{std::string("wlp2s0"), wifi},
        std::pair{std::string("wwan0"), cellular}, std::pair{std::string("usb0"), wiredEthernet},
        std::pair{std::string("eth0"), wiredEthernet}, std::pair{std::string("lo"), other},
        std::pair{std::string("wg0"), other}, std::pair{std::string("odd0"), other},
        std::pair{std::string("bare0"), other}, std::pair{std::string("dirtype0"), other},
        std::pair{std::string("garbage0"), other}, std::pair{std::string("missing0"), other},
        // Names that are no interface name must not lead anywhere else.
        std::pair{std::string(""), other}, std::pair{std::string("."), other},
        std::pair{std::string(".."), other}, std::pair{std::string("../etc"), other},
        std::pair{std::string("eth0/../wlan0"), other}, std::pair{std::string("eth0\0x", 6), other},
        std::pair{std::string("averyveryverylongname0"), other}),
    [](const auto& param) {
        // Builds a name gtest accepts by turning every character that is not alphanumeric into an
        // underscore. The index prefix keeps names non-empty and unique. Example: case 16,
        // eth0/../wlan0, becomes 16_eth0____wlan0, and the empty name becomes 12_.
        std::string name = std::to_string(param.index) + "_";
        for (const char c : param.param.first) {
            name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
        }
        return name;
    });

// Needs no temporary tree: a root that does not exist is expected to give other.
TEST(InterfaceKindTest, AMissingSysfsYieldsOther) {
    EXPECT_EQ(interfaceTypeFromSysfs("/nonexistent/orlevo/sys/class/net", "eth0"), other);
}

// One named scenario: the default routes passed in and the path expected back.
struct CompositionCase {
    std::string name;
    // Written as {interface index, metric} pairs, as the case names below show.
    std::vector<DefaultRoute> routes;
    NetworkPath expected;
};

class NetworkPathCompositionTest : public ::testing::TestWithParam<CompositionCase> {
protected:
    // Interfaces 1-5; 4 is down, 5 has no carrier (both not running).
    const std::vector<LinkState> links_{{1, "eth0", true},
                                        {2, "wlan0", true},
                                        {3, "wwan0", true},
                                        {4, "eth1", false},
                                        {5, "wlan1", false}};
    // std::less<> makes the map transparent, so find takes the string_view without building a
    // std::string.
    const std::map<std::string, InterfaceType, std::less<>> kinds_{{"eth0", wiredEthernet},
                                                                   {"wlan0", wifi},
                                                                   {"wwan0", cellular},
                                                                   {"eth1", wiredEthernet},
                                                                   {"wlan1", wifi}};
    // Every name the kind callback was asked for, in call order.
    std::vector<std::string> kindQueries_;

    NetworkPath compose(std::vector<DefaultRoute> routes) {
        return composeNetworkPath(std::move(routes), links_, [this](std::string_view ifname) {
            kindQueries_.emplace_back(ifname);
            // The result of find is dereferenced unchecked, so the lookup relies on
            // composeNetworkPath asking only for names present in kinds_.
            return kinds_.find(ifname)->second;
        });
    }
};

TEST_P(NetworkPathCompositionTest, ListsRunningInterfacesOfDefaultRoutesByPriority) {
    EXPECT_EQ(compose(GetParam().routes), GetParam().expected);
}

// Read together, the cases expect the following. Routes over down, carrier-less or unknown
// interfaces are dropped. Of the remaining routes, only those sharing the lowest metric count, in
// the given order and with each kind listed once. The path is satisfied when any route remains.
// Example: {4,50},{2,600},{1,700} drops index 4, which leaves wifi alone at metric 600.
INSTANTIATE_TEST_SUITE_P(
    Routes, NetworkPathCompositionTest,
    ::testing::Values(
        CompositionCase{"NoDefaultRoute", {}, {false, {}}},
        CompositionCase{"OverEthernet", {{1, 100}}, {true, {wiredEthernet}}},
        CompositionCase{"OverADownInterface", {{4, 100}}, {false, {}}},
        CompositionCase{"OverAnInterfaceWithoutCarrier", {{5, 100}}, {false, {}}},
        CompositionCase{"OverAnUnknownInterface", {{42, 0}}, {false, {}}},
        // Ethernet with WiFi also up is an Ethernet path: the lowest metric carries it.
        CompositionCase{
            "LowestMetricOnly", {{2, 600}, {3, 700}, {1, 100}}, {true, {wiredEthernet}}},
        CompositionCase{"WifiPreferredOverEthernet", {{1, 600}, {2, 100}}, {true, {wifi}}},
        CompositionCase{
            "DownPreferredRouteGivesWayToTheNext", {{4, 50}, {2, 600}, {1, 700}}, {true, {wifi}}},
        CompositionCase{"EqualMetricsKeepKernelOrder", {{3, 0}, {2, 0}}, {true, {cellular, wifi}}},
        CompositionCase{"DownInterfacesLeftOut", {{4, 10}, {5, 20}, {3, 30}}, {true, {cellular}}},
        CompositionCase{
            "EachKindOnce", {{1, 100}, {2, 100}, {1, 100}}, {true, {wiredEthernet, wifi}}}),
    [](const auto& param) { return param.param.name; });

// Index 1 appears twice, and eth0 and eth1 are both Ethernet. eth0 is still queried only once, and
// eth1 is never queried because it is down.
TEST_F(NetworkPathCompositionTest, ReadsEachInterfaceKindOnce) {
    // An IPv4 and an IPv6 default route over the same interface, and two Ethernet links.
    const NetworkPath path = compose({{1, 100}, {1, 100}, {4, 50}, {2, 100}});

    // Index 4 has the lowest metric but is down, so the two metric-100 routes decide the result.
    EXPECT_EQ(path, (NetworkPath{true, {wiredEthernet, wifi}}));
    EXPECT_THAT(kindQueries_, ElementsAre("eth0", "wlan0"));
}

}  // namespace
