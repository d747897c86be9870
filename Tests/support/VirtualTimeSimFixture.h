// VirtualTimeSimFixture: zanth-sim in-process on a free loopback port, the curl
// transport aimed at it, and every other platform piece a player leans on as a
// test double, all on one VirtualTimeScheduler: HTTP completions come through the
// real transport thread, while timers, delays and the wall clock (which the
// simulator's programme guide follows too) are virtual.
//
// services() hands the set to a programme manager or a player.
#pragma once

#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/KeyValueStore.h"
#include "Platform/PlatformServices.h"
#include "Util/ORVNetworkMonitor.h"
#include "support/FakePathMonitor.h"
#include "support/FixedDeviceInfo.h"
#include "support/VirtualTimeScheduler.h"

#include <orlevo/Configuration/ORVBackendConfiguration.h>

#include <gtest/gtest.h>

#include <ZanthSim.h>
#include <chrono>
#include <functional>
#include <memory>

namespace orlevo::testing {

class VirtualTimeSimFixture : public ::testing::Test {
protected:
    /// `config.clock` is replaced by the scheduler's wall clock.
    explicit VirtualTimeSimFixture(zanthsim::Config config = zanthsim::Config::demo());

    void SetUp() override;
    void TearDown() override;

    /// scheduler_->runUntil(done), failing the test when `done()` does not come to hold.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

    /// The platform pieces below, as a player takes them.
    [[nodiscard]] detail::PlatformServices services() const;
    /// The simulator with token "token", owner "owner" and no account.
    [[nodiscard]] ORVBackendConfiguration backendConfiguration() const;

    /// Delivers one network path through the fake path monitor, on the calling thread.
    void pushPath(bool satisfied, detail::InterfaceType type);

    std::shared_ptr<VirtualTimeScheduler> scheduler_;
    zanthsim::ZanthSim sim_;
    std::shared_ptr<detail::CurlHttpTransport> transport_;
    std::shared_ptr<detail::KeyValueStore> store_;
    std::shared_ptr<FakePathMonitor> pathMonitor_;
    std::shared_ptr<detail::ORVNetworkMonitor> networkMonitor_;
    std::shared_ptr<FixedDeviceInfo> deviceInfo_;

private:
    static zanthsim::Config withClock(zanthsim::Config config, VirtualTimeScheduler* scheduler);
};

}  // namespace orlevo::testing
