/*
 * Builds the platform set a player needs around an in-process simulator. The constructor creates
 * the virtual-time scheduler first, gives the simulator a clock that reads it, and aims the curl
 * transport at the same scheduler; the key-value store, path monitor and device info are test
 * doubles. SetUp starts the simulator and stops the test if it cannot listen. TearDown shuts the
 * transport down before stopping the simulator. Tests call runUntil, services and pushPath in
 * between.
 */
#include "support/VirtualTimeSimFixture.h"

#include "Platform/InMemoryKeyValueStore.h"

namespace orlevo::testing {

// The lambda keeps a raw scheduler pointer, so the simulator's clock is only valid while
// scheduler_ lives. That holds because scheduler_ is declared before sim_ and is destroyed after
// it.
zanthsim::Config VirtualTimeSimFixture::withClock(zanthsim::Config config,
                                                  VirtualTimeScheduler* scheduler) {
    config.clock = [scheduler] { return scheduler->now(); };
    return config;
}

// Initialisers run in declaration order, so scheduler_ exists before sim_ reads scheduler_.get()
// and before the transport takes a share of it.
VirtualTimeSimFixture::VirtualTimeSimFixture(zanthsim::Config config)
    : scheduler_(std::make_shared<VirtualTimeScheduler>()),
      sim_(withClock(std::move(config), scheduler_.get())),
      transport_(std::make_shared<detail::CurlHttpTransport>(scheduler_)),
      store_(std::make_shared<detail::InMemoryKeyValueStore>()),
      pathMonitor_(std::make_shared<FakePathMonitor>()),
      networkMonitor_(std::make_shared<detail::ORVNetworkMonitor>(pathMonitor_)),
      deviceInfo_(std::make_shared<FixedDeviceInfo>()) {}

void VirtualTimeSimFixture::SetUp() {
    ASSERT_TRUE(sim_.start()) << "zanth-sim cannot listen";
}

void VirtualTimeSimFixture::TearDown() {
    // Ends the exchanges and releases the completions still queued: nothing runs them now.
    transport_->shutdown();
    sim_.stop();
}

bool VirtualTimeSimFixture::runUntil(const std::function<bool()>& done,
                                     std::chrono::milliseconds timeout) {
    const bool held = scheduler_->runUntil(done, timeout);
    // EXPECT rather than ASSERT lets the test go on; callers can use the returned flag to stop
    // early.
    EXPECT_TRUE(held) << "the main loop did not reach the expected state in time";
    return held;
}

detail::PlatformServices VirtualTimeSimFixture::services() const {
    detail::PlatformServices services;
    services.scheduler = scheduler_;
    services.httpTransport = transport_;
    services.store = store_;
    services.networkMonitor = networkMonitor_;
    services.deviceInfo = deviceInfo_;
    return services;
}

ORVBackendConfiguration VirtualTimeSimFixture::backendConfiguration() const {
    return ORVBackendConfiguration(sim_.baseUrl(), "token", "", "owner");
}

void VirtualTimeSimFixture::pushPath(bool satisfied, detail::InterfaceType type) {
    // Each push carries exactly one interface type.
    pathMonitor_->push(detail::NetworkPath{satisfied, {type}});
}

}  // namespace orlevo::testing
