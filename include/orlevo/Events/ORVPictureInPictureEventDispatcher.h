// ORVPictureInPictureEventDispatcher: raises the four picture-in-picture events to the
// host's ORVPictureInPictureListeners when the picture-in-picture controller reports
// that it will start, did start, will stop or did stop.
//
// Ownership: the player owns the dispatcher (std::shared_ptr); the controller's
// delegate and the engine view hold it weakly. Registered listeners are kept alive;
// there is no removal. Threading: main loop only.
//
// It is also a VendorUserInterfaceListener so the player can register it with the
// engine view; the view's own picture-in-picture callbacks raise nothing, the
// controller's four operations below are the one source of these events.
#pragma once

#include <orlevo/Events/ORVPictureInPictureListener.h>
#include <orlevo/Vendor/VendorUserInterfaceListener.h>

#include <memory>
#include <vector>

/// Raises the four picture-in-picture events to the host's ORVPictureInPictureListeners when the
/// picture-in-picture controller reports that it will start, did start, will stop or did stop.
class ORVPictureInPictureEventDispatcher final : public orlevo::VendorUserInterfaceListener {
public:
    /// The host's picture-in-picture listeners, in registration order.
    using ListenerList = std::vector<std::shared_ptr<ORVPictureInPictureListener>>;

    ORVPictureInPictureEventDispatcher();

    /// Appends `listener`; no duplicate check. A null listener is ignored.
    void addListener(std::shared_ptr<ORVPictureInPictureListener> listener);
    /// The registered listeners in registration order, as an immutable snapshot.
    [[nodiscard]] std::shared_ptr<const ListenerList> listeners() const { return listeners_; }

    // The controller's delegate callbacks. Each builds one event, whether or not anyone
    // listens, and hands that same object to every listener of a snapshot.

    /// Delivered to onPictureInPictureEnter.
    void pictureInPictureWillStart();
    /// Delivered to onPictureInPictureEntered.
    void pictureInPictureDidStart();
    /// Delivered to onPictureInPictureExit.
    void pictureInPictureWillStop();
    /// Delivered to onPictureInPictureExited.
    void pictureInPictureDidStop();

private:
    std::shared_ptr<const ListenerList> listeners_;
};
