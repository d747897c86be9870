// The CDN choice made once per roll: rank the candidates by priority (highest
// first, answer order among equals) and send `failoverPercent` percent of the
// loads to the second-ranked one.
#pragma once

#include "Client/ORVCdn.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orlevo::detail {

/// Returns a uniformly drawn integer in [0, 99].
using PercentDraw = std::function<int()>;

/// A draw from a process-wide generator seeded from the system's entropy.
[[nodiscard]] int drawPercent();

/// The candidates by priority, highest first, answer order among equals.
[[nodiscard]] std::vector<ORVCdn> rankCdns(const ORVCdns& cdns);

/// The chosen CDN, or nothing for an empty list. `failoverPercent` 0 (or a single
/// candidate) never draws; otherwise one draw r picks the second-ranked entry when
/// r < failoverPercent, so exactly that many draws in 100 fail over and 100 or more
/// always does.
[[nodiscard]] std::optional<ORVCdn> selectCdn(const ORVCdns& cdns, std::uint8_t failoverPercent,
                                              const PercentDraw& draw = drawPercent);

}  // namespace orlevo::detail
