// The pending final-beacon records a store holds, by session, for tests that check
// which sessions still owe the backend their final beacon.
#pragma once

#include "Client/ORVPendingBeaconData.h"
#include "Platform/KeyValueStore.h"

#include <vector>

namespace orlevo::testing {

/// Every readable record, the legacy single record first, then by store key.
[[nodiscard]] std::vector<ORVPendingBeaconData> pendingRecords(const detail::KeyValueStore& store);

/// The session ids of pendingRecords().
[[nodiscard]] std::vector<std::string> pendingSessions(const detail::KeyValueStore& store);

}  // namespace orlevo::testing
