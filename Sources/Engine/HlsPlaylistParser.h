// HLS playlist parsing for the headless reference engine: pure functions from playlist
// text (and the playlist's own URL, against which relative URIs are resolved) to typed
// master and media playlists.
//
// The parser keeps what it understands and skips what it does not: unknown tags, comments,
// unknown attributes and attributes whose values cannot be read are ignored. Defects that
// would leave the engine with a wrong timeline (no header, a segment without a usable
// duration, an unreadable media sequence or byte range, a key it cannot apply) are reported
// as an HlsParseError value naming the line. Nothing throws; any input is safe.
//
// Pure functions without shared state: any thread.
#pragma once

#include <orlevo/Client/Result.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orlevo::detail {

using HlsInstant = std::chrono::system_clock::time_point;

enum class HlsParseErrorCode {
    missingHeader,           // the text does not start with #EXTM3U
    wrongPlaylistKind,       // EXT-X-STREAM-INF in a media playlist, EXTINF in a master one
    noVariants,              // a master playlist without a usable EXT-X-STREAM-INF
    missingTargetDuration,   // a media playlist without EXT-X-TARGETDURATION
    invalidTargetDuration,   // not a positive number of at most a day
    invalidMediaSequence,    // EXT-X-MEDIA-SEQUENCE or EXT-X-DISCONTINUITY-SEQUENCE unreadable
    invalidSegmentDuration,  // EXTINF unreadable, negative or absurdly long
    missingSegmentDuration,  // a segment URI without EXTINF
    invalidByteRange,        // EXT-X-BYTERANGE unreadable or without a range to follow
    invalidKey,              // EXT-X-KEY without METHOD, without URI, or with a bad IV
    invalidProgramDateTime,  // EXT-X-PROGRAM-DATE-TIME not an ISO-8601 date-time
};

/// Stable text for a code ("missingHeader", ...), for logs and error messages.
[[nodiscard]] std::string_view toString(HlsParseErrorCode code);

struct HlsParseError {
    HlsParseErrorCode code;
    std::size_t line;  // 1-based line of the offending text; 0 when it concerns the whole text
    std::string message;
};

template <typename T>
using HlsResult = Result<T, HlsParseError>;

/// EXT-X-START.
struct HlsStartOffset {
    double timeOffset = 0;  // seconds; negative counts from the end of the playlist
    bool precise = false;
};

// ---------------------------------------------------------------------------------------
// Master playlist

struct HlsResolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const HlsResolution&, const HlsResolution&) = default;
};

/// EXT-X-STREAM-INF with its URI line, or EXT-X-I-FRAME-STREAM-INF with its URI attribute.
/// Empty strings stand for absent attributes; CLOSED-CAPTIONS=NONE reads as absent.
struct HlsVariant {
    std::uint64_t bandwidth = 0;
    std::optional<std::uint64_t> averageBandwidth;
    std::optional<HlsResolution> resolution;
    std::string codecs;
    std::optional<double> frameRate;
    std::string audioGroup;
    std::string videoGroup;
    std::string subtitlesGroup;
    std::string closedCaptionsGroup;
    std::string name;
    std::string uri;  // resolved
};

enum class HlsMediaType { audio, video, subtitles, closedCaptions };

/// EXT-X-MEDIA. Empty strings stand for absent attributes.
struct HlsRendition {
    HlsMediaType type = HlsMediaType::audio;
    std::string groupId;
    std::string name;
    std::string language;
    std::string characteristics;
    std::string channels;
    std::string instreamId;
    bool isDefault = false;
    bool autoselect = false;
    bool forced = false;
    std::string uri;  // resolved; empty when the rendition is carried in the variant's stream
};

struct MasterPlaylist {
    int version = 1;
    bool independentSegments = false;
    std::optional<HlsStartOffset> startOffset;
    std::vector<HlsVariant> variants;        // in playlist order; never empty
    std::vector<HlsVariant> iFrameVariants;  // in playlist order
    std::vector<HlsRendition> renditions;    // in playlist order
    /// EXT-X-DEFINE variables, by name: what the media playlists it leads to may IMPORT.
    std::map<std::string, std::string, std::less<>> definitions;
};

// ---------------------------------------------------------------------------------------
// Media playlist

