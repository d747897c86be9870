// NetlinkPathMonitor: the PathMonitor of a Linux host, following rtnetlink.
//
// A path is satisfied while the main routing table holds a default route (IPv4
// or IPv6) over an interface that is up and running (administratively up, with
// carrier). The path lists the kind of the interface carrying the preferred such
// route (lowest metric), or the kinds of all that share that metric, each once; an
// unsatisfied path lists none. Kinds come from sysfs.
//
// Threading: start() spawns one background thread. It subscribes to link and
// route changes, blocks in poll() on the netlink socket and an eventfd used for
// shutdown, re-reads links and routes after each batch of events and calls the
// handler on that thread whenever the path differs from the last one delivered;
// the first delivery reports the current path. A netlink read that fails counts
// as "not connected" and is retried with a growing delay until it succeeds. The
// destructor stops and joins the thread; never destroy the monitor from inside
// its own handler.
#pragma once

#include "Util/PathMonitor.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orlevo::detail {

/// Kind of the interface `ifname` as the kernel describes it under `netClassDir`
/// (normally /sys/class/net): a "wireless" directory or "phy80211" link → WiFi;
/// "DEVTYPE=wwan" in "uevent" → cellular; ARP type 1 in "type" → wired Ethernet;
/// anything else, a name that is not a plain interface name, or a read that
/// fails → other.
[[nodiscard]] InterfaceType interfaceTypeFromSysfs(const std::filesystem::path& netClassDir,
                                                   std::string_view ifname);

/// One next hop of a default route in the main table.
struct DefaultRoute {
    int ifindex = 0;
    std::uint32_t priority = 0;  // route metric: lower is preferred
};

struct LinkState {
    int ifindex = 0;
    std::string name;
    bool isRunning = false;  // up and with carrier
};

/// The path that `routes` over `links` make: satisfied when some route leaves
/// through a running link; its interfaces are the kinds (`kindOf(name)`) of the
/// running links whose routes have the lowest priority among those, in kernel order,
/// each kind once.
[[nodiscard]] NetworkPath composeNetworkPath(
    std::vector<DefaultRoute> routes, const std::vector<LinkState>& links,
    const std::function<InterfaceType(std::string_view ifname)>& kindOf);

class NetlinkPathMonitor final : public PathMonitor {
public:
    /// `netClassDir` is where interface kinds are read from.
    explicit NetlinkPathMonitor(std::filesystem::path netClassDir = "/sys/class/net");
    ~NetlinkPathMonitor() override;

    NetlinkPathMonitor(const NetlinkPathMonitor&) = delete;
    NetlinkPathMonitor& operator=(const NetlinkPathMonitor&) = delete;

    /// Starts the background thread; later calls are ignored.
    void start(UpdateHandler handler) override;

    /// Stops and joins the background thread; no path is delivered afterwards. Safe to
    /// call more than once and from any thread but the monitor's own.
    void stop() noexcept override;

private:
    void run();
    /// Blocks until netlink reports something, the stop event fires or
    /// `timeoutMs` passes (-1: no limit). False when `eventFd` broke.
    bool waitForEvents(int eventFd, int timeoutMs) const;
    /// The current path, or nothing when the kernel could not be asked.
    [[nodiscard]] std::optional<NetworkPath> readPath() const;

    const std::filesystem::path netClassDir_;
    UpdateHandler handler_;
    int stopFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace orlevo::detail
