// ORVPictureInPictureManager: the player's picture-in-picture controller for the
// engine view's video layer, and the object that hears the controller's transitions
// (the player's picture-in-picture dispatcher).
//
// Ownership: the player owns the manager; the manager owns the controller (absent when
// the device offers no picture-in-picture or none could be made) and holds its listener
// weakly. Threading: main loop only.
#pragma once

#include "Platform/PictureInPictureController.h"

#include <orlevo/Events/ORVPictureInPictureEventDispatcher.h>
#include <orlevo/Platform/VideoLayer.h>

#include <memory>

class ORVPictureInPictureManager {
public:
    /// Makes a controller for `avPlayerLayer` through `makeController` when the device
    /// supports picture-in-picture; logs a debug line when it does not.
    ORVPictureInPictureManager(
        const std::shared_ptr<orlevo::VideoLayer>& avPlayerLayer,
        const orlevo::detail::PictureInPictureControllerFactory& makeController);
    ~ORVPictureInPictureManager();

    ORVPictureInPictureManager(const ORVPictureInPictureManager&) = delete;
    ORVPictureInPictureManager& operator=(const ORVPictureInPictureManager&) = delete;

    /// Null when there is none.
    [[nodiscard]] orlevo::detail::PictureInPictureController* pictureInPictureController() const {
        return pictureInPictureController_.get();
    }

    /// The object told about the controller's transitions; null when none or gone.
    [[nodiscard]] std::shared_ptr<ORVPictureInPictureEventDispatcher> listener() const {
        return listener_.lock();
    }
    /// Stores `listener` weakly and makes it the controller's delegate (an empty pointer
    /// clears the delegate).
    void setListener(std::weak_ptr<ORVPictureInPictureEventDispatcher> listener);

private:
    class DelegateAdapter;

    std::unique_ptr<orlevo::detail::PictureInPictureController> pictureInPictureController_;
    std::weak_ptr<ORVPictureInPictureEventDispatcher> listener_;
    /// Turns the controller's delegate calls into the dispatcher's four operations.
    std::shared_ptr<DelegateAdapter> delegate_;
};
