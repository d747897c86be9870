/*
 * Implements a picture-in-picture controller with no window. Each start or stop request posts one
 * main-loop task, and that task runs complete(). complete() ignores a request that matches the
 * current state; otherwise it calls the delegate's will callback, flips active_ and then calls the
 * did callback. The alive_ token guards the posted task and the gap between the two delegate
 * calls.
 */
#include "Platform/Headless/HeadlessPictureInPictureController.h"

#include "Platform/MainThreadCheck.h"

#include <utility>

namespace orlevo::detail {

// Returns null instead of a controller when support is off or an argument is null, so the factory
// below yields null in the same cases.
std::unique_ptr<HeadlessPictureInPictureController> HeadlessPictureInPictureController::create(
    std::shared_ptr<VideoLayer> layer, std::shared_ptr<Scheduler> scheduler) {
    if (!isPictureInPictureSupported() || !layer || !scheduler) {
        return nullptr;
    }
    return std::unique_ptr<HeadlessPictureInPictureController>(
        new HeadlessPictureInPictureController(std::move(layer), std::move(scheduler)));
}

PictureInPictureControllerFactory HeadlessPictureInPictureController::factory(
    std::shared_ptr<Scheduler> scheduler) {
    return [scheduler = std::move(scheduler)](
               std::shared_ptr<VideoLayer> layer) -> std::unique_ptr<PictureInPictureController> {
        return create(std::move(layer), scheduler);
    };
}

HeadlessPictureInPictureController::HeadlessPictureInPictureController(
    std::shared_ptr<VideoLayer> layer, std::shared_ptr<Scheduler> scheduler)
    : layer_(std::move(layer)), scheduler_(std::move(scheduler)) {}

void HeadlessPictureInPictureController::startPictureInPicture() {
    request(true);
}

void HeadlessPictureInPictureController::stopPictureInPicture() {
    request(false);
}

void HeadlessPictureInPictureController::request(bool start) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    // The task captures this as a raw pointer but checks a weak copy of alive_ first. Destroying
    // the controller releases alive_, so the task then does nothing.
    scheduler_->postToMain([this, alive = std::weak_ptr<int>(alive_), start] {
        if (!alive.expired()) {
            complete(start);
        }
    });
}

void HeadlessPictureInPictureController::complete(bool start) {
    // Compared when the task runs, not when it is posted. For start, start, stop, the second start
    // task finds active_ already true and returns.
    if (active_ == start) {
        return;
    }
    // The delegate may destroy this controller from either call.
    const std::weak_ptr<int> alive = alive_;
    if (auto delegate = delegate_.lock()) {
        if (start) {
            delegate->pictureInPictureControllerWillStart(*this);
        } else {
            delegate->pictureInPictureControllerWillStop(*this);
        }
    }
    // Checked between the will and did calls: if the will callback destroyed the controller,
    // neither active_ nor the did callback may be touched.
    if (alive.expired()) {
        return;
    }
    active_ = start;
    if (auto delegate = delegate_.lock()) {
        if (start) {
            delegate->pictureInPictureControllerDidStart(*this);
        } else {
            delegate->pictureInPictureControllerDidStop(*this);
        }
    }
}

}  // namespace orlevo::detail
