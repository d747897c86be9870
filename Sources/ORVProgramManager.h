// ORVProgramManager: turns a source configuration into a playable manifest URL and
// keeps the backend session of that source alive.
//
// An external source (a manifest URL) is loaded as given. A backend source (a media
// identifier) is resolved through a new ORVZanthClient: registration, roll, CDN
// choice, personal-information pairs, session identifier and CDN tokens on the
// manifest URL, restrictions of the rolled programme and, for a live source, the
// programme guide. The manager then follows the live programme on the engine's time
// changes, sends heartbeat beacons while the source plays, and enforces the WiFi
// restriction on network changes. It answers through the ORVProgramEventListener
// calls of its dispatcher base.
//
// Ownership: the player owns one manager (create() gives a shared_ptr; the engine and
// every timer and completion hold it weakly, except an outstanding final beacon, which
// keeps it until it is answered). The manager holds the engine weakly.
//
// Threading: main loop only. Network changes arrive on the network monitor's thread
// and are moved to the main loop before any state is read.
#pragma once

#include "Client/ORVCdn.h"
#include "Client/ORVZanthClient.h"
#include "Events/ORVProgramEventDispatcher.h"
#include "Platform/PlatformServices.h"

#include <orlevo/Configuration/ORVAnalyticsConfiguration.h>
#include <orlevo/Configuration/ORVAuthTokenRenewal.h>
#include <orlevo/Configuration/ORVBackendConfiguration.h>
#include <orlevo/Configuration/ORVBeaconOutboxOptions.h>
#include <orlevo/Configuration/ORVCdnOptions.h>
#include <orlevo/Configuration/ORVSourceConfiguration.h>
#include <orlevo/Configuration/ORVSourceOptions.h>
#include <orlevo/ORVFinalBeaconFate.h>
#include <orlevo/ORVProgram.h>
#include <orlevo/ORVProgramRestriction.h>
#include <orlevo/Vendor/VendorPlayer.h>
#include <orlevo/Vendor/VendorPlayerListener.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace orlevo::detail {
class BeaconOutbox;
}  // namespace orlevo::detail

