#include "Engine/RenditionLoader.h"

#include "Engine/SegmentEncryption.h"
#include "Util/ORVLog.h"
#include "Util/UrlRedaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace orlevo::detail {

namespace {

HttpHeaders rangeHeader(const std::optional<HlsByteRange>& range) {
    HttpHeaders headers;
    if (range) {
        headers.emplace_back(
            "Range", fmt::format("bytes={}-{}", range->offset, range->offset + range->length - 1));
    }
    return headers;
}

bool isFetchable(const std::string& uri) {
    return uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
}

// Before the first playlist tells the target duration, failures are retried this often.
constexpr double kRetryWithoutPlaylist = 2.0;

}  // namespace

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
      name_(std::move(name)),
      setup_(std::move(setup)) {}

RenditionLoader::~RenditionLoader() {
    stop();
}

void RenditionLoader::stop() {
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

std::shared_ptr<RetryingLoader> RenditionLoader::fetch(EngineRequestKind kind,
                                                       const std::string& url, HttpHeaders headers,
                                                       Done done) {
    HttpRequest request;
    request.method = HttpMethod::get;
    request.url = url;
    request.headers = std::move(headers);
    return RetryingLoader::start(
        setup_.scheduler, setup_.transport, setup_.retryPolicy, kind, std::move(request),
        [weak = weak_from_this(), done](LoadResult result) {
            if (auto self = weak.lock(); self && !self->stopped_) {
                ((*self).*done)(std::move(result));
            }
        },
        setup_.seed++);
}

void RenditionLoader::forgetLoaded() {
    if (segmentRequest_) {
        segmentRequest_->cancel();
        segmentRequest_.reset();
    }
    timeline_.clearLoaded();
    loadedInit_.reset();
}

void RenditionLoader::requestPlaylist() {
    if (stopped_ || playlistRequest_) {
        return;
    }
    playlistRequest_ = fetch(EngineRequestKind::playlist, url_, {}, &RenditionLoader::onPlaylist);
}

void RenditionLoader::reload() {
    if (hasPlaylist_ && (media_.endList || !setup_.live)) {
        return;
    }
    requestPlaylist();
}

void RenditionLoader::onPlaylist(LoadResult result) {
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
        backOff("Playlist", LoadResult{HttpTransportFailure{HttpTransportFailure::Kind::other,
                                                            "unparsable", std::nullopt},
                                       result.attempts, result.seconds, result.url});
        return;
    }
    media_ = std::move(parsed).value();
    const double fallbackStart = setup_.live ? setup_.fallbackEnd - media_.totalDuration() : 0.0;
    (void)timeline_.update(media_, setup_.live, fallbackStart);
    hasPlaylist_ = true;
    pump(lastPosition_, lastTarget_);
}

double RenditionLoader::bufferedAhead(double position) const {
    return timeline_.bufferedAhead(position);
}

void RenditionLoader::pump(double position, double target) {
    lastPosition_ = position;
    lastTarget_ = target;
    if (stopped_ || !hasPlaylist_ || segmentRequest_ || tickSeconds() < idleUntilTick_) {
        return;
    }
    const auto index = timeline_.nextToLoad(position, std::max(target, 0.001));
    if (!index) {
        return;
    }
    const auto& entry = timeline_.segments()[*index];
    if (entry.playlistIndex >= media_.segments.size()) {
        return;
    }
    const auto& segment = media_.segments[entry.playlistIndex];
    loadingSequence_ = entry.sequence;
    if (segment.initSection && segment.initSection != loadedInit_) {
        loadingInit_ = segment.initSection;
        segmentRequest_ =
            fetch(EngineRequestKind::segment, segment.initSection->uri,
                  rangeHeader(segment.initSection->byteRange), &RenditionLoader::onInitSection);
        return;
    }
    loadingKeyUri_.clear();
    loadingIv_.reset();
    if (const auto encryption = aes128For(media_, entry.playlistIndex)) {
        loadingKeyUri_ = encryption->keyUri;
        if (aesKeys_.count(encryption->keyUri) == 0) {
            if (!isFetchable(encryption->keyUri)) {
                backOff("Key",
                        LoadResult{HttpTransportFailure{HttpTransportFailure::Kind::invalidRequest,
                                                        "not an http(s) key URI", std::nullopt},
                                   1, 0, encryption->keyUri});
                return;
            }
            segmentRequest_ =
                fetch(EngineRequestKind::key, encryption->keyUri, {}, &RenditionLoader::onKey);
            return;
        }
        loadingIv_ = encryption->iv;
    }
    segmentRequest_ = fetch(EngineRequestKind::segment, segment.uri, rangeHeader(segment.byteRange),
                            &RenditionLoader::onSegment);
}

