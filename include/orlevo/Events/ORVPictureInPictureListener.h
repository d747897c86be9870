// ORVPictureInPictureListener: what a host implements to follow picture-in-picture.
// The player keeps each registered listener alive; one object added twice is called
// twice. Every operation runs on the main loop and has an empty default body. All
// listeners of one occurrence receive the same event object.
#pragma once

#include <orlevo/Events/ORVPictureInPictureEnterEvent.h>
#include <orlevo/Events/ORVPictureInPictureEnteredEvent.h>
#include <orlevo/Events/ORVPictureInPictureExitEvent.h>
#include <orlevo/Events/ORVPictureInPictureExitedEvent.h>

#include <memory>

/// What a host implements to follow picture-in-picture. The player keeps each registered listener
/// alive; one object added twice is called twice. Every operation runs on the main loop and has an
/// empty default body. All listeners of one occurrence receive the same event object.
class ORVPictureInPictureListener {
public:
    virtual ~ORVPictureInPictureListener() = default;

    /// Picture-in-picture is about to start.
    virtual void onPictureInPictureEnter(
        const std::shared_ptr<ORVPictureInPictureEnterEvent>& /*event*/) {}
    /// Picture-in-picture has started.
    virtual void onPictureInPictureEntered(
        const std::shared_ptr<ORVPictureInPictureEnteredEvent>& /*event*/) {}
    /// Picture-in-picture is about to stop.
    virtual void onPictureInPictureExit(
        const std::shared_ptr<ORVPictureInPictureExitEvent>& /*event*/) {}
    /// Picture-in-picture has stopped.
    virtual void onPictureInPictureExited(
        const std::shared_ptr<ORVPictureInPictureExitedEvent>& /*event*/) {}

protected:
    /// For implementations only.
    ORVPictureInPictureListener() = default;
    /// For implementations only.
    ORVPictureInPictureListener(const ORVPictureInPictureListener&) = default;
    /// For implementations only.
    ORVPictureInPictureListener& operator=(const ORVPictureInPictureListener&) = default;
};
