/*
 * Collects per-load playback figures from two sources: vendor player callbacks, and exchanges
 * reported by StatsHttpTransport through recordExchange. Time is integrated lazily. markedAt_
 * marks the start of the unsettled stretch, and settle() adds that stretch to the playing time and
 * bit-seconds before any change to the playing, stall or bitrate state. snapshot() computes the
 * same pending amounts on a copy, leaving the state untouched. beginLoad() resets every figure and
 * starts the optional repeating timer, and stopEvents() cancels it.
 */
#include "Stats/PlaybackStatsCollector.h"

#include "Platform/PlatformServices.h"
#include "Stats/StatsHttpTransport.h"

#include <algorithm>
#include <utility>

namespace orlevo::detail {
namespace {

double seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

// markedAt_ starts at construction time, so a first settle() has a valid mark even before
// beginLoad().
PlaybackStatsCollector::PlaybackStatsCollector(std::shared_ptr<Scheduler> scheduler,
                                               ORVPlaybackStatsOptions options)
    : scheduler_(std::move(scheduler)), options_(options), markedAt_(scheduler_->tickNow()) {}

PlaybackStatsCollector::~PlaybackStatsCollector() {
    stopEvents();
}

void PlaybackStatsCollector::install(PlatformServices& services,
                                     const ORVPlaybackStatsOptions& options) {
    // Installs when statistics are enabled or the event interval is positive. A zero, negative or
    // NaN interval counts as no interval.
    if (!options.isEnabled && !(options.eventInterval > 0)) {
        return;
    }
    auto collector = std::make_shared<PlaybackStatsCollector>(services.scheduler, options);
    // The wrapper holds the collector weakly, and services keep the strong reference in
    // playbackStats.
    services.httpTransport =
        std::make_shared<StatsHttpTransport>(std::move(services.httpTransport), collector);
    services.playbackStats = std::move(collector);
}

void PlaybackStatsCollector::attach(const std::shared_ptr<VendorPlayer>& player, Deliver deliver) {
    player_ = player;
    deliver_ = std::move(deliver);
    // The listener is registered weakly, so the player does not keep the collector alive.
    player->addPlayerListener(weak_from_this());
}

void PlaybackStatsCollector::beginLoad() {
    const auto now = scheduler_->tickNow();
    stats_ = ORVPlaybackStats{};
    loadStartedAt_ = now;
    const auto player = player_.lock();
    // Frames dropped before this load become the baseline that snapshot() subtracts.
    droppedFramesAtLoad_ = player ? player->droppedVideoFrames() : 0;
    playing_ = false;
    stallStartedAt_.reset();
    markedAt_ = now;
    bitSeconds_ = 0;
    variant_.reset();
    // Any timer from a previous load is cancelled before a new one is scheduled, so only one runs
    // at a time.
    stopEvents();
    if (options_.eventInterval > 0 && deliver_) {
        // The interval is in seconds, so 0.5 becomes 500 ms. A tiny value such as 0.0001 is raised
        // to the 1 ms floor.
        const auto period = std::chrono::duration_cast<Duration>(
            std::chrono::duration<double>(options_.eventInterval));
        eventTimer_ = scheduler_->scheduleRepeatingOnMain(
            std::max(period, Duration(std::chrono::milliseconds(1))), [weak = weak_from_this()] {
                // The listeners may let go of the player, and with it of this collector.
                if (const auto self = weak.lock()) {
                    // Calling a local copy keeps the callable alive even if the call replaces
                    // deliver_ through attach().
                    const auto deliver = self->deliver_;
                    deliver(std::make_shared<ORVStatsEvent>(self->snapshot()));
                }
            });
    }
}

void PlaybackStatsCollector::endLoad() {
    stopEvents();
}

void PlaybackStatsCollector::stopEvents() {
    if (eventTimer_) {
        eventTimer_->cancel();
        eventTimer_.reset();
    }
}

ORVHostTraffic& PlaybackStatsCollector::trafficOf(std::vector<ORVHostTraffic>& hosts,
                                                  const std::string& host) {
    // This is a linear search over the hosts, with new hosts appended in first-seen order. The
    // returned reference stays valid only until the vector next grows.
    const auto found = std::find_if(hosts.begin(), hosts.end(), [&](const ORVHostTraffic& entry) {
        return entry.host == host;
    });
    if (found != hosts.end()) {
        return *found;
    }
    hosts.push_back(ORVHostTraffic{host});
    return hosts.back();
}

void PlaybackStatsCollector::recordExchange(const StatsExchange& exchange) {
    switch (exchange.kind) {
        case HttpRequestKind::tracking:
            // Tracking pings are only counted and add no host traffic.
            ++(exchange.succeeded ? stats_.adPingsSent : stats_.adPingsFailed);
            return;
        case HttpRequestKind::media: {
            ORVHostTraffic& traffic = trafficOf(stats_.mediaHosts, exchange.host);
            ++traffic.requests;
            traffic.failedRequests += exchange.succeeded ? 0 : 1;
            traffic.bytes += exchange.bytes;
            return;
        }
        case HttpRequestKind::backend:
            break;
    }
    // All backend exchanges share one entry, whose host is overwritten by the latest exchange.
    ORVHostTraffic& traffic = stats_.backend;
    traffic.host = exchange.host;
    ++traffic.requests;
    traffic.failedRequests += exchange.succeeded ? 0 : 1;
    traffic.bytes += exchange.bytes;
    if (exchange.beacon) {
        // Beacons count as sent only when accepted, so a 200 answer whose document is not
        // "success" counts as failed.
        ++(exchange.accepted ? stats_.beaconsSent : stats_.beaconsFailed);
    }
}

void PlaybackStatsCollector::settle(TimePoint now) {
    // Only unstalled playing time counts. For example, 4 s at 2,000,000 bps adds 4 s and 8,000,000
    // bit-seconds. The mark moves in every case, so paused or stalled time is never counted later.
    if (playing_ && !stallStartedAt_ && now > markedAt_) {
        const double stretch = seconds(now - markedAt_);
        stats_.playingTime += stretch;
        bitSeconds_ += stretch * static_cast<double>(stats_.currentVideoBitrate);
    }
    markedAt_ = now;
}

void PlaybackStatsCollector::setPlaying(bool playing) {
    // Settling first credits the elapsed stretch to the old state before the new one applies.
    settle(scheduler_->tickNow());
    playing_ = playing;
}

void PlaybackStatsCollector::endStall(TimePoint now) {
    if (stallStartedAt_) {
        stats_.totalStallTime += seconds(now - *stallStartedAt_);
        stallStartedAt_.reset();
    }
}

ORVPlaybackStats PlaybackStatsCollector::snapshot() const {
    ORVPlaybackStats stats = stats_;
    const auto now = scheduler_->tickNow();
    double bitSeconds = bitSeconds_;
    // This repeats settle() on the copy so that the stored figures stay unchanged.
    if (playing_ && !stallStartedAt_ && now > markedAt_) {
        const double stretch = seconds(now - markedAt_);
        stats.playingTime += stretch;
        bitSeconds += stretch * static_cast<double>(stats.currentVideoBitrate);
    }
    if (stallStartedAt_) {
        stats.totalStallTime += seconds(now - *stallStartedAt_);
    }
    // The mean is weighted by time. For example, 4 s at 2 Mbps followed by 6 s at 1 Mbps gives (8M
    // + 6M) / 10 = 1.4 Mbps.
    stats.meanVideoBitrate = stats.playingTime > 0 ? bitSeconds / stats.playingTime : 0;
    if (const auto player = player_.lock()) {
        const std::uint64_t dropped = player->droppedVideoFrames();
        // If the player's counter fell below the load baseline, the raw counter is used instead of
        // an underflowing difference.
        stats.droppedVideoFrames =
            dropped >= droppedFramesAtLoad_ ? dropped - droppedFramesAtLoad_ : dropped;
    }
    return stats;
}

void PlaybackStatsCollector::onSourceLoaded(const VendorSourceLoadedEvent& /*event*/,
                                            VendorPlayer& player) {
    noteFirstVariant(player);
}

void PlaybackStatsCollector::onPlaying(const VendorPlayingEvent& /*event*/, VendorPlayer& player) {
    noteFirstVariant(player);
    setPlaying(true);
}

void PlaybackStatsCollector::noteFirstVariant(VendorPlayer& player) {
    // Engines report changes of variant, not the first choice: that one is asked for.
    if (variant_) {
        return;
    }
    if (const auto quality = player.videoQuality()) {
        // Settling before the bitrate is set keeps the earlier stretch at its own bitrate.
        settle(scheduler_->tickNow());
        variant_ = quality->identifier;
        stats_.currentVideoBitrate = quality->bitrate;
    }
}

void PlaybackStatsCollector::onPaused(const VendorPausedEvent& /*event*/,
                                      VendorPlayer& /*player*/) {
    setPlaying(false);
}

void PlaybackStatsCollector::onPlaybackFinished(const VendorPlaybackFinishedEvent& /*event*/,
                                                VendorPlayer& /*player*/) {
    setPlaying(false);
}

void PlaybackStatsCollector::onStallStarted(const VendorStallStartedEvent& /*event*/,
                                            VendorPlayer& /*player*/) {
    const auto now = scheduler_->tickNow();
    settle(now);
    // A repeated stall start while already stalled neither counts a second stall nor moves its
    // start time.
    if (!stallStartedAt_) {
        ++stats_.stallCount;
        stallStartedAt_ = now;
    }
}

void PlaybackStatsCollector::onStallEnded(const VendorStallEndedEvent& /*event*/,
                                          VendorPlayer& /*player*/) {
    const auto now = scheduler_->tickNow();
    endStall(now);
    // Re-marking makes playing time resume from the stall's end, whether or not a settle ran
    // during the stall.
    markedAt_ = now;
}

void PlaybackStatsCollector::onVideoSizeChanged(const VendorVideoSizeChangedEvent& event,
                                                VendorPlayer& /*player*/) {
    stats_.videoWidth = static_cast<int>(event.width);
    stats_.videoHeight = static_cast<int>(event.height);
}

void PlaybackStatsCollector::onRenderFirstFrame(const VendorRenderFirstFrameEvent& /*event*/,
                                                VendorPlayer& /*player*/) {
    // Only the first frame after beginLoad() is timed. Before any load, loadStartedAt_ is empty
    // and nothing is recorded.
    if (loadStartedAt_ && !stats_.timeToFirstFrame) {
        stats_.timeToFirstFrame = seconds(scheduler_->tickNow() - *loadStartedAt_);
    }
}

void PlaybackStatsCollector::onSourceUnloaded(const VendorSourceUnloadedEvent& /*event*/,
                                              VendorPlayer& /*player*/) {
    const auto now = scheduler_->tickNow();
    // This closes the open playing stretch and any stall. The timer keeps running until endLoad().
    settle(now);
    endStall(now);
    playing_ = false;
}

void PlaybackStatsCollector::onSourceError(const VendorSourceErrorEvent& /*event*/,
                                           VendorPlayer& player) {
    // An error does the unload bookkeeping and also stops the periodic event, as onDestroy does.
    onSourceUnloaded(VendorSourceUnloadedEvent{}, player);
    stopEvents();
}

void PlaybackStatsCollector::onDestroy(const VendorDestroyEvent& /*event*/, VendorPlayer& player) {
    onSourceUnloaded(VendorSourceUnloadedEvent{}, player);
    stopEvents();
}

void PlaybackStatsCollector::onVideoDownloadQualityChanged(
    const VendorVideoDownloadQualityChangedEvent& event, VendorPlayer& /*player*/) {
    if (!event.videoQualityNew) {
        return;
    }
    settle(scheduler_->tickNow());
    const auto& quality = *event.videoQualityNew;
    // The first reported quality sets the variant without counting a switch. A report of the same
    // identifier updates only the bitrate.
    if (variant_ && *variant_ != quality.identifier) {
        ++stats_.variantSwitches;
    }
    variant_ = quality.identifier;
    stats_.currentVideoBitrate = quality.bitrate;
}

}  // namespace orlevo::detail
