/*
 * Runs one HLS source through its lifecycle on the main loop. load() fetches the manifest through
 * a RetryingLoader; onMasterPlaylist filters the variants, picks one and requests its media
 * playlist, or adopts a media playlist given directly. onMediaPlaylist adopts each playlist,
 * starts key exchanges and, on the first load, finishLoad() reports the source to listeners and
 * starts loading segments. Every asynchronous callback holds a weak pointer and the generation_
 * captured when it was made; resetSource() increments the generation, so answers meant for an
 * earlier source are ignored. Live playlists reload on a timer paced by the target duration, and
 * failed reloads are retried, moved to another CDN or failed over to another variant.
 */
#include "Engine/HeadlessPlayer.h"

#include "Engine/HeadlessMedia.h"
#include "Platform/MainThreadCheck.h"
#include "Util/ORVLog.h"
#include "Util/UrlRedaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <utility>

namespace orlevo::detail {

namespace {

// Live timelines are in seconds since 1970, so wall-clock instants are converted to double
// seconds.
double secondsSince1970(std::chrono::system_clock::time_point instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

bool isHttpUrl(const std::string& url) {
    const auto startsWith = [&](std::string_view prefix) {
        return url.size() > prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), url.begin(), [](char a, char b) {
                   return a == static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
               });
    };
    return startsWith("http://") || startsWith("https://");
}

// A view into the response's bytes with no copy; it is valid only while `response` lives.
std::string_view bodyText(const HttpResponse& response) {
    return {reinterpret_cast<const char*>(response.body.data()), response.body.size()};
}

std::string parseErrorText(const HlsParseError& error) {
    return error.line > 0 ? fmt::format("{} (line {})", error.message, error.line) : error.message;
}

}  // namespace

// The change handler captures only a weak pointer, so the config never keeps the player alive. It
// restarts ticking only when the tick timer already runs, so a new interval takes effect without
// starting ticks on an idle player.
std::shared_ptr<HeadlessPlayer> HeadlessPlayer::create(std::shared_ptr<VendorPlayerConfig> config,
                                                       std::shared_ptr<Scheduler> scheduler,
                                                       std::shared_ptr<HttpTransport> transport,
                                                       HeadlessPlayerOptions options) {
    auto player = std::make_shared<HeadlessPlayer>(Token{}, std::move(config), std::move(scheduler),
                                                   std::move(transport), std::move(options));
    if (player->config_) {
        std::weak_ptr<HeadlessPlayer> weak = player;
        player->configToken_ =
            player->config_->addChangeHandler([weak](VendorPlayerSetting setting) {
                auto* self = alive(weak);
                if (self == nullptr) {
                    return;
                }
                if (setting == VendorPlayerSetting::tweaksTimeChangedInterval && self->tickTimer_) {
                    self->startTicking();
                }
            });
    }
    player->connectOutput();
    return player;
}

// The seed is drawn once from random_device and then incremented for each fetch, so every loader
// gets a distinct seed.
HeadlessPlayer::HeadlessPlayer(Token, std::shared_ptr<VendorPlayerConfig> config,
                               std::shared_ptr<Scheduler> scheduler,
                               std::shared_ptr<HttpTransport> transport,
                               HeadlessPlayerOptions options)
    : config_(std::move(config)),
      scheduler_(std::move(scheduler)),
      transport_(std::move(transport)),
      options_(std::move(options)),
      retryPolicy_(options_.retryPolicy.value_or(RetryPolicy::standard(options_.requestTimeout))),
      seed_(std::random_device{}()),
      estimator_(3, 9, options_.defaultThroughput) {
    segmentSteps_.setKeyCache(std::make_shared<AesKeyCache>(scheduler_));
    if (config_) {
        muted_ = config_->playbackConfig().isMuted();
        maxBitrate_ = config_->adaptationConfig().maxSelectableBitrate();
        bufferTarget_ = config_->bufferConfig().audioAndVideo().forwardDuration();
    }
    // Written as !(x > 0) so that NaN also falls back to the default along with zero and negative
    // targets.
    if (!(bufferTarget_ > 0) || !std::isfinite(bufferTarget_)) {
        bufferTarget_ = options_.defaultBufferTarget;
    }
}

