// FakePathMonitor: a PathMonitor whose paths the test chooses. push() delivers a
// path to the started handler on the calling thread, from any thread, one
// delivery at a time (as the platform does). Nothing is delivered before start().
#pragma once

#include "Util/PathMonitor.h"

#include <mutex>

namespace orlevo::testing {

class FakePathMonitor final : public detail::PathMonitor {
public:
    void start(UpdateHandler handler) override;

    /// Delivers `path`; false when the monitor has not been started.
    bool push(const detail::NetworkPath& path);
    [[nodiscard]] bool isStarted() const;

private:
    mutable std::mutex handlerMutex_;
    UpdateHandler handler_;
    std::mutex deliveryMutex_;
};

}  // namespace orlevo::testing
