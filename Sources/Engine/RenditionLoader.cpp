/*
 * Follows one rendition's media playlist and fetches its segments one request at a time, handing
 * each to the sink. start() builds the loader and sends the playlist request; onPlaylist merges
 * the result into the timeline and calls pump(). pump() asks SegmentFetchSteps for the next step
 * and issues at most one request, held in segmentRequest_. Each completion handler clears its
 * slot, then either pumps again or goes through backOff(), which counts failures in a row, idles
 * the loader behind a timer and stops it at giveUpAfter. lastPosition_ and lastTarget_ keep the
 * player's last pump arguments so completions and timers can resume loading.
 */
#include "Engine/RenditionLoader.h"

#include "Util/ORVLog.h"
#include "Util/UrlRedaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace orlevo::detail {

namespace {

// Before the first playlist tells the target duration, failures are retried this often.
constexpr double kRetryWithoutPlaylist = 2.0;

}  // namespace

// The playlist request goes out only once the shared_ptr exists, because fetch() captures
// weak_from_this(), which is empty inside the constructor.
std::shared_ptr<RenditionLoader> RenditionLoader::start(std::string rendition,
                                                        std::string playlistUrl, std::string name,
                                                        RenditionLoaderSetup setup) {
    auto loader = std::make_shared<RenditionLoader>(
        Token{}, std::move(rendition), std::move(playlistUrl), std::move(name), std::move(setup));
    loader->requestPlaylist();
    return loader;
}

RenditionLoader::RenditionLoader(Token, std::string rendition, std::string playlistUrl,
                                 std::string name, RenditionLoaderSetup setup)
    : rendition_(std::move(rendition)),
      url_(std::move(playlistUrl)),
      setup_(std::move(setup)),
      steps_(rendition_, std::move(name)) {
    // Without a key cache shared from the setup, the loader gets one of its own on the same
    // scheduler.
    steps_.setKeyCache(setup_.keys ? setup_.keys : std::make_shared<AesKeyCache>(setup_.scheduler));
}

RenditionLoader::~RenditionLoader() {
    stop();
}

void RenditionLoader::stop() {
    // Set first, so any completion or timer still queued sees it and returns without acting.
    stopped_ = true;
    if (retryTimer_) {
        retryTimer_->cancel();
        retryTimer_.reset();
    }
    for (auto* request : {&playlistRequest_, &segmentRequest_}) {
        if (*request) {
            (*request)->cancel();
            request->reset();
        }
    }
}

double RenditionLoader::tickSeconds() const {
    return std::chrono::duration<double>(setup_.scheduler->tickNow().time_since_epoch()).count();
}

// Completions hold only a weak reference, so a destroyed loader gets none, and stopped_ drops
// those that arrive after stop(). `held` rides in the callback until the completion runs, and the
// seed is bumped so each request gets its own value.
std::shared_ptr<RetryingLoader> RenditionLoader::fetch(EngineRequestKind kind,
                                                       const std::string& url, HttpHeaders headers,
                                                       Done done, std::shared_ptr<void> held) {
    HttpRequest request;
    request.method = HttpMethod::get;
    request.url = url;
    request.headers = std::move(headers);
    return RetryingLoader::start(
        setup_.scheduler, setup_.transport, setup_.retryPolicy, kind, std::move(request),
        [weak = weak_from_this(), done, held = std::move(held)](LoadResult result) {
            if (auto self = weak.lock(); self && !self->stopped_) {
                ((*self).*done)(std::move(result));
            }
        },
        setup_.seed++);
}

// The segment in flight is cancelled because it belongs to the buffer being dropped. steps_ also
// forgets its init section, so loading restarts from the next pump's position.
void RenditionLoader::forgetLoaded() {
    if (segmentRequest_) {
        segmentRequest_->cancel();
        segmentRequest_.reset();
    }
    timeline_.clearLoaded();
    steps_.forgetInitSection();
}

