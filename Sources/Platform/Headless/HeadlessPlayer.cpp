/*
 * Emulates an HLS player without decoding anything. It fetches and parses the master and media
 * playlists through the HttpTransport, runs any FairPlay certificate and licence exchanges, then
 * advances a playback position from the scheduler's tick clock and raises the listener events a
 * player would. Every asynchronous step captures generation_, which resetSource() increments, so
 * answers and timers from an earlier source are dropped. Loading runs load, onMasterPlaylist,
 * onMediaPlaylist, startKeyExchanges, onCertificate and onLicense, then finishLoad; a live stream
 * then reloads its playlist on a timer while playing. Synchronous raises report whether the player
 * survived, and callers stop at once when it did not.
 */
#include "Platform/Headless/HeadlessPlayer.h"

#include "Platform/Headless/HeadlessMedia.h"
#include "Platform/MainThreadCheck.h"
#include "Util/ORVLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

namespace orlevo::detail {

namespace {

// Lower bound in seconds for the repeating tick period, so a zero or tiny configured interval
// cannot make the timer fire without pause.
constexpr double kMinimumTimeChangedInterval = 0.01;

double secondsSince1970(std::chrono::system_clock::time_point instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

bool isSuccess(long status) {
    return status >= 200 && status <= 299;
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

std::string bodyText(const HttpResponse& response) {
    return {response.body.begin(), response.body.end()};
}

std::string parseErrorText(const HlsParseError& error) {
    // A line number of zero or less means the error is not tied to a line.
    return error.line > 0 ? fmt::format("{} (line {})", error.message, error.line) : error.message;
}

}  // namespace

std::shared_ptr<HeadlessPlayer> HeadlessPlayer::create(std::shared_ptr<VendorPlayerConfig> config,
                                                       std::shared_ptr<Scheduler> scheduler,
                                                       std::shared_ptr<HttpTransport> transport,
                                                       HeadlessPlayerOptions options) {
    auto player = std::make_shared<HeadlessPlayer>(Token{}, std::move(config), std::move(scheduler),
                                                   std::move(transport), options);
    if (player->config_) {
        // The change handler holds the player weakly, so the config does not keep it alive. A
        // change of the time-changed interval restarts the tick timer only while it runs, which
        // picks up the new period.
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
    return player;
}

HeadlessPlayer::HeadlessPlayer(Token, std::shared_ptr<VendorPlayerConfig> config,
                               std::shared_ptr<Scheduler> scheduler,
                               std::shared_ptr<HttpTransport> transport,
                               HeadlessPlayerOptions options)
    : config_(std::move(config)),
      scheduler_(std::move(scheduler)),
      transport_(std::move(transport)),
      options_(options) {
    if (config_) {
        muted_ = config_->playbackConfig().isMuted();
        maxBitrate_ = config_->adaptationConfig().maxSelectableBitrate();
        bufferTarget_ = config_->bufferConfig().audioAndVideo().forwardDuration();
    }
    // A buffer target that is not positive falls back to the option's default, and so does NaN
    // because NaN > 0 is false. An infinite target falls back as well.
    if (!(bufferTarget_ > 0) || !std::isfinite(bufferTarget_)) {
        bufferTarget_ = options_.defaultBufferTarget;
    }
}

HeadlessPlayer::~HeadlessPlayer() {
    // resetSource cancels the timers and requests so their callbacks cannot reach the player after
    // it is gone. No events are raised from here.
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

// Delivers the event to a snapshot of the listeners that are still alive, taken before the first
// call. A listener added or removed during delivery therefore does not disturb the loop, and the
// snapshot keeps each listener alive until its turn. After each call the weak pointer is checked:
// if a listener released the last owner of the player, delivery stops and false is returned, and
// the caller must not touch the player again. Up to eight listeners fit in a stack array; the
// choice between array and vector is made once, from listeners_.size().
template <typename Event>
bool HeadlessPlayer::raise(Callback<Event> callback, const Event& event) {
    const std::weak_ptr<HeadlessPlayer> weak = weak_from_this();
    // Snapshot without a heap allocation for the usual handful of listeners.
    constexpr std::size_t kInline = 8;
    std::array<std::shared_ptr<VendorPlayerListener>, kInline> inlineSnapshot;
    std::vector<std::shared_ptr<VendorPlayerListener>> heapSnapshot;
    std::size_t count = 0;
    const bool fitsInline = listeners_.size() <= kInline;
    for (const auto& registration : listeners_) {
        if (auto listener = registration.listener.lock()) {
            if (fitsInline) {
                inlineSnapshot[count++] = std::move(listener);
            } else {
                heapSnapshot.push_back(std::move(listener));
            }
        }
    }
    const auto deliver = [&](VendorPlayerListener& listener) {
        (listener.*callback)(event, *this);
        return !weak.expired();
    };
    if (fitsInline) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!deliver(*inlineSnapshot[i])) {
                return false;
            }
        }
    } else {
        for (const auto& listener : heapSnapshot) {
            if (!deliver(*listener)) {
                return false;
            }
        }
    }
    return true;
}

template <typename Event>
void HeadlessPlayer::post(Callback<Event> callback, Event event) {
    // The event runs in a later main-loop task, so a public call such as play() returns before
    // listeners hear of it. The task holds the player weakly and drops the event if the player is
    // gone.
    scheduler_->postToMain([weak = weak_from_this(), callback, event = std::move(event)] {
        if (auto* self = alive(weak)) {
            (void)self->raise(callback, event);
        }
    });
}

void HeadlessPlayer::addPlayerListener(std::weak_ptr<VendorPlayerListener> listener) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    // Only a listener that is still alive is registered, together with its raw address, which
    // removePlayerListener matches on. Adding the same listener twice registers it twice, and each
    // removal takes out one registration.
    const auto strong = listener.lock();
    if (strong) {
        listeners_.push_back({std::move(listener), strong.get()});
    }
}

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
    // Any previous source is reset first. Its unload event is posted only if it had finished
    // loading, and it is queued ahead of this source's events; a source that was still loading or
    // had failed is dropped silently.
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (destroyed_) {
        return;
    }
    const bool wasLoaded = phase_ == Phase::loaded;
    resetSource();
    if (wasLoaded) {
        post(&VendorPlayerListener::onSourceUnloaded, VendorSourceUnloadedEvent{});
    }
    source_ = std::move(source);
    phase_ = Phase::loading;
    // Autoplay is decided again on each load from the config; play() or pause() during loading can
    // still change it.
    playRequested_ = config_ && config_->playbackConfig().isAutoplayEnabled();
    // A source that is not HLS or has no http(s) URL fails from a posted task, not here, so load()
    // returns before listeners hear of the error. The task checks the generation, so a later
    // load() or unload() cancels it.
    if (!source_ || source_->type() != VendorSourceType::hls || !isHttpUrl(source_->url())) {
        const std::string url = source_ ? source_->url() : std::string();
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
    ORV_LOG_D("Loading {}", source_->url());
    // The master playlist request carries no header fields, so fetch sends it as a media request,
    // which may follow redirects to other origins.
    playlistRequest_ =
        fetch(HttpMethod::get, source_->url(), {}, std::nullopt, &HeadlessPlayer::onMasterPlaylist);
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

// Unloads first, reporting the unload if a source was loaded. It then marks the player destroyed
// so later calls do nothing, drops the config handler, and posts onDestroy behind the unload
// event.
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
    // Incrementing the generation turns every pending callback and posted task that captured the
    // old value into a no-op, as a second guard next to the cancels below.
    ++generation_;
    for (auto* timer : {&tickTimer_, &reloadTimer_}) {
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
    phase_ = Phase::idle;
    source_.reset();
    master_ = MasterPlaylist{};
    hasMaster_ = false;
    variant_ = 0;
    audio_.reset();
    subtitle_.reset();
    media_ = MediaPlaylist{};
    hasMedia_ = false;
    live_ = false;
    ended_ = false;
    playlistStart_ = 0;
    windowDuration_ = 0;
    // -1 can never equal a duration, so the first comparison in reportPlaylistChanges always finds
    // a change.
    reportedDuration_ = -1;
    seenDateRanges_.clear();
    reloadFailures_ = 0;
    anchored_ = false;
    playing_ = false;
    playRequested_ = false;
    finished_ = false;
    position_ = 0;
    positionTick_ = 0;
    licensedKeys_.clear();
    pendingKey_.clear();
    certificate_.clear();
    fetchedUntil_ = 0;
}

// The source is kept across the reset so the failed state still names it. onSourceError is raised
// synchronously, and callers return right after calling this because a listener may have destroyed
// the player.
void HeadlessPlayer::fail(HeadlessErrorCode code, const std::string& message) {
    ORV_LOG_E("Source error {}: {}", static_cast<std::uint32_t>(code), message);
    auto source = source_;
    resetSource();
    source_ = std::move(source);
    phase_ = Phase::failed;
    (void)raise(&VendorPlayerListener::onSourceError,
                VendorSourceErrorEvent{static_cast<std::uint32_t>(code), message});
}

void HeadlessPlayer::failFetch(const std::string& what, const std::string& url,
                               const HttpOutcome& outcome) {
    // Every caller in this file calls this only after a failed exchange, so a response reaching
    // here has a status outside 2xx, and that status becomes the message.
    if (outcome.hasResponse()) {
        fail(HeadlessErrorCode::playlistHttpStatus,
             fmt::format("{} request answered HTTP {}: {}", what, outcome.response().statusCode,
                         url));
        return;
    }
    const auto& failure = outcome.failure();
    // Time-outs and requests the transport rejected as invalid get their own codes; every other
    // transport failure counts as unreachable.
    const auto code = failure.kind == HttpTransportFailure::Kind::timeout
                          ? HeadlessErrorCode::playlistTimeout
                      : failure.kind == HttpTransportFailure::Kind::invalidRequest
                          ? HeadlessErrorCode::unsupportedSource
                          : HeadlessErrorCode::playlistUnreachable;
    fail(code, fmt::format("{} could not be fetched ({}): {}", what, failure.description, url));
}

std::shared_ptr<HttpRequestHandle> HeadlessPlayer::fetch(
    HttpMethod method, const std::string& url, HttpHeaders headers, std::optional<std::string> body,
    void (HeadlessPlayer::*done)(std::uint64_t, HttpOutcome)) {
    HttpRequest request;
    // Only the licence exchange carries the host's fields; it stays on its origin.
    request.kind = headers.empty() ? HttpRequestKind::media : HttpRequestKind::backend;
    request.method = method;
    request.url = url;
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.timeout = options_.requestTimeout;
    // The callback holds the player weakly and carries the generation at the time of the call, so
    // done sees a stale generation if the source changed meanwhile. Passing done as a member
    // pointer lets one helper serve playlist, certificate and licence answers.
    return transport_->send(std::move(request), [weak = weak_from_this(), generation = generation_,
                                                 done](HttpOutcome outcome) {
        if (auto* self = alive(weak)) {
            (self->*done)(generation, std::move(outcome));
        }
    });
}

void HeadlessPlayer::onMasterPlaylist(std::uint64_t generation, HttpOutcome outcome) {
    // Stale answers are ignored, and so are answers that arrive after a failure or an unload.
    if (generation != generation_ || phase_ != Phase::loading) {
        return;
    }
    playlistRequest_.reset();
    const std::string url = source_->url();
    if (!outcome.hasResponse() || !isSuccess(outcome.response().statusCode)) {
        failFetch("Manifest", url, outcome);
        return;
    }
    auto parsed = parsePlaylist(bodyText(outcome.response()), url);
    if (!parsed.ok()) {
        const auto& error = *parsed.error();
        fail(error.code == HlsParseErrorCode::noVariants ? HeadlessErrorCode::noVariants
                                                         : HeadlessErrorCode::playlistUnparsable,
             fmt::format("Manifest could not be parsed: {}: {}", parseErrorText(error), url));
        return;
    }
    // An empty variant list fails even when parsing succeeded. Otherwise the variant allowed by
    // the bitrate cap is chosen, its renditions are picked, and its media playlist is fetched.
    if (auto* master = std::get_if<MasterPlaylist>(&parsed.value())) {
        if (master->variants.empty()) {
            fail(HeadlessErrorCode::noVariants, "Manifest lists no variant: " + url);
            return;
        }
        master_ = std::move(*master);
        hasMaster_ = true;
        selectVariant(chooseVariant(master_.variants, maxBitrate_), true);
        requestMediaPlaylist();
        return;
    }
    // A media playlist given directly: one variant, no renditions.
    HlsVariant only;
    only.uri = url;
    master_ = MasterPlaylist{};
    master_.variants.push_back(std::move(only));
    variant_ = 0;
    // The playlist just fetched is adopted directly, so no second request follows. finishLoad
    // waits only when a FairPlay key still needs a licence.
    adoptMediaPlaylist(std::get<MediaPlaylist>(std::move(parsed).value()));
    if (startKeyExchanges()) {
        finishLoad();
    }
}

// One pass over the renditions of the given type and group records the first one, the first
// DEFAULT one and the first whose NAME equals *keepName. The result prefers the name match, then
// DEFAULT, then the first, the last only when orFirst is set. Example: group aud holding en
// (DEFAULT) and de; keepName "de" gives de's index, a null keepName gives en, and with no DEFAULT
// and orFirst false the result is nullopt.
std::optional<std::size_t> HeadlessPlayer::pickRendition(HlsMediaType type,
                                                         const std::string& group,
                                                         const std::string* keepName,
                                                         bool orFirst) const {
    std::optional<std::size_t> first;
    std::optional<std::size_t> byDefault;
    std::optional<std::size_t> byName;
    for (std::size_t i = 0; i < master_.renditions.size(); ++i) {
        const auto& rendition = master_.renditions[i];
        if (rendition.type != type || rendition.groupId != group) {
            continue;
        }
        if (!first) {
            first = i;
        }
        if (!byDefault && rendition.isDefault) {
            byDefault = i;
        }
        if (keepName != nullptr && !byName && rendition.name == *keepName) {
            byName = i;
        }
    }
    if (byName) {
        return byName;
    }
    if (byDefault) {
        return byDefault;
    }
    return orFirst ? first : std::nullopt;
}

void HeadlessPlayer::selectVariant(std::size_t index, bool initial) {
    variant_ = index;
    const HlsVariant& variant = master_.variants[index];
    // Audio: keep the language being heard (by NAME), else DEFAULT, else the first.
    const std::string audioName = audio_ ? master_.renditions[*audio_].name : std::string();
    audio_ = variant.audioGroup.empty() ? std::nullopt
                                        : pickRendition(HlsMediaType::audio, variant.audioGroup,
                                                        audio_ ? &audioName : nullptr, true);
    // Subtitles: on at the start only when a rendition is DEFAULT; later, they stay as they
    // are (the same NAME in the new group, else the DEFAULT one), and off stays off.
    if (variant.subtitlesGroup.empty() || (!initial && !subtitle_)) {
        subtitle_.reset();
    } else {
        const std::string subtitleName =
            subtitle_ ? master_.renditions[*subtitle_].name : std::string();
        subtitle_ = pickRendition(HlsMediaType::subtitles, variant.subtitlesGroup,
                                  subtitle_ ? &subtitleName : nullptr, false);
    }
}

const HlsVariant* HeadlessPlayer::currentVariant() const {
    return variant_ < master_.variants.size() ? &master_.variants[variant_] : nullptr;
}

std::string HeadlessPlayer::mediaPlaylistUrl() const {
    const auto* variant = currentVariant();
    return variant != nullptr ? variant->uri : std::string();
}

void HeadlessPlayer::requestMediaPlaylist() {
    if (playlistRequest_) {
        playlistRequest_->cancel();
    }
    // Any playlist request still running is cancelled first, so at most one is outstanding.
    playlistRequest_ = fetch(HttpMethod::get, mediaPlaylistUrl(), {}, std::nullopt,
                             &HeadlessPlayer::onMediaPlaylist);
}

void HeadlessPlayer::onMediaPlaylist(std::uint64_t generation, HttpOutcome outcome) {
    // In the loading phase the answer belongs to the first fetch. In the loaded phase it comes
    // from a reload or from a refetch after a variant change.
    if (generation != generation_ || (phase_ != Phase::loading && phase_ != Phase::loaded)) {
        return;
    }
    playlistRequest_.reset();
    const std::string url = mediaPlaylistUrl();
    // While loading, any failure ends the load. After loading, failures go through
    // onReloadFailure, which retries up to the limit.
    const bool initial = phase_ == Phase::loading;
    if (!outcome.hasResponse() || !isSuccess(outcome.response().statusCode)) {
        if (initial) {
            failFetch("Media playlist", url, outcome);
        } else {
            const auto code = outcome.hasResponse() ? HeadlessErrorCode::playlistHttpStatus
                              : outcome.failure().kind == HttpTransportFailure::Kind::timeout
                                  ? HeadlessErrorCode::playlistTimeout
                                  : HeadlessErrorCode::playlistUnreachable;
            onReloadFailure(code, outcome.hasResponse()
                                      ? fmt::format("Playlist reload answered HTTP {}: {}",
                                                    outcome.response().statusCode, url)
                                      : fmt::format("Playlist reload failed ({}): {}",
                                                    outcome.failure().description, url));
        }
        return;
    }
    auto parsed = parseMediaPlaylist(bodyText(outcome.response()), url);
    if (!parsed.ok()) {
        const std::string message = fmt::format("Media playlist could not be parsed: {}: {}",
                                                parseErrorText(*parsed.error()), url);
        if (initial) {
            fail(HeadlessErrorCode::playlistUnparsable, message);
        } else {
            onReloadFailure(HeadlessErrorCode::playlistUnparsable, message);
        }
        return;
    }
    // A good answer resets the count, so only consecutive failures reach the limit.
    reloadFailures_ = 0;
    adoptMediaPlaylist(std::move(parsed).value());
    if (!startKeyExchanges()) {
        return;  // loading goes on when the keys are licensed, or the source failed
    }
    if (initial) {
        finishLoad();
        return;
    }
    // Reloading continues only if reporting did not end the source. scheduleReload itself does
    // nothing when playback is paused or the stream has ended.
    if (!reportPlaylistChanges(generation, true)) {
        return;
    }
    scheduleReload();
}

void HeadlessPlayer::onReloadFailure(HeadlessErrorCode code, const std::string& message) {
    // The failure is stamped as an answer time so the retry waits a full reload period. Example:
    // with maxReloadFailures 3 the source fails on the third failure in a row; a limit below 1
    // counts as 1, so the first failure ends it.
    playlistAnsweredTick_ = tickSeconds();
    ++reloadFailures_;
    if (reloadFailures_ >= std::max(1, options_.maxReloadFailures)) {
        fail(code, message);
        return;
    }
    ORV_LOG_W("{} (attempt {})", message, reloadFailures_);
    scheduleReload();
}

void HeadlessPlayer::adoptMediaPlaylist(MediaPlaylist playlist) {
    const double tick = tickSeconds();
    // Whether the source is live is fixed by its first playlist. A later playlist with ENDLIST
    // only marks a live stream as ended.
    const bool vod = playlist.endList || playlist.playlistType == HlsPlaylistType::vod;
    if (!hasMedia_) {
        live_ = !vod;
    } else if (live_ && playlist.endList) {
        ended_ = true;
    }
    media_ = std::move(playlist);
    hasMedia_ = true;
    ++mediaPlaylistLoads_;
    playlistAnsweredTick_ = tick;
    windowDuration_ = media_.totalDuration();
    if (!live_) {
        playlistStart_ = 0;
        return;
    }
    const auto start = media_.startTime();
    // The window end is the first segment's program date plus the playlist duration when the
    // playlist has a program date. Otherwise it is the extrapolated edge, or the wall clock for
    // the first anchor.
    const double end = start ? secondsSince1970(*start) + windowDuration_
                             : (anchored_ ? liveEdge() : secondsSince1970(scheduler_->now()));
    playlistStart_ = end - windowDuration_;
    // Keep carrying the edge forward unless the playlist moved away from it (a stalled or
    // restarted stream, a clock jump).
    const double tolerance = 3 * media_.targetDuration;
    // Example: a target duration of 6 gives a tolerance of 18 s. A reload whose end lies within 18
    // s of the extrapolated edge keeps the old anchor, so the edge moves smoothly with the tick
    // clock instead of jumping at each reload.
    if (!anchored_ || ended_ || std::abs(end - liveEdge()) > tolerance) {
        anchored_ = true;
        anchorEdge_ = end;
        anchorTick_ = tick;
    }
}

void HeadlessPlayer::scheduleReload() {
    // Reloads run only for a live stream that has not ended, is loaded and is playing. The due
    // time counts from the last answer, not from now. Example: answer at tick 100 with a target
    // duration of 6 is due at 106; scheduled at 104 the delay is 2 s, and from 106 on it is zero.
    if (!live_ || ended_ || phase_ != Phase::loaded || !playing_) {
        return;
    }
    if (reloadTimer_) {
        reloadTimer_->cancel();
    }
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
    // The half-second floor keeps a zero target duration from reloading continuously.
    return std::max(0.5, media_.targetDuration);
}

void HeadlessPlayer::refreshPlaylist() {
    // Called on play, and on seek and time shift while paused. It fetches at once only if the last
    // answer is at least one reload period old and no request is in flight; otherwise the
    // scheduled reload keeps its time.
    if (!live_ || ended_ || phase_ != Phase::loaded || playlistRequest_) {
        return;
    }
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

// FairPlay keys are licensed one at a time: the first key without a licence becomes pendingKey_
// and its certificate fetch starts. Returns true when no key is missing. While an exchange runs it
// returns true only if the source is already loaded, so a reload carries on, while a load waits
// for onLicense to call finishLoad. After a failure it returns false.
bool HeadlessPlayer::startKeyExchanges() {
    if (!pendingKey_.empty()) {
        return phase_ == Phase::loaded;
    }
    const HlsKey* needed = nullptr;
    for (const auto& key : media_.keys) {
        // Keys are matched by URI, so a key repeated across reloads is licensed only once. Keys
        // other than FairPlay are never exchanged.
        if (key.isFairPlay() && licensedKeys_.count(key.uri) == 0) {
            needed = &key;
            break;
        }
    }
    if (needed == nullptr) {
        return true;
    }
    const auto& drm = source_->drmConfig();
    if (!drm) {
        fail(HeadlessErrorCode::drmConfigurationMissing,
             "The stream is FairPlay-protected but the source has no FairPlay configuration");
        return false;
    }
    pendingKey_ = needed->uri;
    ORV_LOG_D("FairPlay certificate from {}", drm->certificateUrl());
    drmRequest_ = fetch(HttpMethod::get, drm->certificateUrl(), {}, std::nullopt,
                        &HeadlessPlayer::onCertificate);
    return phase_ == Phase::loaded;
}

namespace {

// Why an exchange with a key server did not give a usable answer.
std::string exchangeFailure(const char* what, const HttpOutcome& outcome) {
    return outcome.hasResponse()
               ? fmt::format("{} answered HTTP {}", what, outcome.response().statusCode)
               : fmt::format("{} failed: {}", what, outcome.failure().description);
}

// Runs a host-supplied FairPlay handler; a handler that throws counts as a rejection.
template <typename Handler, typename... Args>
VendorFairplayConfig::Bytes runFairplayHandler(const Handler& handler,
                                               VendorFairplayConfig::Bytes bytes, Args&&... args) {
    // With no handler the bytes pass through unchanged. An exception yields an empty result, which
    // the callers treat as a rejection.
    try {
        if (handler) {
            return handler(bytes, std::forward<Args>(args)...);
        }
        return bytes;
    } catch (...) {
        return {};
    }
}

}  // namespace

void HeadlessPlayer::onCertificate(std::uint64_t generation, HttpOutcome outcome) {
    if (generation != generation_ || pendingKey_.empty()) {
        return;
    }
    drmRequest_.reset();
    const auto drm = source_->drmConfig();
    if (!outcome.hasResponse() || !isSuccess(outcome.response().statusCode)) {
        fail(HeadlessErrorCode::drmCertificateRequestFailed,
             exchangeFailure("FairPlay certificate request", outcome));
        return;
    }
    // prepareCertificate and prepareMessage run host code that may unload the player or load
    // another source, hence the generation check after each. drm is held by value, so it stays
    // usable if such a reset clears source_.
    VendorFairplayConfig::Bytes certificate =
        runFairplayHandler(drm->prepareCertificate(), std::move(outcome).response().body);
    if (generation != generation_) {
        return;
    }
    if (certificate.empty()) {
        fail(HeadlessErrorCode::drmCertificateRejected, "FairPlay certificate was rejected");
        return;
    }
    certificate_ = std::move(certificate);
    // The asset id is derived from the pending key's URI. The message built from it and the
    // certificate passes through prepareMessage and becomes the body of the licence POST.
    const std::string assetId = fairPlayAssetId(pendingKey_);
    const VendorFairplayConfig::Bytes message = runFairplayHandler(
        drm->prepareMessage(), standInServerPlaybackContext(assetId, certificate_), assetId);
    if (generation != generation_) {
        return;
    }
    // The host's licence header fields make fetch send this as a backend request, which must stay
    // on its origin across redirects.
    HttpHeaders headers(drm->licenseRequestHeaders().begin(), drm->licenseRequestHeaders().end());
    ORV_LOG_D("FairPlay licence for {} from {}", assetId, drm->licenseUrl());
    drmRequest_ = fetch(HttpMethod::post, drm->licenseUrl(), std::move(headers),
                        std::string(message.begin(), message.end()), &HeadlessPlayer::onLicense);
}

void HeadlessPlayer::onLicense(std::uint64_t generation, HttpOutcome outcome) {
    if (generation != generation_ || pendingKey_.empty()) {
        return;
    }
    drmRequest_.reset();
    const auto drm = source_->drmConfig();
    if (!outcome.hasResponse() || !isSuccess(outcome.response().statusCode)) {
        fail(HeadlessErrorCode::drmLicenseRequestFailed,
             exchangeFailure("FairPlay licence request", outcome));
        return;
    }
    VendorFairplayConfig::Bytes key =
        runFairplayHandler(drm->prepareLicense(), std::move(outcome).response().body);
    if (generation != generation_) {
        return;
    }
    if (key.empty()) {
        fail(HeadlessErrorCode::drmLicenseRejected, "FairPlay licence was rejected");
        return;
    }
    // The key is recorded and the next unlicensed one is looked for at once. A load in progress
    // finishes only when none remain.
    licensedKeys_.insert(pendingKey_);
    pendingKey_.clear();
    if (!startKeyExchanges()) {
        return;
    }
    if (phase_ == Phase::loading) {
        finishLoad();
    }
}

// Marks the source loaded and places the position from the source options and the playlist's start
// offset, taken from the media playlist first and from the master otherwise. It then raises new
// metadata, onSourceLoaded, onDurationChanged and onReady in that order, checking after each that
// the player and its generation survived. Autoplay starts only after onReady.
void HeadlessPlayer::finishLoad() {
    const auto generation = generation_;
    phase_ = Phase::loaded;
    const std::optional<HlsStartOffset> playlistStart =
        media_.startOffset ? media_.startOffset : master_.startOffset;
    rebase(startPosition(source_->options(), playlistStart, live_, rangeStart(), rangeEnd()));
    // Nothing has been fetched yet, so the segment horizon starts at the start position.
    fetchedUntil_ = position_;
    ORV_LOG_D("Loaded {} ({}, {:.3f} s)", source_->url(), live_ ? "live" : "on demand",
              windowDuration_);
    if (!reportPlaylistChanges(generation, false) ||
        !raise(&VendorPlayerListener::onSourceLoaded, VendorSourceLoadedEvent{}) ||
        generation != generation_) {
        return;
    }
    reportedDuration_ = duration();
    if (!raise(&VendorPlayerListener::onDurationChanged,
               VendorDurationChangedEvent{reportedDuration_}) ||
        generation != generation_ || !raise(&VendorPlayerListener::onReady, VendorReadyEvent{}) ||
        generation != generation_) {
        return;
    }
    if (playRequested_) {
        startPlayback(generation);
    }
}

// Date ranges are reported once per key across reloads, because seenDateRanges_ lasts until
// resetSource. The duration is reported only when requested and changed. Returns false when a
// listener destroyed the player or changed the source.
bool HeadlessPlayer::reportPlaylistChanges(std::uint64_t generation, bool reportDuration) {
    std::vector<std::shared_ptr<const VendorDaterangeMetadata>> fresh;
    for (const auto& range : media_.dateRanges) {
        if (seenDateRanges_.insert(dateRangeKey(range)).second) {
            fresh.push_back(dateRangeMetadata(range));
        }
    }
    for (auto& metadata : fresh) {
        if (!raise(&VendorPlayerListener::onMetadataParsed,
                   VendorMetadataParsedEvent{std::move(metadata)}) ||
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

// ---------------------------------------------------------------------------------------
// Playback clock

double HeadlessPlayer::tickSeconds() const {
    return std::chrono::duration<double>(scheduler_->tickNow().time_since_epoch()).count();
}

// Before the first anchor the edge is the end of the playlist window. Once anchored, it advances
// with the tick clock from the anchor, and it stays at the anchor once the stream has ended.
// Example: anchored at edge 1000 at tick 50, the edge at tick 53 is 1003.
double HeadlessPlayer::liveEdge() const {
    if (!anchored_) {
        return playlistStart_ + windowDuration_;
    }
    if (ended_) {
        return anchorEdge_;
    }
    return anchorEdge_ + (tickSeconds() - anchorTick_);
}

double HeadlessPlayer::rangeStart() const {
    // Live positions are absolute seconds on the edge's clock, and the seekable window is the last
    // windowDuration_ seconds before the edge. On demand, the range runs from 0 to the playlist
    // duration.
    return live_ ? liveEdge() - windowDuration_ : 0.0;
}

double HeadlessPlayer::rangeEnd() const {
    return live_ ? liveEdge() : windowDuration_;
}

double HeadlessPlayer::position() const {
    if (phase_ != Phase::loaded) {
        return 0;
    }
    // The position is extrapolated from the last rebase as position_ plus elapsed tick time times
    // speed, capped at rangeEnd. Example: rebased to 10 at tick 100, speed 2, read at tick 103:
    // 16, or rangeEnd if that is smaller.
    double at = position_;
    if (playing_) {
        at += (tickSeconds() - positionTick_) * static_cast<double>(speed_);
    }
    return std::min(at, rangeEnd());
}

// Every change of speed, play state or position rebases first, so extrapolation restarts from the
// current point.
void HeadlessPlayer::rebase(double position) {
    position_ = position;
    positionTick_ = tickSeconds();
}

double HeadlessPlayer::timeChangedInterval() const {
    const double interval = config_ ? config_->tweaksConfig().timeChangedInterval() : 0.2;
    // A non-finite interval falls back to 0.2 s; a finite one is raised to at least 10 ms.
    return std::isfinite(interval) ? std::max(interval, kMinimumTimeChangedInterval) : 0.2;
}

// The autoplay path from finishLoad. It raises onPlay and onPlaying synchronously, whereas play()
// posts them, and it moves a finished position, or one behind the live window, to the range start.
void HeadlessPlayer::startPlayback(std::uint64_t generation) {
    if (playing_ || phase_ != Phase::loaded) {
        return;
    }
    double from = position();
    if (finished_) {
        from = rangeStart();
        finished_ = false;
    }
    if (live_ && from < rangeStart()) {
        from = rangeStart();
    }
    rebase(from);
    playing_ = true;
    startTicking();
    scheduleReload();
    if (!raise(&VendorPlayerListener::onPlay, VendorPlayEvent{from}) || generation != generation_ ||
        !raise(&VendorPlayerListener::onPlaying, VendorPlayingEvent{from}) ||
        generation != generation_) {
        return;
    }
    maybeFetchSegment();
}

void HeadlessPlayer::startTicking() {
    if (tickTimer_) {
        tickTimer_->cancel();
    }
    const auto period =
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(timeChangedInterval()));
    tickTimer_ = scheduler_->scheduleRepeatingOnMain(period, [weak = weak_from_this()] {
        if (auto* self = alive(weak)) {
            self->onTick();
        }
    });
}

void HeadlessPlayer::stopTicking() {
    if (tickTimer_) {
        tickTimer_->cancel();
        tickTimer_.reset();
    }
}

// Each tick ends on-demand or ended playback at rangeEnd, or pulls a live position that fell out
// of the window back to its start. It then reports the time and tops up the segment fetches.
void HeadlessPlayer::onTick() {
    if (!playing_ || phase_ != Phase::loaded) {
        return;
    }
    const auto generation = generation_;
    const double at = position();
    // A live stream that has not ended never finishes here, since its end keeps moving.
    const bool atEnd = (!live_ || ended_) && at >= rangeEnd();
    if (atEnd) {
        // The position is pinned at the end and playback stops before anything is reported, so the
        // last onTimeChanged carries exactly rangeEnd and a later play() restarts from rangeStart.
        rebase(rangeEnd());
        playing_ = false;
        finished_ = true;
        stopTicking();
        if (!raise(&VendorPlayerListener::onTimeChanged, VendorTimeChangedEvent{position_}) ||
            generation != generation_) {
            return;
        }
        (void)raise(&VendorPlayerListener::onPlaybackFinished, VendorPlaybackFinishedEvent{});
        return;
    }
    if (live_ && at < rangeStart()) {
        rebase(rangeStart());
        // Fetching restarts from the new position, since the earlier segments have left the
        // window.
        fetchedUntil_ = position_;
        if (!raise(&VendorPlayerListener::onDvrWindowExceeded, VendorDvrWindowExceededEvent{}) ||
            generation != generation_) {
            return;
        }
    }
    if (!raise(&VendorPlayerListener::onTimeChanged, VendorTimeChangedEvent{position()}) ||
        generation != generation_) {
        return;
    }
    maybeFetchSegment();
}

void HeadlessPlayer::play() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (destroyed_) {
        return;
    }
    // While loading, play only records the request; finishLoad acts on it.
    if (phase_ == Phase::loading) {
        playRequested_ = true;
        return;
    }
    if (phase_ != Phase::loaded || playing_) {
        return;
    }
    double from = finished_ ? rangeStart() : position();
    if (live_ && from < rangeStart()) {
        from = rangeStart();
    }
    finished_ = false;
    rebase(from);
    playing_ = true;
    startTicking();
    // refreshPlaylist fetches at once if the live playlist went stale while paused; otherwise it
    // schedules the next reload.
    refreshPlaylist();
    post(&VendorPlayerListener::onPlay, VendorPlayEvent{from});
    post(&VendorPlayerListener::onPlaying, VendorPlayingEvent{from});
    maybeFetchSegment();
}

void HeadlessPlayer::pause() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (phase_ == Phase::loading) {
        playRequested_ = false;
        return;
    }
    if (destroyed_ || phase_ != Phase::loaded || !playing_) {
        return;
    }
    rebase(position());
    playing_ = false;
    stopTicking();
    // Reloads stop while paused, and play() refreshes the playlist if it went stale meanwhile.
    if (reloadTimer_) {
        reloadTimer_->cancel();
        reloadTimer_.reset();
    }
    post(&VendorPlayerListener::onPaused, VendorPausedEvent{position_});
}

bool HeadlessPlayer::isPaused() const {
    return phase_ == Phase::loaded && !playing_;
}

bool HeadlessPlayer::isLive() const {
    return hasMedia_ && live_;
}

void HeadlessPlayer::seek(double time) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (destroyed_ || phase_ != Phase::loaded || !std::isfinite(time)) {
        return;
    }
    const double from = position();
    // The target is clamped to the seekable range, and the segment horizon moves to it so fetching
    // continues from there.
    const double to = std::clamp(time, rangeStart(), rangeEnd());
    rebase(to);
    finished_ = false;
    fetchedUntil_ = to;
    if (!playing_) {
        refreshPlaylist();
    }
    post(&VendorPlayerListener::onSeek, VendorSeekEvent{{from}, {to}});
    post(&VendorPlayerListener::onSeeked, VendorSeekedEvent{});
}

void HeadlessPlayer::setTimeShift(double shift) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (destroyed_ || phase_ != Phase::loaded || !live_ || !std::isfinite(shift)) {
        return;
    }
    const double from = timeShift();
    // Shifts are zero or negative and bounded by the window. Example: a 120 s window gives
    // maxTimeShift -120, so a shift of -300 clamps to -120 and the position becomes the live edge
    // minus 120. The event carries both the clamped target and the requested shift.
    const double target = std::clamp(shift, maxTimeShift(), 0.0);
    rebase(liveEdge() + target);
    fetchedUntil_ = position_;
    if (!playing_) {
        refreshPlaylist();
    }
    post(&VendorPlayerListener::onTimeShift, VendorTimeShiftEvent{from, target, shift});
    post(&VendorPlayerListener::onTimeShifted, VendorTimeShiftedEvent{});
}

double HeadlessPlayer::duration() const {
    return hasMedia_ && phase_ == Phase::loaded ? windowDuration_ : 0.0;
}

double HeadlessPlayer::currentTime() const {
    return position();
}

double HeadlessPlayer::currentTimeInMode(VendorTimeMode mode) const {
    if (phase_ != Phase::loaded) {
        return 0;
    }
    // Relative time counts from the window start when live. Absolute time on demand adds the first
    // segment's program date when there is one; live positions are already absolute.
    if (mode == VendorTimeMode::relativeTime) {
        return live_ ? position() - rangeStart() : position();
    }
    if (!live_) {
        const auto start = media_.startTime();
        return start ? secondsSince1970(*start) + position() : position();
    }
    return position();
}

double HeadlessPlayer::timeShift() const {
    if (phase_ != Phase::loaded || !live_) {
        return 0;
    }
    // The result is never positive.
    return std::min(0.0, position() - liveEdge());
}

double HeadlessPlayer::maxTimeShift() const {
    return phase_ == Phase::loaded && live_ ? -windowDuration_ : 0.0;
}

void HeadlessPlayer::mute() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (!destroyed_ && !muted_) {
        muted_ = true;
        post(&VendorPlayerListener::onMuted, VendorMutedEvent{});
    }
}

