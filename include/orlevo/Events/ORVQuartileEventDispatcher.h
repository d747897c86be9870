// ORVQuartileEventDispatcher: the receivers of the library's ad events (started,
// finished, quartile); the ad tracker derives from it.
//
// A receiver that is also an ORVPlayerEventDispatcher (the player is) gets each ad
// event delivered straight to its host listeners; any other receiver gets its own
// ORVQuartileEventListener operation called.
//
// Ownership: receivers are held weakly, since the player that registers itself owns
// the tracker; a released receiver is skipped. Threading: main loop only.
#pragma once

#include <orlevo/Events/ORVQuartileEventListener.h>

#include <memory>
#include <vector>

/// The receivers of the library's ad events (started, finished, quartile); the ad tracker derives
/// from it.
class ORVQuartileEventDispatcher {
public:
    /// The receivers, held weakly, in registration order.
    using ListenerList = std::vector<std::weak_ptr<ORVQuartileEventListener>>;

    ORVQuartileEventDispatcher();
    virtual ~ORVQuartileEventDispatcher() = default;

    ORVQuartileEventDispatcher(const ORVQuartileEventDispatcher&) = delete;
    ORVQuartileEventDispatcher& operator=(const ORVQuartileEventDispatcher&) = delete;

    /// Appends `listener` (held weakly); no duplicate check.
    virtual void addEventListener(std::weak_ptr<ORVQuartileEventListener> listener);
    /// Removes the first entry that is this very object; nothing if it is not registered.
    virtual void removeEventListener(const ORVQuartileEventListener* listener);
    /// Empties the list.
    virtual void removeAllEventListeners();

    /// The receivers in registration order, as an immutable snapshot. Never null.
    [[nodiscard]] std::shared_ptr<const ListenerList> listeners() const { return listeners_; }

private:
    std::shared_ptr<const ListenerList> listeners_;
};
