// HlsChannelServer: the simulator's CDN side. Serves HLS for every configured channel under
// "/cdn/<cdn name>/<live|vod>/<mediaId>/", which is where the roll's CDN list and
// "manifest_uri" point:
//
//   master.m3u8          three video variants, two audio and two subtitle renditions
//   v360.m3u8 ...        media playlists, one per variant and rendition
//   <rendition>/<n>.ts   segment n of a rendition: a tiny body, for engines that download,
//                        or real media (HlsOptions::media) for the video variants
//
// Live media playlists are a sliding window (the channel's DVR length) computed from the
// simulator's clock (Config::clock), with EXT-X-PROGRAM-DATE-TIME on the first segment and
// an ad break every `adBreakInterval` as an EXT-X-DATERANGE whose "X-AD-URLS" pieces point
// at the tracking endpoint. On-demand playlists end in EXT-X-ENDLIST. A channel whose
// drmType is "fairplay" carries a FairPlay EXT-X-KEY in every media playlist.
//
// HlsOptions also shape the CDN paths: added latency, a bandwidth that follows a trace, a
// share of connections reset mid-answer, CDNs that die at a given instant, and live
// playlists that freeze. Real TCP on loopback: the waits are real time.
//
// The playlist builders are pure functions of their inputs, for tests. Threading: the
// route handler runs on the server's threads; options are guarded.
#pragma once

#include "ZanthSim.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zanthsim {

class DemoMedia;

/// Where the CDN routes live: "/cdn/<name>/...".
inline constexpr const char* kCdnPathPattern = "/cdn/*";
/// Where the ad-tracking URLs of the date ranges point.
inline constexpr const char* kAdTrackingPath = "/ads/track";

struct HlsOptions {
    /// Length of every segment but an on-demand asset's last, in seconds.
    double segmentDuration = 6;
    /// Live ad breaks start at every multiple of this since 1970; zero: none.
    std::chrono::seconds adBreakInterval{300};
    /// Length of one ad break, in seconds.
    double adBreakDuration = 30;
    /// Ad breaks starting up to this far past the live edge are announced already.
    double adLookahead = 18;
    /// Size of a segment body in bytes.
    std::size_t segmentBytes = 376;
    /// Video ladder in bits per second, lowest first: the master playlist lists one variant
    /// per rung ("ladder-<i>.m3u8", 16:9 pictures) instead of the three fixed ones.
    std::vector<std::uint64_t> ladder;
    /// Segment bodies as large as their variant's BANDWIDTH (audio: 128 kbit/s) over their
    /// duration instead of segmentBytes: the sizes adaptation has to measure.
    bool bodiesFollowBitrate = false;
    /// Real media for the video variants (see DemoMedia.h); its segment length must be
    /// `segmentDuration`. Each restart of its loop is an EXT-X-DISCONTINUITY. Null: the
    /// tiny bodies of `segmentBytes`.
    std::shared_ptr<const DemoMedia> media;
    /// Segment numbers whose body is bytes that are no media at all (of every rendition).
    std::vector<std::uint64_t> garbledSegments;

    // Shaping of the CDN paths, per request (each request is one connection's exchange):

    /// Waited before every answer, real time.
    std::chrono::milliseconds addedLatency{0};
    /// Bandwidth in bits per second from each instant on (simulator clock), sorted; the
    /// answer waits size / bandwidth of the step in force when the request came. Empty: no
    /// limit.
    std::vector<std::pair<Clock::time_point, double>> bandwidthTrace;
    /// Share of answers (0-1) whose connection is reset halfway through the body; every
    /// n-th answer for a share of 1/n, so that runs repeat.
    double resetRate = 0;
    /// CDN names ("sim") whose every connection is dropped from the instant on.
    std::vector<std::pair<std::string, Clock::time_point>> deadCdns;
    /// Live playlists stop advancing at this instant (the server keeps answering with the
    /// playlist of that moment).
    std::optional<Clock::time_point> liveFreezeAt;
};

/// One media playlist of a channel: a video variant, an audio or a subtitle rendition.
struct HlsRenditionInfo {
    enum class Kind { video, audio, subtitles };
    Kind kind = Kind::video;
    /// File stem: "v360", "audio-en", "subs-fr".
    std::string name;
    std::string segmentExtension;
};

/// A channel whose drmType is "aes-128" encrypts its segments (AES-128-CBC, the sequence
/// number as IV) with a key that changes every kSegmentsPerKey segments, served at
/// "<channel>/keys/<n>.key".
inline constexpr std::uint64_t kSegmentsPerKey = 2;
[[nodiscard]] std::array<std::uint8_t, 16> aes128Key(std::uint64_t number);
[[nodiscard]] std::string encryptAes128(const std::string& plain,
                                        const std::array<std::uint8_t, 16>& key,
                                        std::uint64_t sequence);

/// The renditions every channel offers, master playlist order.
[[nodiscard]] const std::vector<HlsRenditionInfo>& hlsRenditions();
/// The renditions with `options`: the ladder's rungs in place of the fixed video variants.
[[nodiscard]] std::vector<HlsRenditionInfo> hlsRenditions(const HlsOptions& options);

/// The master playlist of a channel (relative URIs).
[[nodiscard]] std::string buildMasterPlaylist(const ChannelConfig& channel,
                                              const HlsOptions& options = {});

/// The media playlist of `rendition` at `now`. `baseUrl` ("http://127.0.0.1:<port>") is
/// where the tracking URLs point.
[[nodiscard]] std::string buildMediaPlaylist(const ChannelConfig& channel,
                                             const HlsRenditionInfo& rendition,
                                             const HlsOptions& options, Clock::time_point now,
                                             std::string_view baseUrl);

/// The "X-AD-URLS" value of an ad break `adId` of `duration` seconds: impression,
/// firstQuartile, midpoint, thirdQuartile and complete pieces "<name>,<percent-encoded
/// URL>", where the URL is <baseUrl>/ads/track?elapsedTime=<s>&ad=<adId>&tracking=<the
/// percent-encoded <baseUrl>/ads/track?e=<name>&ad=<adId>>.
[[nodiscard]] std::string buildAdUrls(std::string_view baseUrl, std::string_view adId,
                                      double duration);

class HlsChannelServer {
public:
    /// Registers the CDN routes on `sim`, which must outlive this object's use.
    explicit HlsChannelServer(ZanthSim& sim);

    HlsChannelServer(const HlsChannelServer&) = delete;
    HlsChannelServer& operator=(const HlsChannelServer&) = delete;

    [[nodiscard]] HlsOptions options() const;
    void setOptions(const HlsOptions& options);

    [[nodiscard]] Reply serve(const JournalEntry& request) const;

private:
    [[nodiscard]] Reply answer(const JournalEntry& request,
                               const std::vector<std::string>& parts) const;
    // The simulator clock, stopped at liveFreezeAt.
    [[nodiscard]] Clock::time_point frozen(Clock::time_point now) const;
    // Applies the shaping options to an answer about to go out on `cdn`'s path.
    void shape(const std::string& cdn, const HlsOptions& options, Reply& reply) const;

    ZanthSim& sim_;
    mutable std::mutex mutex_;
    HlsOptions options_;
    mutable std::uint64_t answers_ = 0;
};

}  // namespace zanthsim