void HeadlessPlayer::unmute() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (!destroyed_ && muted_) {
        muted_ = false;
        post(&VendorPlayerListener::onUnmuted, VendorUnmutedEvent{});
    }
}

void HeadlessPlayer::setVolume(int volume) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    // The volume is only stored, clamped to 0 to 100; no event is raised.
    volume_ = std::clamp(volume, 0, 100);
}

void HeadlessPlayer::setPlaybackSpeed(float speed) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    // Non-positive and non-finite speeds are ignored. Rebasing first keeps the time already played
    // at the old speed.
    if (!std::isfinite(speed) || speed <= 0) {
        return;
    }
    rebase(position());
    speed_ = speed;
}

// ---------------------------------------------------------------------------------------
// Tracks

void HeadlessPlayer::setMaxSelectableBitrate(std::uint64_t bitsPerSecond) {
    // Before the load completes, the cap is only stored, for the first choice. Once loaded, a
    // change of variant reselects renditions, posts the quality, audio and subtitle changes, and
    // refetches the new variant's media playlist at once, dropping any scheduled reload.
    ORV_DCHECK_ON_MAIN(*scheduler_);
    maxBitrate_ = bitsPerSecond;
    if (!hasMaster_ || phase_ != Phase::loaded) {
        return;
    }
    const std::size_t chosen = chooseVariant(master_.variants, maxBitrate_);
    if (chosen == variant_) {
        return;
    }
    const auto old = videoQuality();
    const auto oldAudio = audio();
    const auto oldSubtitle = subtitle_;
    selectVariant(chosen, false);
    post(&VendorPlayerListener::onVideoDownloadQualityChanged,
         VendorVideoDownloadQualityChangedEvent{old, videoQuality()});
    // An audio change is posted only when the new variant has an audio rendition and it differs
    // from the old one.
    if (const auto newAudio = audio(); newAudio && newAudio != oldAudio) {
        post(&VendorPlayerListener::onAudioChanged, VendorAudioChangedEvent{oldAudio, *newAudio});
    }
    if (subtitle_ != oldSubtitle) {
        std::optional<VendorSubtitleTrack> before;
        if (oldSubtitle) {
            before = subtitleTrackOf(master_.renditions[*oldSubtitle], *oldSubtitle);
        }
        post(&VendorPlayerListener::onSubtitleChanged, VendorSubtitleChangedEvent{before, {}});
    }
    if (reloadTimer_) {
        reloadTimer_->cancel();
        reloadTimer_.reset();
    }
    requestMediaPlaylist();
}

