// HeadlessPlayer: the reference engine behind VendorPlayer. It plays HLS without decoding
// anything: it fetches the master playlist over the library's HttpTransport, picks a
// variant, follows the variant's media playlist (reloading a live one every target
// duration) and runs a playback clock on the main loop, raising the VendorPlayerListener
// callbacks the library listens to.
//
// Timeline. On-demand streams count seconds from the start; duration() is the playlist's
// length and reaching it ends in onPlaybackFinished. Live streams count seconds since 1970
// from EXT-X-PROGRAM-DATE-TIME (without one, the first playlist's end is taken as "now" on
// the wall clock). The live edge is the end of the newest playlist, carried forward on the
// tick clock between reloads; the DVR window is the playlist's span behind the edge, and
// duration() reports its length. timeShift() is the (zero or negative) distance of the
// position from the edge, maxTimeShift() the negative window length. A position that the
// window leaves behind is moved to the window start with onDvrWindowExceeded.
//
// Load sequence: onMetadataParsed once per EXT-X-DATERANGE (later reloads report only
// ranges not seen before, told apart by ID and START-DATE), onSourceLoaded,
// onDurationChanged, onReady, then onPlay and onPlaying when autoplay is on or play() was
// called while loading. While playing, onTimeChanged comes every
// tweaksConfig.timeChangedInterval seconds of the tick clock (a changed interval applies at
// once). A live playlist is reloaded every target duration while playing only: a paused (or
// not yet started) player runs no timer and makes no request, its live edge carried forward
// on the tick clock. play() reloads at once when the last playlist is a target duration
// old, as do seek() and setTimeShift() while paused, so the DVR window and the date ranges
// are current again.
//
// Tracks. Variants are the video qualities ("video-<i>"); the variant played is the
// highest within maxSelectableBitrate (onVideoDownloadQualityChanged when the cap moves
// it). EXT-X-MEDIA audio and subtitle renditions of the variant's groups are the audio
// ("audio-<i>") and subtitle ("subtitles-<i>") tracks, with an "off" subtitle track listed
// first; selection raises onAudioChanged / onSubtitleChanged ("off" reads as no track).
// Only the variant's media playlist is fetched; renditions are listed, not downloaded.
//
// Segments are never fetched unless HeadlessPlayerOptions::fetchSegments is set; then the
// variant's segments are downloaded at playback pace, up to the buffer target ahead, and
// the forward buffer level is what was downloaded ahead of the position.
//
// FairPlay. A media playlist with an EXT-X-KEY of KEYFORMAT "com.apple.streamingkeydelivery"
// needs the source's VendorFairplayConfig: the engine GETs the certificate URL, passes the
// body through prepareCertificate, builds a stand-in server playback context for the key's
// asset, passes it through prepareMessage, POSTs the result with the licence headers to
// the licence URL and passes the reply through prepareLicense. The source loads once every
// key of the first playlist is licensed; a key met later is licensed while playing.
//
// Failures end the source in onSourceError with one of these codes (the library maps
// 1200-1299 to "4-71-", 2000-2099 to "4-74-", 3000-3199 to "4-78-"):
//   1210  a playlist request answered with a status outside 200-299
//   1211  a playlist could not be parsed (or a media playlist came where a master was due)
//   1212  the master playlist lists no variant
//   1213  the source is not an HLS source with an http(s) URL
//   2001  a playlist could not be fetched (no connection, refused, TLS, dropped)
//   2002  a playlist request timed out
//   3010  a FairPlay-protected stream without a FairPlay configuration
//   3011  the certificate request failed (transport or status)
//   3012  prepareCertificate gave no certificate (empty, or it threw)
//   3013  the licence request failed (transport or status)
//   3014  prepareLicense gave no key (empty, or it threw)
// A live playlist reload that fails is retried after a target duration; after
// `maxReloadFailures` failures in a row the source ends with the last failure's code.
//
// Ownership and threading: create() gives a std::shared_ptr; listeners are held weakly
// and delivered over a snapshot taken when a callback starts, in registration order. A
// listener may release the last reference to the player inside a callback: delivery stops
// there and the engine touches nothing of itself afterwards. Callbacks that a command
// causes are posted to the main loop, never raised inside the command. Every operation is
// called on the main loop; HTTP completions and timers arrive there through the Scheduler.
#pragma once

#include "Platform/Headless/HlsPlaylistParser.h"
#include "Platform/HttpTransport.h"
#include "Platform/Scheduler.h"

#include <orlevo/Vendor/VendorPlayer.h>
#include <orlevo/Vendor/VendorPlayerConfig.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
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
    playlistUnreachable = 2001,
    playlistTimeout = 2002,
    drmConfigurationMissing = 3010,
    drmCertificateRequestFailed = 3011,
    drmCertificateRejected = 3012,
    drmLicenseRequestFailed = 3013,
    drmLicenseRejected = 3014,
};

struct HeadlessPlayerOptions {
    /// Download the variant's segments at playback pace (to exercise CDNs).
    bool fetchSegments = false;
    /// Failed live reloads in a row that end the source.
    int maxReloadFailures = 3;
    /// Time-out of every playlist, key and segment request.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(15)};
    /// Forward buffer target when the configuration leaves it to the engine.
    double defaultBufferTarget = 30;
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

