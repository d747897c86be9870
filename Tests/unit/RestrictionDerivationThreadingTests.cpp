// Restrictions are derived on the main thread from the network monitor's snapshot
// while path updates arrive on another thread; run under ThreadSanitizer this shows
// the snapshot is the only shared datum and every derivation sees a consistent pair.
#include "Program/ProgramRestrictionRules.h"
#include "Util/ORVNetworkMonitor.h"
#include "support/FakePathMonitor.h"
#include "support/FixedDeviceInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using orlevo::detail::InterfaceType;
using orlevo::detail::NetworkPath;

TEST(RestrictionDerivationThreadingTest, DerivesWhilePathsArriveFromAnotherThread) {
    auto pathMonitor = std::make_shared<orlevo::testing::FakePathMonitor>();
    orlevo::detail::ORVNetworkMonitor monitor(pathMonitor);
    const orlevo::testing::FixedDeviceInfo device;

    ORVProgramEntitlements entitlements;
    entitlements.wf = true;
    entitlements.th = true;
    entitlements.pb = true;

    std::atomic<bool> done{false};
    std::thread pusher([&] {
        const NetworkPath wifi{true, {InterfaceType::wifi}};
        const NetworkPath cellular{true, {InterfaceType::cellular}};
        const NetworkPath offline{false, {}};
        for (int i = 0; i < 3000; ++i) {
            pathMonitor->push(i % 3 == 0 ? wifi : i % 3 == 1 ? cellular : offline);
        }
        done = true;
    });

    std::size_t derivations = 0;
    do {
        const auto inputs = orlevo::detail::restrictionInputs(monitor.state(), device);
        const auto restrictions = orlevo::detail::deriveProgramRestrictions(entitlements, inputs);
        // The pause restriction is unconditional; the first entry follows the network.
        ASSERT_FALSE(restrictions.empty());
        EXPECT_EQ(restrictions.back(), ORVProgramRestriction::pause);
        if (restrictions.size() == 2) {
            EXPECT_TRUE(restrictions.front() == ORVProgramRestriction::wifi ||
                        restrictions.front() == ORVProgramRestriction::cellular);
        } else {
            EXPECT_EQ(restrictions.size(), 1U);
        }
        ++derivations;
    } while (!done.load());
    pusher.join();
    EXPECT_GT(derivations, 0U);
}

TEST(RestrictionDerivationThreadingTest, PublicDerivationReadsTheLiveDevice) {
    ORVProgramEntitlements entitlements;
    entitlements.pb = true;
    entitlements.ap = true;
    entitlements.oh = true;
    const std::vector<ORVProgramRestriction> expected{ORVProgramRestriction::pause,
                                                      ORVProgramRestriction::airplay};
    EXPECT_EQ(entitlements.getProgramRestrictions(), expected);
}

}  // namespace
