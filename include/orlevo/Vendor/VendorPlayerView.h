// VendorPlayerView: the engine's view showing one VendorPlayer, with its fullscreen
// controls and user-interface callbacks.
//
// Created by VendorPlayerFactory for a player and owned by the library's player
// (std::shared_ptr). Handlers and listeners given to it are held weakly. Main loop only.
//
// platformView() is the view as it sits in a view hierarchy: the library inserts it into
// the host's view, and its video layer (PlatformView::videoLayer()) is where the video is
// drawn, scaled by the layer's gravity and shown in picture-in-picture.
#pragma once

#include <orlevo/Platform/PlatformView.h>
#include <orlevo/Vendor/VendorFullscreenHandler.h>
#include <orlevo/Vendor/VendorUserInterfaceListener.h>

#include <memory>

namespace orlevo {

/// The engine's view showing one VendorPlayer, with its fullscreen controls and user-interface
/// callbacks.
class VendorPlayerView {
public:
    virtual ~VendorPlayerView() = default;

    /// The platform view showing the video; the same object on every call, never null.
    /// Its video layer is null for a view that draws into something other than a layer.
    [[nodiscard]] virtual std::shared_ptr<PlatformView> platformView() const = 0;

    /// The view's answer, which comes from its fullscreen handler (false without one).
    [[nodiscard]] virtual bool isFullscreen() const = 0;
    /// Asks the fullscreen handler to enter fullscreen; nothing without one.
    virtual void enterFullscreen() = 0;
    /// Asks the fullscreen handler to leave fullscreen; nothing without one.
    virtual void exitFullscreen() = 0;
    /// Replaces the fullscreen handler; an empty pointer removes it.
    virtual void setFullscreenHandler(std::weak_ptr<VendorFullscreenHandler> handler) = 0;
    /// Adds a listener at the end of the list; no duplicate check.
    virtual void addUserInterfaceListener(std::weak_ptr<VendorUserInterfaceListener> listener) = 0;

protected:
    /// For implementations only.
    VendorPlayerView() = default;
    /// For implementations only.
    VendorPlayerView(const VendorPlayerView&) = default;
    /// For implementations only.
    VendorPlayerView& operator=(const VendorPlayerView&) = default;
};

}  // namespace orlevo