void RenditionLoader::requestPlaylist() {
    // Only one playlist request at a time; a reload while one is out is dropped.
    if (stopped_ || playlistRequest_) {
        return;
    }
    playlistRequest_ = fetch(EngineRequestKind::playlist, url_, {}, &RenditionLoader::onPlaylist);
}

void RenditionLoader::reload() {
    // An on-demand or ended playlist is fetched once. Before the first playlist arrives, a reload
    // still asks for it.
    if (hasPlaylist_ && (media_.endList || !setup_.live)) {
        return;
    }
    requestPlaylist();
}

void RenditionLoader::onPlaylist(LoadResult result) {
    // Cleared first, so a later retry or reload can request the playlist again.
    playlistRequest_.reset();
    if (!result.ok()) {
        backOff("Playlist", result);
        return;
    }
    const auto& body = result.outcome.response().body;
    auto parsed = parseMediaPlaylist(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), result.url,
        &setup_.definitions);
    if (!parsed.ok()) {
        ORV_LOG_W("{} playlist could not be parsed ({}): {}", rendition_, parsed.error()->message,
                  redactUrl(url_));
        // A parse failure is turned into a failed load with the same attempts and URL, so it
        // counts toward giveUpAfter like any other failure.
        backOff("Playlist", LoadResult{HttpTransportFailure{HttpTransportFailure::Kind::other,
                                                            "unparsable", std::nullopt},
                                       result.attempts, result.seconds, result.url});
        return;
    }
    media_ = std::move(parsed).value();
    // A live playlist without date-times ends at fallbackEnd: with fallbackEnd 1000 and 60 s of
    // segments, the first segment sits at 940. On demand, it starts at 0.
    const double fallbackStart = setup_.live ? setup_.fallbackEnd - media_.totalDuration() : 0.0;
    (void)timeline_.update(media_, setup_.live, fallbackStart);
    hasPlaylist_ = true;
    // Resumes with the player's last position and target, since the player may have pumped before
    // the playlist arrived.
    pump(lastPosition_, lastTarget_);
}

double RenditionLoader::bufferedAhead(double position) const {
    return timeline_.bufferedAhead(position);
}

void RenditionLoader::pump(double position, double target) {
    lastPosition_ = position;
    lastTarget_ = target;
    // Nothing happens after stop, before a playlist, while a segment-side request is out, or while
    // a backoff window runs, even when the player pumps.
    if (stopped_ || !hasPlaylist_ || segmentRequest_ || tickSeconds() < idleUntilTick_) {
        return;
    }
    // The floor keeps a zero target from loading nothing, since nextToLoad needs the loaded run to
    // be strictly short of the target.
    const auto index = timeline_.nextToLoad(position, std::max(target, 0.001));
    if (!index) {
        return;
    }
    const auto& entry = timeline_.segments()[*index];
    if (entry.playlistIndex >= media_.segments.size()) {
        return;
    }
    // The callback given to steps_ pumps again with the latest arguments and holds the loader only
    // weakly.
    auto next = steps_.next(media_, entry, [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && !self->stopped_) {
            self->pump(self->lastPosition_, self->lastTarget_);
        }
    });
    switch (next.step) {
        case SegmentFetch::Step::wait:
            return;
        case SegmentFetch::Step::failure:
            backOff("Key", *next.failure);
            return;
        case SegmentFetch::Step::initSection:
            segmentRequest_ = fetch(next.kind, next.url, std::move(next.headers),
                                    &RenditionLoader::onInitSection);
            return;
        case SegmentFetch::Step::key:
            // The key claim travels with the request until its completion runs.
            segmentRequest_ = fetch(next.kind, next.url, std::move(next.headers),
                                    &RenditionLoader::onKey, std::move(next.keyClaim));
            return;
        case SegmentFetch::Step::segment:
            segmentRequest_ =
                fetch(next.kind, next.url, std::move(next.headers), &RenditionLoader::onSegment);
            return;
    }
}