// destroy() sets configToken_ to 0 after removing the handler, so the handler is removed only
// once.
HeadlessPlayer::~HeadlessPlayer() {
    resetSource();
    if (config_ && configToken_ != 0) {
        config_->removeChangeHandler(configToken_);
    }
}

// ---------------------------------------------------------------------------------------
// Delivery

HeadlessPlayer* HeadlessPlayer::alive(const std::weak_ptr<HeadlessPlayer>& weak) {
    // Someone else owns the player while lock() succeeds; the temporary reference is dropped
    // at once so that a listener may still release the last one during delivery.
    return weak.lock().get();
}

// The raw address is stored beside the weak pointer so that removePlayerListener can find the
// entry by pointer. A listener that has already expired is not registered.
void HeadlessPlayer::addPlayerListener(std::weak_ptr<VendorPlayerListener> listener) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    const auto strong = listener.lock();
    if (strong) {
        listeners_.push_back({std::move(listener), strong.get()});
    }
}

// Only the first matching registration is erased, so a listener added twice needs two removals.
void HeadlessPlayer::removePlayerListener(const VendorPlayerListener* listener) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    const auto found = std::find_if(listeners_.begin(), listeners_.end(),
                                    [&](const Registration& r) { return r.address == listener; });
    if (found != listeners_.end()) {
        listeners_.erase(found);
    }
}

// ---------------------------------------------------------------------------------------
// Loading

void HeadlessPlayer::load(std::shared_ptr<const VendorSourceConfig> source) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (destroyed_) {
        return;
    }
    // unload() runs resetSource(), which clears playRequested_, so autoplay has to be read after
    // it.
    unload();  // what was loaded goes first, as the host's own unload would do it
    source_ = std::move(source);
    phase_ = Phase::loading;
    playRequested_ = config_ && config_->playbackConfig().isAutoplayEnabled();
    // The failure is posted rather than raised at once, so the host gets the error after load()
    // has returned. A newer load or an unload in between changes generation_, and the posted error
    // is dropped.
    if (!source_ || source_->type() != VendorSourceType::hls || !isHttpUrl(source_->url())) {
        const std::string url = source_ ? redactUrl(source_->url()) : std::string();
        const auto generation = generation_;
        scheduler_->postToMain([weak = weak_from_this(), generation, url] {
            auto* self = alive(weak);
            if (self != nullptr && self->generation_ == generation) {
                self->fail(HeadlessErrorCode::unsupportedSource,
                           fmt::format("Not an HLS source with an http(s) URL: \"{}\"", url));
            }
        });
        return;
    }
    ORV_LOG_D("Loading {}", redactUrl(source_->url()));
    playlistRequest_ = fetch(EngineRequestKind::playlist, HttpMethod::get, source_->url(), {},
                             std::nullopt, &HeadlessPlayer::onMasterPlaylist);
}

void HeadlessPlayer::unload() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (destroyed_) {
        return;
    }
    const bool wasLoaded = phase_ == Phase::loaded;
    resetSource();
    if (wasLoaded) {
        post(&VendorPlayerListener::onSourceUnloaded, VendorSourceUnloadedEvent{});
    }
}

void HeadlessPlayer::destroy() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (destroyed_) {
        return;
    }
    unload();
    destroyed_ = true;
    if (config_ && configToken_ != 0) {
        config_->removeChangeHandler(configToken_);
        configToken_ = 0;
    }
    post(&VendorPlayerListener::onDestroy, VendorDestroyEvent{});
}

