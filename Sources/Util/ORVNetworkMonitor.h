// ORVNetworkMonitor: whether the device is connected and over which interface
// kind, kept current from a PathMonitor, with the process-wide
// "onNetworkStateChanged" notification.
//
// `shared()` is created on first use and never stopped. The published state is
// one consistent snapshot, readable from any thread. Observers run on the
// monitor's background thread after every update (also when nothing changed),
// one at a time, after the new state is published; they may join and leave at
// any time, also from inside a notification.
//
// Leaving: once the release of an observer's token has returned, that observer
// is never called again. If it is running on another thread at that moment, the
// release waits for that call to end, so never release a token while holding a
// lock its observer takes. Releasing from inside the observer's own call (or any
// observer's call) returns at once. A token may outlive the monitor.
#pragma once

#include "Util/PathMonitor.h"

#include <functional>
#include <memory>

namespace orlevo::detail {

struct NetworkState {
    bool isConnected = false;
    InterfaceType connectionType = InterfaceType::wifi;

    friend bool operator==(const NetworkState&, const NetworkState&) = default;
};

class ORVNetworkMonitor {
public:
    using Observer = std::function<void()>;

    /// Starts monitoring `pathMonitor` at once. Until the first update: not connected, WiFi.
    explicit ORVNetworkMonitor(std::shared_ptr<PathMonitor> pathMonitor);
    /// Stops deliveries: once it returns, no observer of this monitor is called again.
    /// Waits for an update in progress, so never destroy a monitor from its own observers.
    ~ORVNetworkMonitor();

    ORVNetworkMonitor(const ORVNetworkMonitor&) = delete;
    ORVNetworkMonitor& operator=(const ORVNetworkMonitor&) = delete;

    /// The process-wide monitor on the host's routing state; created on first use,
    /// from any thread, and kept until the process ends.
    [[nodiscard]] static ORVNetworkMonitor& shared();

    /// Both facts of the last update, read together. Any thread.
    [[nodiscard]] NetworkState state() const noexcept;
    [[nodiscard]] bool isConnected() const noexcept { return state().isConnected; }
    [[nodiscard]] InterfaceType connectionType() const noexcept { return state().connectionType; }

    /// Joins "onNetworkStateChanged" until the returned token is released. Any thread.
    [[nodiscard]] std::shared_ptr<void> addObserver(Observer observer);

private:
    struct Impl;

    void start();
    /// WiFi, else wired Ethernet, else cellular, else other: the first kind the path uses.
    [[nodiscard]] static InterfaceType checkConnectionTypeForPath(const NetworkPath& path) noexcept;

    std::shared_ptr<Impl> impl_;
};

}  // namespace orlevo::detail
