/*
 * Decides per segment what to request next and processes each answer. The init section comes first
 * when it differs from loadedInit_. Next comes the key when the AesKeyCache lacks it, and then the
 * segment. keyUri_, iv_ and sequence_ remember the segment last asked for, so onKey(), decrypt()
 * and handOver() must follow the next() call they answer. setKeyCache() must come before next()
 * meets an encrypted segment.
 */
#include "Engine/SegmentFetchSteps.h"

#include "Engine/SegmentEncryption.h"

#include <fmt/format.h>

#include <algorithm>

namespace orlevo::detail {

namespace {

HttpHeaders rangeHeader(const std::optional<HlsByteRange>& range) {
    HttpHeaders headers;
    if (range) {
        // HTTP ranges are inclusive: an offset of 1000 with a length of 500 gives
        // "bytes=1000-1499".
        headers.emplace_back(
            "Range", fmt::format("bytes={}-{}", range->offset, range->offset + range->length - 1));
    }
    return headers;
}

bool isFetchable(const std::string& uri) {
    // rfind(…, 0) is a case-sensitive prefix test.
    return uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
}

}  // namespace

void SegmentFetchSteps::setKeyCache(std::shared_ptr<AesKeyCache> keys) {
    // A new cache means a new source, so the key, IV and both init-section records are dropped
    // with the old one.
    keys_ = std::move(keys);
    keyUri_.clear();
    iv_.reset();
    loadedInit_.reset();
    loadedInitBytes_.reset();
    loadingInit_.reset();
}

SegmentFetch SegmentFetchSteps::next(const MediaPlaylist& playlist, const TimelineSegment& entry,
                                     std::function<void()> keyReady) {
    const auto& segment = playlist.segments[entry.playlistIndex];
    sequence_ = entry.sequence;
    SegmentFetch fetch;
    // The init section is compared with the one last delivered, not the one in flight. Until
    // onInitSection() runs, next() asks for the init section again.
    if (segment.initSection && segment.initSection != loadedInit_) {
        loadingInit_ = segment.initSection;
        fetch.step = SegmentFetch::Step::initSection;
        fetch.url = segment.initSection->uri;
        fetch.headers = rangeHeader(segment.initSection->byteRange);
        return fetch;
    }
    // These are cleared before the lookup so that a clear segment is not decrypted with the
    // previous segment's key.
    keyUri_.clear();
    iv_.reset();
    if (const auto encryption = aes128For(playlist, entry.playlistIndex)) {
        keyUri_ = encryption->keyUri;
        if (!keys_->find(keyUri_)) {
            if (!isFetchable(keyUri_)) {
                fetch.step = SegmentFetch::Step::failure;
                fetch.failure =
                    LoadResult{HttpTransportFailure{HttpTransportFailure::Kind::invalidRequest,
                                                    "not an http(s) key URI", std::nullopt},
                               1, 0, keyUri_};
                return fetch;
            }
            // claim() returns null when another loader already holds the claim. The fetch then
            // keeps its default step, wait, and keyReady runs later.
            fetch.keyClaim = keys_->claim(keyUri_, this, std::move(keyReady));
            if (!fetch.keyClaim) {
                return fetch;  // another loader brings it
            }
            fetch.step = SegmentFetch::Step::key;
            fetch.kind = EngineRequestKind::key;
            fetch.url = keyUri_;
            return fetch;
        }
        // The IV is set only once the key is cached. After a key step, decrypt() passes bytes
        // through until next() is called again for this segment.
        iv_ = encryption->iv;
    }
    fetch.step = SegmentFetch::Step::segment;
    fetch.url = segment.uri;
    fetch.headers = rangeHeader(segment.byteRange);
    return fetch;
}

void SegmentFetchSteps::onInitSection(std::vector<std::uint8_t> bytes) {
    loadedInit_ = loadingInit_;
    loadedInitBytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

bool SegmentFetchSteps::onKey(LoadResult& result) {
    // A successful answer whose body is not 16 bytes is turned into a failure, so the caller sees
    // why the key was refused.
    if (result.ok() && result.outcome.response().body.size() != AesKey{}.size()) {
        // A key of the wrong size is as good as none.
        result.outcome = HttpTransportFailure{
            HttpTransportFailure::Kind::other,
            fmt::format("a {}-byte key", result.outcome.response().body.size()), std::nullopt};
    }
    if (!result.ok()) {
        return false;
    }
    AesKey key{};
    const auto& body = result.outcome.response().body;
    std::copy(body.begin(), body.end(), key.begin());
    keys_->store(keyUri_, key);
    return true;
}

bool SegmentFetchSteps::decrypt(std::vector<std::uint8_t>& body) {
    if (!iv_) {
        return true;
    }
    const auto key = keys_->find(keyUri_);
    auto plain = key ? decryptAes128Cbc(body, *key, *iv_) : std::nullopt;
    if (!plain) {
        // Forgetting the key makes the next next() fetch it again instead of reusing a key that
        // failed.
        keys_->forget(keyUri_);
        return false;
    }
    body = std::move(*plain);
    return true;
}

std::optional<LoadedSegment> SegmentFetchSteps::handOver(const MediaTimeline& timeline,
                                                         const MediaPlaylist& playlist,
                                                         std::vector<std::uint8_t> bytes) const {
    const auto& segments = timeline.segments();
    // The segment is found again by sequence number, because the timeline may have changed while
    // it loaded.
    const auto found = std::find_if(segments.begin(), segments.end(),
                                    [&](const auto& s) { return s.sequence == sequence_; });
    if (found == segments.end()) {
        return std::nullopt;
    }
    LoadedSegment loaded;
    loaded.rendition = rendition_;
    loaded.name = name_;
    loaded.sequence = found->sequence;
    loaded.start = found->start;
    loaded.duration = found->duration;
    if (found->playlistIndex < playlist.segments.size()) {
        const auto& segment = playlist.segments[found->playlistIndex];
        loaded.discontinuity = segment.discontinuity;
        // The init section loaded last is this segment's (it is loaded first).
        if (segment.initSection && loadedInit_) {
            loaded.initSection = loadedInit_->uri;
            // The init bytes are shared by pointer, so every segment naming the same section
            // carries one buffer.
            loaded.initBytes = loadedInitBytes_;
        }
    }
    loaded.bytes = std::move(bytes);
    return loaded;
}

}  // namespace orlevo::detail
