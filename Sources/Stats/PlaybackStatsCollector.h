// PlaybackStatsCollector: keeps a player's quality-of-experience figures (ORVPlaybackStats)
// from what the player already sees: the engine's callbacks (it is one of the engine's
// listeners) and the end of every HTTP exchange (told by StatsHttpTransport, which wraps
// the player's transport). Made only when the host asked for statistics; without it the
// player pays nothing.
//
// The counters start again at each beginLoad() (the host's load()). Durations come from
// the scheduler's tick clock, read only when the state changes, so that the frequent
// callbacks (time changed) cost a virtual call and nothing else. With an event interval,
// a repeating timer hands a snapshot to `deliver` (the player's listeners) from
// beginLoad() until endLoad(), a source error or the engine's destruction.
//
// Main loop only: the engine and the transport's tasks call it there.
#pragma once

#include "Platform/HttpTransport.h"
#include "Platform/Scheduler.h"

#include <orlevo/Configuration/ORVPlaybackStatsOptions.h>
#include <orlevo/Events/ORVStatsEvent.h>
#include <orlevo/ORVPlaybackStats.h>
#include <orlevo/Vendor/VendorPlayer.h>
#include <orlevo/Vendor/VendorPlayerListener.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orlevo::detail {

struct PlatformServices;

/// One ended HTTP exchange, as the statistics count it.
struct StatsExchange {
    HttpRequestKind kind = HttpRequestKind::backend;
    /// "host[:port]" in lower case (exchangeHost).
    std::string host;
    /// A backend beacon request.
    bool beacon = false;
    /// Answered with a status in 200-299.
    bool succeeded = false;
    /// A beacon the backend took: answered in 200-299 with a "success" document.
    bool accepted = false;
    /// Bytes of the answer's body.
    std::uint64_t bytes = 0;
};

class PlaybackStatsCollector final : public VendorPlayerListener,
                                     public std::enable_shared_from_this<PlaybackStatsCollector> {
public:
    using Deliver = std::function<void(const std::shared_ptr<ORVStatsEvent>&)>;

    PlaybackStatsCollector(std::shared_ptr<Scheduler> scheduler, ORVPlaybackStatsOptions options);
    ~PlaybackStatsCollector() override;
    PlaybackStatsCollector(const PlaybackStatsCollector&) = delete;
    PlaybackStatsCollector& operator=(const PlaybackStatsCollector&) = delete;

    /// When `options` ask for statistics: a collector, with `services.httpTransport` wrapped
    /// so that it hears every exchange, stored in `services.playbackStats`. Otherwise
    /// nothing changes. An engine made afterwards must take the wrapped transport.
    static void install(PlatformServices& services, const ORVPlaybackStatsOptions& options);

    /// Listens to `player` (held weakly; dropped frames are read from it) and hands the
    /// periodic events to `deliver`.
    void attach(const std::shared_ptr<VendorPlayer>& player, Deliver deliver);

    /// A load begins: every figure starts from zero, and the periodic event (re)starts.
    void beginLoad();
    /// The load is over (unloaded, or it failed before the engine had it): the periodic
    /// event stops; the figures stay readable.
    void endLoad();

    void recordExchange(const StatsExchange& exchange);

    /// The figures now, an ongoing stall and the current playing stretch included.
    [[nodiscard]] ORVPlaybackStats snapshot() const;

    void onSourceLoaded(const VendorSourceLoadedEvent& event, VendorPlayer& player) override;
    void onPlaying(const VendorPlayingEvent& event, VendorPlayer& player) override;
    void onPaused(const VendorPausedEvent& event, VendorPlayer& player) override;
    void onStallStarted(const VendorStallStartedEvent& event, VendorPlayer& player) override;
    void onStallEnded(const VendorStallEndedEvent& event, VendorPlayer& player) override;
    void onVideoSizeChanged(const VendorVideoSizeChangedEvent& event,
                            VendorPlayer& player) override;
    void onRenderFirstFrame(const VendorRenderFirstFrameEvent& event,
                            VendorPlayer& player) override;
    void onPlaybackFinished(const VendorPlaybackFinishedEvent& event,
                            VendorPlayer& player) override;
    void onSourceUnloaded(const VendorSourceUnloadedEvent& event, VendorPlayer& player) override;
    void onSourceError(const VendorSourceErrorEvent& event, VendorPlayer& player) override;
    void onDestroy(const VendorDestroyEvent& event, VendorPlayer& player) override;
    void onVideoDownloadQualityChanged(const VendorVideoDownloadQualityChangedEvent& event,
                                       VendorPlayer& player) override;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    /// Adds the stretch since the last mark to the playing time and bitrate integral.
    void settle(TimePoint now);
    void setPlaying(bool playing);
    void endStall(TimePoint now);
    void stopEvents();
    void noteFirstVariant(VendorPlayer& player);
    [[nodiscard]] static ORVHostTraffic& trafficOf(std::vector<ORVHostTraffic>& hosts,
                                                   const std::string& host);

    std::shared_ptr<Scheduler> scheduler_;
    ORVPlaybackStatsOptions options_;
    std::weak_ptr<VendorPlayer> player_;
    Deliver deliver_;
    std::shared_ptr<TimerHandle> eventTimer_;

    // The figures of the current load; the times below complete them in snapshot().
    ORVPlaybackStats stats_;
    std::optional<TimePoint> loadStartedAt_;
    std::uint64_t droppedFramesAtLoad_ = 0;
    bool playing_ = false;
    std::optional<TimePoint> stallStartedAt_;
    /// Start of the stretch not yet added by settle().
    TimePoint markedAt_{};
    /// Bits per second times seconds played, over the settled stretches.
    double bitSeconds_ = 0;
    std::optional<std::string> variant_;
};

}  // namespace orlevo::detail
