// SegmentFetchSteps: the requests one segment of a media playlist takes, shared by the
// video loader (HeadlessPlayer) and the rendition loaders: the segment's EXT-X-MAP init
// section when it is not the one loaded last, then its AES-128 key when no loader has it
// yet (through the source's AesKeyCache), then the segment itself (with its byte range),
// decrypted when the playlist says so and handed over to the sink with its place on the
// timeline.
//
// The loader sends the requests and owns their failures: next() says what to fetch, the
// on...() calls take the answers. Main loop only.
#pragma once

#include "Engine/AesKeyCache.h"
#include "Engine/HlsPlaylistParser.h"
#include "Engine/MediaSink.h"
#include "Engine/MediaTimeline.h"
#include "Engine/RetryPolicy.h"
#include "Engine/RetryingLoader.h"
#include "Engine/SegmentDecryptor.h"
#include "Platform/HttpTransport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlevo::detail {

struct SegmentFetch {
    enum class Step {
        /// Nothing now: another loader fetches the key; the `keyReady` given to next()
        /// runs when that fetch ends.
        wait,
        initSection,
        key,
        segment,
        /// The key's URI is not an http(s) URL: `failure` says so.
        failure,
    };
    Step step = Step::wait;
    EngineRequestKind kind = EngineRequestKind::segment;
    std::string url;
    HttpHeaders headers;
    /// For a key: the claim on it, to be kept with the request (its end wakes the loaders
    /// waiting for the same key).
    std::shared_ptr<AesKeyCache::Claim> keyClaim;
    std::optional<LoadResult> failure;
};

class SegmentFetchSteps {
public:
    /// `rendition` and `name` label the segments handed over (see LoadedSegment).
    SegmentFetchSteps(std::string rendition, std::string name)
        : rendition_(std::move(rendition)), name_(std::move(name)) {}

    /// The source's key cache (a new source brings a new one); forgets the init section.
    void setKeyCache(std::shared_ptr<AesKeyCache> keys);
    [[nodiscard]] const std::shared_ptr<AesKeyCache>& keyCache() const { return keys_; }

    /// What segment `entry` (of `playlist`) needs next.
    [[nodiscard]] SegmentFetch next(const MediaPlaylist& playlist, const TimelineSegment& entry,
                                    std::function<void()> keyReady);
    /// The init section asked for last arrived with `bytes`; they go with every segment
    /// that names it.
    void onInitSection(std::vector<std::uint8_t> bytes);
    /// The key asked for last answered: kept when it has 16 bytes, else `result` turns into
    /// a failure saying what came. False when there is no key.
    bool onKey(LoadResult& result);
    /// Decrypts `body` when the segment asked for last is encrypted; false when it does not
    /// decrypt (the key is then forgotten, so that it is fetched again).
    [[nodiscard]] bool decrypt(std::vector<std::uint8_t>& body);
    /// The segment asked for last, labelled for the sink; none when the timeline no longer
    /// holds it.
    [[nodiscard]] std::optional<LoadedSegment> handOver(const MediaTimeline& timeline,
                                                        const MediaPlaylist& playlist,
                                                        std::vector<std::uint8_t> bytes) const;

    [[nodiscard]] std::uint64_t sequence() const { return sequence_; }
    /// What the output was given is gone (a seek, a new source): the init section is sent
    /// again with the next segment.
    void forgetInitSection() {
        loadedInit_.reset();
        loadedInitBytes_.reset();
    }

private:
    std::string rendition_;
    std::string name_;
    std::shared_ptr<AesKeyCache> keys_;
    std::uint64_t sequence_ = 0;
    std::string keyUri_;
    std::optional<AesIv> iv_;
    std::optional<HlsInitSection> loadedInit_;
    std::shared_ptr<const std::vector<std::uint8_t>> loadedInitBytes_;
    std::optional<HlsInitSection> loadingInit_;
};

}  // namespace orlevo::detail
