// ORVFullscreenHandler: what a host implements to put its user interface into and out
// of fullscreen when the player's controls ask for it.
//
// The player holds the handler weakly: the host keeps it alive, and once it is gone
// the player answers "not fullscreen" and ignores requests. Called on the main loop.
#pragma once

/// What a host implements to put its user interface into and out of fullscreen when the player's
/// controls ask for it.
class ORVFullscreenHandler {
public:
    virtual ~ORVFullscreenHandler() = default;

    /// Whether the host's user interface is in fullscreen now.
    [[nodiscard]] virtual bool fullscreen() const = 0;
    /// The player's controls ask to enter fullscreen.
    virtual void onFullscreenRequested() = 0;
    /// The player's controls ask to leave fullscreen.
    virtual void onFullscreenExitRequested() = 0;

protected:
    /// For implementations only.
    ORVFullscreenHandler() = default;
    /// For implementations only.
    ORVFullscreenHandler(const ORVFullscreenHandler&) = default;
    /// For implementations only.
    ORVFullscreenHandler& operator=(const ORVFullscreenHandler&) = default;
};
