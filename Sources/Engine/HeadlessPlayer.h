// HeadlessPlayer: the engine behind VendorPlayer. An HLS client (RFC 8216bis) that loads
// playlists, keys and segments over the library's HttpTransport and advances its playhead
// over what it has loaded, raising the VendorPlayerListener callbacks the library listens
// to. It decodes nothing: what the loaded bytes become is a MediaSink's business.
//
// The jobs live in their own files: RetryPolicy and RetryingLoader (every request, with
// retries), MediaTimeline (segments placed on the timeline, what is loaded, how far the
// playhead may go), ThroughputEstimator and VariantSelector (adaptation), DateRangeTracker
// (date ranges merged by ID), HlsPlaylistParser, HeadlessMedia (tracks, metadata, start
// position). This class ties them together: HeadlessPlayer.cpp loads the source and its
// playlists, HeadlessPlayerPlayback.cpp runs the playhead, HeadlessPlayerSegments.cpp
// loads segments, HeadlessPlayerTracks.cpp lists and switches variants and renditions,
// HeadlessPlayerFairplay.cpp licenses FairPlay keys.
//
// Timeline. On-demand streams count seconds from the start; duration() is the playlist's
// length and reaching its end ends in onPlaybackFinished. Live streams count seconds since
// 1970, each segment placed at its own EXT-X-PROGRAM-DATE-TIME (MediaTimeline); without
// any, the first playlist's end is taken as "now" on the wall clock. The live edge is the
// end of the newest playlist; the DVR window is that playlist's span, and duration()
// reports its length. timeShift() is the (zero or negative) distance of the position from
// the edge, maxTimeShift() the negative window length. Playback of a live stream starts
// the server's HOLD-BACK (else three target durations) behind the edge. A position that
// the window leaves behind is moved to the window start with onDvrWindowExceeded. Paused,
// the engine makes no request; seek() and setTimeShift() then reload a stale playlist, and
// a time shift is placed again from the edge of the playlist that reload brings.
//
// Loading. Segments are loaded one after the other from the playhead on, up to the buffer
// target ahead, while a source is loaded (playing or paused); the playhead advances only
// over loaded media. A segment of a variant above the lowest that takes longer than twice
// what the throughput estimate expects (or than the buffer can wait) is given up for a
// lower variant, as the bandwidth fell under it. Running out while playing raises
// onStallStarted, media arriving again onStallEnded; after play() the engine raises onPlay at once
// and onPlaying when media is there. With HeadlessPlayerOptions::loadSegments off ("no media", for
// load tests), every listed segment counts as loaded the moment its playlist arrives, and nothing
// else is fetched. A live playlist is reloaded while playing: a target duration after the last
// answer, half of it when the last reload brought nothing new (RFC 8216bis 6.3.4); a
// playlist that stops advancing therefore leads to a stall, never to time going back.
// Relative URIs resolve against the URL that answered after redirects.
//
// Load sequence: onMetadataParsed once per EXT-X-DATERANGE and again when a later tag of
// the same ID adds to it, onSourceLoaded, onDurationChanged, onReady, then onPlay (and
// onPlaying) when autoplay is on or play() was called while loading. While playing,
// onTimeChanged comes every tweaksConfig.timeChangedInterval seconds of the tick clock.
//
// Tracks. Video variants are the video qualities ("video-<i>", i the variant's index in the
// master playlist; audio-only variants are not listed, nor variants of codecs the engine
// cannot carry). The variant follows the measured throughput within maxSelectableBitrate
// (onVideoDownloadQualityChanged on each switch). EXT-X-MEDIA audio and subtitle renditions
// of the variant's groups are the audio ("audio-<i>") and subtitle ("subtitles-<i>")
// tracks, with an "off" subtitle track listed first; selection raises onAudioChanged /
// onSubtitleChanged ("off" reads as no track). The chosen audio and subtitle renditions
// that have playlists of their own are loaded (with segment loading on) beside the video
// (RenditionLoader) on the same timeline and up to the same buffer target; a switch of variant or
// track that changes the rendition's playlist starts it afresh. The playhead and stalls follow the
// video buffer alone: a rendition that fails is tried again later and never ends the
// source.
//
// FairPlay. A media playlist with an EXT-X-KEY of KEYFORMAT "com.apple.streamingkeydelivery"
// needs the source's VendorFairplayConfig: the engine GETs the certificate URL, passes the
// body through prepareCertificate, builds a stand-in server playback context for the key's
// asset, passes it through prepareMessage, POSTs the result with the licence headers to
// the licence URL and passes the reply through prepareLicense. The source loads once every
// key of the first playlist is licensed; a key met later is licensed while playing.
//
// Failures. Every request is retried per RetryPolicy. A variant whose playlist or segments
// still fail is left for another variant (the next lower one first). A source with
// alternate URLs (the same manifest on other CDNs, VendorSourceConfig::alternateUrls)
// moves mid-stream to the next of them when its CDN cannot be reached any more (a
// connection or TLS failure after the retries) or no variant is left on it: the engine
// fetches the manifest there, keeps its position, buffer and renditions by name, raises
// onVideoDownloadQualityChanged and follows the new CDN's playlists. The source ends only
// when no variant (and no alternate CDN) is left, in onSourceError with one of these codes (the
// library maps 1200-1299 to "4-71-", 2000-2099 to "4-74-", 3000-3199 to "4-78-"):
//   1210  a playlist request answered with a status outside 200-299
//   1211  a playlist could not be parsed (or a media playlist came where a master was due)
//   1212  the master playlist lists no variant
//   1213  the source is not an HLS source with an http(s) URL
//   1214  a segment request answered with a status outside 200-299
//   1301  the output could not demultiplex or decode the media (the decoder's message)
//   1302  the output failed otherwise (the pipeline's message)
//   2001  a playlist could not be fetched (no connection, refused, TLS, dropped)
//   2002  a playlist request timed out
//   2003  a segment could not be fetched (no connection, time-out, dropped)
//   3010  a FairPlay-protected stream without a FairPlay configuration
//   3011  the certificate request failed (transport or status)
//   3012  prepareCertificate gave no certificate (empty, or it threw)
//   3013  the licence request failed (transport or status)
//   3014  prepareLicense gave no key (empty, or it threw)
//   3020  the keys are licensed but the output cannot play FairPlay media (a decoding
//         engine on Linux, which has no FairPlay module)
// (1300-1399 map to "4-72-".)
//
// Output. A MediaSink that plays the media (see MediaSink.h) keeps the playhead's clock:
// the position moves by what the output played, the output runs while playing and not
// stalled, a seek or time shift flushes it and loads again from the target, and its first
// frame, picture size and failures become onRenderFirstFrame, onVideoSizeChanged and
// onSourceError. Without such a sink the tick clock drives the playhead. The sound of an
// audio rendition with a playlist of its own goes to the output beside the variant's
// stream; a change of that rendition (a track change) starts the output afresh at the
// playhead, as a seek there would, so that the new sound follows at once; so does a switch
// to a variant in the other container (MPEG-TS and fragmented MP4 in one ladder). Such an
// output waits for the sound before it runs, so an audio rendition that fails three requests
// in a row (each after its retries) without a segment delivered is given up for the source:
// a warning names it, and the output starts afresh at the playhead with the variant's own
// sound (or none), without an error to the host. Choosing an audio track tries it again.
// A live playlist reload that fails (after its retries) is tried again a target duration
// later; after `maxReloadFailures` such failures in a row the variant counts as failed.
//
// Ownership and threading: create() gives a std::shared_ptr; listeners are held weakly
// and delivered over a snapshot taken when a callback starts, in registration order. A
// listener may release the last reference to the player inside a callback: delivery stops
// there and the engine touches nothing of itself afterwards. Callbacks that a command
// causes are posted to the main loop, never raised inside the command. Every operation is
// called on the main loop; HTTP completions and timers arrive there through the Scheduler.
#pragma once

