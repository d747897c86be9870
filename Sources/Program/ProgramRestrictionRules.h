// The rules that turn a programme's entitlements into playback restrictions.
//
// Derivation is a pure function of the entitlements and of what the device looks like
// at the moment of asking (network state, device class, integrity check). Callers
// read those inputs just before deriving (restrictionInputs), so the same entitlements
// give different lists on WiFi and on cellular, or before the network monitor's first
// update. Pure functions: any thread.
#pragma once

#include "Util/DeviceInfo.h"
#include "Util/ORVNetworkMonitor.h"

#include <orlevo/ORVProgramEntitlements.h>
#include <orlevo/ORVProgramRestriction.h>

#include <vector>

namespace orlevo::detail {

struct RestrictionInputs {
    /// One snapshot of the network monitor; the default is its state before the first
    /// update: not connected, WiFi.
    NetworkState network;
    DeviceType deviceType = DeviceType::unspecified;
    /// The device-integrity check's answer.
    bool isJailbroken = false;

    friend bool operator==(const RestrictionInputs&, const RestrictionInputs&) = default;
};

/// Reads the device's class and integrity check now and pairs them with `network`
/// (one snapshot taken by the caller from the network monitor).
[[nodiscard]] RestrictionInputs restrictionInputs(const NetworkState& network,
                                                  const DeviceInfo& device);

/// One restriction per rule whose flag is present and true and whose condition holds,
/// in rule order: wf, th, fh, ph, tb, sb, jb, io, rw, fw, pb, rb, sf, sr, rn, ts, hi,
/// av, ap. Not de-duplicated ("th" and "fh" on cellular give cellular twice).
[[nodiscard]] std::vector<ORVProgramRestriction> deriveProgramRestrictions(
    const ORVProgramEntitlements& entitlements, const RestrictionInputs& inputs);

}  // namespace orlevo::detail
