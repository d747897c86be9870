/*
 * Forwards fullscreen queries and requests to a handler that is held only weakly. Once that
 * handler is gone, requests are dropped without notice and isFullscreen reports false.
 */
#include <orlevo/Events/ORVFullscreenEventDispatcher.h>

bool ORVFullscreenEventDispatcher::isFullscreen() const {
    const auto handler = fullscreenHandlerDelegate_.lock();
    return handler != nullptr && handler->fullscreen();
}

void ORVFullscreenEventDispatcher::onFullscreenRequested() {
    if (const auto handler = fullscreenHandlerDelegate_.lock()) {
        handler->onFullscreenRequested();
    }
}

void ORVFullscreenEventDispatcher::onFullscreenExitRequested() {
    if (const auto handler = fullscreenHandlerDelegate_.lock()) {
        handler->onFullscreenExitRequested();
    }
}
