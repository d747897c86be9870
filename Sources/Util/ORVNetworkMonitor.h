// ORVNetworkMonitor: whether the device is connected and over which interface
// kind, kept current from a PathMonitor, with the process-wide
// "onNetworkStateChanged" notification.
//
// `shared()` is created on first use and never stopped. The published state is
// one consistent snapshot, readable from any thread. Observers run on the
// monitor's background thread after every update (also when nothing changed);
// they may join and leave at any time, also from inside a notification.
#pragma once

#include "Platform/PathMonitor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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
    ~ORVNetworkMonitor();

    ORVNetworkMonitor(const ORVNetworkMonitor&) = delete;
    ORVNetworkMonitor& operator=(const ORVNetworkMonitor&) = delete;

    /// The process-wide monitor on the real network; created on first use.
    [[nodiscard]] static ORVNetworkMonitor& shared();

    [[nodiscard]] NetworkState state() const;
    [[nodiscard]] bool isConnected() const { return state().isConnected; }
    [[nodiscard]] InterfaceType connectionType() const { return state().connectionType; }

    /// Joins "onNetworkStateChanged" until the returned token is released.
    [[nodiscard]] std::shared_ptr<void> addObserver(Observer observer);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace orlevo::detail
