// HeadlessPictureInPictureController: a picture-in-picture controller with no
// window. It keeps the active state and calls its delegate exactly as a platform
// controller would, so the library's picture-in-picture path runs end to end.
//
// A request completes on the main loop after the call that made it returns: the
// controller posts one task to the scheduler that calls will-start (or will-stop),
// flips the active state and calls did-start (or did-stop). The task checks the
// state when it runs, so start, start, stop gives one start and one stop, in that
// order. A controller destroyed before its task runs, or by its delegate during
// the task, stops there.
#pragma once

#include "Platform/PictureInPictureController.h"
#include "Platform/Scheduler.h"

#include <memory>

namespace orlevo::detail {

class HeadlessPictureInPictureController final : public PictureInPictureController {
public:
    /// A controller for `layer` completing its requests through `scheduler`; null
    /// when picture-in-picture is not supported or either argument is null.
    [[nodiscard]] static std::unique_ptr<HeadlessPictureInPictureController> create(
        std::shared_ptr<VideoLayer> layer, std::shared_ptr<Scheduler> scheduler);

    /// create() bound to `scheduler`.
    [[nodiscard]] static PictureInPictureControllerFactory factory(
        std::shared_ptr<Scheduler> scheduler);

    ~HeadlessPictureInPictureController() override = default;

    [[nodiscard]] std::shared_ptr<VideoLayer> playerLayer() const override { return layer_; }
    [[nodiscard]] bool isPictureInPictureActive() const override { return active_; }
    void startPictureInPicture() override;
    void stopPictureInPicture() override;
    [[nodiscard]] std::shared_ptr<PictureInPictureControllerDelegate> delegate() const override {
        return delegate_.lock();
    }
    void setDelegate(std::weak_ptr<PictureInPictureControllerDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }

private:
    HeadlessPictureInPictureController(std::shared_ptr<VideoLayer> layer,
                                       std::shared_ptr<Scheduler> scheduler);

    void request(bool start);
    void complete(bool start);

    std::shared_ptr<VideoLayer> layer_;
    std::shared_ptr<Scheduler> scheduler_;
    std::weak_ptr<PictureInPictureControllerDelegate> delegate_;
    bool active_ = false;
    // Expires with the controller: posted tasks and delegate calls check it before
    // touching the controller again.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace orlevo::detail
