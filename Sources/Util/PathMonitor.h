// PathMonitor: the platform's network-path source, reduced to what the network
// monitor needs: whether a usable path exists and over which interface kinds.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace orlevo::detail {

enum class InterfaceType { wifi, wiredEthernet, cellular, other };

/// "wifi", "wiredEthernet", "cellular" or "other".
[[nodiscard]] std::string_view interfaceTypeName(InterfaceType type) noexcept;

struct NetworkPath {
    bool satisfied = false;
    std::vector<InterfaceType> interfaces;

    [[nodiscard]] bool usesInterfaceType(InterfaceType type) const noexcept;

    friend bool operator==(const NetworkPath&, const NetworkPath&) = default;
};

class PathMonitor {
public:
    using UpdateHandler = std::function<void(const NetworkPath&)>;

    virtual ~PathMonitor() = default;
    /// Starts delivering paths to `handler`, one at a time, on a background thread
    /// of the monitor's own; the first delivery reports the current path. Called once.
    virtual void start(UpdateHandler handler) = 0;
    /// Stops delivering for good (before the process exits, while the system libraries
    /// the monitor reads through still work). Safe to call more than once and from any
    /// thread but the monitor's own.
    virtual void stop() noexcept {}
};

/// The monitor of this system's network paths, from the platform layer the library was
/// built with (netlink on Linux). Each call makes a new, unstarted monitor.
[[nodiscard]] std::shared_ptr<PathMonitor> makeSystemPathMonitor();

}  // namespace orlevo::detail
