/*
 * Records each program-listener callback as one text line in calls_, with the call's arguments
 * folded into the text.
 */
#include "support/RecordingProgramEventListener.h"

#include "Util/ORVUtil.h"

namespace orlevo::testing {

void RecordingProgramEventListener::onProgramLoaded() {
    calls_.emplace_back("onProgramLoaded");
}

void RecordingProgramEventListener::onProgramError(const ORVErrorPtr& error) {
    lastError_ = error;
    // A null error is recorded as "onProgramError:null" and also replaces lastError_, dropping any
    // earlier error.
    calls_.push_back("onProgramError:" + (error ? error->code() : std::string("null")));
}

void RecordingProgramEventListener::onProgramRestrictions(
    const std::vector<ORVProgramRestriction>& restrictions) {
    std::string line = "onProgramRestrictions:";
    for (std::size_t i = 0; i < restrictions.size(); ++i) {
        // Raw values are joined by commas with no trailing one: {202, 301} gives
        // "onProgramRestrictions:202,301", and an empty list gives just the prefix.
        line += (i == 0 ? "" : ",") + std::to_string(restrictions[i].rawValue());
    }
    calls_.push_back(std::move(line));
}

void RecordingProgramEventListener::onProgramTimeChanged(Instant startTime, Instant endTime) {
    calls_.push_back(timeChanged(startTime, endTime));
}

// Static, so a test can build the expected line with the same formatting the listener records.
std::string RecordingProgramEventListener::timeChanged(Instant startTime, Instant endTime) {
    return "onProgramTimeChanged:" + detail::toUTCDateString(startTime) + "-" +
           detail::toUTCDateString(endTime);
}

}  // namespace orlevo::testing
