/*
 * Stores each listener callback as a Call in calls_, then hands a copy of that Call to the
 * optional onCall hook.
 */
#include "support/RecordingPlayerEventListener.h"

#include <utility>

namespace orlevo::testing {

std::vector<std::string> RecordingPlayerEventListener::operations() const {
    std::vector<std::string> names;
    names.reserve(calls_.size());
    for (const auto& call : calls_) {
        names.push_back(call.operation);
    }
    return names;
}

void RecordingPlayerEventListener::onAdMarkData(
    const std::vector<std::shared_ptr<ORVAdMarkerEvent>>& events) {
    // The marker list goes in `marks` with a null event. The hook again gets a copy, so it may
    // change calls_ freely.
    calls_.push_back(Call{"onAdMarkData", nullptr, events});
    if (onCall) {
        const Call call = calls_.back();
        onCall(call);
    }
}

void RecordingPlayerEventListener::record(const char* operation, std::shared_ptr<ORVEvent> event) {
    calls_.push_back(Call{operation, std::move(event), {}});
    if (onCall) {
        // A copy: the hook may clear or add to the record.
        const Call call = calls_.back();
        onCall(call);
    }
}

}  // namespace orlevo::testing