void HeadlessPlayer::resetSource() {
    // Incremented first: every callback already in flight then carries a stale generation and is
    // ignored.
    ++generation_;
    for (auto* timer : {&tickTimer_, &reloadTimer_, &abandonTimer_}) {
        if (*timer) {
            (*timer)->cancel();
            timer->reset();
        }
    }
    for (auto* request : {&playlistRequest_, &drmRequest_, &segmentRequest_}) {
        if (*request) {
            (*request)->cancel();
            request->reset();
        }
    }
    stopRenditionLoaders();
    // An idle player has fed nothing, so the sink is flushed only when a source was in progress.
    if (options_.sink && phase_ != Phase::idle) {
        options_.sink->flush();
    }
    firstFrameReported_ = false;
    outputEnded_ = false;
    outputRunning_ = false;
    outputFed_ = false;
    outputFragmented_.reset();
    phase_ = Phase::idle;
    source_.reset();
    master_ = MasterPlaylist{};
    hasMaster_ = false;
    variant_ = 0;
    candidates_.clear();
    failedVariants_.clear();
    cdn_ = 0;
    switchingCdn_ = false;
    audio_.reset();
    abandonedAudio_.clear();
    subtitle_.reset();
    media_ = MediaPlaylist{};
    hasMedia_ = false;
    live_ = false;
    ended_ = false;
    timeline_.clear();
    lastReloadAdvanced_ = true;
    reportedDuration_ = -1;
    dateRanges_.clear();
    pendingDateRanges_.clear();
    reloadFailures_ = 0;
    playing_ = false;
    playRequested_ = false;
    finished_ = false;
    stalled_ = false;
    awaitingFirstData_ = false;
    position_ = 0;
    positionTick_ = 0;
    pendingTimeShift_.reset();
    // A fresh key cache per source, so keys fetched for one source are never reused by the next.
    segmentSteps_.setKeyCache(std::make_shared<AesKeyCache>(scheduler_));
    licensedKeys_.clear();
    pendingKey_.clear();
    certificate_.clear();
}

void HeadlessPlayer::fail(HeadlessErrorCode code, const std::string& message) {
    ORV_LOG_E("Source error {}: {}", static_cast<std::uint32_t>(code), message);
    // source_ survives the reset, so a failed player still reports which source failed.
    auto source = source_;
    resetSource();
    source_ = std::move(source);
    phase_ = Phase::failed;
    (void)raise(&VendorPlayerListener::onSourceError,
                VendorSourceErrorEvent{static_cast<std::uint32_t>(code), message});
}

void HeadlessPlayer::failFetch(const std::string& what, const std::string& url,
                               const LoadResult& result) {
    const auto& outcome = result.outcome;
    if (outcome.hasResponse()) {
        fail(HeadlessErrorCode::playlistHttpStatus,
             fmt::format("{} request answered HTTP {}: {}", what, outcome.response().statusCode,
                         redactUrl(url)));
        return;
    }
    const auto& failure = outcome.failure();
    // A timeout maps to playlistTimeout and an invalid request to unsupportedSource; every other
    // transport failure counts as unreachable.
    const auto code = failure.kind == HttpTransportFailure::Kind::timeout
                          ? HeadlessErrorCode::playlistTimeout
                      : failure.kind == HttpTransportFailure::Kind::invalidRequest
                          ? HeadlessErrorCode::unsupportedSource
                          : HeadlessErrorCode::playlistUnreachable;
    fail(code, fmt::format("{} could not be fetched ({}): {}", what,
                           redactUrlsInText(failure.description), redactUrl(url)));
}

std::shared_ptr<RetryingLoader> HeadlessPlayer::fetch(
    EngineRequestKind kind, HttpMethod method, const std::string& url, HttpHeaders headers,
    std::optional<std::string> body, void (HeadlessPlayer::*done)(std::uint64_t, LoadResult),
    std::shared_ptr<void> held) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = std::move(headers);
    request.body = std::move(body);
    // `generation` is captured at the call, so a reset in between makes done() ignore the answer.
    // `held` lives in the callback and keeps its object alive as long as the callback itself.
    return RetryingLoader::start(
        scheduler_, transport_, retryPolicy_, kind, std::move(request),
        [weak = weak_from_this(), generation = generation_, done,
         held = std::move(held)](LoadResult result) {
            if (auto* self = alive(weak)) {
                (self->*done)(generation, std::move(result));
            }
        },
        seed_++);
}