std::vector<VendorVideoQuality> HeadlessPlayer::availableVideoQualities() const {
    std::vector<VendorVideoQuality> qualities;
    if (!hasMaster_) {
        return qualities;
    }
    qualities.reserve(master_.variants.size());
    for (std::size_t i = 0; i < master_.variants.size(); ++i) {
        qualities.push_back(videoQualityOf(master_.variants[i], i));
    }
    return qualities;
}

std::optional<VendorVideoQuality> HeadlessPlayer::videoQuality() const {
    if (!hasMaster_ || variant_ >= master_.variants.size()) {
        return std::nullopt;
    }
    return videoQualityOf(master_.variants[variant_], variant_);
}

float HeadlessPlayer::currentVideoFrameRate() const {
    const auto* variant = currentVariant();
    return variant != nullptr && variant->frameRate ? static_cast<float>(*variant->frameRate) : 0;
}

std::vector<VendorAudioTrack> HeadlessPlayer::availableAudio() const {
    std::vector<VendorAudioTrack> tracks;
    const auto* variant = currentVariant();
    if (variant == nullptr || variant->audioGroup.empty()) {
        return tracks;
    }
    for (std::size_t i = 0; i < master_.renditions.size(); ++i) {
        const auto& rendition = master_.renditions[i];
        if (rendition.type == HlsMediaType::audio && rendition.groupId == variant->audioGroup) {
            tracks.push_back(audioTrackOf(rendition, i));
        }
    }
    return tracks;
}

