/*
 * Simulates the HLS CDN that the demo channels play from. The constructor registers serve() as a
 * GET route on ZanthSim. serve() splits the path; answer() finds the channel by media ID and
 * returns a master playlist, a media playlist, an AES-128 key or a segment body; shape() then
 * applies the per-CDN failure, latency, bandwidth and cut-short settings. Media playlists are
 * computed from the clock: a VOD list covering the channel's duration, or a live sliding window
 * with ad date ranges and key rotation. The options are guarded by mutex_ and read as copies, and
 * the reply counter used by shape() is guarded by the same mutex.
 */
#include "HlsChannelServer.h"

#ifdef ZANTH_SIM_WITH_MEDIA
#include "DemoMedia.h"
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <openssl/evp.h>
#include <thread>

namespace zanthsim {

namespace {

// A fragmented MP4 variant's media segments and its init section, beside the segments.
constexpr const char* kFragmentExtension = "m4s";
// The name the EXT-X-MAP URI points to, and the file answer() serves from the variant's init
// section.
constexpr const char* kInitSectionFile = "init.mp4";

// Keeps the RFC 3986 unreserved characters and writes every other byte as uppercase %XX, e.g. "a
// b/c" becomes "a%20b%2Fc". This lets URLs nest inside query strings and playlist attributes.
std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

// "2024-03-01T18:00:06.000Z" for `seconds` since 1970.
std::string isoMillis(double seconds) {
    const double whole = std::floor(seconds);
    const auto millis = static_cast<int>(std::lround((seconds - whole) * 1000.0)) % 1000;
    const auto time = static_cast<std::time_t>(whole);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  millis);
    return text;
}

// Three decimals, e.g. 20 gives "20.000"; used for EXTINF lengths, date-range durations and
// elapsedTime.
std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

bool isProtected(const ChannelConfig& channel) {
    // Compared without regard to case, so "FairPlay" also counts.
    std::string type = channel.drmType;
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type == "fairplay";
}

bool isAes128(const ChannelConfig& channel) {
    std::string type = channel.drmType;
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type == "aes-128";
}

double secondsSinceEpoch(Clock::time_point instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

// A JSON 404 that echoes the requested path.
Reply notFound(const std::string& path) {
    return Reply{404, "{\"error\":\"not found\",\"path\":\"" + path + "\"}", "application/json"};
}

// Empty pieces are dropped, e.g. "/cdn//a/" gives ["cdn", "a"], so doubled slashes do not shift
// the positions serve() relies on.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin < path.size()) {
        const auto end = std::min(path.find('/', begin), path.size());
        if (end > begin) {
            parts.push_back(path.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return parts;
}

}  // namespace

const std::vector<HlsRenditionInfo>& hlsRenditions() {
    using Kind = HlsRenditionInfo::Kind;
    // Three video variants, two audio renditions and two subtitle tracks, built once.
    static const std::vector<HlsRenditionInfo> renditions = {
        {Kind::video, "v360", "ts"},         {Kind::video, "v540", "ts"},
        {Kind::video, "v720", "ts"},         {Kind::audio, "audio-en", "aac"},
        {Kind::audio, "audio-de", "aac"},    {Kind::subtitles, "subs-en", "vtt"},
        {Kind::subtitles, "subs-fr", "vtt"},
    };
    return renditions;
}

std::vector<HlsRenditionInfo> hlsRenditions(const HlsOptions& options) {
    // A ladder replaces the three fixed video variants with "ladder-0", "ladder-1", ..., one per
    // entry, while keeping audio and subtitles.
    if (options.ladder.empty()) {
        return hlsRenditions();
    }
    std::vector<HlsRenditionInfo> renditions;
    for (std::size_t i = 0; i < options.ladder.size(); ++i) {
        renditions.push_back({HlsRenditionInfo::Kind::video, "ladder-" + std::to_string(i), "ts"});
    }
    for (const auto& rendition : hlsRenditions()) {
        if (rendition.kind != HlsRenditionInfo::Kind::video) {
            renditions.push_back(rendition);
        }
    }
    return renditions;
}

namespace {

// BANDWIDTH assumed for every audio rendition when segment bodies are sized by bitrate.
constexpr std::uint64_t kAudioBitrate = 128'000;

// BANDWIDTH of a fixed video variant, by name.
std::uint64_t fixedBandwidth(std::string_view name) {
    // Any name other than v360 or v540 gets the v720 figure.
    return name == "v360" ? 800'000 : name == "v540" ? 1'800'000 : 3'500'000;
}

std::uint64_t bitrateOf(const HlsRenditionInfo& rendition, const HlsOptions& options) {
    if (rendition.kind == HlsRenditionInfo::Kind::audio) {
        return kAudioBitrate;
    }
    if (rendition.name.rfind("ladder-", 0) == 0) {
        // The 7 characters of "ladder-" are skipped; an index outside the ladder gives 0 bits per
        // second.
        const auto index = std::stoull(rendition.name.substr(7));
        return index < options.ladder.size() ? options.ladder[index] : 0;
    }
    return fixedBandwidth(rendition.name);
}

}  // namespace

std::string buildMasterPlaylist(const ChannelConfig& channel, const HlsOptions& options) {
    std::string text = "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-INDEPENDENT-SEGMENTS\n";
    text += "## " + channel.title + "\n";
    // Real media without audio renditions of its own carries the sound in the variants:
    // the renditions are listed without a playlist then.
    const auto audioUri = [&](const std::string& name) -> std::string {
#ifdef ZANTH_SIM_WITH_MEDIA
        // Media loaded without a variant of that name gives the rendition no URI, so a player
        // takes the sound from the video variants.
        if (options.media && options.media->variant(name) == nullptr) {
            return "";
        }
#endif
        return ",URI=\"" + name + ".m3u8\"";
    };
    text +=
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\","
        "DEFAULT=YES,AUTOSELECT=YES,CHANNELS=\"2\"" +
        audioUri("audio-en") +
        "\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Deutsch\",LANGUAGE=\"de\","
        "DEFAULT=NO,AUTOSELECT=YES,CHANNELS=\"2\"" +
        audioUri("audio-de") + "\n";
    text +=
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",LANGUAGE=\"en\","
        "DEFAULT=NO,AUTOSELECT=YES,URI=\"subs-en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Fran\xC3\xA7"
        "ais\","
        "LANGUAGE=\"fr\",DEFAULT=NO,AUTOSELECT=NO,URI=\"subs-fr.m3u8\"\n";
    // A ladder master lists only its rungs and returns before the fixed variants.
    if (!options.ladder.empty()) {
        // Pictures grow with the rung: 16:9, from 360 lines up in steps.
        static constexpr std::array<std::uint32_t, 8> kHeights = {360, 432,  540,  720,
                                                                  900, 1080, 1440, 2160};
        for (std::size_t i = 0; i < options.ladder.size(); ++i) {
            // Rungs past the eighth reuse 2160 lines; the width follows 16:9, e.g. 432 lines give
            // 768 and 900 give 1600.
            const auto height = kHeights[std::min(i, kHeights.size() - 1)];
            text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(options.ladder[i]) +
                    ",RESOLUTION=" + std::to_string(height * 16 / 9) + "x" +
                    std::to_string(height) +
                    ",CODECS=\"avc1.640020,mp4a.40.2\",FRAME-RATE=25.000,AUDIO=\"aud\","
                    "SUBTITLES=\"subs\"\nladder-" +
                    std::to_string(i) + ".m3u8\n";
        }
        return text;
    }
    text +=
        "#EXT-X-STREAM-INF:BANDWIDTH=800000,AVERAGE-BANDWIDTH=700000,RESOLUTION=640x360,"
        "CODECS=\"avc1.4d401e,mp4a.40.2\",FRAME-RATE=25.000,AUDIO=\"aud\",SUBTITLES=\"subs\"\n"
        "v360.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1800000,AVERAGE-BANDWIDTH=1600000,RESOLUTION=960x540,"
        "CODECS=\"avc1.4d401f,mp4a.40.2\",FRAME-RATE=25.000,AUDIO=\"aud\",SUBTITLES=\"subs\"\n"
        "v540.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=3500000,AVERAGE-BANDWIDTH=3200000,RESOLUTION=1280x720,"
        "CODECS=\"avc1.640020,mp4a.40.2\",FRAME-RATE=50.000,AUDIO=\"aud\",SUBTITLES=\"subs\"\n"
        "v720.m3u8\n";
    return text;
}

// Builds one "event,url" pair for each of the five tracking events, joined with ';'. Each URL
// carries the elapsed time into the break and, nested and percent-encoded, a second tracking URL.
// With a 20 s break, the midpoint URL has elapsedTime=10.000.
std::string buildAdUrls(std::string_view baseUrl, std::string_view adId, double duration) {
    static constexpr std::pair<const char*, double> kEvents[] = {
        {"impression", 0.0},     {"firstQuartile", 0.25}, {"midpoint", 0.5},
        {"thirdQuartile", 0.75}, {"complete", 1.0},
    };
    const std::string endpoint = std::string(baseUrl) + kAdTrackingPath;
    std::string value;
    for (const auto& [name, share] : kEvents) {
        const std::string tracking = endpoint + "?e=" + name + "&ad=" + percentEncode(adId);
        const std::string url = endpoint + "?elapsedTime=" + decimal(duration * share) +
                                "&ad=" + percentEncode(adId) +
                                "&tracking=" + percentEncode(tracking);
        if (!value.empty()) {
            value += ';';
        }
        value += name;
        value += ',';
        value += percentEncode(url);
    }
    return value;
}

std::string buildMediaPlaylist(const ChannelConfig& channel, const HlsRenditionInfo& rendition,
                               const HlsOptions& options, Clock::time_point now,
                               std::string_view baseUrl) {
    // A zero or negative option falls back to 6 s; the target is rounded up, e.g. 4.5 s gives 5.
    const double segment = options.segmentDuration > 0 ? options.segmentDuration : 6;
    const auto target = static_cast<long>(std::ceil(segment));
    std::string text =
        "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:" + std::to_string(target) + "\n";
    // AES-128 channels rotate their key every kSegmentsPerKey segments; the IV is the
    // sequence number (no IV attribute).
    bool keyed = false;
    // Stays 0 without real media, which turns off every discontinuity tag.
    std::uint64_t loop = 0;
    std::string extension = rendition.segmentExtension;
#ifdef ZANTH_SIM_WITH_MEDIA
    const auto* variant = options.media ? options.media->variant(rendition.name) : nullptr;
    // Video renditions loop whenever media is loaded, even without a variant of their own name;
    // audio loops only when the media holds that rendition.
    if (options.media && (rendition.kind == HlsRenditionInfo::Kind::video || variant)) {
        loop = options.media->segmentsPerLoop();
        if (variant && variant->recipe.fragmentedMp4) {
            extension = kFragmentExtension;
            text += "#EXT-X-MAP:URI=\"" + rendition.name + "/" + kInitSectionFile + "\"\n";
        } else if (variant) {
            extension = "ts";
        }
    }
#endif
    bool firstLine = true;
    const auto segmentLine = [&](std::uint64_t number, double length) {
        std::string line;
        // Real media repeats its loop: the timestamps go back where it starts again.
        if (loop > 0 && number % loop == 0 && !firstLine) {
            line += "#EXT-X-DISCONTINUITY\n";
        }
        firstLine = false;
        // A key tag goes on the first keyed segment and again at each multiple of kSegmentsPerKey;
        // the key file number is the segment number divided by kSegmentsPerKey. Subtitles are
        // never keyed.
        if (isAes128(channel) && rendition.kind != HlsRenditionInfo::Kind::subtitles &&
            (!keyed || number % kSegmentsPerKey == 0)) {
            line += "#EXT-X-KEY:METHOD=AES-128,URI=\"keys/" +
                    std::to_string(number / kSegmentsPerKey) + ".key\"\n";
            keyed = true;
        }
        return line + "#EXTINF:" + decimal(length) + ",\n" + rendition.name + "/" +
               std::to_string(number) + "." + extension + "\n";
    };
    // FairPlay uses a single SAMPLE-AES tag naming the media ID, written once before the first
    // segment.
    const std::string key =
        isProtected(channel)
            ? "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://" + channel.mediaId +
                  "\",KEYFORMAT=\"com.apple.streamingkeydelivery\",KEYFORMATVERSIONS=\"1\"\n"
            : std::string();

    if (!channel.live) {
        text += "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-MEDIA-SEQUENCE:0\n" + key;
        const double duration = std::max(channel.duration, 0.0);
        std::uint64_t number = 0;
        // e.g. 10 s at 4 s segments gives 4, 4 and 2. The 1e-9 keeps rounding in the running sum
        // from adding an almost-empty segment.
        for (double start = 0; start + 1e-9 < duration; start += segment, ++number) {
            text += segmentLine(number, std::min(segment, duration - start));
        }
        text += "#EXT-X-ENDLIST\n";
        return text;
    }

    // Segment n covers [n * segment, (n + 1) * segment) since 1970; the last complete one
    // ends at or before `now`.
    const double nowSeconds = secondsSinceEpoch(now);
    // e.g. now 1000.5 s with 4 s segments gives end 250: segment 250 is still in progress and the
    // list stops at 249.
    const auto end = static_cast<std::int64_t>(std::floor(nowSeconds / segment));
    // At least 3 segments; 600 s of DVR at 4 s gives 150, so the window starts at 100 in the
    // example above.
    const auto count = std::max<std::int64_t>(
        3, static_cast<std::int64_t>(std::floor(channel.liveDvrDuration / segment)));
    const auto first = std::max<std::int64_t>(0, end - count);
    text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    if (loop > 0) {
        // Counts the loop restarts before `first`, matching the restarts that segmentLine marks.
        text += "#EXT-X-DISCONTINUITY-SEQUENCE:" +
                std::to_string(static_cast<std::uint64_t>(first) / loop) + "\n";
    }
    text += key;

    // Ad breaks from the window start up to a little past the live edge, each announced
    // before the segment it starts in.
    std::vector<std::pair<std::int64_t, std::string>> breaks;  // segment number, tag
    const auto interval = static_cast<double>(options.adBreakInterval.count());
    // Only video renditions carry ad tags.
    if (rendition.kind == HlsRenditionInfo::Kind::video && interval > 0) {
        const double windowStart = static_cast<double>(first) * segment;
        const double horizon = static_cast<double>(end) * segment + options.adLookahead;
        // The first break is the first multiple of the interval inside the window, e.g. window
        // start 400 s with 90 s breaks gives 450.
        for (double start = std::ceil(windowStart / interval) * interval; start < horizon;
             start += interval) {
            const std::string id = "ad-" + std::to_string(static_cast<std::int64_t>(start));
            // The segment the break starts in, e.g. 450 s at 4 s segments gives 112. Breaks past
            // the live edge are clamped to `end` and written after the last segment.
            const auto number =
                std::min(end, static_cast<std::int64_t>(std::floor(start / segment + 1e-9)));
            breaks.emplace_back(
                number, "#EXT-X-DATERANGE:ID=\"" + id + "\",CLASS=\"com.zanth.ad\",START-DATE=\"" +
                            isoMillis(start) + "\",DURATION=" + decimal(options.adBreakDuration) +
                            ",PLANNED-DURATION=" + decimal(options.adBreakDuration) +
                            ",X-AD-URLS=\"" + buildAdUrls(baseUrl, id, options.adBreakDuration) +
                            "\"\n");
        }
    }
    auto nextBreak = breaks.begin();
    for (auto number = first; number < end; ++number) {
        // A single date anchors the window; the later segments follow from their EXTINF lengths.
        if (number == first) {
            text += "#EXT-X-PROGRAM-DATE-TIME:" + isoMillis(static_cast<double>(number) * segment) +
                    "\n";
        }
        // The breaks were generated in time order, so one forward pass writes each before its
        // segment.
        for (; nextBreak != breaks.end() && nextBreak->first <= number; ++nextBreak) {
            text += nextBreak->second;
        }
        text += segmentLine(static_cast<std::uint64_t>(number), segment);
    }
    for (; nextBreak != breaks.end(); ++nextBreak) {
        text += nextBreak->second;
    }
    return text;
}

// The route captures `this`, so the server must outlive any use of the route.
HlsChannelServer::HlsChannelServer(ZanthSim& sim) : sim_(sim) {
    sim_.addRoute("GET", kCdnPathPattern,
                  [this](const JournalEntry& request) { return serve(request); });
}

// Returns a copy under the lock, so callers work on a consistent snapshot.
HlsOptions HlsChannelServer::options() const {
    const std::lock_guard lock(mutex_);
    return options_;
}

void HlsChannelServer::setOptions(const HlsOptions& options) {
    const std::lock_guard lock(mutex_);
    options_ = options;
}

Clock::time_point HlsChannelServer::frozen(Clock::time_point now) const {
    const auto freezeAt = options().liveFreezeAt;
    // Once the clock passes liveFreezeAt, live playlists are built for that instant and stop
    // advancing.
    return freezeAt && *freezeAt < now ? *freezeAt : now;
}

void HlsChannelServer::shape(const std::string& cdn, const HlsOptions& options,
                             Reply& reply) const {
    const auto now = sim_.config().clock();
    // A CDN past its death time drops the connection at once, with no delay.
    for (const auto& [name, diesAt] : options.deadCdns) {
        if (name == cdn && now >= diesAt) {
            reply.dropConnection = true;
            return;
        }
    }
    auto wait = std::chrono::duration<double>(options.addedLatency);
    double bandwidth = 0;
    // The rate in force is the last entry, in order, whose start has passed. e.g. a 1 MB body at 8
    // Mbit/s adds 1 s.
    for (const auto& [from, bitsPerSecond] : options.bandwidthTrace) {
        if (from <= now) {
            bandwidth = bitsPerSecond;
        }
    }
    if (bandwidth > 0) {
        wait +=
            std::chrono::duration<double>(8.0 * static_cast<double>(reply.body.size()) / bandwidth);
    }
    if (wait.count() > 0) {
        std::this_thread::sleep_for(wait);
    }
    if (options.resetRate > 0) {
        // e.g. a rate of 0.1 cuts every 10th reply; any rate of 1 or more cuts every one. The
        // counter is shared by all CDNs and requests.
        const auto every =
            static_cast<std::uint64_t>(std::max(1.0, std::round(1.0 / options.resetRate)));
        const std::lock_guard lock(mutex_);
        reply.cutShort = ++answers_ % every == 0;
    }
}

Reply HlsChannelServer::serve(const JournalEntry& request) const {
    // cdn / <cdn name> / <live|vod> / <mediaId> / <file> [/ <segment file>]
    const auto parts = splitPath(request.path);
    if (parts.size() < 5 || parts.size() > 6 || parts[0] != "cdn") {
        return notFound(request.path);
    }
    // One snapshot drives the shaping; answer() reads the options on its own.
    const HlsOptions shaping = options();
    // parts[1] names the CDN for shaping and parts[3] picks the channel; the live/vod piece plays
    // no part in the lookup.
    Reply reply = answer(request, parts);
    shape(parts[1], shaping, reply);
    return reply;
}

Reply HlsChannelServer::answer(const JournalEntry& request,
                               const std::vector<std::string>& parts) const {
    const Config config = sim_.config();
    const auto channel =
        std::find_if(config.channels.begin(), config.channels.end(),
                     [&](const ChannelConfig& candidate) { return candidate.mediaId == parts[3]; });
    if (channel == config.channels.end()) {
        return notFound(request.path);
    }
    const auto renditions = hlsRenditions(options());
    // Key files exist only for AES-128 channels and take the form "<n>.key" with n in decimal,
    // e.g. "3.key" gives key 3.
    if (parts.size() == 6 && parts[4] == "keys" && isAes128(*channel)) {
        const auto dot = parts[5].find(".key");
        std::uint64_t number = 0;
        const auto* begin = parts[5].data();
        const auto [end, error] = std::from_chars(begin, begin + dot, number);
        if (dot == std::string::npos || dot == 0 || error != std::errc() || end != begin + dot) {
            return notFound(request.path);
        }
        const auto key = aes128Key(number);
        return Reply{200, std::string(key.begin(), key.end()), "application/octet-stream"};
    }
    // Five pieces ask for a playlist: either the master or one rendition's.
    if (parts.size() == 5) {
        if (parts[4] == "master.m3u8") {
            return Reply{200, buildMasterPlaylist(*channel, options()),
                         "application/vnd.apple.mpegurl"};
        }
        for (const auto& rendition : renditions) {
            if (parts[4] == rendition.name + ".m3u8") {
                return Reply{200,
                             buildMediaPlaylist(*channel, rendition, options(),
                                                frozen(config.clock()), sim_.baseUrl()),
                             "application/vnd.apple.mpegurl"};
            }
        }
        return notFound(request.path);
    }
    const auto rendition =
        std::find_if(renditions.begin(), renditions.end(),
                     [&](const HlsRenditionInfo& candidate) { return candidate.name == parts[4]; });
    const std::string& file = parts[5];
    if (rendition == renditions.end()) {
        return notFound(request.path);
    }
    const HlsOptions shaping = options();
    std::string extension = rendition->segmentExtension;
#ifdef ZANTH_SIM_WITH_MEDIA
    // Subtitles never come from media; other renditions do only when the media holds a variant of
    // that name.
    const auto* media = shaping.media && rendition->kind != HlsRenditionInfo::Kind::subtitles
                            ? shaping.media->variant(rendition->name)
                            : nullptr;
    if (media && media->recipe.fragmentedMp4) {
        // The init section is answered before the numbered-name check below.
        if (file == kInitSectionFile) {
            return Reply{200, media->initSection, "video/mp4"};
        }
        extension = kFragmentExtension;
    } else if (media) {
        extension = "ts";
    }
#else
    const bool media = false;
#endif
    const auto dot = file.find('.');
    // Digits before the first dot, then exactly the extension: "12.ts" is accepted, while
    // "12.ts.bak" and "a1.ts" are not.
    const bool numbered = dot != std::string::npos && dot > 0 &&
                          std::all_of(file.begin(), file.begin() + static_cast<long>(dot),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
    if (!numbered || file.substr(dot + 1) != extension) {
        return notFound(request.path);
    }
    if (rendition->kind == HlsRenditionInfo::Kind::subtitles) {
        // Every subtitle segment number gets the same bare WEBVTT header.
        return Reply{200, "WEBVTT\n", "text/vtt"};
    }
    std::string body;
#ifdef ZANTH_SIM_WITH_MEDIA
    if (media) {
        const auto number = std::stoull(file.substr(0, dot));
        // Segment n of the stream is loop segment n modulo the loop length.
        body = media->segments[number % media->segments.size()];
    }
#endif
    // MPEG-TS null packets: 0x47 sync byte, PID 0x1FFF.
    const double seconds = shaping.segmentDuration > 0 ? shaping.segmentDuration : 6;
    // Filler is sized by bitrate times duration, e.g. v540 at 1.8 Mbit/s for 4 s gives 900000
    // bytes, or by the fixed segmentBytes.
    const std::size_t size =
        shaping.bodiesFollowBitrate
            ? static_cast<std::size_t>(static_cast<double>(bitrateOf(*rendition, shaping)) *
                                       seconds / 8)
            : shaping.segmentBytes;
    if (!media) {
        body.assign(size, '\xFF');
    }
    // One header every 188 bytes, the length of a TS packet; a final piece shorter than 4 bytes
    // stays as filler.
    for (std::size_t offset = 0; !media && offset + 4 <= body.size(); offset += 188) {
        body[offset] = '\x47';
        body[offset + 1] = '\x1F';
        body[offset + 2] = '\xFF';
        body[offset + 3] = '\x10';
    }
    // The text keeps the body's length and also replaces real media. Because it is applied before
    // encryption, the body still decrypts, only into garbage.
    if (const auto number = std::stoull(file.substr(0, dot));
        std::find(shaping.garbledSegments.begin(), shaping.garbledSegments.end(), number) !=
        shaping.garbledSegments.end()) {
        body.assign(body.size(), '\0');
        for (std::size_t i = 0; i < body.size(); ++i) {
            body[i] = static_cast<char>("garbled media "[i % 14]);
        }
    }
    // Encrypted after garbling, with the key the playlist names for this segment and the segment
    // number as the IV.
    if (isAes128(*channel)) {
        const auto number = std::stoull(file.substr(0, dot));
        body = encryptAes128(body, aes128Key(number / kSegmentsPerKey), number);
    }
    // The audio check comes first, so an audio rendition is labelled audio/aac even when served as
    // TS.
    return Reply{200, body,
                 rendition->kind == HlsRenditionInfo::Kind::audio ? "audio/aac"
                 : extension == kFragmentExtension                ? "video/mp4"
                                                                  : "video/mp2t"};
}

// Byte i is number * 31 + i * 7 + 1, mod 256; e.g. key 0 is 1, 8, 15, ... The server and a player
// fetching keys/<n>.key therefore get the same bytes.
std::array<std::uint8_t, 16> aes128Key(std::uint64_t number) {
    std::array<std::uint8_t, 16> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(number * 31 + i * 7 + 1);
    }
    return key;
}

std::string encryptAes128(const std::string& plain, const std::array<std::uint8_t, 16>& key,
                          std::uint64_t sequence) {
    // The sequence number goes big-endian into the last 8 bytes and the first 8 stay zero, e.g.
    // 258 ends in 01 02. This is the IV HLS implies when the key tag has no IV attribute.
    std::array<std::uint8_t, 16> iv{};
    for (int i = 0; i < 8; ++i) {
        iv[static_cast<std::size_t>(15 - i)] = static_cast<std::uint8_t>(sequence >> (8 * i));
    }
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(),
                                                                       EVP_CIPHER_CTX_free);
    // Room for up to one block of CBC padding; the result is then cut to what OpenSSL wrote, or
    // made empty on any OpenSSL failure.
    std::string out(plain.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), target, &written,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), target + written, &last) != 1) {
        return {};
    }
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

}  // namespace zanthsim