#include "Engine/DateRangeTracker.h"
#include "Engine/HlsPlaylistParser.h"
#include "Engine/MediaSink.h"
#include "Engine/MediaTimeline.h"
#include "Engine/RenditionLoader.h"
#include "Engine/RetryPolicy.h"
#include "Engine/RetryingLoader.h"
#include "Engine/SegmentDecryptor.h"
#include "Engine/SegmentFetchSteps.h"
#include "Engine/ThroughputEstimator.h"
#include "Engine/VariantSelector.h"
#include "Platform/HttpTransport.h"
#include "Platform/Scheduler.h"

#include <orlevo/Vendor/VendorPlayer.h>
#include <orlevo/Vendor/VendorPlayerConfig.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orlevo::detail {

/// The engine's source error codes (see the file comment).
enum class HeadlessErrorCode : std::uint32_t {
    playlistHttpStatus = 1210,
    playlistUnparsable = 1211,
    noVariants = 1212,
    unsupportedSource = 1213,
    segmentHttpStatus = 1214,
    playlistUnreachable = 2001,
    playlistTimeout = 2002,
    segmentUnreachable = 2003,
    drmConfigurationMissing = 3010,
    drmCertificateRequestFailed = 3011,
    drmCertificateRejected = 3012,
    drmLicenseRequestFailed = 3013,
    drmLicenseRejected = 3014,
    outputDecodeFailed = 1301,
    outputFailed = 1302,
    fairPlayUnsupported = 3020,
};

