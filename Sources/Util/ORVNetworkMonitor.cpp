#include "Util/ORVNetworkMonitor.h"

#include "Util/ORVLog.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace orlevo::detail {

namespace {

// Both facts in one word, so a reader always sees a pair that was written together.
constexpr std::uint8_t pack(NetworkState state) noexcept {
    return static_cast<std::uint8_t>((state.isConnected ? 1U : 0U) |
                                     (static_cast<unsigned>(state.connectionType) << 1U));
}

constexpr NetworkState unpack(std::uint8_t bits) noexcept {
    return {(bits & 1U) != 0, static_cast<InterfaceType>(bits >> 1U)};
}

struct ObserverEntry {
    explicit ObserverEntry(ORVNetworkMonitor::Observer callback) : observer(std::move(callback)) {}

    // Held for each call, so a release from another thread waits for a call in
    // progress; recursive, so an observer may release any token while it runs.
    std::recursive_mutex callMutex;
    bool joined = true;  // guarded by callMutex
    const ORVNetworkMonitor::Observer observer;
};

using ObserverList = std::vector<std::shared_ptr<ObserverEntry>>;

}  // namespace

struct ORVNetworkMonitor::Impl {
    explicit Impl(std::shared_ptr<PathMonitor> monitor) : networkMonitor(std::move(monitor)) {}

    [[nodiscard]] std::shared_ptr<const ObserverList> observerSnapshot() {
        const std::lock_guard lock(observersMutex);
        return observers;
    }

    void join(std::shared_ptr<ObserverEntry> entry) {
        const std::lock_guard lock(observersMutex);
        auto next = std::make_shared<ObserverList>(*observers);
        next->push_back(std::move(entry));
        observers = std::move(next);
    }

    void leave(const ObserverEntry* entry) {
        const std::lock_guard lock(observersMutex);
        auto next = std::make_shared<ObserverList>();
        next->reserve(observers->size());
        std::copy_if(observers->begin(), observers->end(), std::back_inserter(*next),
                     [entry](const auto& joined) { return joined.get() != entry; });
        observers = std::move(next);
    }

    // Posts "onNetworkStateChanged": every joined observer, in joining order.
    void postStateChanged() {
        const auto snapshot = observerSnapshot();  // kept alive for the whole walk
        for (const auto& entry : *snapshot) {
            const std::lock_guard call(entry->callMutex);
            if (entry->joined && !closed.load()) {
                entry->observer();
            }
        }
    }

    std::shared_ptr<PathMonitor> networkMonitor;
    std::atomic<std::uint8_t> state{pack(NetworkState{})};
    std::atomic<bool> closed{false};
    // Held for the whole of one update, so the monitor's destructor can wait it out.
    std::mutex deliveryMutex;
    std::mutex observersMutex;
    std::shared_ptr<const ObserverList> observers = std::make_shared<ObserverList>();
};

ORVNetworkMonitor::ORVNetworkMonitor(std::shared_ptr<PathMonitor> pathMonitor)
    : impl_(std::make_shared<Impl>(std::move(pathMonitor))) {
    start();
}

ORVNetworkMonitor::~ORVNetworkMonitor() {
    // A monitor only we hold joins its thread here; one shared with others may
    // still be delivering, which `closed` and the delivery lock fence off.
    auto monitor = std::move(impl_->networkMonitor);
    monitor.reset();
    impl_->closed.store(true);
    const std::lock_guard waitForDelivery(impl_->deliveryMutex);
}

namespace {

std::shared_ptr<PathMonitor>& sharedPathMonitor() {
    static auto* const pathMonitor = new std::shared_ptr<PathMonitor>();
    return *pathMonitor;
}

// libnl tears its cache registry down from a library destructor at exit; a path read
// still running then aborts the process. Stop the reader first: exit handlers run
// before library destructors.
void stopSharedPathMonitorAtExit() {
    sharedPathMonitor()->stop();
}

}  // namespace

ORVNetworkMonitor& ORVNetworkMonitor::shared() {
    // Deliberately never destroyed: players may use it until the process ends. Only
    // its netlink reader is stopped at exit.
    static ORVNetworkMonitor* const instance = [] {
        sharedPathMonitor() = makeSystemPathMonitor();
        auto* monitor = new ORVNetworkMonitor(sharedPathMonitor());
        std::atexit(stopSharedPathMonitorAtExit);
        return monitor;
    }();
    return *instance;
}

NetworkState ORVNetworkMonitor::state() const noexcept {
    return unpack(impl_->state.load(std::memory_order_acquire));
}

std::shared_ptr<void> ORVNetworkMonitor::addObserver(Observer observer) {
    auto entry = std::make_shared<ObserverEntry>(std::move(observer));
    if (entry->observer) {
        impl_->join(entry);
    }
    void* const address = entry.get();
    return {address, [weakImpl = std::weak_ptr<Impl>(impl_), entry](void*) {
                {
                    const std::lock_guard call(entry->callMutex);
                    entry->joined = false;
                }
                if (const auto impl = weakImpl.lock()) {
                    impl->leave(entry.get());
                }
            }};
}

void ORVNetworkMonitor::start() {
    if (!impl_->networkMonitor) {
        ORV_LOG_E("No path monitor: the network stays not connected");
        return;
    }
    ORV_LOG_D("Network monitoring started!");
    impl_->networkMonitor->start([weakImpl = std::weak_ptr<Impl>(impl_)](const NetworkPath& path) {
        const auto impl = weakImpl.lock();
        if (!impl) {
            return;
        }
        const std::lock_guard delivery(impl->deliveryMutex);
        if (impl->closed.load()) {
            return;
        }
        const NetworkState next{path.satisfied, checkConnectionTypeForPath(path)};
        impl->state.store(pack(next), std::memory_order_release);
        impl->postStateChanged();
        ORV_LOG_D("Network status: {} | Connection type: {}",
                  next.isConnected ? "connected" : "not connected",
                  interfaceTypeName(next.connectionType));
    });
}

InterfaceType ORVNetworkMonitor::checkConnectionTypeForPath(const NetworkPath& path) noexcept {
    for (const InterfaceType type :
         {InterfaceType::wifi, InterfaceType::wiredEthernet, InterfaceType::cellular}) {
        if (path.usesInterfaceType(type)) {
            return type;
        }
    }
    return InterfaceType::other;
}

}  // namespace orlevo::detail
