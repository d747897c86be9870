// VendorUserInterfaceListener: picture-in-picture transitions started from the engine's
// own controls. Every operation has an empty default body. A VendorPlayerView holds its
// user-interface listeners weakly and calls them on the main loop, in registration order.
#pragma once

namespace orlevo {

/// Picture-in-picture is about to start.
struct VendorPictureInPictureEnterEvent {};
/// Picture-in-picture has started.
struct VendorPictureInPictureEnteredEvent {};
/// Picture-in-picture is about to stop.
struct VendorPictureInPictureExitEvent {};
/// Picture-in-picture has stopped.
struct VendorPictureInPictureExitedEvent {};

/// Picture-in-picture transitions started from the engine's own controls. Every operation has an
/// empty default body. A VendorPlayerView holds its user-interface listeners weakly and calls them
/// on the main loop, in registration order.
class VendorUserInterfaceListener {
public:
    virtual ~VendorUserInterfaceListener() = default;

    /// Picture-in-picture is about to start.
    virtual void onPictureInPictureEnter(const VendorPictureInPictureEnterEvent& /*event*/) {}
    /// Picture-in-picture has started.
    virtual void onPictureInPictureEntered(const VendorPictureInPictureEnteredEvent& /*event*/) {}
    /// Picture-in-picture is about to stop.
    virtual void onPictureInPictureExit(const VendorPictureInPictureExitEvent& /*event*/) {}
    /// Picture-in-picture has stopped.
    virtual void onPictureInPictureExited(const VendorPictureInPictureExitedEvent& /*event*/) {}

protected:
    /// For implementations only.
    VendorUserInterfaceListener() = default;
    /// For implementations only.
    VendorUserInterfaceListener(const VendorUserInterfaceListener&) = default;
    /// For implementations only.
    VendorUserInterfaceListener& operator=(const VendorUserInterfaceListener&) = default;
};

}  // namespace orlevo