std::optional<VendorAudioTrack> HeadlessPlayer::audio() const {
    if (!audio_) {
        return std::nullopt;
    }
    return audioTrackOf(master_.renditions[*audio_], *audio_);
}

// Resolves an identifier by building the track for each rendition in the current variant's group
// and comparing identifiers, so only renditions of that group can be selected.
std::optional<std::size_t> HeadlessPlayer::renditionFor(HlsMediaType type,
                                                        const std::string& identifier) const {
    const auto* variant = currentVariant();
    if (variant == nullptr) {
        return std::nullopt;
    }
    const std::string& group =
        type == HlsMediaType::audio ? variant->audioGroup : variant->subtitlesGroup;
    for (std::size_t i = 0; i < master_.renditions.size(); ++i) {
        const auto& rendition = master_.renditions[i];
        if (rendition.type != type || group.empty() || rendition.groupId != group) {
            continue;
        }
        const std::string candidate = type == HlsMediaType::audio
                                          ? audioTrackOf(rendition, i).identifier
                                          : subtitleTrackOf(rendition, i).identifier;
        if (candidate == identifier) {
            return i;
        }
    }
    return std::nullopt;
}

void HeadlessPlayer::setAudio(const std::string& identifier) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    const auto index = renditionFor(HlsMediaType::audio, identifier);
    if (!index) {
        ORV_LOG_W("No audio track {}", identifier);
        return;
    }
    // Selecting the current track posts nothing.
    if (index == audio_) {
        return;
    }
    const auto old = audio();
    audio_ = index;
    post(&VendorPlayerListener::onAudioChanged, VendorAudioChangedEvent{old, *audio()});
}