enum class HlsPlaylistType { none, event, vod };

struct HlsByteRange {
    std::uint64_t length = 0;
    std::uint64_t offset = 0;  // resolved: an omitted offset follows the previous sub-range
    friend bool operator==(const HlsByteRange&, const HlsByteRange&) = default;
};

/// EXT-X-MAP: the media initialization section that the segments after it need.
struct HlsInitSection {
    std::string uri;  // resolved
    std::optional<HlsByteRange> byteRange;
    friend bool operator==(const HlsInitSection&, const HlsInitSection&) = default;
};

struct HlsSegment {
    double duration = 0;  // seconds
    std::string title;
    std::string uri;  // resolved
    std::optional<HlsByteRange> byteRange;
    bool discontinuity = false;  // EXT-X-DISCONTINUITY before this segment
    std::uint64_t sequenceNumber = 0;
    std::uint64_t discontinuitySequence = 0;
    /// From EXT-X-PROGRAM-DATE-TIME on this segment, or carried forward from an earlier
    /// segment by adding the durations in between.
    std::optional<HlsInstant> programDateTime;
    bool programDateTimeIsExplicit = false;
    /// EXT-X-GAP: the segment is known to be missing; nothing is fetched for it.
    bool gap = false;
    /// The EXT-X-MAP in force for this segment.
    std::optional<HlsInitSection> initSection;
};

/// EXT-X-SERVER-CONTROL (seconds; absent when not given or unreadable).
struct HlsServerControl {
    bool canBlockReload = false;
    std::optional<double> canSkipUntil;
    bool canSkipDateRanges = false;
    std::optional<double> holdBack;
    std::optional<double> partHoldBack;
};

/// FairPlay's key format.
inline constexpr std::string_view kFairPlayKeyFormat = "com.apple.streamingkeydelivery";

/// EXT-X-KEY other than METHOD=NONE. A key applies to segments [firstSegment, endSegment):
/// from the first segment after the tag until the next EXT-X-KEY of the same key format (or
/// a METHOD=NONE one), or the end of the playlist.
struct HlsKey {
    std::string method;     // "AES-128", "SAMPLE-AES", ...
    std::string uri;        // resolved when relative; absolute URIs (skd:, data:) as written
    std::string keyFormat;  // "identity" when absent
    std::string keyFormatVersions;
    std::optional<std::array<std::uint8_t, 16>> iv;
    std::size_t firstSegment = 0;
    std::size_t endSegment = 0;

    [[nodiscard]] bool isFairPlay() const { return keyFormat == kFairPlayKeyFormat; }
    [[nodiscard]] bool appliesTo(std::size_t segment) const {
        return firstSegment <= segment && segment < endSegment;
    }
};

/// EXT-X-DATERANGE, each tag as it appears (a range repeated with the same ID is listed each
/// time; telling repeats apart is the caller's business).
struct HlsDateRange {
    std::string id;
    std::string dateRangeClass;  // CLASS
    HlsInstant startDate;
    std::optional<HlsInstant> endDate;
    std::optional<double> duration;         // seconds
    std::optional<double> plannedDuration;  // seconds
    bool endOnNext = false;
    /// Every X- attribute in playlist order, quotes removed.
    std::vector<std::pair<std::string, std::string>> clientAttributes;
    std::string scte35Cmd;  // as written ("0xFC30..."); empty when absent
    std::string scte35Out;
    std::string scte35In;
    /// Index of the segment the tag precedes (segments.size() when it follows the last one).
    std::size_t segmentIndex = 0;

    /// The value of client attribute `name` ("X-AD-URLS"), absent when not given.
    [[nodiscard]] std::optional<std::string_view> clientAttribute(std::string_view name) const;
};

struct MediaPlaylist {
    int version = 1;
    double targetDuration = 0;  // seconds, > 0
    std::uint64_t mediaSequence = 0;
    std::uint64_t discontinuitySequence = 0;
    HlsPlaylistType playlistType = HlsPlaylistType::none;
    bool endList = false;
    bool independentSegments = false;
    bool iFramesOnly = false;
    std::optional<HlsStartOffset> startOffset;
    std::vector<HlsSegment> segments;
    std::vector<HlsKey> keys;
    std::vector<HlsDateRange> dateRanges;
    std::optional<HlsServerControl> serverControl;
    /// Low-latency parts: EXT-X-PART-INF's PART-TARGET, the number of EXT-X-PART tags and
    /// whether a PRELOAD-HINT was given. The engine plays whole segments only.
    std::optional<double> partTarget;
    std::size_t partCount = 0;
    bool hasPreloadHint = false;
    /// EXT-X-SKIP's SKIPPED-SEGMENTS: segments of a delta update not listed (sequence
    /// numbers count them).
    std::uint64_t skippedSegments = 0;

