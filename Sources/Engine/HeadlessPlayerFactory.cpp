/*
 * Builds each player on the shared scheduler and transport with the factory's options, and wraps a
 * given player in a HeadlessPlayerView.
 */
#include "Engine/HeadlessPlayerFactory.h"

#include "Platform/Headless/HeadlessPlayerView.h"

#include <utility>

namespace orlevo::detail {

HeadlessPlayerFactory::HeadlessPlayerFactory(std::shared_ptr<Scheduler> scheduler,
                                             std::shared_ptr<HttpTransport> transport,
                                             HeadlessPlayerOptions options)
    : scheduler_(std::move(scheduler)), transport_(std::move(transport)), options_(options) {}

std::shared_ptr<VendorPlayer> HeadlessPlayerFactory::createPlayer(
    std::shared_ptr<VendorPlayerConfig> config) {
    // Every player gets the same options_ value stored at construction.
    return HeadlessPlayer::create(std::move(config), scheduler_, transport_, options_);
}

std::shared_ptr<VendorPlayerView> HeadlessPlayerFactory::createPlayerView(
    std::shared_ptr<VendorPlayer> player) {
    return std::make_shared<HeadlessPlayerView>(std::move(player));
}

}  // namespace orlevo::detail
