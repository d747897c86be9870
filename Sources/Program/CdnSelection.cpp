/*
 * Ranks CDN candidates and picks one per call, sending a share of picks to the second-ranked
 * candidate through a percent draw.
 */
#include "Program/CdnSelection.h"

#include <algorithm>
#include <mutex>
#include <random>

namespace orlevo::detail {

int drawPercent() {
    static std::mutex mutex;
    // Seeded once per process; the mutex serialises draws because the generator is shared by every
    // caller.
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> distribution(0, 99);
    std::lock_guard lock(mutex);
    return distribution(generator);
}

std::vector<ORVCdn> rankCdns(const ORVCdns& cdns) {
    std::vector<ORVCdn> ranked = cdns.cdn;
    // stable_sort keeps the candidates' input order among entries that ORVCdn's operator> treats
    // as equal.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const ORVCdn& a, const ORVCdn& b) { return a > b; });
    return ranked;
}

std::optional<ORVCdn> selectCdn(const ORVCdns& cdns, std::uint8_t failoverPercent,
                                const PercentDraw& draw) {
    if (cdns.cdn.empty()) {
        return std::nullopt;
    }
    const std::vector<ORVCdn> ranked = rankCdns(cdns);
    // Short-circuiting skips the draw for 0 or a single candidate; with 30, draws 0 to 29 pick
    // ranked[1].
    if (failoverPercent != 0 && ranked.size() >= 2 && draw() < failoverPercent) {
        return ranked[1];
    }
    return ranked.front();
}

}  // namespace orlevo::detail