    /// Sum of the segment durations in seconds.
    [[nodiscard]] double totalDuration() const;
    /// The absolute time of the first segment's start when any segment has a program
    /// date-time: that segment's date-time less the durations of the segments before it.
    [[nodiscard]] std::optional<HlsInstant> startTime() const;
    /// Keys that apply to segment `index`.
    [[nodiscard]] std::vector<const HlsKey*> keysFor(std::size_t index) const;
};

// ---------------------------------------------------------------------------------------
// Parsing

enum class HlsPlaylistKind { master, media, unknown };

/// Tells a master from a media playlist by the first tag that only one kind may carry
/// (EXT-X-STREAM-INF, EXT-X-I-FRAME-STREAM-INF, EXT-X-MEDIA, EXT-X-SESSION-* against EXTINF,
/// EXT-X-TARGETDURATION, EXT-X-MEDIA-SEQUENCE, ...); unknown without a header or such a tag.
[[nodiscard]] HlsPlaylistKind detectPlaylistKind(std::string_view text);

/// `playlistUrl` is the URL the text was fetched from; relative URIs are resolved against
/// it. An empty or unusable URL leaves every URI as written.
[[nodiscard]] HlsResult<MasterPlaylist> parseMasterPlaylist(std::string_view text,
                                                            std::string_view playlistUrl);
/// `imports` are the definitions of the master playlist that led to this one, which its
/// EXT-X-DEFINE:IMPORT tags take in (an import of a name not among them is skipped).
[[nodiscard]] HlsResult<MediaPlaylist> parseMediaPlaylist(
    std::string_view text, std::string_view playlistUrl,
    const std::map<std::string, std::string, std::less<>>* imports = nullptr);

using HlsPlaylist = std::variant<MasterPlaylist, MediaPlaylist>;

/// Parses the text as the kind detectPlaylistKind gives; an unknown kind parses as a media
/// playlist (whose errors then say what is missing).
[[nodiscard]] HlsResult<HlsPlaylist> parsePlaylist(std::string_view text,
                                                   std::string_view playlistUrl);

/// Reads an ISO-8601 / RFC 3339 date-time: "YYYY-MM-DDThh:mm:ss", optional fraction of any
/// length (kept to the nanosecond), zone "Z", "+hh:mm", "+hhmm" or "+hh" (or "-"); without a
/// zone the time is taken as UTC. Absent for anything else or outside the clock's range.
[[nodiscard]] std::optional<HlsInstant> parseIsoDateTime(std::string_view text);

/// Parses one attribute list ("A=1,B=\"x,y\"") into name/value pairs in order, quotes
/// removed; malformed entries are skipped. Exposed for tests and the engine's own tags.
[[nodiscard]] std::vector<std::pair<std::string_view, std::string_view>> parseAttributeList(
    std::string_view text);

/// Resolves URI references against one playlist URL with libcurl's URL API. Absolute
/// references (with a scheme) come back as written; a reference curl cannot resolve, or any
/// reference when the base is empty or not a URL, also comes back as written.
class HlsUriResolver {
public:
    explicit HlsUriResolver(std::string_view baseUrl);
    ~HlsUriResolver();
    HlsUriResolver(const HlsUriResolver&) = delete;
    HlsUriResolver& operator=(const HlsUriResolver&) = delete;

    /// Plain relative names ("seg1.ts", "a/b.ts?x=1") are joined to the base's directory
    /// directly; everything else goes through curl. Same result as resolveWithCurl.
    [[nodiscard]] std::string resolve(std::string_view reference) const;
    [[nodiscard]] std::string resolveWithCurl(std::string_view reference) const;

private:
    struct Base;
    std::unique_ptr<Base> base_;
};

}  // namespace orlevo::detail
