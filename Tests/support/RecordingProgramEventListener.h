// RecordingProgramEventListener: an ORVProgramEventListener that writes each call as
// one line of text, so tests assert whole sequences:
//   "onProgramLoaded"
//   "onProgramError:4-61-2"
//   "onProgramRestrictions:202,301"
//   "onProgramTimeChanged:2024-03-01 18:00:00-2024-03-01 18:30:00" (UTC)
// and keeps the last error object. Main loop only.
#pragma once

#include <orlevo/Events/ORVProgramEventListener.h>

#include <string>
#include <vector>

namespace orlevo::testing {

class RecordingProgramEventListener final : public ORVProgramEventListener {
public:
    void onProgramLoaded() override;
    void onProgramError(const ORVErrorPtr& error) override;
    void onProgramRestrictions(const std::vector<ORVProgramRestriction>& restrictions) override;
    void onProgramTimeChanged(Instant startTime, Instant endTime) override;

    [[nodiscard]] const std::vector<std::string>& calls() const { return calls_; }
    void clear() { calls_.clear(); }
    [[nodiscard]] const ORVErrorPtr& lastError() const { return lastError_; }

    /// The text a time-changed call is recorded with.
    [[nodiscard]] static std::string timeChanged(Instant startTime, Instant endTime);

private:
    std::vector<std::string> calls_;
    ORVErrorPtr lastError_;
};

}  // namespace orlevo::testing
