#include "ORVProgramManager.h"

#include "Client/BeaconOutbox.h"
#include "Client/ORVZanthClient.h"
#include "Configuration/BackendConfigurationUsability.h"
#include "Platform/MainThreadCheck.h"
#include "Program/CdnSelection.h"
#include "Program/PersonalInfoQuery.h"
#include "Program/ProgramRestrictionRules.h"
#include "Util/Base64.h"
#include "Util/InternetDateTime.h"
#include "Util/ORVLog.h"
#include "Util/ORVUtil.h"

#include <orlevo/Client/ORVBitmovinError.h>
#include <orlevo/Client/ORVCustomError.h>
#include <orlevo/Client/ORVEntitlementError.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

using namespace orlevo;

namespace {

using orlevo::detail::Duration;

// A backend may answer any period; beyond these bounds a timer either spins or never
// fires again, so the period is held inside them (with a warning).
constexpr double kMinimumBeaconInterval = 1.0;
constexpr double kMaximumBeaconInterval = 86400.0;
// Guide queries of one session never follow each other closer than this, whatever the
// guide says (a duplicated or zero-length programme would otherwise ask every tick).
constexpr std::chrono::seconds kMinimumGuideQuerySpacing{15};

// Optional strings count only when they hold text.
bool isPresent(const std::optional<std::string>& text) {
    return text && !text->empty();
}

Duration secondsToDuration(double seconds) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

std::chrono::system_clock::duration secondsToWallDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// The first programme of `programs`, in list order, covering `instant` (both ends
// included) that starts after `current` does. Guides list the programme on air before
// its successor, and both cover the instant where one ends and the other starts; a
// duplicated entry of the programme on air is not its successor.
std::optional<ORVProgram> programAfter(const std::vector<ORVProgram>& programs,
                                       const ORVProgram& current,
                                       std::chrono::system_clock::time_point instant) {
    for (const auto& program : programs) {
        const auto start = program.startDate();
        const auto end = program.endDate();
        if (!start || !end || instant < *start || *end < instant) {
            continue;
        }
        if (program.id() == current.id() && program.startTime() == current.startTime()) {
            continue;
        }
        if (const auto currentStart = current.startDate();
            currentStart && *start <= *currentStart) {
            continue;
        }
        return program;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<ORVProgramManager> ORVProgramManager::create(
    const std::shared_ptr<VendorPlayer>& player, const orlevo::detail::PlatformServices& services) {
    auto manager = std::make_shared<ORVProgramManager>(Passkey{}, player, services);
    if (player) {
        player->addPlayerListener(manager);
    }
    // Path updates arrive on the monitor's thread; only the main loop reads our state,
    // so the observer does nothing there but post (it never owns the manager).
    std::weak_ptr<ORVProgramManager> weak = manager;
    manager->networkObservation_ =
        manager->networkMonitor_->addObserver([weak, scheduler = services.scheduler] {
            scheduler->postToMain([weak] {
                if (auto self = weak.lock()) {
                    self->onNetworkStateChanged();
                }
            });
        });
    return manager;
}

ORVProgramManager::ORVProgramManager(Passkey, const std::shared_ptr<VendorPlayer>& player,
                                     const orlevo::detail::PlatformServices& services)
    : player_(player),
      networkMonitor_(services.networkMonitor),
      services_(services),
      random_(std::random_device{}()) {
    if (!networkMonitor_) {
        // The process-wide monitor is never destroyed: share it without owning it.
        networkMonitor_ = std::shared_ptr<orlevo::detail::ORVNetworkMonitor>(
            std::shared_ptr<void>{}, &orlevo::detail::ORVNetworkMonitor::shared());
    }
}

ORVProgramManager::~ORVProgramManager() {
    if (auto player = player_.lock()) {
        player->removePlayerListener(this);
    }
    networkObservation_.reset();
    if (zanthClient_) {
        // No final beacon from here: the session's record stays for the next roll.
        zanthClient_->endSession();
    }
    zanthClient_.reset();
    if (beaconTimer_) {
        beaconTimer_->cancel();
        beaconTimer_.reset();
    }
    if (delayedQuery_) {
        delayedQuery_->cancel();
    }
}

void ORVProgramManager::setDeliveryOptions(const ORVBeaconOutboxOptions& outbox,
                                           ORVAuthTokenRenewal renewal) {
    ORV_DCHECK_ON_MAIN(*services_.scheduler);
    tokenRenewal_ = std::move(renewal);
    if (!outbox.isEnabled) {
        // Beacons it still holds stay stored for a player that has the outbox on.
        outbox_.reset();
        return;
    }
    if (outbox_) {
        outbox_->setOptions(outbox);
    } else {
        outbox_ = std::make_shared<orlevo::detail::BeaconOutbox>(outbox, services_.scheduler,
                                                                 services_.store);
    }
}

// Loading

void ORVProgramManager::load(std::shared_ptr<const ORVSourceConfiguration> source,
                             const std::optional<ORVBackendConfiguration>& backendConfiguration) {
    ORV_DCHECK_ON_MAIN(*services_.scheduler);
    // The previous source's session ends here, as an unload would end it, and nothing
    // of it (answers, guide, restrictions) reaches the new load.
    endSession();
    finalBeaconInFlight_.reset();  // the previous session's; nobody of this load waits on it
    ++loadGeneration_;
    hasPreviousSource_ = isSourcePlaying_;
    isSessionSourceLoaded_ = false;
    currentProgram_.reset();
    nextProgram_.reset();
    programRestrictions_.clear();
    beaconInterval_ = 0;
    cdnProvider_.reset();
    alternateManifestUrls_.clear();
    alternateCdnNames_.clear();
    lastGuideQuery_.reset();
    if (source && isPresent(source->sourceUrl())) {
        zanthClient_.reset();
        cdnProvider_.reset();
        isExternalSource_ = true;
        manifestUrl_ = source->sourceUrl();
        isLive_ = source->isLive().value_or(false);
        title_ = source->title().value_or("External Source");
        mediaId_ = title_;
        sourceOptions_ = source->sourceOptions();
        analyticsConfiguration_ = source->analyticsConfiguration();
        hasPreviousSource_ = false;
        onProgramLoaded();
        return;
    }
    if (source && isPresent(source->mediaId())) {
        if (orlevo::detail::isUsable(backendConfiguration)) {
            loadBackendSource(std::move(source), *backendConfiguration);
        } else {
            failLoad(makeORVError(ORVCustomError(ORVCustomError::invalidBackendConfiguration)));
        }
        return;
    }
    failLoad(makeORVError(ORVCustomError(ORVCustomError::invalidMediaId)));
}

void ORVProgramManager::failLoad(const ORVErrorPtr& error) {
    // The engine may still be playing the source this load replaced, whose session has
    // ended: it must not go on unaccounted for.
    if (hasPreviousSource_ && isSourcePlaying_) {
        hasPreviousSource_ = false;
        if (auto engine = player_.lock()) {
            engine->unload();
        }
    }
    onProgramError(error);
}

void ORVProgramManager::endSession(FinalBeaconCompletion completion) {
    if (delayedQuery_) {
        delayedQuery_->cancel();
        delayedQuery_.reset();
    }
    if (!isSessionOpen_) {
        if (finalBeaconInFlight_ && completion) {
            // Ended already (an engine error), its final beacon not yet answered.
            finalBeaconInFlight_->waiters.push_back(std::move(completion));
            return;
        }
        reportFate(std::move(completion), ORVFinalBeaconFate::noneOwed);
        return;
    }
    isSessionOpen_ = false;
    stopBeacon(/*evenWithoutHeartbeats=*/true, std::move(completion));
}

void ORVProgramManager::reportFate(FinalBeaconCompletion completion,
                                   ORVFinalBeaconFate fate) const {
    if (completion) {
        services_.scheduler->postToMain(
            [completion = std::move(completion), fate] { completion(fate); });
    }
}

void ORVProgramManager::closeSupersededSession(const std::shared_ptr<ORVZanthClient>& client) {
    // The backend opened this session after another load replaced it: close it now.
    ORV_LOG_D("Closing the session of a superseded load.");
    client->beacon(true, [client](const ORVZanthClient::ZanthResult& result) {
        if (result.ok()) {
            client->removePendingBeaconData(client->sessionId());
        }
        client->endSession();
    });
}

void ORVProgramManager::loadBackendSource(std::shared_ptr<const ORVSourceConfiguration> source,
                                          const ORVBackendConfiguration& backendConfiguration) {
    zanthClient_ = ORVZanthClient::create(backendConfiguration, services_.httpTransport,
                                          services_.scheduler, services_.store);
    zanthClient_->setAuthTokenRenewal(tokenRenewal_);
    if (outbox_) {
        // Beacons an earlier player of this backend left behind go out first.
        outbox_->adopt(zanthClient_);
    }
    isSessionOpen_ = true;
    const auto generation = loadGeneration_;
    std::weak_ptr<ORVProgramManager> weak = weak_from_this();
    // The registration step. A load started meanwhile makes this answer stale.
    zanthClient_->registration(
        *source, [weak, generation, source](ORVZanthClient::ZanthResult result) {
            auto self = weak.lock();
            if (!self || generation != self->loadGeneration_) {
                return;
            }
            if (!result.ok()) {
                self->failLoad(result.error());
                return;
            }
            self->mediaId_ = source->mediaId();
            self->isExternalSource_ = false;
            self->isLive_ = source->isLive().value_or(false);
            self->title_ = isPresent(source->title()) ? *source->title() : *source->mediaId();
            self->sourceOptions_ = source->sourceOptions();
            self->cdnOptions_ = source->cdnOptions();
            self->analyticsConfiguration_ = source->analyticsConfiguration();
            if (self->zanthClient_) {
                std::weak_ptr<ORVProgramManager> owner = self;
                self->loadProgramInfo(generation, [owner, generation] {
                    auto manager = owner.lock();
                    if (manager && generation == manager->loadGeneration_) {
                        manager->completeLoad();
                    }
                });
            }
        });
}

void ORVProgramManager::loadProgramInfo(std::uint64_t generation,
                                        std::function<void()> completion) {
    std::weak_ptr<ORVProgramManager> weak = weak_from_this();
    auto client = zanthClient_;
    zanthClient_->roll([weak, generation, client,
                        completion = std::move(completion)](ORVZanthClient::ZanthResult result) {
        auto self = weak.lock();
        if (!self || generation != self->loadGeneration_) {
            if (result.ok()) {
                closeSupersededSession(client);
            }
            return;
        }
        if (!result.ok()) {
            self->failLoad(result.error());
            return;
        }
        const auto& response = result.value();
        const ORVZanthResponseData* data = response ? &response->response : nullptr;
        if (data == nullptr || !isPresent(data->manifestPath) || !data->cdns ||
            data->cdns->cdn.empty()) {
            ORV_LOG_E("Manifest URL cannot be determined from the roll response!");
            self->failLoad(
                makeORVError(ORVBitmovinError(ORVCustomError(ORVCustomError::invalidManifestUrl))));
            return;
        }
        ORV_LOG_D("Roll call successful, took {} milliseconds.", result.responseTime());

        const ORVCdn cdn = self->getCdn(*data->cdns);
        self->cdnProvider_ = cdn.name;
        // The manifest on `baseUrl`, with the roll's query items; the CDN tokens follow below.
        const auto manifestOn = [&](const std::string& baseUrl) {
            std::string url = baseUrl + "/" + *data->manifestPath;
            if (data->personalInfo) {
                // One rewrite of the URL for all of them, the session last.
                auto items = orlevo::detail::personalInfoQueryItems(*data->personalInfo);
                if (self->zanthClient_) {
                    items.emplace_back("sessionId", self->zanthClient_->sessionId());
                }
                url = orlevo::detail::appendURLQueryItems(url, items);
            }
            return url;
        };
        std::string url = manifestOn(cdn.baseUrl);
        self->manifestUrl_ = url;
        self->alternateManifestUrls_.clear();
        self->alternateCdnNames_.clear();
        if (self->cdnOptions_ && self->cdnOptions_->midStreamFailover) {
            for (const auto& other : orlevo::detail::rankCdns(*data->cdns)) {
                if (!(other == cdn)) {
                    self->alternateManifestUrls_.push_back(manifestOn(other.baseUrl));
                    self->alternateCdnNames_.push_back(other.name);
                }
            }
        }

        if (data->programEntitlements) {
            self->programRestrictions_ = self->deriveRestrictions(*data->programEntitlements);
        }

        if (self->isLive_ && data->startTime && data->endTime) {
            const auto start = orlevo::detail::parseInternetDateTime(*data->startTime);
            const auto end = orlevo::detail::parseInternetDateTime(*data->endTime);
            if (start && end && self->zanthClient_) {
                self->queryGuide(*start, *end + secondsToWallDuration(self->fiveMinutesInSeconds_));
            }
        }

        if (self->cdnOptions_) {
            for (const auto& [name, value] : self->cdnOptions_->cdnTokens) {
                url = orlevo::detail::appendURLQueryItem(url, name, value);
                for (auto& alternate : self->alternateManifestUrls_) {
                    alternate = orlevo::detail::appendURLQueryItem(alternate, name, value);
                }
            }
            self->manifestUrl_ = url;
        }
        completion();
    });
}

void ORVProgramManager::completeLoad() {
    const auto blocking = std::find_if(programRestrictions_.begin(), programRestrictions_.end(),
                                       [](const auto& item) { return item.isBlocking(); });
    if (blocking != programRestrictions_.end()) {
        failLoad(makeORVError(ORVEntitlementError(blocking->code(), blocking->message())));
        return;
    }
    hasPreviousSource_ = false;
    const auto nonBlocking = getNonPlaybackBlockingRestrictions(programRestrictions_);
    if (!nonBlocking.empty()) {
        onProgramRestrictions(nonBlocking);
    }
    onProgramLoaded();
}

ORVCdn ORVProgramManager::getCdn(const ORVCdns& cdns) const {
    const std::uint8_t failoverPercent = cdnOptions_ ? cdnOptions_->cdnFailoverPercent : 0;
    // The caller has checked that the list is not empty.
    return orlevo::detail::selectCdn(cdns, failoverPercent).value_or(cdns.cdn.front());
}

std::vector<ORVProgramRestriction> ORVProgramManager::deriveRestrictions(
    const ORVProgramEntitlements& entitlements) const {
    return orlevo::detail::deriveProgramRestrictions(
        entitlements,
        orlevo::detail::restrictionInputs(networkMonitor_->state(), *services_.deviceInfo));
}

// Live programme tracking

void ORVProgramManager::queryGuide(Instant startTime, Instant endTime) {
    // The wall clock, as the guide's own times are: a clock set back allows a query.
    const auto now = services_.scheduler->now();
    if (lastGuideQuery_ && now >= *lastGuideQuery_ &&
        now - *lastGuideQuery_ < kMinimumGuideQuerySpacing) {
        // Too soon after the last one: ask once the spacing has passed (a later request
        // replaces this one).
        const auto wait = *lastGuideQuery_ + kMinimumGuideQuerySpacing - now;
        ORV_LOG_W("Program query deferred by {} seconds: queries are kept {} seconds apart.",
                  std::chrono::duration<double>(wait).count(), kMinimumGuideQuerySpacing.count());
        if (delayedQuery_) {
            delayedQuery_->cancel();
        }
        std::weak_ptr<ORVProgramManager> weak = weak_from_this();
        const auto generation = loadGeneration_;
        delayedQuery_ = services_.scheduler->runAfterOnMain(
            std::chrono::duration_cast<Duration>(wait), [weak, generation, startTime, endTime] {
                auto self = weak.lock();
                if (self && generation == self->loadGeneration_ && self->zanthClient_) {
                    self->queryGuide(startTime, endTime);
                }
            });
        return;
    }
    lastGuideQuery_ = now;
    getCurrentAndNextLiveProgramInfo(startTime, endTime);
}

void ORVProgramManager::getCurrentAndNextLiveProgramInfo(Instant startTime, Instant endTime) {
    if (!zanthClient_) {
        return;
    }
    std::weak_ptr<ORVProgramManager> weak = weak_from_this();
    const auto generation = loadGeneration_;
    zanthClient_->programQuery(
        startTime, endTime, [weak, generation](ORVZanthClient::ZanthResult result) {
            auto self = weak.lock();
            if (!self || generation != self->loadGeneration_) {
                return;  // the guide of a source the host has left
            }
            if (!result.ok()) {
                ORV_LOG_W("Program query failed with code: {} and message: {}",
                          result.error()->code(), result.error()->message());
                return;
            }
            const auto& response = result.value();
            if (!response || !response->response.programs || response->response.programs->empty()) {
                ORV_LOG_W("Program query successful, but program list is empty!");
                return;
            }
            ORV_LOG_D("Program query successful, took {} milliseconds.", result.responseTime());
            const auto& programs = *response->response.programs;
            auto current = getProgram(programs, self->services_.scheduler->now());
            if (!current) {
                ORV_LOG_W("Failed to fetch current program!");
                return;
            }
            self->currentProgram_ = current;
            const auto start = current->startDate();
            const auto end = current->endDate();
            if (!start || !end) {
                return;
            }
            self->onProgramTimeChanged(*start, *end);
            if (auto next = programAfter(programs, *current, *end)) {
                self->nextProgram_ = std::move(next);
            }
        });
}

void ORVProgramManager::onTimeChanged(const VendorTimeChangedEvent& event,
                                      VendorPlayer& /*player*/) {
    ORV_DCHECK_ON_MAIN(*services_.scheduler);
    if (!nextProgram_) {
        return;
    }
    const auto nextStart = nextProgram_->startDate();
    const auto nextEnd = nextProgram_->endDate();
    const auto duration = nextProgram_->getDuration();
    if (!nextStart || !nextEnd || !duration || *duration <= 0) {
        return;
    }
    if (orlevo::detail::instantFromSeconds(event.currentTime) < *nextStart) {
        return;
    }
    ORV_LOG_D("Program boundary crossed!");
    const Instant start = *nextStart;
    const Instant end = *nextEnd;
    const double length = *duration;
    currentProgram_ = std::move(nextProgram_);
    nextProgram_.reset();
    onProgramTimeChanged(start, end);

    programRestrictions_ = currentProgram_->programEntitlements()
                               ? deriveRestrictions(*currentProgram_->programEntitlements())
                               : std::vector<ORVProgramRestriction>{};
    const auto blocking = std::find_if(programRestrictions_.begin(), programRestrictions_.end(),
                                       [](const auto& item) { return item.isBlocking(); });
    if (blocking != programRestrictions_.end()) {
        ORV_LOG_E("Playback restricted, code: {} and message: {}", blocking->code(),
                  blocking->message());
        enforceBlockingRestriction(*blocking);
        return;
    }
    const auto nonBlocking = getNonPlaybackBlockingRestrictions(programRestrictions_);
    if (!nonBlocking.empty()) {
        onProgramRestrictions(nonBlocking);
    }

    const Instant windowEnd = end + secondsToWallDuration(fiveMinutesInSeconds_);
    if (length < fiveMinutesInSeconds_) {
        if (zanthClient_) {
            queryGuide(start, windowEnd);
        }
        return;
    }
    const double lower = 0.5 * length;
    const double upper = length - 60;
    double delay = std::uniform_real_distribution<double>(lower, upper)(random_);
    if (delay >= upper) {  // the distribution may round onto its open end
        delay = std::nextafter(upper, lower);
    }
    ORV_LOG_D("Next program query call in {} seconds from now!", delay);
    std::weak_ptr<ORVProgramManager> weak = weak_from_this();
    const auto generation = loadGeneration_;
    if (delayedQuery_) {
        delayedQuery_->cancel();
    }
    delayedQuery_ = services_.scheduler->runAfterOnMain(
        secondsToDuration(delay), [weak, generation, start, windowEnd] {
            auto self = weak.lock();
            if (self && generation == self->loadGeneration_ && self->zanthClient_) {
                self->queryGuide(start, windowEnd);
            }
        });
}

void ORVProgramManager::enforceBlockingRestriction(const ORVProgramRestriction& restriction) {
    std::weak_ptr<ORVProgramManager> weak = weak_from_this();
    auto error = makeORVError(ORVEntitlementError(restriction.code(), restriction.message()));
    const auto generation = loadGeneration_;
    services_.scheduler->postToMain([weak, generation, player = player_, error] {
        auto self = weak.lock();
        if (self && generation != self->loadGeneration_) {
            return;  // the host has moved on to another source meanwhile
        }
        if (auto engine = player.lock()) {
            engine->unload();
        }
        if (self) {
            self->onProgramError(error);
        }
    });
}

// Restrictions on network changes

void ORVProgramManager::onNetworkStateChanged() {
    ORV_DCHECK_ON_MAIN(*services_.scheduler);
    const auto network = networkMonitor_->state();
    if (!network.isConnected || network.connectionType != orlevo::detail::InterfaceType::wifi) {
        return;
    }
    for (const auto& restriction : programRestrictions_) {
        if (restriction == ORVProgramRestriction::wifi) {
            ORV_LOG_E("Playback restricted, code: {} and message: {}", restriction.code(),
                      restriction.message());
            enforceBlockingRestriction(restriction);
            return;
        }
    }
}

void ORVProgramManager::onVideoDownloadQualityChanged(
    const VendorVideoDownloadQualityChangedEvent& event, VendorPlayer& /*player*/) {
    ORV_DCHECK_ON_MAIN(*services_.scheduler);
    if (!event.sourceUrl) {
        return;
    }
    const auto found =
        std::find(alternateManifestUrls_.begin(), alternateManifestUrls_.end(), *event.sourceUrl);
    if (found != alternateManifestUrls_.end()) {
        cdnProvider_ = alternateCdnNames_[static_cast<std::size_t>(
            std::distance(alternateManifestUrls_.begin(), found))];
        ORV_LOG_W("Playback went on with CDN {}.", *cdnProvider_);
    }
}

// Heartbeat beacons

void ORVProgramManager::onSourceLoaded(const VendorSourceLoadedEvent& /*event*/,
                                       VendorPlayer& /*player*/) {
    ORV_DCHECK_ON_MAIN(*services_.scheduler);
    isSourcePlaying_ = true;
    isSessionSourceLoaded_ = true;
    startBeacon();
}

void ORVProgramManager::onSourceUnloaded(const VendorSourceUnloadedEvent& /*event*/,
                                         VendorPlayer& /*player*/) {
    ORV_DCHECK_ON_MAIN(*services_.scheduler);
    isSourcePlaying_ = false;
    // The engine also unloads the previous source when it takes the new one; that
    // ends nothing of the new load's session.
    if (isSessionSourceLoaded_) {
        endSourceSession();
    }
}

void ORVProgramManager::onSourceError(const VendorSourceErrorEvent& /*event*/,
                                      VendorPlayer& /*player*/) {
    ORV_DCHECK_ON_MAIN(*services_.scheduler);
    isSourcePlaying_ = false;
    endSourceSession();
}

void ORVProgramManager::onDestroy(const VendorDestroyEvent& /*event*/, VendorPlayer& /*player*/) {
    ORV_DCHECK_ON_MAIN(*services_.scheduler);
    isSourcePlaying_ = false;
    endSourceSession();
}

void ORVProgramManager::unload(FinalBeaconCompletion completion) {
    ORV_DCHECK_ON_MAIN(*services_.scheduler);
    endSession(std::move(completion));
    // Answers still on their way belong to a load the host has ended.
    ++loadGeneration_;
    hasPreviousSource_ = false;
    isSessionSourceLoaded_ = false;
    currentProgram_.reset();
    nextProgram_.reset();
    programRestrictions_.clear();
}

void ORVProgramManager::endSourceSession() {
    isSessionSourceLoaded_ = false;
    if (!isSessionOpen_) {
        return;
    }
    isSessionOpen_ = false;
    stopBeacon(/*evenWithoutHeartbeats=*/true);
}

void ORVProgramManager::startBeacon() {
    // Only the backend source now loaded has a session to keep alive; the client of an
    // earlier backend load stays for its final beacon, not for heartbeats.
    if (!zanthClient_ || isExternalSource_) {
        return;
    }
    std::weak_ptr<ORVProgramManager> weak = weak_from_this();
    const auto generation = loadGeneration_;
    sendBeacon(zanthClient_, false, [weak, generation](ORVZanthClient::ZanthResult result) {
        auto self = weak.lock();
        if (!self || generation != self->loadGeneration_) {
            return;  // a heartbeat of a session that has ended
        }
        if (!result.ok()) {
            ORV_LOG_W("Beacon request failed with errorCode: {} and message: {}",
                      result.error()->code(), result.error()->message());
            return;
        }
        const auto& response = result.value();
        if (!response) {
            ORV_LOG_E("Beacon response is not valid, stopping beacon requests!");
            self->stopBeacon();
            return;
        }
        auto interval = response->response.interval;
        if (!interval || !(*interval > 0)) {
            ORV_LOG_D("Beacon response with invalid interval, stopping beacon request!");
            self->stopBeacon();
            return;
        }
        if (*interval < kMinimumBeaconInterval || *interval > kMaximumBeaconInterval) {
            const double held =
                std::clamp(*interval, kMinimumBeaconInterval, kMaximumBeaconInterval);
            ORV_LOG_W("Beacon interval {} seconds is out of bounds, using {} seconds.", *interval,
                      held);
            interval = held;
        }
        if (*interval == self->beaconInterval_) {
            // A running timer already has this period; a later source with the same
            // period has none yet and needs one.
            if (!self->beaconTimer_) {
                self->startBeaconWithTimer();
            }
            return;
        }
        self->beaconInterval_ = *interval;
        self->stopBeacon();
        self->startBeaconWithTimer();
    });
}

void ORVProgramManager::sendBeacon(const std::shared_ptr<ORVZanthClient>& client,
                                   bool isFinalBeacon, ORVZanthClient::ZanthCompletion completion) {
    if (outbox_) {
        outbox_->send(client, isFinalBeacon, std::move(completion));
    } else {
        client->beacon(isFinalBeacon, std::move(completion));
    }
}

void ORVProgramManager::startBeaconWithTimer() {
    // An answer that arrives after the source has stopped must not bring heartbeats back.
    if (!isSessionSourceLoaded_ || isExternalSource_ || !zanthClient_ || beaconTimer_ ||
        !(beaconInterval_ > 0)) {
        return;
    }
    std::weak_ptr<ORVProgramManager> weak = weak_from_this();
    beaconTimer_ =
        services_.scheduler->scheduleRepeatingOnMain(secondsToDuration(beaconInterval_), [weak] {
            if (auto self = weak.lock()) {
                self->startBeacon();
            }
        });
}

void ORVProgramManager::stopBeacon(bool evenWithoutHeartbeats, FinalBeaconCompletion completion) {
    if (!zanthClient_) {
        reportFate(std::move(completion), ORVFinalBeaconFate::noneOwed);
        return;
    }
    if (beaconTimer_) {
        beaconTimer_->cancel();
        beaconTimer_.reset();
    } else if (!evenWithoutHeartbeats || !zanthClient_->isSessionOpen()) {
        // A session that ends before its heartbeats began is still closed with its final
        // beacon when the backend opened it; one that was never opened owes nothing.
        if (evenWithoutHeartbeats) {
            zanthClient_->endSession();
        }
        reportFate(std::move(completion), ORVFinalBeaconFate::noneOwed);
        return;
    }
    // The final beacon belongs to the session of this client; its answer may come after
    // another load has replaced it, so the record is settled for that session only.
    auto client = zanthClient_;
    auto inFlight = std::make_shared<FinalBeaconInFlight>();
    if (completion) {
        inFlight->waiters.push_back(std::move(completion));
    }
    finalBeaconInFlight_ = inFlight;
    if (outbox_) {
        const auto sessionId = client->sessionId();
        outbox_->send(client, true, [self = shared_from_this(), client](const auto& result) {
            if (!result.ok()) {
                ORV_LOG_W("Final beacon request failed with errorCode: {} and message: {}",
                          result.error()->code(), result.error()->message());
            }
            if (self->zanthClient_ != client || !self->isSessionOpen_) {
                client->endSession();
            }
        });
        if (outbox_->outstanding(sessionId) > 0) {
            // The outbox has stored the final beacon: it is no longer the next roll's to send.
            client->removePendingBeaconData(sessionId);
        }
        outbox_->whenDrained(sessionId,
                             secondsToDuration(std::max(0.0, outbox_->options().unloadWait)),
                             [self = shared_from_this(), inFlight](bool drained) {
                                 if (self->finalBeaconInFlight_ == inFlight) {
                                     self->finalBeaconInFlight_.reset();
                                 }
                                 const auto fate = drained ? ORVFinalBeaconFate::sent
                                                           : ORVFinalBeaconFate::storedForLater;
                                 for (auto& waiter : std::exchange(inFlight->waiters, {})) {
                                     waiter(fate);
                                 }
                             });
        return;
    }
    client->beacon(
        true, [self = shared_from_this(), client, inFlight](ORVZanthClient::ZanthResult result) {
            if (!result.ok()) {
                ORV_LOG_W("Final beacon request failed with errorCode: {} and message: {}",
                          result.error()->code(), result.error()->message());
            } else {
                client->removePendingBeaconData(client->sessionId());
            }
            // Once the session is over, a record left by a failure is the next roll's to
            // settle. (A new period also sends a final beacon while the session goes on.)
            if (self->zanthClient_ != client || !self->isSessionOpen_) {
                client->endSession();
            }
            if (self->finalBeaconInFlight_ == inFlight) {
                self->finalBeaconInFlight_.reset();
            }
            const auto fate =
                result.ok() ? ORVFinalBeaconFate::sent : ORVFinalBeaconFate::storedForLater;
            for (auto& waiter : std::exchange(inFlight->waiters, {})) {
                waiter(fate);
            }
        });
}
