// ORVQuartileEventManager: ad tracking from HLS date ranges. A date range carrying an
// "X-AD-URLS" attribute becomes one ad marker (where the ad sits, how long it lasts)
// and a schedule of tracking pings; as playback reaches each scheduled time the
// manager sends the ping (a GET of the tracking URL) and tells the host through its
// receivers: ad started ("impression"), ad finished ("complete") or a quartile.
//
// Ownership: the player owns one manager for its life and must create it with
// std::make_shared (pings hold it weakly). The schedule and the markers outlive
// source loads; on a live stream, entries and markers that playback has passed and
// that lie before the playable window are dropped (dropPassedBefore), so a channel
// that brings new ad breaks for days keeps a bounded schedule.
//
// Threading: every public operation runs on the main loop. A ping is started from
// the background pool and logs its outcome where the HTTP core completes
// ("Tracking succeeded for: <url>" / "Tracking failed for: <url>").
#pragma once

#include "Platform/HttpTransport.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Scheduler.h"

#include <orlevo/Configuration/ORVAdTrackingLedgerOptions.h>
#include <orlevo/Events/ORVAdMarkerEvent.h>
#include <orlevo/Events/ORVQuartileEventDispatcher.h>
#include <orlevo/Vendor/VendorMetadata.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// One scheduled ping.
struct QuartileEvent {
    /// When to fire, in seconds since 1970: the date range's start plus the URL's
    /// "elapsedTime".
    double elapseTime = 0;
    /// The decoded tracking URL as the stream gave it; the ping goes here.
    std::string url;
    /// The tracking event name ("e" of the "tracking" URL), case preserved.
    std::string name;

    friend bool operator==(const QuartileEvent&, const QuartileEvent&) = default;
};

namespace orlevo::detail {
class AdTrackingLedger;
}  // namespace orlevo::detail

class ORVQuartileEventManager final : public ORVQuartileEventDispatcher,
                                      public std::enable_shared_from_this<ORVQuartileEventManager> {
public:
    ORVQuartileEventManager(std::shared_ptr<orlevo::detail::Scheduler> scheduler,
                            std::shared_ptr<orlevo::detail::HttpTransport> transport);
    /// Cancels the retries of pings still waiting.
    ~ORVQuartileEventManager() override;
    ORVQuartileEventManager(const ORVQuartileEventManager&) = delete;
    ORVQuartileEventManager& operator=(const ORVQuartileEventManager&) = delete;

    /// The ad-tracking ledger for the source now loaded (ORVAdTrackingLedgerOptions.h):
    /// off, every entry that fires sends its ping; on, a ping is sent once per session
    /// (`sessionId`, recorded in `store`; no session: in memory for this source) and a
    /// failed one is retried while its ad is still in the window. Host events do not
    /// change either way.
    void setTrackingLedger(const ORVAdTrackingLedgerOptions& options,
                           std::shared_ptr<orlevo::detail::KeyValueStore> store,
                           std::optional<std::string> sessionId);

    /// The ping schedule in the order the pieces were parsed (not sorted by time).
    [[nodiscard]] const std::vector<QuartileEvent>& quartileEvents() const {
        return quartileEvents_;
    }
    /// Index of the next entry to fire; every entry before it counts as done.
    [[nodiscard]] std::int64_t tiggeredQuartileEventCount() const {
        return tiggeredQuartileEventCount_;
    }
    /// One marker per accepted date range: `position` its start, `duration` its length.
    [[nodiscard]] const std::vector<std::shared_ptr<ORVAdMarkerEvent>>& adMarks() const {
        return adMarks_;
    }

    /// Parses one "X-AD-URLS" value for `dateRange`: pieces separated by ";", each
    /// "<anything>,<percent-encoded URL>" whose query holds "elapsedTime" (seconds
    /// into the ad) and "tracking" (a URL whose query holds the event name "e").
    /// Malformed pieces are skipped; the marker is recorded all the same. A date range
    /// starting in the same whole second as a recorded marker is taken as seen before
    /// and changes nothing. Without an end date the marker's duration is 0.
    void generateQuartileEventForAds(std::string_view quartileEventsStr,
                                     const orlevo::VendorDaterangeMetadata& dateRange);

    /// Fires the next schedule entry: starts its ping in the background, then hands
    /// one ad event (shared by all) to the receivers. Nothing when all have fired.
    void triggerQuartileEvent();

    // What the player calls from its engine callbacks.

    /// For a date range, parses its "X-AD-URLS" attribute if it has one; any other
    /// metadata (or none) is ignored.
    void processMetadata(const std::shared_ptr<const orlevo::VendorMetadata>& metadata);
    /// Fires the next entry when `currentTime` has reached it: at most one per call.
    void processTimeChanged(double currentTime);
    /// Moves the schedule to the first entry at or after `seekTarget`; when every entry
    /// lies before it, the position stays.
    void processSeek(double seekTarget);
    /// A source has loaded: the first position reported after this is where playback
    /// starts, and entries before it are passed over, not fired (joining a live stream
    /// must not report the ads already in its DVR window). A seek ends that rule.
    void processSourceLoaded();
    /// Drops fired entries and markers that end before `windowStart` (the earliest
    /// position still playable), keeping the position on the same next entry. A date
    /// range ending before the latest window start is ignored if it comes again.
    void dropPassedBefore(double windowStart);

private:
    /// Runs on the background pool: one GET of `url` through a fresh request client.
    static void postTrackingData(const std::weak_ptr<ORVQuartileEventManager>& manager,
                                 const std::string& url);

    /// With the ledger on: `entry`'s ping, unless the session has it already; `attempt`
    /// counts from 0.
    void sendCountedPing(const QuartileEvent& entry, int attempt);
    /// Whether a marker still held (not yet dropped from the window) covers `entry`.
    [[nodiscard]] bool isAdInWindow(const QuartileEvent& entry) const;

    std::shared_ptr<orlevo::detail::Scheduler> scheduler_;
    std::shared_ptr<orlevo::detail::HttpTransport> transport_;
    std::shared_ptr<orlevo::detail::AdTrackingLedger> ledger_;
    std::vector<std::shared_ptr<orlevo::detail::TimerHandle>> retries_;
    std::vector<QuartileEvent> quartileEvents_;
    std::int64_t tiggeredQuartileEventCount_ = 0;
    std::vector<std::shared_ptr<ORVAdMarkerEvent>> adMarks_;
    // Set by processSourceLoaded until the first time change.
    bool awaitingStartPosition_ = false;
    // Entries before it are passed over; absent until a source loads, and after a seek.
    std::optional<double> startPosition_;
    // The latest window start passed to dropPassedBefore for this source.
    std::optional<double> droppedBefore_;
};
