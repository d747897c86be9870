/*
 * Keeps quartile listeners weakly in an immutable list behind a shared pointer and swaps in a new
 * list on every change, so a pointer copied earlier still sees the list it held. Adding never
 * checks for duplicates.
 */
#include <orlevo/Events/ORVQuartileEventDispatcher.h>

#include <algorithm>
#include <utility>

ORVQuartileEventDispatcher::ORVQuartileEventDispatcher()
    : listeners_(std::make_shared<const ListenerList>()) {}

void ORVQuartileEventDispatcher::addEventListener(
    std::weak_ptr<ORVQuartileEventListener> listener) {
    auto next = std::make_shared<ListenerList>(*listeners_);
    next->push_back(std::move(listener));
    listeners_ = std::move(next);
}

void ORVQuartileEventDispatcher::removeEventListener(const ORVQuartileEventListener* listener) {
    // Only a live entry can be this object; released entries never match.
    const auto found = std::find_if(listeners_->begin(), listeners_->end(), [&](const auto& entry) {
        const auto locked = entry.lock();
        return locked != nullptr && locked.get() == listener;
    });
    if (found == listeners_->end()) {
        return;
    }
    // Only the first live match is dropped: a listener added twice keeps its later entry, and
    // released entries are carried into the new list.
    auto next = std::make_shared<ListenerList>();
    next->insert(next->end(), listeners_->begin(), found);
    next->insert(next->end(), std::next(found), listeners_->end());
    listeners_ = std::move(next);
}

void ORVQuartileEventDispatcher::removeAllEventListeners() {
    listeners_ = std::make_shared<const ListenerList>();
}
