#include "Engine/HeadlessPlayer.h"
#include "Engine/SegmentEncryption.h"
#include "Util/ORVLog.h"
#include "Util/UrlRedaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace orlevo::detail {

void HeadlessPlayer::Buffer::setTargetLevel(double seconds) {
    if (std::isfinite(seconds) && seconds >= 0) {
        owner_.bufferTarget_ = seconds;
        owner_.maybeLoadSegment();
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
    level.level = type == VendorBufferType::backwardDuration
                      ? std::min(owner_.timeline_.bufferedBehind(at), owner_.bufferTarget_)
                      : owner_.timeline_.bufferedAhead(at);
    return level;
}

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

}  // namespace

void HeadlessPlayer::maybeLoadSegment() {
    pumpRenditions();
    if (!options_.loadSegments || switchingCdn_ || segmentRequest_ || phase_ != Phase::loaded ||
        !hasMedia_) {
        return;
    }
    const auto index = timeline_.nextToLoad(position(), std::max(bufferTarget_, 0.001));
    if (!index) {
        return;
    }
    const auto& entry = timeline_.segments()[*index];
    if (entry.playlistIndex >= media_.segments.size()) {
        return;
    }
    const auto& segment = media_.segments[entry.playlistIndex];
    loadingSequence_ = entry.sequence;

    // What the segment needs first: its init section, then its key.
    if (segment.initSection && segment.initSection != loadedInit_) {
        loadingInit_ = segment.initSection;
        segmentRequest_ =
            fetch(EngineRequestKind::segment, HttpMethod::get, segment.initSection->uri,
                  rangeHeader(segment.initSection->byteRange), std::nullopt,
                  &HeadlessPlayer::onInitSection);
        return;
    }
    loadingKeyUri_.clear();
    loadingIv_.reset();
    if (const auto encryption = aes128For(media_, entry.playlistIndex)) {
        loadingKeyUri_ = encryption->keyUri;
        if (aesKeys_.count(encryption->keyUri) == 0) {
            if (!isFetchable(encryption->keyUri)) {
                failMedia("Key", LoadResult{HttpTransportFailure{
                                                HttpTransportFailure::Kind::invalidRequest,
                                                "not an http(s) key URI", std::nullopt},
                                            1, 0, encryption->keyUri});
                return;
            }
            segmentRequest_ = fetch(EngineRequestKind::key, HttpMethod::get, encryption->keyUri, {},
                                    std::nullopt, &HeadlessPlayer::onAesKey);
            return;
        }
        loadingIv_ = encryption->iv;
    }
    segmentRequest_ =
        fetch(EngineRequestKind::segment, HttpMethod::get, segment.uri,
              rangeHeader(segment.byteRange), std::nullopt, &HeadlessPlayer::onSegment);
}

void HeadlessPlayer::failMedia(const std::string& what, const LoadResult& result) {
    const auto& outcome = result.outcome;
    const bool status = outcome.hasResponse();
    const std::string message =
        status
            ? fmt::format("{} of segment {} answered HTTP {}: {}", what, loadingSequence_,
                          outcome.response().statusCode, redactUrl(result.url))
            : fmt::format("{} of segment {} could not be loaded ({}): {}", what, loadingSequence_,
                          redactUrlsInText(outcome.failure().description), redactUrl(result.url));
    const bool unreachable =
        !status && (outcome.failure().kind == HttpTransportFailure::Kind::connection ||
                    outcome.failure().kind == HttpTransportFailure::Kind::tls);
    if (!failOver(message, unreachable)) {
        fail(status ? HeadlessErrorCode::segmentHttpStatus : HeadlessErrorCode::segmentUnreachable,
             message);
    }
}

void HeadlessPlayer::onInitSection(std::uint64_t generation, LoadResult result) {
    if (generation != generation_) {
        return;
    }
    segmentRequest_.reset();
    if (!result.ok()) {
        failMedia("Init section", result);
        return;
    }
    fetchedBytes_ += result.outcome.response().body.size();
    loadedInit_ = loadingInit_;
    maybeLoadSegment();
}

void HeadlessPlayer::onAesKey(std::uint64_t generation, LoadResult result) {
    if (generation != generation_) {
        return;
    }
    segmentRequest_.reset();
    if (result.ok() && result.outcome.response().body.size() != AesKey{}.size()) {
        // A key of the wrong size is as good as none.
        result.outcome = HttpTransportFailure{
            HttpTransportFailure::Kind::other,
            fmt::format("a {}-byte key", result.outcome.response().body.size()), std::nullopt};
    }
    if (!result.ok()) {
        failMedia("Key", result);
        return;
    }
    AesKey key{};
    const auto& body = result.outcome.response().body;
    std::copy(body.begin(), body.end(), key.begin());
    // A live stream that rotates its key brings a new URI every few segments: the keys of
    // segments long played are dropped rather than kept for the whole session.
    constexpr std::size_t kKeptKeys = 32;
    if (aesKeys_.size() >= kKeptKeys) {
        aesKeys_.clear();
    }
    aesKeys_[loadingKeyUri_] = key;
    maybeLoadSegment();
}

void HeadlessPlayer::onSegment(std::uint64_t generation, LoadResult result) {
    if (generation != generation_) {
        return;
    }
    segmentRequest_.reset();
    if (!result.ok()) {
        failMedia("Segment", result);
        return;
    }
    auto body = std::move(result.outcome).response().body;
    ++fetchedSegments_;
    fetchedBytes_ += body.size();
    estimator_.addSample(body.size(), result.seconds);
    if (loadingIv_) {
        auto plain = decryptAes128Cbc(body, aesKeys_[loadingKeyUri_], *loadingIv_);
        if (!plain) {
            failMedia("Decryption",
                      LoadResult{HttpTransportFailure{HttpTransportFailure::Kind::other,
                                                      "AES-128 decryption failed", std::nullopt},
                                 result.attempts, result.seconds, result.url});
            return;
        }
        body = std::move(*plain);
    }
    timeline_.markLoaded(loadingSequence_);
    if (options_.sink) {
        if (const auto* entry = [&]() -> const TimelineSegment* {
                for (const auto& s : timeline_.segments()) {
                    if (s.sequence == loadingSequence_) {
                        return &s;
                    }
                }
                return nullptr;
            }()) {
            LoadedSegment loaded;
            loaded.rendition = "video";
            loaded.sequence = entry->sequence;
            loaded.start = entry->start;
            loaded.duration = entry->duration;
            if (entry->playlistIndex < media_.segments.size()) {
                loaded.discontinuity = media_.segments[entry->playlistIndex].discontinuity;
            }
            if (loadedInit_) {
                loaded.initSection = loadedInit_->uri;
            }
            loaded.bytes = std::move(body);
            options_.sink->push(std::move(loaded));
        }
    }
    if (!updateStall(generation)) {
        return;
    }
    const std::size_t choice = adaptiveChoice();
    if (choice != variant_) {
        switchVariant(choice);
        return;
    }
    maybeLoadSegment();
}

}  // namespace orlevo::detail
