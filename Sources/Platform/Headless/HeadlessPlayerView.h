// HeadlessPlayerView: the view of a HeadlessPlayer. It draws nothing; it owns the video layer
// a platform view would show, passes fullscreen requests to its fullscreen handler (the
// view's fullscreen state is the handler's answer) and keeps its user-interface listeners.
//
// Created by HeadlessPlayerFactory; handlers and listeners are held weakly. Main loop only.
#pragma once

#include <orlevo/Platform/VideoLayer.h>
#include <orlevo/Vendor/VendorPlayer.h>
#include <orlevo/Vendor/VendorPlayerView.h>

#include <memory>
#include <vector>

namespace orlevo::detail {

class HeadlessPlayerView final : public VendorPlayerView {
public:
    explicit HeadlessPlayerView(std::shared_ptr<VendorPlayer> player);

    /// A platform view carrying the video layer.
    [[nodiscard]] std::shared_ptr<PlatformView> platformView() const override { return view_; }

    /// The fullscreen handler's answer; false without one.
    [[nodiscard]] bool isFullscreen() const override;
    /// Asks the fullscreen handler to enter (or leave) fullscreen; nothing without one.
    void enterFullscreen() override;
    void exitFullscreen() override;
    void setFullscreenHandler(std::weak_ptr<VendorFullscreenHandler> handler) override;
    void addUserInterfaceListener(std::weak_ptr<VendorUserInterfaceListener> listener) override;

    [[nodiscard]] const std::shared_ptr<VendorPlayer>& player() const { return player_; }
    /// The layer the video would be drawn into.
    [[nodiscard]] const std::shared_ptr<VideoLayer>& videoLayer() const { return layer_; }
    /// Live user-interface listeners, in registration order.
    [[nodiscard]] std::vector<std::shared_ptr<VendorUserInterfaceListener>> userInterfaceListeners()
        const;

private:
    std::shared_ptr<VendorPlayer> player_;
    std::shared_ptr<VideoLayer> layer_;
    std::shared_ptr<PlatformView> view_;
    std::weak_ptr<VendorFullscreenHandler> fullscreenHandler_;
    std::vector<std::weak_ptr<VendorUserInterfaceListener>> userInterfaceListeners_;
};

}  // namespace orlevo::detail
