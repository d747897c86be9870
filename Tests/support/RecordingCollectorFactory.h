// RecordingCollectorFactory: hands a player RecordingAnalyticsCollectors and keeps
// every one it made, in order, so a test can read back what each was given and
// whether it was attached and detached, also after the player let go of it.
#pragma once

#include "Platform/Headless/RecordingAnalyticsCollector.h"

#include <memory>
#include <vector>

namespace orlevo::testing {

class RecordingCollectorFactory {
public:
    /// The factory to give the player; it records into this object, which must
    /// outlive it.
    [[nodiscard]] detail::AnalyticsCollectorFactory factory();

    /// Every collector made so far, oldest first.
    [[nodiscard]] const std::vector<std::shared_ptr<detail::RecordingAnalyticsCollector>>&
    collectors() const noexcept {
        return collectors_;
    }

private:
    std::vector<std::shared_ptr<detail::RecordingAnalyticsCollector>> collectors_;
};

}  // namespace orlevo::testing