std::vector<VendorSubtitleTrack> HeadlessPlayer::availableSubtitles() const {
    std::vector<VendorSubtitleTrack> tracks;
    // Outside loading and loaded the list is empty. Otherwise it begins with the off track,
    // followed by the current variant's subtitle renditions.
    if (phase_ != Phase::loaded && phase_ != Phase::loading) {
        return tracks;
    }
    tracks.push_back(subtitlesOffTrack());
    const auto* variant = currentVariant();
    if (variant == nullptr || variant->subtitlesGroup.empty()) {
        return tracks;
    }
    for (std::size_t i = 0; i < master_.renditions.size(); ++i) {
        const auto& rendition = master_.renditions[i];
        if (rendition.type == HlsMediaType::subtitles &&
            rendition.groupId == variant->subtitlesGroup) {
            tracks.push_back(subtitleTrackOf(rendition, i));
        }
    }
    return tracks;
}

VendorSubtitleTrack HeadlessPlayer::subtitle() const {
    if (!subtitle_) {
        return subtitlesOffTrack();
    }
    return subtitleTrackOf(master_.renditions[*subtitle_], *subtitle_);
}

void HeadlessPlayer::setSubtitle(const std::optional<std::string>& identifier) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    std::optional<std::size_t> index;
    // A null identifier or the off identifier turns subtitles off. An unknown identifier is logged
    // and changes nothing.
    if (identifier && *identifier != kSubtitlesOffIdentifier) {
        index = renditionFor(HlsMediaType::subtitles, *identifier);
        if (!index) {
            ORV_LOG_W("No subtitle track {}", *identifier);
            return;
        }
    }
    if (index == subtitle_) {
        return;
    }
    std::optional<VendorSubtitleTrack> old;
    if (subtitle_) {
        old = subtitle();
    }
    subtitle_ = index;
    std::optional<VendorSubtitleTrack> now;
    if (subtitle_) {
        now = subtitle();
    }
    post(&VendorPlayerListener::onSubtitleChanged, VendorSubtitleChangedEvent{old, now});
}

