/*
 * Fans the four picture-in-picture transitions out to the registered listeners in registration
 * order. Each transition builds one event and hands that same instance to every listener. The list
 * is replaced rather than edited in place, so a delivery keeps walking the list it started with.
 */
#include <orlevo/Events/ORVPictureInPictureEventDispatcher.h>

#include <utility>

namespace {

using Listener = ORVPictureInPictureListener;
using ListenerList = ORVPictureInPictureEventDispatcher::ListenerList;

// Takes its own reference to the list: a listener may add listeners or destroy the
// dispatcher while the walk goes on.
template <typename Event>
void deliver(std::shared_ptr<const ListenerList> snapshot,
             void (Listener::*operation)(const std::shared_ptr<Event>&)) {
    // Only one event is made per transition, so every listener receives the same object rather
    // than a copy of its own.
    const auto event = std::make_shared<Event>();
    for (const auto& listener : *snapshot) {
        ((*listener).*operation)(event);
    }
}

}  // namespace

ORVPictureInPictureEventDispatcher::ORVPictureInPictureEventDispatcher()
    : listeners_(std::make_shared<const ListenerList>()) {}

void ORVPictureInPictureEventDispatcher::addListener(
    std::shared_ptr<ORVPictureInPictureListener> listener) {
    // Null listeners are rejected here, which lets deliver dereference every entry without
    // checking it.
    if (listener == nullptr) {
        return;
    }
    auto next = std::make_shared<ListenerList>();
    next->reserve(listeners_->size() + 1);
    *next = *listeners_;
    next->push_back(std::move(listener));
    listeners_ = std::move(next);
}

void ORVPictureInPictureEventDispatcher::pictureInPictureWillStart() {
    // listeners_ is passed by value, so the walk holds its own reference to this list even if a
    // listener replaces listeners_ or destroys the dispatcher.
    deliver<ORVPictureInPictureEnterEvent>(listeners_, &Listener::onPictureInPictureEnter);
}

void ORVPictureInPictureEventDispatcher::pictureInPictureDidStart() {
    deliver<ORVPictureInPictureEnteredEvent>(listeners_, &Listener::onPictureInPictureEntered);
}

void ORVPictureInPictureEventDispatcher::pictureInPictureWillStop() {
    deliver<ORVPictureInPictureExitEvent>(listeners_, &Listener::onPictureInPictureExit);
}

void ORVPictureInPictureEventDispatcher::pictureInPictureDidStop() {
    deliver<ORVPictureInPictureExitedEvent>(listeners_, &Listener::onPictureInPictureExited);
}