void HeadlessPlayer::onMasterPlaylist(std::uint64_t generation, LoadResult result) {
    // The answer is dropped if the source was reset, or if the phase is no longer loading, as
    // after a failure.
    if (generation != generation_ || phase_ != Phase::loading) {
        return;
    }
    playlistRequest_.reset();
    const std::string url = source_->url();
    if (!result.ok()) {
        failFetch("Manifest", url, result);
        return;
    }
    auto parsed = parsePlaylist(bodyText(result.outcome.response()), result.url);
    if (!parsed.ok()) {
        const auto& error = *parsed.error();
        fail(error.code == HlsParseErrorCode::noVariants ? HeadlessErrorCode::noVariants
                                                         : HeadlessErrorCode::playlistUnparsable,
             fmt::format("Manifest could not be parsed: {}: {}", parseErrorText(error),
                         redactUrl(url)));
        return;
    }
    if (auto* master = std::get_if<MasterPlaylist>(&parsed.value())) {
        if (master->variants.empty()) {
            fail(HeadlessErrorCode::noVariants, "Manifest lists no variant: " + redactUrl(url));
            return;
        }
        master_ = std::move(*master);
        hasMaster_ = true;
        // The candidates are variants that pass the height limit; adaptiveChoice() then picks the
        // first one among them.
        candidates_ = playableVariants(master_.variants, VariantFilter{options_.maxVideoHeight});
        selectVariant(adaptiveChoice(), true);
        requestMediaPlaylist();
        return;
    }
    // A media playlist given directly: one variant, no renditions.
    HlsVariant only;
    only.uri = result.url;
    master_ = MasterPlaylist{};
    master_.variants.push_back(std::move(only));
    candidates_ = {0};
    variant_ = 0;
    adoptMediaPlaylist(std::get<MediaPlaylist>(std::move(parsed).value()));
    // finishLoad() runs only when startKeyExchanges() returns true at once.
    if (startKeyExchanges()) {
        finishLoad();
    }
}

std::string HeadlessPlayer::mediaPlaylistUrl() const {
    const auto* variant = currentVariant();
    return variant != nullptr ? variant->uri : std::string();
}

void HeadlessPlayer::requestMediaPlaylist() {
    // Cancelling first keeps a single playlist request in flight, even when a refresh overlaps a
    // timed reload.
    if (playlistRequest_) {
        playlistRequest_->cancel();
    }
    playlistRequest_ = fetch(EngineRequestKind::playlist, HttpMethod::get, mediaPlaylistUrl(), {},
                             std::nullopt, &HeadlessPlayer::onMediaPlaylist);
    // Live renditions follow the video's reloads (and a paused player makes none).
    if (phase_ == Phase::loaded) {
        reloadRenditions();
    }
}

void HeadlessPlayer::onMediaPlaylist(std::uint64_t generation, LoadResult result) {
    if (generation != generation_ || (phase_ != Phase::loading && phase_ != Phase::loaded)) {
        return;
    }
    playlistRequest_.reset();
    const std::string url = mediaPlaylistUrl();
    // The first media playlist decides the outcome for the load. Later answers are reloads, or a
    // variant or CDN switch, and go through onReloadFailure.
    const bool initial = phase_ == Phase::loading;
    if (!result.ok()) {
        const auto& outcome = result.outcome;
        const auto code = outcome.hasResponse() ? HeadlessErrorCode::playlistHttpStatus
                          : outcome.failure().kind == HttpTransportFailure::Kind::timeout
                              ? HeadlessErrorCode::playlistTimeout
                              : HeadlessErrorCode::playlistUnreachable;
        const std::string message =
            outcome.hasResponse()
                ? fmt::format("Media playlist request answered HTTP {}: {}",
                              outcome.response().statusCode, redactUrl(url))
                : fmt::format("Media playlist could not be fetched ({}): {}",
                              redactUrlsInText(outcome.failure().description), redactUrl(url));
        if (initial) {
            // Before anything played, a variant whose playlist fails is simply another
            // variant's turn.
            if (!failOver(message)) {
                fail(code, message);
            }
        } else {
            // Only connection and TLS failures count as a CDN that is gone; timeouts and HTTP
            // errors stay with the usual reload retries.
            const bool unreachable =
                !outcome.hasResponse() &&
                (outcome.failure().kind == HttpTransportFailure::Kind::connection ||
                 outcome.failure().kind == HttpTransportFailure::Kind::tls);
            onReloadFailure(code, message, unreachable);
        }
        return;
    }
    auto parsed =
        parseMediaPlaylist(bodyText(result.outcome.response()), result.url, &master_.definitions);
    if (!parsed.ok()) {
        const std::string message = fmt::format("Media playlist could not be parsed: {}: {}",
                                                parseErrorText(*parsed.error()), redactUrl(url));
        if (initial) {
            if (!failOver(message)) {
                fail(HeadlessErrorCode::playlistUnparsable, message);
            }
        } else {
            onReloadFailure(HeadlessErrorCode::playlistUnparsable, message);
        }
        return;
    }
    // A good answer clears the failure count and ends any CDN switch in progress, so
    // scheduleReload() can run again.
    reloadFailures_ = 0;
    switchingCdn_ = false;
    adoptMediaPlaylist(std::move(parsed).value());
    if (!startKeyExchanges()) {
        return;  // loading goes on when the keys are licensed, or the source failed
    }
    if (initial) {
        finishLoad();
        return;
    }
    if (pendingTimeShift_) {
        // The requested shift is measured from the new playlist's live edge and kept inside the
        // window: an edge at 1000, a shift of -30 and a window of 900 to 1000 rebase to 970.
        rebase(std::clamp(liveEdge() + *pendingTimeShift_, rangeStart(), rangeEnd()));
        pendingTimeShift_.reset();
    }
    // Each step returns false when a listener call stopped delivery or changed the source, and
    // nothing further is scheduled.
    if (!reportPlaylistChanges(generation, true) || !updateStall(generation)) {
        return;
    }
    scheduleReload();
    syncRenditionLoaders();  // after a move to another CDN, the renditions start there
    maybeLoadSegment();
}