void HeadlessPlayer::removeSubtitle(const std::string& identifier) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    // Playlist renditions stay listed; removing the selected one turns subtitles off.
    if (subtitle_ && subtitle().identifier == identifier) {
        setSubtitle(std::nullopt);
    }
}

// ---------------------------------------------------------------------------------------
// Buffer and segments

void HeadlessPlayer::Buffer::setTargetLevel(double seconds) {
    // Negative and non-finite targets are ignored. A new target may start a segment fetch at once.
    if (std::isfinite(seconds) && seconds >= 0) {
        owner_.bufferTarget_ = seconds;
        owner_.maybeFetchSegment();
    }
}

VendorBufferLevel HeadlessPlayer::Buffer::getLevel(VendorBufferType type) const {
    VendorBufferLevel level;
    level.type = type;
    level.targetLevel = owner_.bufferTarget_;
    if (owner_.phase_ != Phase::loaded) {
        return level;
    }
    const double at = owner_.position();
    // The backward level is the time played within the window, capped at the target. The forward
    // level is how far segment fetching has reached when fetching is on, otherwise the remaining
    // range capped at the target. Example: position 40 and fetchedUntil_ 52 with fetching on give
    // 12 s forward.
    if (type == VendorBufferType::backwardDuration) {
        level.level = std::clamp(at - owner_.rangeStart(), 0.0, owner_.bufferTarget_);
    } else if (owner_.options_.fetchSegments) {
        level.level = std::max(0.0, owner_.fetchedUntil_ - at);
    } else {
        level.level = std::clamp(owner_.rangeEnd() - at, 0.0, owner_.bufferTarget_);
    }
    return level;
}

