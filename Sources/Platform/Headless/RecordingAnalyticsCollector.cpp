/*
 * Records attaches and detaches in one call log and tracks the player currently attached.
 */
#include "Platform/Headless/RecordingAnalyticsCollector.h"

#include <utility>

namespace orlevo::detail {

AnalyticsCollectorFactory RecordingAnalyticsCollector::factory() {
    return [](AnalyticsCollectorConfig config) -> std::shared_ptr<AnalyticsCollector> {
        return std::make_shared<RecordingAnalyticsCollector>(std::move(config));
    };
}

void RecordingAnalyticsCollector::attachPlayer(AnalyticsPlayerHandle player) {
    if (player == nullptr) {
        return;
    }
    attached_ = player;
    calls_.push_back({AnalyticsCollectorCall::Kind::attach, player});
}

void RecordingAnalyticsCollector::detachPlayer() {
    // std::exchange logs the previously attached player (null if none) and clears it in one step.
    calls_.push_back({AnalyticsCollectorCall::Kind::detach, std::exchange(attached_, nullptr)});
}

}  // namespace orlevo::detail