void HeadlessPlayer::onReloadFailure(HeadlessErrorCode code, const std::string& message,
                                     bool unreachable) {
    // The failure counts as an answer, so the retry waits a full reload period from now.
    playlistAnsweredTick_ = tickSeconds();
    ++reloadFailures_;
    // A CDN that is gone is left at once when there is another one to go to.
    if (unreachable && phase_ == Phase::loaded && switchCdn(message)) {
        reloadFailures_ = 0;
        return;
    }
    // An on-demand playlist (a variant switched to) is not reloaded on a timer: its failure
    // is the variant's at once.
    if (!live_ || reloadFailures_ >= std::max(1, options_.maxReloadFailures)) {
        reloadFailures_ = 0;
        if (!failOver(message)) {
            fail(code, message);
        }
        return;
    }
    ORV_LOG_W("{} (attempt {})", message, reloadFailures_);
    scheduleReload();
}

void HeadlessPlayer::adoptMediaPlaylist(MediaPlaylist playlist) {
    // Whether the stream is live is fixed by the first playlist. A later EXT-X-ENDLIST only marks
    // a live stream as ended, which stops further reloads.
    const bool vod = playlist.endList || playlist.playlistType == HlsPlaylistType::vod;
    if (!hasMedia_) {
        live_ = !vod;
    } else if (live_ && playlist.endList) {
        ended_ = true;
    }
    media_ = std::move(playlist);
    hasMedia_ = true;
    ++mediaPlaylistLoads_;
    playlistAnsweredTick_ = tickSeconds();
    // Without any date-time, a live stream's first playlist ends "now".
    const double fallbackStart =
        live_ ? secondsSince1970(scheduler_->now()) - media_.totalDuration() : 0.0;
    const auto update = timeline_.update(media_, live_, fallbackStart);
    lastReloadAdvanced_ = update.advanced;
    // When segments are not loaded, the whole timeline counts as loaded.
    if (!options_.loadSegments) {
        timeline_.markAllLoaded();
    }
    // A variant in the other container (MPEG-TS beside fragmented MP4 in one ladder): the
    // output's demultiplexer cannot take it in the same byte stream, so the output starts
    // afresh at the playhead with the new variant, as after a seek there.
    const bool fragmented = std::any_of(media_.segments.begin(), media_.segments.end(),
                                        [](const auto& s) { return s.initSection.has_value(); });
    // outputFragmented_ is unset until something was fed, so the first variant never restarts the
    // output.
    if (outputFragmented_ && *outputFragmented_ != fragmented && options_.sink &&
        options_.sink->refillsOnFlush()) {
        ORV_LOG_D("The variant's container changed: the output starts afresh");
        restartOutput();
    }
    // Only new or changed ranges are queued; reportPlaylistChanges() delivers them later.
    auto changed = dateRanges_.update(media_.dateRanges);
    pendingDateRanges_.insert(pendingDateRanges_.end(), std::make_move_iterator(changed.begin()),
                              std::make_move_iterator(changed.end()));
}

