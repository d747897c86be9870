// PictureInPictureController: shows a video layer's picture in a floating window
// and reports the transitions to a delegate.
//
// Whether the device offers picture-in-picture at all is a process-wide answer
// (isPictureInPictureSupported()); a controller can only be made for a video layer
// where it is. Starting and stopping are requests: the delegate hears will-start,
// did-start, will-stop and did-stop as they happen, and isPictureInPictureActive()
// is true from just before did-start until just before did-stop.
//
// Ownership: the controller is owned by its user, keeps its layer alive and holds
// its delegate weakly. Threading: main loop only.
#pragma once

#include <orlevo/Platform/VideoLayer.h>

#include <atomic>
#include <functional>
#include <memory>

namespace orlevo::detail {

class PictureInPictureController;

/// Receives a controller's transitions. Every operation has an empty default.
class PictureInPictureControllerDelegate {
public:
    virtual ~PictureInPictureControllerDelegate() = default;

    virtual void pictureInPictureControllerWillStart(PictureInPictureController& /*controller*/) {}
    virtual void pictureInPictureControllerDidStart(PictureInPictureController& /*controller*/) {}
    virtual void pictureInPictureControllerWillStop(PictureInPictureController& /*controller*/) {}
    virtual void pictureInPictureControllerDidStop(PictureInPictureController& /*controller*/) {}

protected:
    PictureInPictureControllerDelegate() = default;
    PictureInPictureControllerDelegate(const PictureInPictureControllerDelegate&) = default;
    PictureInPictureControllerDelegate& operator=(const PictureInPictureControllerDelegate&) =
        default;
};

class PictureInPictureController {
public:
    virtual ~PictureInPictureController() = default;
    PictureInPictureController(const PictureInPictureController&) = delete;
    PictureInPictureController& operator=(const PictureInPictureController&) = delete;

    /// Whether this device offers picture-in-picture. Any thread.
    [[nodiscard]] static bool isPictureInPictureSupported() noexcept {
        return supported_.load(std::memory_order_relaxed);
    }
    /// Changes the process-wide answer above; for tests and for hosts that know
    /// better. True by default: the headless controller can always enter its
    /// windowless picture-in-picture state.
    static void setPictureInPictureSupported(bool supported) noexcept {
        supported_.store(supported, std::memory_order_relaxed);
    }

    /// The layer whose picture is shown.
    [[nodiscard]] virtual std::shared_ptr<VideoLayer> playerLayer() const = 0;
    [[nodiscard]] virtual bool isPictureInPictureActive() const = 0;

    /// Asks for picture-in-picture to start; nothing when it is already active.
    virtual void startPictureInPicture() = 0;
    /// Asks for picture-in-picture to stop; nothing when it is not active.
    virtual void stopPictureInPicture() = 0;

    /// The delegate, or null when none was set or it is gone.
    [[nodiscard]] virtual std::shared_ptr<PictureInPictureControllerDelegate> delegate() const = 0;
    /// Sets the delegate, held weakly; an empty pointer clears it.
    virtual void setDelegate(std::weak_ptr<PictureInPictureControllerDelegate> delegate) = 0;

protected:
    PictureInPictureController() = default;

private:
    inline static std::atomic<bool> supported_{true};
};

/// Makes a controller for a video layer; returns null when that is not possible
/// (no support, no layer). How the player gets its controllers, so that tests can
/// hand in their own.
using PictureInPictureControllerFactory =
    std::function<std::unique_ptr<PictureInPictureController>(std::shared_ptr<VideoLayer>)>;

}  // namespace orlevo::detail