    // Beyond the vendor interface: what the engine fetched, for tools and tests.

    /// URL of the media playlist being followed (empty before one is known).
    [[nodiscard]] std::string mediaPlaylistUrl() const;
    /// Whether a playlist request is out.
    [[nodiscard]] bool isFetchingPlaylist() const { return playlistRequest_ != nullptr; }
    /// Media playlists taken in since construction (first loads and reloads).
    [[nodiscard]] std::size_t mediaPlaylistLoads() const { return mediaPlaylistLoads_; }
    /// Segments downloaded with fetchSegments, and their bytes.
    [[nodiscard]] std::size_t fetchedSegmentCount() const { return fetchedSegments_; }
    [[nodiscard]] std::uint64_t fetchedSegmentBytes() const { return fetchedBytes_; }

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

    void resetSource();
    void fail(HeadlessErrorCode code, const std::string& message);
    void failFetch(const std::string& what, const std::string& url, const HttpOutcome& outcome);
    std::shared_ptr<HttpRequestHandle> fetch(HttpMethod method, const std::string& url,
                                             HttpHeaders headers, std::optional<std::string> body,
                                             void (HeadlessPlayer::*done)(std::uint64_t,
                                                                          HttpOutcome));

    void onMasterPlaylist(std::uint64_t generation, HttpOutcome outcome);
    void selectVariant(std::size_t index, bool initial);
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
    void requestMediaPlaylist();
    void onMediaPlaylist(std::uint64_t generation, HttpOutcome outcome);
    void onReloadFailure(HeadlessErrorCode code, const std::string& message);
    void adoptMediaPlaylist(MediaPlaylist playlist);
    // Arms the next live reload, one period after the last answer; only while playing.
    void scheduleReload();
    // After a pause, or to show a paused player the current window: reloads a live
    // playlist at once when the last answer is a period old, else (playing) arms the
    // reload for its time.
    void refreshPlaylist();
    [[nodiscard]] double reloadPeriod() const;
    [[nodiscard]] bool startKeyExchanges();
    void onCertificate(std::uint64_t generation, HttpOutcome outcome);
    void onLicense(std::uint64_t generation, HttpOutcome outcome);
    void finishLoad();
    // Raises metadata for unseen date ranges (and a changed duration); false when the
    // player is gone or the source changed meanwhile.
    [[nodiscard]] bool reportPlaylistChanges(std::uint64_t generation, bool reportDuration);

    void startPlayback(std::uint64_t generation);
    void startTicking();
    void stopTicking();
    void onTick();
    void rebase(double position);
    void maybeFetchSegment();
    void onSegment(std::uint64_t generation, HttpOutcome outcome);

    [[nodiscard]] double tickSeconds() const;
    [[nodiscard]] double liveEdge() const;
    [[nodiscard]] double rangeStart() const;
    [[nodiscard]] double rangeEnd() const;
    [[nodiscard]] double position() const;
    [[nodiscard]] double timeChangedInterval() const;
    [[nodiscard]] const HlsVariant* currentVariant() const;

    std::shared_ptr<VendorPlayerConfig> config_;
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<HttpTransport> transport_;
    HeadlessPlayerOptions options_;
    VendorPlayerConfig::HandlerToken configToken_ = 0;
    Buffer buffer_{*this};
    std::vector<Registration> listeners_;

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
    std::optional<std::size_t> audio_;     // index into master_.renditions
    std::optional<std::size_t> subtitle_;  // index into master_.renditions
    MediaPlaylist media_;
    bool hasMedia_ = false;
    bool live_ = false;
    bool ended_ = false;  // a live playlist that gained EXT-X-ENDLIST
    double playlistStart_ = 0;
    double windowDuration_ = 0;
    double reportedDuration_ = -1;
    std::set<std::string> seenDateRanges_;
    int reloadFailures_ = 0;
    // Tick time of the last playlist answer (or failed reload).
    double playlistAnsweredTick_ = 0;

    // Live edge carried forward on the tick clock: anchorEdge_ at anchorTick_.
    bool anchored_ = false;
    double anchorEdge_ = 0;
    double anchorTick_ = 0;

    // Playback clock: position_ at positionTick_, advancing at speed_ while playing_.
    bool playing_ = false;
    bool playRequested_ = false;
    bool finished_ = false;
    double position_ = 0;
    double positionTick_ = 0;

    // FairPlay keys licensed (by URI) and the one being licensed.
    std::set<std::string> licensedKeys_;
    std::string pendingKey_;
    std::vector<std::uint8_t> certificate_;

    // Segment downloads: the timeline point downloaded up to.
    double fetchedUntil_ = 0;
    std::size_t mediaPlaylistLoads_ = 0;
    std::size_t fetchedSegments_ = 0;
    std::uint64_t fetchedBytes_ = 0;

    std::shared_ptr<TimerHandle> tickTimer_;
    std::shared_ptr<TimerHandle> reloadTimer_;
    std::shared_ptr<HttpRequestHandle> playlistRequest_;
    std::shared_ptr<HttpRequestHandle> drmRequest_;
    std::shared_ptr<HttpRequestHandle> segmentRequest_;
};

}  // namespace orlevo::detail