class ORVProgramManager : public ORVProgramEventDispatcher,
                          public orlevo::VendorPlayerListener,
                          public std::enable_shared_from_this<ORVProgramManager> {
    struct Passkey {};

public:
    /// Makes a manager for `player`, registers it as the engine's listener and joins
    /// the network monitor's notification. Takes the scheduler, transport, store,
    /// network monitor and device queries from `services`.
    [[nodiscard]] static std::shared_ptr<ORVProgramManager> create(
        const std::shared_ptr<orlevo::VendorPlayer>& player,
        const orlevo::detail::PlatformServices& services);

    ORVProgramManager(Passkey, const std::shared_ptr<orlevo::VendorPlayer>& player,
                      const orlevo::detail::PlatformServices& services);
    /// Leaves the engine and the notification, drops the session client and stops the
    /// beacon timer without a final beacon.
    ~ORVProgramManager() override;

    ORVProgramManager(const ORVProgramManager&) = delete;
    ORVProgramManager& operator=(const ORVProgramManager&) = delete;

    /// Starts resolving `source` and returns at once; the listeners hear the outcome.
    /// `backendConfiguration` serves a backend source. Main loop.
    void load(std::shared_ptr<const ORVSourceConfiguration> source,
              const std::optional<ORVBackendConfiguration>& backendConfiguration);

    /// The opt-in delivery guarantees for the loads that follow: the beacon outbox (off:
    /// beacons go out once, as they always did) and the auth-token renewal (no callback:
    /// a token refusal is the request's error). Main loop.
    void setDeliveryOptions(const ORVBeaconOutboxOptions& outbox, ORVAuthTokenRenewal renewal);

    // What the loaded source resolved to.

    [[nodiscard]] bool isLive() const { return isLive_; }
    [[nodiscard]] const std::string& title() const { return title_; }
    /// The backend media identifier, or the title of an external source.
    [[nodiscard]] const std::optional<std::string>& mediaId() const { return mediaId_; }
    /// The chosen CDN's name.
    [[nodiscard]] const std::optional<std::string>& cdnProvider() const { return cdnProvider_; }
    [[nodiscard]] const std::optional<ORVSourceOptions>& sourceOptions() const {
        return sourceOptions_;
    }
    [[nodiscard]] const std::optional<ORVCdnOptions>& cdnOptions() const { return cdnOptions_; }
    [[nodiscard]] const std::optional<ORVAnalyticsConfiguration>& analyticsConfiguration() const {
        return analyticsConfiguration_;
    }
    [[nodiscard]] const std::optional<std::string>& manifestUrl() const { return manifestUrl_; }
    /// The manifest on the roll's other CDNs (by priority, each URL built as manifestUrl()
    /// is), for the engine's mid-stream failover; empty unless the CDN options ask for it.
    [[nodiscard]] const std::vector<std::string>& alternateManifestUrls() const {
        return alternateManifestUrls_;
    }
    /// The live programme on air, as far as the guide and playback tell.
    [[nodiscard]] const std::optional<ORVProgram>& currentProgram() const {
        return currentProgram_;
    }
    /// The live programme expected next; absent between a boundary and the next guide.
    [[nodiscard]] const std::optional<ORVProgram>& nextProgram() const { return nextProgram_; }
    /// Restrictions of the current programme.
    [[nodiscard]] const std::vector<ORVProgramRestriction>& programRestrictions() const {
        return programRestrictions_;
    }
    [[nodiscard]] bool isExternalSource() const { return isExternalSource_; }
    /// The heartbeat period the backend last gave, in seconds; 0 before any answer.
    [[nodiscard]] double beaconInterval() const { return beaconInterval_; }
    /// The session client of the last backend load (kept across later loads).
    [[nodiscard]] const std::shared_ptr<ORVZanthClient>& zanthClient() const {
        return zanthClient_;
    }
    [[nodiscard]] std::shared_ptr<orlevo::VendorPlayer> player() const { return player_.lock(); }
    [[nodiscard]] const std::shared_ptr<orlevo::detail::ORVNetworkMonitor>& networkMonitor() const {
        return networkMonitor_;
    }
    [[nodiscard]] double fiveMinutesInSeconds() const { return fiveMinutesInSeconds_; }

    // Engine callbacks.

    void onSourceLoaded(const orlevo::VendorSourceLoadedEvent& event,
                        orlevo::VendorPlayer& player) override;
    void onSourceUnloaded(const orlevo::VendorSourceUnloadedEvent& event,
                          orlevo::VendorPlayer& player) override;
    void onSourceError(const orlevo::VendorSourceErrorEvent& event,
                       orlevo::VendorPlayer& player) override;
    void onDestroy(const orlevo::VendorDestroyEvent& event, orlevo::VendorPlayer& player) override;
    void onTimeChanged(const orlevo::VendorTimeChangedEvent& event,
                       orlevo::VendorPlayer& player) override;
    /// A mid-stream CDN failover names the CDN now in use (cdnProvider()).
    void onVideoDownloadQualityChanged(const orlevo::VendorVideoDownloadQualityChangedEvent& event,
                                       orlevo::VendorPlayer& player) override;

    using FinalBeaconCompletion = std::function<void(ORVFinalBeaconFate)>;

    /// The host unloads: the current session ends (with its final beacon when the backend
    /// opened it) and answers of a load still in progress are dropped. `completion`, when
    /// given, hears the final beacon's fate on a later turn of the main loop. Main loop.
    void unload(FinalBeaconCompletion completion = {});

    /// Re-checks the WiFi restriction of the current programme. Main loop: the network
    /// notification arrives elsewhere and is moved here first.
    void onNetworkStateChanged();

private:
    using Instant = std::chrono::system_clock::time_point;

    void loadBackendSource(std::shared_ptr<const ORVSourceConfiguration> source,
                           const ORVBackendConfiguration& backendConfiguration);
    /// Rolls; on success builds the manifest URL, restrictions and the first guide query,
    /// then runs `completion`.
    void loadProgramInfo(std::uint64_t generation, std::function<void()> completion);
    /// Blocking restriction → error; otherwise the restrictions, then "loaded".
    void completeLoad();
    [[nodiscard]] ORVCdn getCdn(const ORVCdns& cdns) const;
    /// Asks the guide for [startTime, endTime] and takes the programme on air and the next.
    void getCurrentAndNextLiveProgramInfo(Instant startTime, Instant endTime);
    /// getCurrentAndNextLiveProgramInfo, kept a minimum spacing after the last query of
    /// the session (a query due sooner waits for it).
    void queryGuide(Instant startTime, Instant endTime);
    /// Ends the current source's session as an unload does: cancels its guide query and
    /// sends its final beacon through its own client if heartbeats run; otherwise gives
    /// the session up, so the next roll settles its record.
    void endSession(FinalBeaconCompletion completion = {});
    /// Closes a session the backend opened for a load that was replaced meanwhile.
    static void closeSupersededSession(const std::shared_ptr<ORVZanthClient>& client);
    /// Reports the failure of the current load; stops the engine if it still plays the
    /// source this load replaced (that source's session has ended).
    void failLoad(const ORVErrorPtr& error);
    /// The current load's source stopped playing (unloaded, failed, destroyed).
    void endSourceSession();
    void startBeacon();
    /// A beacon of `client`'s session, through the outbox when it is on.
    void sendBeacon(const std::shared_ptr<ORVZanthClient>& client, bool isFinalBeacon,
                    ORVZanthClient::ZanthCompletion completion);
    void startBeaconWithTimer();
    /// Stops heartbeats with a final beacon. `evenWithoutHeartbeats`: the session ends,
    /// so an opened session gets its final beacon even if heartbeats never started.
    void stopBeacon(bool evenWithoutHeartbeats = false, FinalBeaconCompletion completion = {});
    /// Hands `fate` to `completion` on a later turn of the main loop.
    void reportFate(FinalBeaconCompletion completion, ORVFinalBeaconFate fate) const;
    /// On the main loop: unload the engine, then report `restriction` as the error.
    void enforceBlockingRestriction(const ORVProgramRestriction& restriction);
    [[nodiscard]] std::vector<ORVProgramRestriction> deriveRestrictions(
        const ORVProgramEntitlements& entitlements) const;

    // Fields, in their documented order.
    bool isLive_ = false;
    std::string title_;
    std::optional<std::string> mediaId_;
    std::optional<std::string> cdnProvider_;
    std::optional<ORVSourceOptions> sourceOptions_;
    std::optional<ORVCdnOptions> cdnOptions_;
    std::optional<ORVAnalyticsConfiguration> analyticsConfiguration_;
    std::optional<std::string> manifestUrl_;
    std::vector<std::string> alternateManifestUrls_;
    // The CDN of each alternate manifest URL, by the same index.
    std::vector<std::string> alternateCdnNames_;
    std::optional<ORVProgram> currentProgram_;
    std::optional<ORVProgram> nextProgram_;
    std::vector<ORVProgramRestriction> programRestrictions_;
    bool isExternalSource_ = false;
    std::shared_ptr<orlevo::detail::TimerHandle> beaconTimer_;
    double beaconInterval_ = 0;
    std::shared_ptr<ORVZanthClient> zanthClient_;
    std::weak_ptr<orlevo::VendorPlayer> player_;
    std::shared_ptr<orlevo::detail::ORVNetworkMonitor> networkMonitor_;
    const double fiveMinutesInSeconds_ = 300.0;

    // Machinery.
    orlevo::detail::PlatformServices services_;
    /// Membership of the network notification; released at tear-down.
    std::shared_ptr<void> networkObservation_;
    /// The most recent delayed guide query, cancelled at tear-down.
    std::shared_ptr<orlevo::detail::TimerHandle> delayedQuery_;
    /// Between the engine's "source loaded" and its unload, error or destroy: the only
    /// time a beacon answer may start the heartbeat timer.
    bool isSourcePlaying_ = false;
    /// The current load's own source has reached "source loaded" (the engine's unload
    /// of a source loaded before it then ends nothing of this session).
    bool isSessionSourceLoaded_ = false;
    /// Counts loads, so the answers of a superseded load are dropped.
    std::uint64_t loadGeneration_ = 0;
    /// The current load replaced a source that was playing and has not yet succeeded.
    bool hasPreviousSource_ = false;
    /// When the current session last asked the guide (wall clock).
    std::optional<Instant> lastGuideQuery_;
    /// The current load's backend session has not been ended yet.
    bool isSessionOpen_ = false;
    /// Who waits for the answer to the current load's final beacon while it is in flight
    /// (an unload right after an engine error hears the fate of the beacon that error sent).
    struct FinalBeaconInFlight {
        std::vector<FinalBeaconCompletion> waiters;
    };
    std::shared_ptr<FinalBeaconInFlight> finalBeaconInFlight_;
    std::mt19937_64 random_;
    /// Present while the beacon outbox is on.
    std::shared_ptr<orlevo::detail::BeaconOutbox> outbox_;
    ORVAuthTokenRenewal tokenRenewal_;
};
