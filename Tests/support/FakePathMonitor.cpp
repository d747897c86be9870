/*
 * Keeps the started handler under one lock and delivers pushed paths under another, so start() can
 * run during a delivery while deliveries never overlap.
 */
#include "support/FakePathMonitor.h"

namespace orlevo::testing {

void FakePathMonitor::start(UpdateHandler handler) {
    const std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

bool FakePathMonitor::push(const detail::NetworkPath& path) {
    UpdateHandler handler;
    {
        const std::lock_guard lock(handlerMutex_);
        // The handler is copied out so the handler lock is not held while the handler runs.
        handler = handler_;
    }
    if (!handler) {
        return false;
    }
    const std::lock_guard delivery(deliveryMutex_);
    handler(path);
    return true;
}

bool FakePathMonitor::isStarted() const {
    const std::lock_guard lock(handlerMutex_);
    return static_cast<bool>(handler_);
}

}  // namespace orlevo::testing
