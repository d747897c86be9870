/*
 * Creates a picture-in-picture controller for a video layer when the platform supports it and
 * forwards the controller's four transition callbacks to a weakly held dispatcher. setListener
 * wraps the dispatcher in an adapter kept by the manager and installs it as the controller's
 * delegate; the adapter locks the dispatcher on every call and drops the call if it has gone.
 */
#include "ORVPictureInPictureManager.h"

#include "Util/ORVLog.h"

#include <utility>

using namespace orlevo;

class ORVPictureInPictureManager::DelegateAdapter final
    : public orlevo::detail::PictureInPictureControllerDelegate {
public:
    explicit DelegateAdapter(std::weak_ptr<ORVPictureInPictureEventDispatcher> dispatcher)
        : dispatcher_(std::move(dispatcher)) {}

    void pictureInPictureControllerWillStart(
        orlevo::detail::PictureInPictureController& /*controller*/) override {
        if (const auto dispatcher = dispatcher_.lock()) {
            dispatcher->pictureInPictureWillStart();
        }
    }
    void pictureInPictureControllerDidStart(
        orlevo::detail::PictureInPictureController& /*controller*/) override {
        if (const auto dispatcher = dispatcher_.lock()) {
            dispatcher->pictureInPictureDidStart();
        }
    }
    void pictureInPictureControllerWillStop(
        orlevo::detail::PictureInPictureController& /*controller*/) override {
        if (const auto dispatcher = dispatcher_.lock()) {
            dispatcher->pictureInPictureWillStop();
        }
    }
    void pictureInPictureControllerDidStop(
        orlevo::detail::PictureInPictureController& /*controller*/) override {
        if (const auto dispatcher = dispatcher_.lock()) {
            dispatcher->pictureInPictureDidStop();
        }
    }

private:
    std::weak_ptr<ORVPictureInPictureEventDispatcher> dispatcher_;
};

ORVPictureInPictureManager::ORVPictureInPictureManager(
    const std::shared_ptr<VideoLayer>& avPlayerLayer,
    const orlevo::detail::PictureInPictureControllerFactory& makeController) {
    if (orlevo::detail::PictureInPictureController::isPictureInPictureSupported()) {
        if (makeController) {
            // A supported platform with an empty factory leaves the controller null, as an
            // unsupported one does, so later calls must check for it.
            pictureInPictureController_ = makeController(avPlayerLayer);
        }
    } else {
        ORV_LOG_D("PictureInPicture is not supported on this device");
    }
}

ORVPictureInPictureManager::~ORVPictureInPictureManager() = default;

void ORVPictureInPictureManager::setListener(
    std::weak_ptr<ORVPictureInPictureEventDispatcher> listener) {
    listener_ = std::move(listener);
    if (!pictureInPictureController_) {
        return;
    }
    // An expired listener, including an empty pointer, clears the delegate and drops the adapter.
    if (listener_.expired()) {
        delegate_.reset();
        pictureInPictureController_->setDelegate({});
        return;
    }
    // Each call makes a new adapter, even for the same dispatcher.
    delegate_ = std::make_shared<DelegateAdapter>(listener_);
    pictureInPictureController_->setDelegate(delegate_);
}
