// ORVFullscreenEventDispatcher: the engine view's fullscreen handler, answering the
// view's questions and requests through the host's ORVFullscreenHandler.
//
// Ownership: the player owns the dispatcher (std::shared_ptr; the view holds it
// weakly) and the dispatcher holds the host's handler weakly. Without a handler, or
// once it is gone, the view is told "not fullscreen" and requests do nothing.
// Threading: main loop only.
#pragma once

#include <orlevo/Events/ORVFullscreenHandler.h>
#include <orlevo/Vendor/VendorFullscreenHandler.h>

#include <memory>
#include <utility>

/// The engine view's fullscreen handler, answering the view's questions and requests through the
/// host's ORVFullscreenHandler.
class ORVFullscreenEventDispatcher final : public orlevo::VendorFullscreenHandler {
public:
    ORVFullscreenEventDispatcher() = default;

    /// The host's handler; null when none was set or it has been released.
    [[nodiscard]] std::shared_ptr<ORVFullscreenHandler> fullscreenHandlerDelegate() const {
        return fullscreenHandlerDelegate_.lock();
    }
    /// Holds `handler` weakly; an empty pointer removes it.
    void setFullscreenHandlerDelegate(std::weak_ptr<ORVFullscreenHandler> handler) {
        fullscreenHandlerDelegate_ = std::move(handler);
    }

    /// The handler's `fullscreen()`; false without a handler.
    [[nodiscard]] bool isFullscreen() const override;
    /// Forwarded to the handler; nothing without one.
    void onFullscreenRequested() override;
    /// Forwarded to the handler; nothing without one.
    void onFullscreenExitRequested() override;

private:
    std::weak_ptr<ORVFullscreenHandler> fullscreenHandlerDelegate_;
};
