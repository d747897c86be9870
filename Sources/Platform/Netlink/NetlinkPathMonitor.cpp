/*
 * Follows rtnetlink on one background thread: run() keeps a subscribed event socket, and after
 * each wakeup readPath() dumps links and routes through a fresh socket. defaultRoutesIn() and
 * linksIn() turn the libnl caches into plain values, composeNetworkPath() keeps the lowest-metric
 * running routes and interfaceTypeFromSysfs() names each interface's kind. stop() sets stopping_
 * and signals stopFd_, waking poll() so the loop sees the flag; failed sockets or reads are
 * retried with a doubling delay.
 */
#include "Platform/Netlink/NetlinkPathMonitor.h"

#include "Util/ORVLog.h"

#include <netlink/cache.h>
#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/route/link.h>
#include <netlink/route/route.h>
#include <netlink/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <linux/rtnetlink.h>
#include <map>
#include <memory>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace orlevo::detail {

namespace {

// Retry delays double and cap: 1000, 2000, 4000, 8000, 16000, then min(32000, 30000) = 30000 ms
// for every later try, until both the socket and a read succeed.
constexpr int kFirstRetryDelayMs = 1000;
constexpr int kLongestRetryDelayMs = 30000;
// Without a stop event the thread still has to notice shutdown.
constexpr int kStopCheckIntervalMs = 500;
constexpr std::size_t kLargestSysfsFile = 64 * 1024;

struct SocketDeleter {
    void operator()(nl_sock* sock) const noexcept { nl_socket_free(sock); }
};
struct CacheDeleter {
    void operator()(nl_cache* cache) const noexcept { nl_cache_free(cache); }
};
using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;
using CachePtr = std::unique_ptr<nl_cache, CacheDeleter>;

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string text(kLargestSysfsFile, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Only bad() means a read error; a short file sets eof and fail, and gcount() still gives its
    // size.
    if (file.bad()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

// The name is joined onto netClassDir, so ".", "..", slashes and NULs are refused; names of
// IFNAMSIZ or more bytes cannot be kernel interface names.
bool isPlainInterfaceName(std::string_view ifname) {
    return !ifname.empty() && ifname.size() < IFNAMSIZ && ifname != "." && ifname != ".." &&
           ifname.find('/') == std::string_view::npos &&
           ifname.find('\0') == std::string_view::npos;
}

bool hasLine(std::string_view text, std::string_view wanted) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line == wanted) {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return false;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A socket subscribed to link and route changes, or nothing.
SocketPtr openEventSocket() {
    SocketPtr sock(nl_socket_alloc());
    if (!sock) {
        ORV_LOG_E("Could not allocate a netlink socket");
        return nullptr;
    }
    // Notifications are unsolicited multicast messages, so libnl's sequence number check is turned
    // off for this socket.
    nl_socket_disable_seq_check(sock.get());
    int err = nl_connect(sock.get(), NETLINK_ROUTE);
    if (err == 0) {
        err = nl_socket_add_memberships(sock.get(), RTNLGRP_LINK, RTNLGRP_IPV4_ROUTE,
                                        RTNLGRP_IPV6_ROUTE, 0);
    }
    if (err == 0) {
        err = nl_socket_set_nonblocking(sock.get());
    }
    if (err < 0) {
        ORV_LOG_E("Could not subscribe to route changes: {}", nl_geterror(err));
        return nullptr;
    }
    return sock;
}

// Reads everything queued on `fd`; false when the socket is no longer usable.
bool drainEvents(int fd) {
    std::array<char, 16 * 1024> buffer{};
    for (;;) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received > 0) {
            continue;
        }
        // errno is read only when recv returned -1; a return of 0 also counts as drained.
        if (received == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            return true;
        }
        // An overrun only means events were lost: the state is read afresh anyway.
        if (errno == EINTR || errno == ENOBUFS) {
            continue;
        }
        return false;
    }
}

std::vector<LinkState> linksIn(nl_cache* cache) {
    std::vector<LinkState> links;
    for (nl_object* object = nl_cache_get_first(cache); object != nullptr;
         object = nl_cache_get_next(object)) {
        auto* link = reinterpret_cast<rtnl_link*>(object);
        const unsigned int flags = rtnl_link_get_flags(link);
        const char* name = rtnl_link_get_name(link);
        // A link counts as running only with both IFF_UP and IFF_RUNNING; a missing name becomes
        // "", which interfaceTypeFromSysfs classes as other.
        links.push_back({rtnl_link_get_ifindex(link), name != nullptr ? name : "",
                         (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0});
    }
    return links;
}

std::vector<DefaultRoute> defaultRoutesIn(nl_cache* cache) {
    std::vector<DefaultRoute> routes;
    for (nl_object* object = nl_cache_get_first(cache); object != nullptr;
         object = nl_cache_get_next(object)) {
        auto* route = reinterpret_cast<rtnl_route*>(object);
        if (rtnl_route_get_table(route) != RT_TABLE_MAIN ||
            rtnl_route_get_type(route) != RTN_UNICAST) {
            continue;
        }
        if (nl_addr* dst = rtnl_route_get_dst(route);
            dst != nullptr && nl_addr_get_prefixlen(dst) != 0) {
            continue;
        }
        // Each next hop with an interface becomes its own entry at the route's priority, so a
        // two-hop multipath route yields two entries.
        const int hops = rtnl_route_get_nnexthops(route);
        for (int index = 0; index < hops; ++index) {
            rtnl_nexthop* hop = rtnl_route_nexthop_n(route, index);
            if (hop == nullptr) {
                continue;
            }
            if (const int ifindex = rtnl_route_nh_get_ifindex(hop); ifindex > 0) {
                routes.push_back({ifindex, rtnl_route_get_priority(route)});
            }
        }
    }
    return routes;
}

}  // namespace

InterfaceType interfaceTypeFromSysfs(const std::filesystem::path& netClassDir,
                                     std::string_view ifname) {
    if (!isPlainInterfaceName(ifname)) {
        return InterfaceType::other;
    }
    const std::filesystem::path device = netClassDir / std::string(ifname);
    std::error_code error;
    // WiFi is tested first, since a wireless interface may also read type 1; the error_code
    // overloads make a failed lookup count as absent instead of throwing.
    if (std::filesystem::exists(device / "wireless", error) ||
        std::filesystem::exists(device / "phy80211", error)) {
        return InterfaceType::wifi;
    }
    if (const auto uevent = readSmallFile(device / "uevent");
        uevent && hasLine(*uevent, "DEVTYPE=wwan")) {
        return InterfaceType::cellular;
    }
    if (const auto type = readSmallFile(device / "type"); type && trimmed(*type) == "1") {
        return InterfaceType::wiredEthernet;
    }
    return InterfaceType::other;
}

NetworkPath composeNetworkPath(
    std::vector<DefaultRoute> routes, const std::vector<LinkState>& links,
    const std::function<InterfaceType(std::string_view ifname)>& kindOf) {
    // stable_sort keeps kernel order among routes of equal priority.
    std::stable_sort(routes.begin(), routes.end(),
                     [](const DefaultRoute& lhs, const DefaultRoute& rhs) {
                         return lhs.priority < rhs.priority;
                     });
    // kinds caches kindOf per ifindex, so IPv4 and IPv6 routes over one link read sysfs once.
    std::map<int, InterfaceType> kinds;
    NetworkPath path;
    std::optional<std::uint32_t> preferred;
    for (const DefaultRoute& route : routes) {
        // Traffic leaves through the lowest metric only: a WiFi link that is up beside
        // a wired one with a better route does not make the path a WiFi path.
        if (preferred && route.priority != *preferred) {
            break;
        }
        const auto link = std::find_if(links.begin(), links.end(), [&](const LinkState& state) {
            return state.ifindex == route.ifindex;
        });
        // Routes over missing or stopped links are skipped and do not fix the metric. Example:
        // eth0 at 100 and wlan0 at 600, both running: eth0 sets preferred to 100 and wlan0 breaks
        // the loop, giving wiredEthernet only; with eth0 down, wlan0 sets 600 and the path is
        // wifi.
        if (link == links.end() || !link->isRunning) {
            continue;
        }
        path.satisfied = true;
        preferred = route.priority;
        auto known = kinds.find(link->ifindex);
        if (known == kinds.end()) {
            known = kinds.emplace(link->ifindex, kindOf(link->name)).first;
        }
        if (!path.usesInterfaceType(known->second)) {
            path.interfaces.push_back(known->second);
        }
    }
    return path;
}

// If eventfd fails stopFd_ is -1, and waitForEvents then caps every wait at kStopCheckIntervalMs
// so stopping_ is still noticed.
NetlinkPathMonitor::NetlinkPathMonitor(std::filesystem::path netClassDir)
    : netClassDir_(std::move(netClassDir)), stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (stopFd_ < 0) {
        ORV_LOG_E("Could not create the stop event: {}", std::strerror(errno));
    }
}