void HeadlessPlayer::maybeFetchSegment() {
    // At most one segment is fetched at a time, and each answer calls back here for the next.
    // Walking the playlist from its start, it picks the first segment that ends after
    // max(position, fetchedUntil_) and fetches it if it starts before position plus bufferTarget_.
    if (!options_.fetchSegments || segmentRequest_ || phase_ != Phase::loaded || !playing_ ||
        !hasMedia_) {
        return;
    }
    const double at = position();
    const double from = std::max(at, fetchedUntil_);
    const double horizon = at + std::max(bufferTarget_, 0.001);
    // Live segments are placed from the playlist's program date when it has one, otherwise from
    // playlistStart_; on demand they start at 0.
    const auto start =
        live_ && media_.startTime() ? secondsSince1970(*media_.startTime()) : playlistStart_;
    double segmentStart = start;
    for (const auto& segment : media_.segments) {
        const double segmentEnd = segmentStart + segment.duration;
        // The 1e-6 slack skips a segment that ends exactly where fetching has reached, despite
        // rounding.
        if (segmentEnd > from + 1e-6) {
            // Example: at position 30 with target 10 and 6 s segments from 0, fetched until 36,
            // the segment from 36 to 42 is fetched next. Once fetched until 42, the next segment
            // starts at 42, past the horizon of 40, so it waits.
            if (segmentStart >= horizon) {
                return;
            }
            const auto generation = generation_;
            HttpRequest request;
            request.kind = HttpRequestKind::media;
            request.url = segment.uri;
            request.timeout = options_.requestTimeout;
            // HTTP byte ranges are inclusive: offset 1000 with length 500 asks for
            // bytes=1000-1499.
            if (segment.byteRange) {
                request.headers.emplace_back(
                    "Range",
                    fmt::format("bytes={}-{}", segment.byteRange->offset,
                                segment.byteRange->offset + segment.byteRange->length - 1));
            }
            // Advanced before the answer arrives, so the segment counts as buffered while in
            // flight and is not requested twice.
            fetchedUntil_ = segmentEnd;
            segmentRequest_ = transport_->send(
                std::move(request), [weak = weak_from_this(), generation](HttpOutcome outcome) {
                    if (auto* self = alive(weak)) {
                        self->onSegment(generation, std::move(outcome));
                    }
                });
            return;
        }
        segmentStart = segmentEnd;
    }
}

void HeadlessPlayer::onSegment(std::uint64_t generation, HttpOutcome outcome) {
    if (generation != generation_) {
        return;
    }
    segmentRequest_.reset();
    if (outcome.hasResponse() && isSuccess(outcome.response().statusCode)) {
        ++fetchedSegments_;
        fetchedBytes_ += outcome.response().body.size();
    } else {
        // The segment is skipped, not retried: the next one follows at playback pace.
        ORV_LOG_W("Segment download failed: {}",
                  outcome.hasResponse() ? fmt::format("HTTP {}", outcome.response().statusCode)
                                        : outcome.failure().description);
    }
    maybeFetchSegment();
}

}  // namespace orlevo::detail