void RenditionLoader::backOff(const char* what, const LoadResult& result) {
    const auto& outcome = result.outcome;
    ++failuresInARow_;
    // giveUpAfter 0 never gives up; with 3, the third failure in a row stops the loader.
    const bool giveUp = setup_.giveUpAfter > 0 && failuresInARow_ >= setup_.giveUpAfter;
    ORV_LOG_W("{} of the {} rendition failed ({}): {}; {}", what, rendition_,
              outcome.hasResponse() ? fmt::format("HTTP {}", outcome.response().statusCode)
                                    : redactUrlsInText(outcome.failure().description),
              redactUrl(result.url), giveUp ? "giving it up" : "trying again later");
    if (giveUp) {
        stop();
        givenUp_ = true;
        // Not from here: the owner may drop this loader, which may be inside a call of it.
        if (setup_.onGiveUp) {
            setup_.scheduler->postToMain(setup_.onGiveUp);
        }
        return;
    }
    // The idle window is one target duration, at least half a second, or 2 s before any playlist:
    // a 6 s target waits 6 s and a 0.2 s target waits 0.5 s.
    const double wait = hasPlaylist_ ? std::max(0.5, media_.targetDuration) : kRetryWithoutPlaylist;
    // Holds off the player's own pumps until the window has passed, not only the timer's.
    idleUntilTick_ = tickSeconds() + wait;
    const auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(wait));
    // A newer failure replaces the pending retry instead of adding a second one.
    if (retryTimer_) {
        retryTimer_->cancel();
    }
    retryTimer_ = setup_.scheduler->runAfterOnMain(delay, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->stopped_) {
            return;
        }
        self->retryTimer_.reset();
        // Without a playlist, the retry is a playlist request; otherwise pump resumes at whichever
        // step failed.
        if (!self->hasPlaylist_) {
            self->requestPlaylist();
        } else {
            self->pump(self->lastPosition_, self->lastTarget_);
        }
    });
}

void RenditionLoader::onInitSection(LoadResult result) {
    segmentRequest_.reset();
    if (!result.ok()) {
        backOff("Init section", result);
        return;
    }
    // Init section bytes count toward fetchedBytes_ but not toward fetchedSegments_.
    fetchedBytes_ += result.outcome.response().body.size();
    steps_.onInitSection(std::move(result.outcome).response().body);
    pump(lastPosition_, lastTarget_);
}

void RenditionLoader::onKey(LoadResult result) {
    segmentRequest_.reset();
    // steps_ decides whether the key result is usable, HTTP failures included.
    if (!steps_.onKey(result)) {
        backOff("Key", result);
        return;
    }
    pump(lastPosition_, lastTarget_);
}

void RenditionLoader::onSegment(LoadResult result) {
    segmentRequest_.reset();
    if (!result.ok()) {
        backOff("Segment", result);
        return;
    }
    auto body = std::move(result.outcome).response().body;
    // Counted before decryption, so a segment that then fails to decrypt still counts as fetched.
    ++fetchedSegments_;
    fetchedBytes_ += body.size();
    if (!steps_.decrypt(body)) {
        // A key that no longer fits (rotated under the same URI) is fetched again.
        backOff("Decryption",
                LoadResult{HttpTransportFailure{HttpTransportFailure::Kind::other,
                                                "AES-128 decryption failed", std::nullopt},
                           result.attempts, result.seconds, result.url});
        return;
    }
    // Only a delivered segment resets the count; successful playlist, init section and key loads
    // do not.
    failuresInARow_ = 0;
    // Marked loaded whether or not a sink exists, so a loader without a sink still fills its
    // buffer and moves on.
    timeline_.markLoaded(steps_.sequence());
    if (setup_.sink) {
        // When handOver yields nothing, the segment stays loaded but is not pushed.
        if (auto loaded = steps_.handOver(timeline_, media_, std::move(body))) {
            setup_.sink->push(std::move(*loaded));
        }
    }
    pump(lastPosition_, lastTarget_);
}

}  // namespace orlevo::detail
