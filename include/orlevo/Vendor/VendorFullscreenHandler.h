// VendorFullscreenHandler: what a VendorPlayerView asks when its controls want to enter
// or leave fullscreen. The view holds the handler weakly; the library gives it one
// (its fullscreen dispatcher) on the main loop, and the view calls it there.
#pragma once

namespace orlevo {

/// What a VendorPlayerView asks when its controls want to enter or leave fullscreen. The view holds
/// the handler weakly; the library gives it one (its fullscreen dispatcher) on the main loop, and
/// the view calls it there.
class VendorFullscreenHandler {
public:
    virtual ~VendorFullscreenHandler() = default;

    /// Whether the host's user interface is in fullscreen now.
    [[nodiscard]] virtual bool isFullscreen() const = 0;
    /// The view's controls ask to enter fullscreen.
    virtual void onFullscreenRequested() = 0;
    /// The view's controls ask to leave fullscreen.
    virtual void onFullscreenExitRequested() = 0;

protected:
    /// For implementations only.
    VendorFullscreenHandler() = default;
    /// For implementations only.
    VendorFullscreenHandler(const VendorFullscreenHandler&) = default;
    /// For implementations only.
    VendorFullscreenHandler& operator=(const VendorFullscreenHandler&) = default;
};

}  // namespace orlevo