void HeadlessPlayer::scheduleReload() {
    // A paused player, an on-demand or ended stream, or a CDN switch in progress schedules no
    // reload.
    if (!live_ || ended_ || phase_ != Phase::loaded || !playing_ || switchingCdn_) {
        return;
    }
    if (reloadTimer_) {
        reloadTimer_->cancel();
    }
    // The due time counts from the last answer. With a target duration of 6, an answer at 100 and
    // now at 103, the wait is 3 s; a late timer gives a wait of 0.
    const double due = playlistAnsweredTick_ + reloadPeriod();
    const auto delay = std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(std::max(0.0, due - tickSeconds())));
    reloadTimer_ = scheduler_->runAfterOnMain(delay, [weak = weak_from_this()] {
        if (auto* self = alive(weak)) {
            self->reloadTimer_.reset();
            self->requestMediaPlaylist();
        }
    });
}

double HeadlessPlayer::reloadPeriod() const {
    // RFC 8216bis 6.3.4: a target duration after a reload that brought something new,
    // half of it after one that did not.
    const double period = lastReloadAdvanced_ ? media_.targetDuration : media_.targetDuration / 2;
    // The 0.5 s floor keeps a target duration of 0 from reloading in a busy loop.
    return std::max(0.5, period);
}

void HeadlessPlayer::refreshPlaylist() {
    if (!live_ || ended_ || phase_ != Phase::loaded || playlistRequest_ || switchingCdn_) {
        return;
    }
    // A refresh that comes before the period is up does not fetch early; it only reschedules the
    // timer.
    if (tickSeconds() < playlistAnsweredTick_ + reloadPeriod()) {
        scheduleReload();  // still current: the next reload keeps its time
        return;
    }
    if (reloadTimer_) {
        reloadTimer_->cancel();
        reloadTimer_.reset();
    }
    requestMediaPlaylist();
}

void HeadlessPlayer::finishLoad() {
    const auto generation = generation_;
    phase_ = Phase::loaded;
    const std::optional<HlsStartOffset> playlistStart =
        media_.startOffset ? media_.startOffset : master_.startOffset;
    rebase(startPosition(source_->options(), playlistStart, live_, rangeStart(), rangeEnd(),
                         holdBack()));
    ORV_LOG_D("Loaded {} ({}, {:.3f} s)", redactUrl(source_->url()), live_ ? "live" : "on demand",
              windowDuration());
    // A listener may load, unload or destroy during any raise(), so the generation is checked
    // after each call before going on.
    if (!reportPlaylistChanges(generation, false) ||
        !raise(&VendorPlayerListener::onSourceLoaded, VendorSourceLoadedEvent{}) ||
        generation != generation_) {
        return;
    }
    // Stored so that later reloads report the duration only when it has changed.
    reportedDuration_ = duration();
    if (!raise(&VendorPlayerListener::onDurationChanged,
               VendorDurationChangedEvent{reportedDuration_}) ||
        generation != generation_ || !raise(&VendorPlayerListener::onReady, VendorReadyEvent{}) ||
        generation != generation_) {
        return;
    }
    // Renditions and segments start only after onReady, and playback starts last when autoplay or
    // an earlier play asked for it.
    syncRenditionLoaders();
    maybeLoadSegment();
    if (playRequested_) {
        startPlayback(generation);
    }
}

bool HeadlessPlayer::reportPlaylistChanges(std::uint64_t generation, bool reportDuration) {
    // The queue is moved out and cleared first, so ranges queued while a listener runs wait for
    // the next call and are not lost.
    auto fresh = std::move(pendingDateRanges_);
    pendingDateRanges_.clear();
    for (const auto& range : fresh) {
        if (!raise(&VendorPlayerListener::onMetadataParsed,
                   VendorMetadataParsedEvent{dateRangeMetadata(range)}) ||
            generation != generation_) {
            return false;
        }
    }
    if (reportDuration && duration() != reportedDuration_) {
        reportedDuration_ = duration();
        if (!raise(&VendorPlayerListener::onDurationChanged,
                   VendorDurationChangedEvent{reportedDuration_}) ||
            generation != generation_) {
            return false;
        }
    }
    return true;
}

}  // namespace orlevo::detail
