// HeadlessPlayerFactory: makes HeadlessPlayer engines and their views on one scheduler and
// HTTP transport, with the same engine options for every player.
//
// The factory may be released once its players exist. Main loop only.
#pragma once

#include "Engine/HeadlessPlayer.h"
#include "Platform/HttpTransport.h"
#include "Platform/Scheduler.h"

#include <orlevo/Vendor/VendorPlayerFactory.h>

#include <memory>

namespace orlevo::detail {

class HeadlessPlayerFactory final : public VendorPlayerFactory {
public:
    HeadlessPlayerFactory(std::shared_ptr<Scheduler> scheduler,
                          std::shared_ptr<HttpTransport> transport,
                          HeadlessPlayerOptions options = {});

    /// A HeadlessPlayer; never null.
    [[nodiscard]] std::shared_ptr<VendorPlayer> createPlayer(
        std::shared_ptr<VendorPlayerConfig> config) override;
    /// A HeadlessPlayerView; never null.
    [[nodiscard]] std::shared_ptr<VendorPlayerView> createPlayerView(
        std::shared_ptr<VendorPlayer> player) override;

private:
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<HttpTransport> transport_;
    HeadlessPlayerOptions options_;
};

}  // namespace orlevo::detail
