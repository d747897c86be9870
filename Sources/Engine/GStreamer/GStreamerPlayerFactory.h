// GStreamerPlayerFactory: makes the decoding engine: the HLS client of HeadlessPlayer
// (playlists, segments, adaptation, PDT, date ranges, retries, AES-128) with a
// GStreamerOutput of its own as the MediaSink that plays what it loads and keeps its
// clock. Each player gets its own output (one pipeline per player).
//
// The factory may be released once its players exist. Main loop only.
#pragma once

#include "Engine/GStreamer/GStreamerOutput.h"
#include "Engine/HeadlessPlayer.h"
#include "Platform/HttpTransport.h"
#include "Platform/Scheduler.h"

#include <orlevo/Vendor/VendorPlayerFactory.h>

#include <memory>

namespace orlevo::detail {

class GStreamerPlayerFactory final : public VendorPlayerFactory {
public:
    GStreamerPlayerFactory(std::shared_ptr<Scheduler> scheduler,
                           std::shared_ptr<HttpTransport> transport, GStreamerOutputOptions output,
                           HeadlessPlayerOptions engine = {});

    /// A HeadlessPlayer playing through a GStreamerOutput; never null (check
    /// GStreamerOutput::available() first: without GStreamer the player decodes nothing).
    [[nodiscard]] std::shared_ptr<VendorPlayer> createPlayer(
        std::shared_ptr<VendorPlayerConfig> config) override;
    /// A HeadlessPlayerView; never null.
    [[nodiscard]] std::shared_ptr<VendorPlayerView> createPlayerView(
        std::shared_ptr<VendorPlayer> player) override;

    /// The output of the last player made, for tools and tests (frame counts, snapshot).
    [[nodiscard]] std::shared_ptr<GStreamerOutput> lastOutput() const { return lastOutput_.lock(); }

private:
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<HttpTransport> transport_;
    GStreamerOutputOptions output_;
    HeadlessPlayerOptions engine_;
    std::weak_ptr<GStreamerOutput> lastOutput_;
};

}  // namespace orlevo::detail
