// VendorPlayerView: the engine's view showing one VendorPlayer, with its fullscreen
// controls and user-interface callbacks.
//
// Created by VendorPlayerFactory for a player and owned by the library's player
// (std::shared_ptr). Handlers and listeners given to it are held weakly. Main loop only.
//
// The view's video layer and its place in the host's view hierarchy (frame, resizing,
// picture-in-picture on the layer) are not part of this interface yet: they arrive with
// the platform view.
#pragma once

#include <orlevo/Vendor/VendorFullscreenHandler.h>
#include <orlevo/Vendor/VendorUserInterfaceListener.h>

#include <memory>

class VendorPlayerView {
  public:
    virtual ~VendorPlayerView() = default;

    /// The view's answer, which comes from its fullscreen handler (false without one).
    [[nodiscard]] virtual bool isFullscreen() const = 0;
    virtual void enterFullscreen() = 0;
    virtual void exitFullscreen() = 0;
    /// Replaces the fullscreen handler; an empty pointer removes it.
    virtual void setFullscreenHandler(std::weak_ptr<VendorFullscreenHandler> handler) = 0;
    /// Adds a listener at the end of the list; no duplicate check.
    virtual void addUserInterfaceListener(std::weak_ptr<VendorUserInterfaceListener> listener) = 0;

  protected:
    VendorPlayerView() = default;
    VendorPlayerView(const VendorPlayerView&) = default;
    VendorPlayerView& operator=(const VendorPlayerView&) = default;
};