void RenditionLoader::backOff(const char* what, const LoadResult& result) {
    const auto& outcome = result.outcome;
    ORV_LOG_W("{} of the {} rendition failed ({}): {}; trying again later", what, rendition_,
              outcome.hasResponse() ? fmt::format("HTTP {}", outcome.response().statusCode)
                                    : redactUrlsInText(outcome.failure().description),
              redactUrl(result.url));
    const double wait = hasPlaylist_ ? std::max(0.5, media_.targetDuration) : kRetryWithoutPlaylist;
    idleUntilTick_ = tickSeconds() + wait;
    const auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(wait));
    if (retryTimer_) {
        retryTimer_->cancel();
    }
    retryTimer_ = setup_.scheduler->runAfterOnMain(delay, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->stopped_) {
            return;
        }
        self->retryTimer_.reset();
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
    fetchedBytes_ += result.outcome.response().body.size();
    loadedInit_ = loadingInit_;
    loadedInitBytes_ = std::make_shared<const std::vector<std::uint8_t>>(
        std::move(result.outcome).response().body);
    pump(lastPosition_, lastTarget_);
}

void RenditionLoader::onKey(LoadResult result) {
    segmentRequest_.reset();
    if (result.ok() && result.outcome.response().body.size() != AesKey{}.size()) {
        result.outcome = HttpTransportFailure{
            HttpTransportFailure::Kind::other,
            fmt::format("a {}-byte key", result.outcome.response().body.size()), std::nullopt};
    }
    if (!result.ok()) {
        backOff("Key", result);
        return;
    }
    AesKey key{};
    const auto& body = result.outcome.response().body;
    std::copy(body.begin(), body.end(), key.begin());
    constexpr std::size_t kKeptKeys = 32;
    if (aesKeys_.size() >= kKeptKeys) {
        aesKeys_.clear();
    }
    aesKeys_[loadingKeyUri_] = key;
    pump(lastPosition_, lastTarget_);
}

void RenditionLoader::onSegment(LoadResult result) {
    segmentRequest_.reset();
    if (!result.ok()) {
        backOff("Segment", result);
        return;
    }
    auto body = std::move(result.outcome).response().body;
    ++fetchedSegments_;
    fetchedBytes_ += body.size();
    if (loadingIv_) {
        auto plain = decryptAes128Cbc(body, aesKeys_[loadingKeyUri_], *loadingIv_);
        if (!plain) {
            // A key that no longer fits (rotated under the same URI) is fetched again.
            aesKeys_.erase(loadingKeyUri_);
            backOff("Decryption",
                    LoadResult{HttpTransportFailure{HttpTransportFailure::Kind::other,
                                                    "AES-128 decryption failed", std::nullopt},
                               result.attempts, result.seconds, result.url});
            return;
        }
        body = std::move(*plain);
    }
    timeline_.markLoaded(loadingSequence_);
    if (setup_.sink) {
        const auto& segments = timeline_.segments();
        const auto found = std::find_if(segments.begin(), segments.end(), [&](const auto& s) {
            return s.sequence == loadingSequence_;
        });
        if (found != segments.end()) {
            LoadedSegment loaded;
            loaded.rendition = rendition_;
            loaded.name = name_;
            loaded.sequence = found->sequence;
            loaded.start = found->start;
            loaded.duration = found->duration;
            if (found->playlistIndex < media_.segments.size()) {
                const auto& segment = media_.segments[found->playlistIndex];
                loaded.discontinuity = segment.discontinuity;
                if (segment.initSection && loadedInit_) {
                    loaded.initSection = loadedInit_->uri;
                    loaded.initBytes = loadedInitBytes_;
                }
            }
            loaded.bytes = std::move(body);
            setup_.sink->push(std::move(loaded));
        }
    }
    pump(lastPosition_, lastTarget_);
}

}  // namespace orlevo::detail
