/*
 * Builds a factory lambda that captures this object, makes a fresh RecordingAnalyticsCollector on
 * each call, and keeps a shared reference to it before handing it over.
 */
#include "support/RecordingCollectorFactory.h"

#include <utility>

namespace orlevo::testing {

detail::AnalyticsCollectorFactory RecordingCollectorFactory::factory() {
    return [this](detail::AnalyticsCollectorConfig config)
               -> std::shared_ptr<detail::AnalyticsCollector> {
        auto collector = std::make_shared<detail::RecordingAnalyticsCollector>(std::move(config));
        collectors_.push_back(collector);
        return collector;
    };
}

}  // namespace orlevo::testing