struct HeadlessPlayerOptions {
    /// Load segments (the normal work). Off: "no media", every listed segment counts as
    /// loaded at once and only playlists and keys are fetched (for load tests).
    bool loadSegments = true;
    /// Failed live reloads in a row (each after its retries) that fail the variant.
    int maxReloadFailures = 3;
    /// Time-out of every playlist, key and segment request.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(15)};
    /// Forward buffer target when the configuration leaves it to the engine.
    double defaultBufferTarget = 30;
    /// Retries, backoff and time-outs per request kind; empty: RetryPolicy::standard with
    /// requestTimeout.
    std::optional<RetryPolicy> retryPolicy;
    /// Largest picture height the engine plays; 0: any.
    std::uint32_t maxVideoHeight = 0;
    /// Throughput assumed before any segment was measured, bits per second.
    double defaultThroughput = 2'000'000;
    /// Where loaded segments go; null: they are counted and dropped.
    std::shared_ptr<MediaSink> sink;
};

class HeadlessPlayer final : public VendorPlayer,
                             public std::enable_shared_from_this<HeadlessPlayer> {
    struct Token {};

public:
    /// `config` may be null (defaults apply). Never returns null.
    [[nodiscard]] static std::shared_ptr<HeadlessPlayer> create(
        std::shared_ptr<VendorPlayerConfig> config, std::shared_ptr<Scheduler> scheduler,
        std::shared_ptr<HttpTransport> transport, HeadlessPlayerOptions options = {});

    HeadlessPlayer(Token, std::shared_ptr<VendorPlayerConfig> config,
                   std::shared_ptr<Scheduler> scheduler, std::shared_ptr<HttpTransport> transport,
                   HeadlessPlayerOptions options);
    ~HeadlessPlayer() override;
    HeadlessPlayer(const HeadlessPlayer&) = delete;
    HeadlessPlayer& operator=(const HeadlessPlayer&) = delete;

    void load(std::shared_ptr<const VendorSourceConfig> source) override;
    void unload() override;
    void destroy() override;
    void play() override;
    void pause() override;
    void seek(double time) override;
    void mute() override;
    void unmute() override;
    void setVolume(int volume) override;
    void setPlaybackSpeed(float speed) override;
    void setTimeShift(double timeShift) override;
    void setMaxSelectableBitrate(std::uint64_t bitsPerSecond) override;
    void setSubtitle(const std::optional<std::string>& identifier) override;
    void removeSubtitle(const std::string& identifier) override;
    void setAudio(const std::string& identifier) override;
    void showAirPlayTargetPicker() override {}
    void addPlayerListener(std::weak_ptr<VendorPlayerListener> listener) override;
    void removePlayerListener(const VendorPlayerListener* listener) override;
    [[nodiscard]] VendorBufferApi& buffer() override { return buffer_; }

    [[nodiscard]] bool isDestroyed() const override { return destroyed_; }
    [[nodiscard]] bool isMuted() const override { return muted_; }
    [[nodiscard]] bool isPaused() const override;
    [[nodiscard]] bool isPlaying() const override { return playing_; }
    [[nodiscard]] bool isLive() const override;
    [[nodiscard]] bool isAd() const override { return false; }
    [[nodiscard]] bool isAirPlayActive() const override { return false; }
    [[nodiscard]] bool isAirPlayAvailable() const override { return false; }
    [[nodiscard]] int volume() const override { return volume_; }
    [[nodiscard]] double duration() const override;
    [[nodiscard]] double currentTime() const override;
    [[nodiscard]] double currentTimeInMode(VendorTimeMode mode) const override;
    [[nodiscard]] double timeShift() const override;
    [[nodiscard]] double maxTimeShift() const override;
    [[nodiscard]] float playbackSpeed() const override { return speed_; }
    [[nodiscard]] std::uint64_t maxSelectableBitrate() const override { return maxBitrate_; }
    [[nodiscard]] float currentVideoFrameRate() const override;
    [[nodiscard]] std::vector<VendorSubtitleTrack> availableSubtitles() const override;
    [[nodiscard]] VendorSubtitleTrack subtitle() const override;
    [[nodiscard]] std::vector<VendorAudioTrack> availableAudio() const override;
    [[nodiscard]] std::optional<VendorAudioTrack> audio() const override;
    [[nodiscard]] std::vector<VendorVideoQuality> availableVideoQualities() const override;
    [[nodiscard]] std::optional<VendorVideoQuality> videoQuality() const override;
    [[nodiscard]] std::uint64_t droppedVideoFrames() const override {
        return options_.sink ? options_.sink->droppedFrames() : 0;
    }

    // Beyond the vendor interface: what the engine loaded, for tools and tests.

    /// URL of the media playlist being followed (empty before one is known).
    [[nodiscard]] std::string mediaPlaylistUrl() const;
    /// Index of the CDN being followed: 0 for the source URL, i for alternate URL i-1.
    [[nodiscard]] std::size_t cdnIndex() const { return cdn_; }
    /// Whether a playlist request is out.
    [[nodiscard]] bool isFetchingPlaylist() const { return playlistRequest_ != nullptr; }
    /// Media playlists taken in since construction (first loads and reloads).
    [[nodiscard]] std::size_t mediaPlaylistLoads() const { return mediaPlaylistLoads_; }
    /// Segment requests given up for a lower variant because they were too slow.
    [[nodiscard]] std::size_t abandonedSegmentCount() const { return abandonedSegments_; }
    /// Segments loaded since construction, and their bytes.
    [[nodiscard]] std::size_t fetchedSegmentCount() const { return fetchedSegments_; }
    [[nodiscard]] std::uint64_t fetchedSegmentBytes() const { return fetchedBytes_; }
    /// Whether the playhead waits for media (a stall, or the start before the first
    /// segment).
    [[nodiscard]] bool isStalled() const { return stalled_; }
    /// Whether a request of the engine is on the wire (not waiting out a backoff).
    [[nodiscard]] bool isWaitingForNetwork() const {
        return (playlistRequest_ && playlistRequest_->isInFlight()) ||
               (drmRequest_ && drmRequest_->isInFlight()) ||
               (segmentRequest_ && segmentRequest_->isInFlight()) ||
               (audioLoader_ && audioLoader_->isInFlight()) ||
               (subtitleLoader_ && subtitleLoader_->isInFlight());
    }
    /// The loader of the audio or subtitle rendition being followed; null when none (or
    /// the rendition is carried in the variant's stream).
    [[nodiscard]] const RenditionLoader* renditionLoader(HlsMediaType type) const {
        return type == HlsMediaType::audio       ? audioLoader_.get()
               : type == HlsMediaType::subtitles ? subtitleLoader_.get()
                                                 : nullptr;
    }
    /// The throughput estimate, bits per second.
    [[nodiscard]] double throughputEstimate() const { return estimator_.estimate(); }

private:
    class Buffer final : public VendorBufferApi {
    public:
        explicit Buffer(HeadlessPlayer& owner) : owner_(owner) {}
        void setTargetLevel(double seconds) override;
        [[nodiscard]] VendorBufferLevel getLevel(VendorBufferType type) const override;

    private:
        HeadlessPlayer& owner_;
    };

    struct Registration {
        std::weak_ptr<VendorPlayerListener> listener;
        const VendorPlayerListener* address = nullptr;
    };

    enum class Phase { idle, loading, loaded, failed };

    template <typename Event>
    using Callback = void (VendorPlayerListener::*)(const Event&, VendorPlayer&);

    // The player behind `weak` if it still exists, without keeping it alive.
    static HeadlessPlayer* alive(const std::weak_ptr<HeadlessPlayer>& weak);

    // Delivers to a snapshot of the listeners; false when a listener released the player
    // (then nothing of it may be touched).
    template <typename Event>
    [[nodiscard]] bool raise(Callback<Event> callback, const Event& event);
    // Raises later on the main loop.
    template <typename Event>
    void post(Callback<Event> callback, Event event);

    // --- HeadlessPlayer.cpp: source and playlists
    void resetSource();
    void fail(HeadlessErrorCode code, const std::string& message);
    void failFetch(const std::string& what, const std::string& url, const LoadResult& result);
    std::shared_ptr<RetryingLoader> fetch(EngineRequestKind kind, HttpMethod method,
                                          const std::string& url, HttpHeaders headers,
                                          std::optional<std::string> body,
                                          void (HeadlessPlayer::*done)(std::uint64_t, LoadResult),
                                          std::shared_ptr<void> held = nullptr);
    void onMasterPlaylist(std::uint64_t generation, LoadResult result);
    void requestMediaPlaylist();
    void onMediaPlaylist(std::uint64_t generation, LoadResult result);
    void onReloadFailure(HeadlessErrorCode code, const std::string& message,
                         bool unreachable = false);
    void adoptMediaPlaylist(MediaPlaylist playlist);
    // Arms the next live reload; only while playing.
    void scheduleReload();
    // After a pause, or to show a paused player the current window: reloads a live
    // playlist at once when the last answer is a period old, else (playing) arms the
    // reload for its time.
    void refreshPlaylist();
    [[nodiscard]] double reloadPeriod() const;
    void finishLoad();
    // Raises metadata for new or changed date ranges (and a changed duration); false when
    // the player is gone or the source changed meanwhile.
    [[nodiscard]] bool reportPlaylistChanges(std::uint64_t generation, bool reportDuration);

    // --- HeadlessPlayerFairplay.cpp
    [[nodiscard]] bool startKeyExchanges();
    void onCertificate(std::uint64_t generation, LoadResult result);
    void onLicense(std::uint64_t generation, LoadResult result);

    // --- HeadlessPlayerTracks.cpp
    void selectVariant(std::size_t index, bool initial);
    // Moves to `index` with the events a switch raises, and loads its playlist.
    void switchVariant(std::size_t index);
    // The variant the estimator and the cap call for, among those not failed.
    [[nodiscard]] std::size_t adaptiveChoice() const;
    // After a variant failed for good: another one (or, mid-stream, another CDN), or false
    // when none is left. `unreachable`: the failure says the CDN is gone, not the variant.
    [[nodiscard]] bool failOver(const std::string& why, bool unreachable = false);

    // --- HeadlessPlayerCdnFailover.cpp
    // The manifest URL on the CDN being followed.
    [[nodiscard]] const std::string& manifestUrl() const;
    // Moves to the next alternate CDN; false when none is left.
    [[nodiscard]] bool switchCdn(const std::string& why);
    void onAlternateManifest(std::uint64_t generation, LoadResult result);
    // Rendition of `type` in `group`: named `*keepName`, else DEFAULT, else (with
    // `orFirst`) the first.
    [[nodiscard]] std::optional<std::size_t> pickRendition(HlsMediaType type,
                                                           const std::string& group,
                                                           const std::string* keepName,
                                                           bool orFirst) const;
    // Index in the master playlist of the current variant's rendition with this track
    // identifier.
    [[nodiscard]] std::optional<std::size_t> renditionFor(HlsMediaType type,
                                                          const std::string& identifier) const;
    [[nodiscard]] const HlsVariant* currentVariant() const;
    // Starts, restarts or stops the rendition loaders after the selection changed.
    void syncRenditionLoaders();
    void pumpRenditions();
    void reloadRenditions();
    void stopRenditionLoaders();
    // The audio rendition at `url` keeps failing: the output plays on without it.
    void giveUpAudioRendition(const std::string& url);

    // --- HeadlessPlayerPlayback.cpp
    void startPlayback(std::uint64_t generation);
    void startTicking();
    void stopTicking();
    void onTick();
    void rebase(double position);
    // Raises stall started / ended (or the deferred playing) as the buffer at the
    // playhead ran out or came back; false when the player is gone or the source changed.
    [[nodiscard]] bool updateStall(std::uint64_t generation);
    [[nodiscard]] double tickSeconds() const;
    // The playhead's clock: the output's played seconds when it keeps time, else the tick
    // clock at the playback speed.
    [[nodiscard]] double clockSeconds() const;
    // Tells the output whether to run, after playing_ or stalled_ changed.
    void syncOutput();
    // After a seek: an output that dropped its media gets it again from the playhead.
    void restartOutput();
    void connectOutput();
    [[nodiscard]] double liveEdge() const;
    [[nodiscard]] double rangeStart() const;
    [[nodiscard]] double rangeEnd() const;
    [[nodiscard]] double windowDuration() const;
    [[nodiscard]] double position() const;
    [[nodiscard]] double timeChangedInterval() const;
    [[nodiscard]] double holdBack() const;

    // --- HeadlessPlayerSegments.cpp
    void maybeLoadSegment();
    void onSegment(std::uint64_t generation, LoadResult result);
    void onInitSection(std::uint64_t generation, LoadResult result);
    void onAesKey(std::uint64_t generation, LoadResult result);
    // A segment, its key or its init section failed for good: another variant, or the end.
    void failMedia(const std::string& what, const LoadResult& result);
    // Gives the segment request just started until the time below to answer: twice what
    // the estimate expects, never longer than the buffer can wait for it.
    void armAbandonTimer(double segmentDuration);
    // The segment is too slow to arrive in time: dropped for a lower variant.
    void abandonSegment();
    void cancelAbandonTimer();

    std::shared_ptr<VendorPlayerConfig> config_;
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<HttpTransport> transport_;
    HeadlessPlayerOptions options_;
    RetryPolicy retryPolicy_;
    VendorPlayerConfig::HandlerToken configToken_ = 0;
    Buffer buffer_{*this};
    std::vector<Registration> listeners_;
    std::uint32_t seed_ = 0;

    bool destroyed_ = false;
    bool muted_ = false;
    int volume_ = 100;
    float speed_ = 1.0F;
    std::uint64_t maxBitrate_ = 0;
    double bufferTarget_ = 0;

    // The source.
    Phase phase_ = Phase::idle;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const VendorSourceConfig> source_;
    MasterPlaylist master_;
    bool hasMaster_ = false;
    std::size_t variant_ = 0;
    std::vector<std::size_t> candidates_;  // playable variants, playlist order
    std::set<std::size_t> failedVariants_;
    // 0: the source URL; i: the source's alternate URL i-1.
    std::size_t cdn_ = 0;
    // Between the move to another CDN and its first media playlist: nothing is loaded from
    // the old CDN's playlists.
    bool switchingCdn_ = false;
    std::optional<std::size_t> audio_;  // index into master_.renditions
    // Playlists of audio renditions given up for this source: the sound is the variant's
    // own (or none) until the host chooses a track again.
    std::set<std::string> abandonedAudio_;
    std::optional<std::size_t> subtitle_;  // index into master_.renditions
    MediaPlaylist media_;
    bool hasMedia_ = false;
    bool live_ = false;
    bool ended_ = false;  // a live playlist that gained EXT-X-ENDLIST
    MediaTimeline timeline_;
    bool lastReloadAdvanced_ = true;
    double reportedDuration_ = -1;
    DateRangeTracker dateRanges_;
    std::vector<HlsDateRange> pendingDateRanges_;
    int reloadFailures_ = 0;
    // Tick time of the last playlist answer (or failed reload).
    double playlistAnsweredTick_ = 0;

    // Playback clock: position_ at positionTick_, advancing at speed_ over loaded media
    // while playing_ and not stalled_.
    bool playing_ = false;
    bool playRequested_ = false;
    bool finished_ = false;
    bool stalled_ = false;
    bool awaitingFirstData_ = false;  // onPlaying still due
    double position_ = 0;
    double positionTick_ = 0;
    // A time shift asked for while paused with a stale playlist: applied again from the
    // edge of the playlist the command reloads.
    std::optional<double> pendingTimeShift_;

    // FairPlay keys licensed (by URI) and the one being licensed.
    std::set<std::string> licensedKeys_;
    std::string pendingKey_;
    std::vector<std::uint8_t> certificate_;

    // Segment loading.
    ThroughputEstimator estimator_;
    // Init section, key and segment requests; its key cache is the source's, shared with
    // the rendition loaders.
    SegmentFetchSteps segmentSteps_{"video", ""};
    std::shared_ptr<TimerHandle> abandonTimer_;
    double segmentRequestTick_ = 0;
    double segmentRequestBits_ = 0;
    std::size_t abandonedSegments_ = 0;
    std::size_t mediaPlaylistLoads_ = 0;
    std::size_t fetchedSegments_ = 0;
    std::uint64_t fetchedBytes_ = 0;

    // The output's first frame of this source was reported; it played to its end.
    bool firstFrameReported_ = false;
    bool outputEnded_ = false;
    bool outputRunning_ = false;
    // The variant's stream went to the output since it was last flushed.
    bool outputFed_ = false;
    // Whether what went to the output since then was fragmented MP4; none: nothing went.
    std::optional<bool> outputFragmented_;

    std::shared_ptr<TimerHandle> tickTimer_;
    std::shared_ptr<TimerHandle> reloadTimer_;
    std::shared_ptr<RetryingLoader> playlistRequest_;
    std::shared_ptr<RetryingLoader> drmRequest_;
    std::shared_ptr<RetryingLoader> segmentRequest_;
    std::shared_ptr<RenditionLoader> audioLoader_;
    std::shared_ptr<RenditionLoader> subtitleLoader_;
};

// Delivery is shared by the player's files, hence defined here.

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
    scheduler_->postToMain([weak = weak_from_this(), callback, event = std::move(event)] {
        if (auto* self = alive(weak)) {
            (void)self->raise(callback, event);
        }
    });
}

}  // namespace orlevo::detail