NetlinkPathMonitor::~NetlinkPathMonitor() {
    // stop() runs first so the thread is joined while stopFd_ is still open.
    stop();
    if (stopFd_ >= 0) {
        ::close(stopFd_);
    }
}

void NetlinkPathMonitor::stop() noexcept {
    // The flag is set before the eventfd write, so a thread woken by it sees stopping_ at the loop
    // test. A thread cannot join itself, hence the id check.
    stopping_.store(true);
    if (stopFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void NetlinkPathMonitor::start(UpdateHandler handler) {
    // A second start, or an empty handler, leaves the monitor as it is.
    if (thread_.joinable() || !handler) {
        return;
    }
    handler_ = std::move(handler);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        ORV_LOG_E("Could not start the path monitor thread: {}", error.what());
    }
}

void NetlinkPathMonitor::run() {
    SocketPtr events;
    // delivered starts empty, so the first pass calls the handler whatever the path.
    std::optional<NetworkPath> delivered;
    int retryDelayMs = kFirstRetryDelayMs;
    while (!stopping_.load()) {
        // Subscribe before reading, so no change between the two goes unseen.
        if (!events) {
            events = openEventSocket();
        }
        const std::optional<NetworkPath> current = readPath();
        // A failed read is delivered as a default-constructed NetworkPath.
        const NetworkPath path = current.value_or(NetworkPath{});
        if (!delivered || *delivered != path) {
            delivered = path;
            handler_(path);
        }
        // -1 blocks until an event or stop when all is well; otherwise the wait is the current
        // retry delay, which then doubles.
        int timeoutMs = -1;
        if (events && current) {
            retryDelayMs = kFirstRetryDelayMs;
        } else {
            timeoutMs = retryDelayMs;
            retryDelayMs = std::min(retryDelayMs * 2, kLongestRetryDelayMs);
        }
        if (!waitForEvents(events ? nl_socket_get_fd(events.get()) : -1, timeoutMs)) {
            ORV_LOG_E("Route change socket failed: {}", std::strerror(errno));
            events.reset();
        }
    }
}

bool NetlinkPathMonitor::waitForEvents(int eventFd, int timeoutMs) const {
    if (stopFd_ < 0 && (timeoutMs < 0 || timeoutMs > kStopCheckIntervalMs)) {
        timeoutMs = kStopCheckIntervalMs;
    }
    std::array<pollfd, 2> fds{{{eventFd, POLLIN, 0}, {stopFd_, POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    // With no event socket, a wakeup can only be the stop event or a timeout. The stop eventfd is
    // never read back, so after stop() every poll returns at once.
    if (ready <= 0 || eventFd < 0) {
        return true;  // timeout, EINTR or nothing to read: look again
    }
    if ((fds[0].revents & (POLLIN | POLLERR)) != 0) {
        return drainEvents(eventFd);
    }
    return (fds[0].revents & (POLLHUP | POLLNVAL)) == 0;
}

std::optional<NetworkPath> NetlinkPathMonitor::readPath() const {
    // Each read uses its own socket, so dump replies never mix with notifications queued on the
    // event socket.
    SocketPtr sock(nl_socket_alloc());
    if (!sock) {
        ORV_LOG_E("Could not allocate a netlink socket");
        return std::nullopt;
    }
    nl_cache* rawLinks = nullptr;
    nl_cache* rawRoutes = nullptr;
    int err = nl_connect(sock.get(), NETLINK_ROUTE);
    if (err == 0) {
        err = rtnl_link_alloc_cache(sock.get(), AF_UNSPEC, &rawLinks);
    }
    CachePtr links(rawLinks);
    if (err == 0) {
        err = rtnl_route_alloc_cache(sock.get(), AF_UNSPEC, 0, &rawRoutes);
    }
    CachePtr routes(rawRoutes);
    // CachePtr owns the link cache even when the route cache fails; a null cache with err 0 also
    // counts as failure.
    if (err < 0 || !links || !routes) {
        ORV_LOG_E("Could not read links and routes: {}", nl_geterror(err));
        return std::nullopt;
    }
    return composeNetworkPath(
        defaultRoutesIn(routes.get()), linksIn(links.get()),
        [this](std::string_view ifname) { return interfaceTypeFromSysfs(netClassDir_, ifname); });
}

std::shared_ptr<PathMonitor> makeSystemPathMonitor() {
    return std::make_shared<NetlinkPathMonitor>();
}

}  // namespace orlevo::detail
