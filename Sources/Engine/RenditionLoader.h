// RenditionLoader: one EXT-X-MEDIA rendition that the variant's own stream does not carry
// (the chosen audio language, the chosen subtitles). It loads the rendition's media
// playlist and, on the same timeline as the video (seconds from the start on demand, each
// segment at its date-time live), its segments from the playhead up to the buffer target,
// fetching init sections and AES-128 keys as the video path does (SegmentFetchSteps), and pushes
// them to the MediaSink under its rendition name ("audio", "subtitles").
//
// The player drives it: pump() after every change of the playhead or the buffer target,
// reload() when the player reloads its live video playlist (so a paused player makes no
// request here either). A request that still fails after its retries is tried again a
// target duration later: a rendition never ends the source, video goes on without it.
// With a bound set (giveUpAfter), that many failed requests in a row without a segment
// delivered in between give the rendition up: the loader stops and tells onGiveUp, on a
// later turn of the main loop.
//
// Main loop only. Completions arriving after the loader is gone are dropped.
#pragma once

#include "Engine/HlsPlaylistParser.h"
#include "Engine/MediaSink.h"
#include "Engine/MediaTimeline.h"
#include "Engine/RetryPolicy.h"
#include "Engine/RetryingLoader.h"
#include "Engine/SegmentFetchSteps.h"
#include "Platform/HttpTransport.h"
#include "Platform/Scheduler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orlevo::detail {

struct RenditionLoaderSetup {
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<HttpTransport> transport;
    RetryPolicy retryPolicy;
    /// Null: segments are counted and dropped.
    std::shared_ptr<MediaSink> sink;
    /// Whether the source is live (the video playlist decides it).
    bool live = false;
    /// Places a live playlist without date-times: its end is "now", as for the video.
    double fallbackEnd = 0;
    /// Definitions of the master playlist, for EXT-X-DEFINE:IMPORT.
    std::map<std::string, std::string, std::less<>> definitions;
    std::uint32_t seed = 0;
    /// The source's AES-128 keys, shared with the video; null: a cache of its own.
    std::shared_ptr<AesKeyCache> keys;
    /// Failed requests in a row (each after its retries) that give the rendition up; 0:
    /// never, it is tried again for as long as the source plays.
    int giveUpAfter = 0;
    std::function<void()> onGiveUp;
};

class RenditionLoader : public std::enable_shared_from_this<RenditionLoader> {
    struct Token {};

public:
    /// `rendition` ("audio", "subtitles") and `name` (the EXT-X-MEDIA NAME) label the
    /// segments in the sink; the playlist request goes out at once.
    [[nodiscard]] static std::shared_ptr<RenditionLoader> start(std::string rendition,
                                                                std::string playlistUrl,
                                                                std::string name,
                                                                RenditionLoaderSetup setup);
    RenditionLoader(Token, std::string rendition, std::string playlistUrl, std::string name,
                    RenditionLoaderSetup setup);
    ~RenditionLoader();
    RenditionLoader(const RenditionLoader&) = delete;
    RenditionLoader& operator=(const RenditionLoader&) = delete;

    /// Loads the next segment when the buffer ahead of `position` is short of `target`.
    void pump(double position, double target);
    /// Reloads a live playlist (unless a request for it is out).
    void reload();
    /// Cancels every request; the loader stays inert.
    void stop();
    /// The output dropped what it was given (a seek): forget what was loaded and load
    /// again from the next pump's position.
    void forgetLoaded();

    [[nodiscard]] const std::string& rendition() const { return rendition_; }
    [[nodiscard]] const std::string& playlistUrl() const { return url_; }
    [[nodiscard]] bool hasPlaylist() const { return hasPlaylist_; }
    /// Whether the failures reached the bound and the loader stopped for good.
    [[nodiscard]] bool hasGivenUp() const { return givenUp_; }
    /// Whether a request is on the wire (not waiting out a backoff).
    [[nodiscard]] bool isInFlight() const {
        return (playlistRequest_ && playlistRequest_->isInFlight()) ||
               (segmentRequest_ && segmentRequest_->isInFlight());
    }
    [[nodiscard]] double bufferedAhead(double position) const;
    [[nodiscard]] std::size_t fetchedSegmentCount() const { return fetchedSegments_; }
    [[nodiscard]] std::uint64_t fetchedSegmentBytes() const { return fetchedBytes_; }

private:
    using Done = void (RenditionLoader::*)(LoadResult);

    // `held` lives as long as the request (a key claim).
    std::shared_ptr<RetryingLoader> fetch(EngineRequestKind kind, const std::string& url,
                                          HttpHeaders headers, Done done,
                                          std::shared_ptr<void> held = nullptr);
    void requestPlaylist();
    void onPlaylist(LoadResult result);
    void onInitSection(LoadResult result);
    void onKey(LoadResult result);
    void onSegment(LoadResult result);
    // A request failed for good: nothing more until a target duration has passed, or
    // nothing more at all once the failures in a row reach the bound.
    void backOff(const char* what, const LoadResult& result);
    [[nodiscard]] double tickSeconds() const;

    std::string rendition_;
    std::string url_;
    RenditionLoaderSetup setup_;
    SegmentFetchSteps steps_;
    bool stopped_ = false;
    bool givenUp_ = false;
    // Failed requests since the last segment delivered.
    int failuresInARow_ = 0;

    MediaPlaylist media_;
    bool hasPlaylist_ = false;
    MediaTimeline timeline_;
    double lastPosition_ = 0;
    double lastTarget_ = 0;
    double idleUntilTick_ = 0;

    std::size_t fetchedSegments_ = 0;
    std::uint64_t fetchedBytes_ = 0;

    std::shared_ptr<RetryingLoader> playlistRequest_;
    std::shared_ptr<RetryingLoader> segmentRequest_;
    std::shared_ptr<TimerHandle> retryTimer_;
};

}  // namespace orlevo::detail
