/*
 * Implements the headless view. It builds a video layer and a platform view that carries it,
 * forwards fullscreen requests to a weakly held handler, and keeps user-interface listeners as
 * weak references that are filtered down to the live ones on each read.
 */
#include "Platform/Headless/HeadlessPlayerView.h"

#include <utility>

namespace orlevo::detail {

// view_ is built from layer_, so layer_ must stay declared before view_, because members
// initialise in declaration order.
HeadlessPlayerView::HeadlessPlayerView(std::shared_ptr<VendorPlayer> player)
    : player_(std::move(player)),
      layer_(std::make_shared<VideoLayer>()),
      view_(std::make_shared<PlatformView>(ViewRect{}, layer_)) {}

bool HeadlessPlayerView::isFullscreen() const {
    const auto handler = fullscreenHandler_.lock();
    return handler != nullptr && handler->isFullscreen();
}

void HeadlessPlayerView::enterFullscreen() {
    if (const auto handler = fullscreenHandler_.lock()) {
        handler->onFullscreenRequested();
    }
}

void HeadlessPlayerView::exitFullscreen() {
    if (const auto handler = fullscreenHandler_.lock()) {
        handler->onFullscreenExitRequested();
    }
}

void HeadlessPlayerView::setFullscreenHandler(std::weak_ptr<VendorFullscreenHandler> handler) {
    fullscreenHandler_ = std::move(handler);
}

void HeadlessPlayerView::addUserInterfaceListener(
    std::weak_ptr<VendorUserInterfaceListener> listener) {
    // Repeated or expired entries are stored as given. Expired ones are skipped only in the list
    // that userInterfaceListeners() returns.
    userInterfaceListeners_.push_back(std::move(listener));
}

std::vector<std::shared_ptr<VendorUserInterfaceListener>>
HeadlessPlayerView::userInterfaceListeners() const {
    std::vector<std::shared_ptr<VendorUserInterfaceListener>> live;
    for (const auto& weak : userInterfaceListeners_) {
        if (auto listener = weak.lock()) {
            live.push_back(std::move(listener));
        }
    }
    return live;
}

}  // namespace orlevo::detail
