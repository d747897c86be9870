/*
 * Builds the engine's players and views. Each createPlayer() call copies the stored
 * HeadlessPlayerOptions, gives that copy a newly made GStreamerOutput as its sink, and hands it to
 * HeadlessPlayer::create with the shared scheduler and transport.
 */
#include "Engine/GStreamer/GStreamerPlayerFactory.h"

#include "Platform/Headless/HeadlessPlayerView.h"

#include <utility>

namespace orlevo::detail {

GStreamerPlayerFactory::GStreamerPlayerFactory(std::shared_ptr<Scheduler> scheduler,
                                               std::shared_ptr<HttpTransport> transport,
                                               GStreamerOutputOptions output,
                                               HeadlessPlayerOptions engine)
    : scheduler_(std::move(scheduler)),
      transport_(std::move(transport)),
      output_(output),
      engine_(std::move(engine)) {
    // Decoding needs the media itself.
    engine_.loadSegments = true;
}

std::shared_ptr<VendorPlayer> GStreamerPlayerFactory::createPlayer(
    std::shared_ptr<VendorPlayerConfig> config) {
    // A copy per call, so the stored options never hold a sink and each player gets an output of
    // its own.
    auto options = engine_;
    auto output = GStreamerOutput::create(scheduler_, output_);
    // Held weakly: lastOutput() goes empty once the player and its output are released, and each
    // call replaces the previous one.
    lastOutput_ = output;
    options.sink = std::move(output);
    return HeadlessPlayer::create(std::move(config), scheduler_, transport_, std::move(options));
}

std::shared_ptr<VendorPlayerView> GStreamerPlayerFactory::createPlayerView(
    std::shared_ptr<VendorPlayer> player) {
    return std::make_shared<HeadlessPlayerView>(std::move(player));
}

}  // namespace orlevo::detail
