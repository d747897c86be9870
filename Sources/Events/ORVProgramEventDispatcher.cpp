#include "Events/ORVProgramEventDispatcher.h"

void ORVProgramEventDispatcher::addListener(std::shared_ptr<ORVProgramEventListener> listener) {
    if (listener) {
        listeners_.push_back(std::move(listener));
    }
}

// Each delivery walks a copy: a listener may add listeners, or drop the last
// reference to this dispatcher, while it is being called.

void ORVProgramEventDispatcher::onProgramLoaded() {
    const ListenerList snapshot = listeners_;
    for (const auto& listener : snapshot) {
        listener->onProgramLoaded();
    }
}

void ORVProgramEventDispatcher::onProgramError(const ORVErrorPtr& error) {
    const ListenerList snapshot = listeners_;
    for (const auto& listener : snapshot) {
        listener->onProgramError(error);
    }
}

void ORVProgramEventDispatcher::onProgramRestrictions(
    const std::vector<ORVProgramRestriction>& restrictions) {
    const ListenerList snapshot = listeners_;
    for (const auto& listener : snapshot) {
        listener->onProgramRestrictions(restrictions);
    }
}

void ORVProgramEventDispatcher::onProgramTimeChanged(Instant startTime, Instant endTime) {
    const ListenerList snapshot = listeners_;
    for (const auto& listener : snapshot) {
        listener->onProgramTimeChanged(startTime, endTime);
    }
}
