// VendorUserInterfaceListener: picture-in-picture transitions started from the engine's
// own controls. Every operation has an empty default body. A VendorPlayerView holds its
// user-interface listeners weakly and calls them on the main loop, in registration order.
#pragma once

struct VendorPictureInPictureEnterEvent {};
struct VendorPictureInPictureEnteredEvent {};
struct VendorPictureInPictureExitEvent {};
struct VendorPictureInPictureExitedEvent {};

/// Picture-in-picture transitions started from the engine's own controls. Every operation has an
/// empty default body. A VendorPlayerView holds its user-interface listeners weakly and calls them
/// on the main loop, in registration order.
class VendorUserInterfaceListener {
public:
    virtual ~VendorUserInterfaceListener() = default;

    virtual void onPictureInPictureEnter(const VendorPictureInPictureEnterEvent& /*event*/) {}
    virtual void onPictureInPictureEntered(const VendorPictureInPictureEnteredEvent& /*event*/) {}
    virtual void onPictureInPictureExit(const VendorPictureInPictureExitEvent& /*event*/) {}
    virtual void onPictureInPictureExited(const VendorPictureInPictureExitedEvent& /*event*/) {}

protected:
    /// For implementations only.
    VendorUserInterfaceListener() = default;
    /// For implementations only.
    VendorUserInterfaceListener(const VendorUserInterfaceListener&) = default;
    /// For implementations only.
    VendorUserInterfaceListener& operator=(const VendorUserInterfaceListener&) = default;
};
