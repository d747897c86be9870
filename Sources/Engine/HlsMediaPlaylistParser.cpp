/*
 * Turns the text of an HLS media playlist into a MediaPlaylist, and answers a few queries on the
 * finished playlist. parseMediaPlaylist builds a one-shot MediaPlaylistParser. Its parse() reads
 * lines, substitutes EXT-X-DEFINE variables, and sends each tag to tag() and each URI line to
 * uri(). Tags seen before a URI fill the pending_ fields (duration, title, byte range, date-time,
 * discontinuity, gap); uri() copies them into a new segment and clears them. The init section,
 * active keys, carried date-time and previous range end persist across segments. finish() then
 * requires a target duration, closes open keys and numbers the segments.
 */
#include "Engine/HlsParserInternals.h"
#include "Util/ORVLog.h"

#include <chrono>
#include <limits>

namespace orlevo::detail {

using namespace std::chrono;
using namespace std::string_view_literals;
using namespace hlsparse;

namespace hlsparse {

// Reads "<length>[@<offset>]": "1000@200" gives length 1000 and offset 200, while "1000" gives
// length 1000 with no offset, which uri() later fills from the previous sub-range. If either part
// is unreadable, the whole range fails.
std::optional<PendingByteRange> parseByteRange(std::string_view text) {
    const auto at = text.find('@');
    const auto length = parseUnsigned(text.substr(0, at));
    if (!length) {
        return std::nullopt;
    }
    PendingByteRange range{*length, std::nullopt};
    if (at != std::string_view::npos) {
        range.offset = parseUnsigned(text.substr(at + 1));
        if (!range.offset) {
            return std::nullopt;
        }
    }
    return range;
}

// Needs a non-empty ID and a START-DATE that parseIsoDateTime accepts; without them the range is
// logged and dropped rather than failing the playlist. An unreadable END-DATE or duration only
// leaves that field empty, X- attributes are kept in order as client attributes, and other names
// are ignored.
std::optional<HlsDateRange> parseDateRange(std::string_view value, std::size_t lineNumber) {
    const auto attributes = parseAttributeList(value);
    HlsDateRange range;
    range.id = findOrEmpty(attributes, "ID");
    const auto start = find(attributes, "START-DATE");
    const auto startDate = start ? parseIsoDateTime(*start) : std::nullopt;
    if (range.id.empty() || !startDate) {
        ORV_LOG_W("line {}: EXT-X-DATERANGE without ID or readable START-DATE skipped", lineNumber);
        return std::nullopt;
    }
    range.startDate = *startDate;
    for (const auto& [name, text] : attributes) {
        if (name == "CLASS"sv) {
            range.dateRangeClass = text;
        } else if (name == "END-DATE"sv) {
            range.endDate = parseIsoDateTime(text);
        } else if (name == "DURATION"sv) {
            range.duration = parseNonNegativeDecimal(text);
        } else if (name == "PLANNED-DURATION"sv) {
            range.plannedDuration = parseNonNegativeDecimal(text);
        } else if (name == "END-ON-NEXT"sv) {
            // Any value other than exactly YES reads as false.
            range.endOnNext = text == "YES"sv;
        } else if (name == "SCTE35-CMD"sv) {
            range.scte35Cmd = text;
        } else if (name == "SCTE35-OUT"sv) {
            range.scte35Out = text;
        } else if (name == "SCTE35-IN"sv) {
            range.scte35In = text;
        } else if (name.starts_with("X-"sv)) {
            range.clientAttributes.emplace_back(name, text);
        }
    }
    return range;
}

}  // namespace hlsparse

namespace {

// Holds the state of one parse. parse() consumes reader_, so an instance parses a single playlist.
class MediaPlaylistParser {
public:
    // imports may be null; it is handed to the variable table for IMPORT definitions.
    MediaPlaylistParser(std::string_view text, std::string_view playlistUrl,
                        const VariableTable::Definitions* imports)
        : reader_(text), resolver_(playlistUrl), variables_(playlistUrl, imports) {}

    HlsResult<MediaPlaylist> parse(std::string_view text) {
        // Every segment has an EXTINF: reserving for them all saves the regrowth of a long
        // playlist, and cannot reserve more than the text describes.
        std::size_t extinfs = 0;
        for (auto pos = text.find("#EXTINF"sv); pos != std::string_view::npos;
             pos = text.find("#EXTINF"sv, pos + 7)) {
            ++extinfs;
        }
        playlist_.segments.reserve(extinfs);
        // readHeader consumes lines up to and including #EXTM3U, so the loop below starts after
        // the header.
        if (!readHeader(reader_)) {
            return failure<MediaPlaylist>(HlsParseErrorCode::missingHeader, 0,
                                          "the text does not start with #EXTM3U");
        }
        Line line;
        while (reader_.next(line)) {
            // Blank lines and plain comments are dropped before the length check, so an over-long
            // comment costs nothing.
            if (line.text.empty() || (line.text.front() == '#' && !isTag(line.text))) {
                continue;
            }
            // An over-long tag is only skipped, but an over-long URI line ends the parse because
            // its segment cannot be built.
            if (line.tooLong) {
                if (isTag(line.text)) {
                    ORV_LOG_W("line {}: over-long tag skipped", line.number);
                    continue;
                }
                return failure<MediaPlaylist>(
                    HlsParseErrorCode::missingSegmentDuration, line.number,
                    fmt::format("segment URI longer than {} bytes", kMaxLineLength));
            }
            // Substitution runs before the DEFINE check, so a definition can use variables defined
            // earlier; the returned view stays valid as long as variables_.
            line.text = variables_.apply(line.text);
            // 14 is the length of "#EXT-X-DEFINE:".
            if (line.text.starts_with("#EXT-X-DEFINE:"sv)) {
                variables_.define(line.text.substr(14), line.number);
                continue;
            }
            // The first error from any tag or URI line ends the parse and is returned as is.
            if (auto error = isTag(line.text) ? tag(line) : uri(line)) {
                return std::move(*error);
            }
        }
        return finish();
    }

private:
    using Error = std::optional<HlsResult<MediaPlaylist>>;

    // Handlers return an engaged Error to stop the parse and nullopt to carry on.
    static Error error(HlsParseErrorCode code, const Line& line, std::string message) {
        return failure<MediaPlaylist>(code, line.number, std::move(message));
    }

    // EXTINF is handled first, then the low-latency tags through readLowLatencyTag, then the rest
    // by name. Unknown tags, and master-only tags other than EXT-X-STREAM-INF, fall through and
    // are ignored.
    Error tag(const Line& line) {
        const auto [name, value] = splitTag(line.text);
        if (name == "#EXTINF"sv) {
            return extinf(line, value);
        }
        switch (readLowLatencyTag(name, value, playlist_)) {
            case LowLatencyTag::read:
                return std::nullopt;
            case LowLatencyTag::misplacedSkip:
                return error(HlsParseErrorCode::invalidMediaSequence, line,
                             "EXT-X-SKIP without a readable SKIPPED-SEGMENTS before the segments");
            case LowLatencyTag::none:
                break;
        }
        if (name == "#EXT-X-BYTERANGE"sv) {
            // A second BYTERANGE before the same URI overwrites the first.
            pendingRange_ = parseByteRange(trim(value));
            if (!pendingRange_) {
                return error(HlsParseErrorCode::invalidByteRange, line,
                             fmt::format("EXT-X-BYTERANGE \"{}\" is not <n>[@<o>]", value));
            }
        } else if (name == "#EXT-X-PROGRAM-DATE-TIME"sv) {
            // One unreadable date-time costs its segment the explicit mapping (the one
            // carried forward from earlier applies), not the whole playlist.
            pendingDateTime_ = parseIsoDateTime(trim(value));
            if (!pendingDateTime_) {
                ORV_LOG_W(
                    "line {}: EXT-X-PROGRAM-DATE-TIME \"{}\" is not an ISO-8601 "
                    "date-time; skipped",
                    line.number, value.substr(0, 64));
            }
        } else if (name == "#EXT-X-DISCONTINUITY"sv) {
            pendingDiscontinuity_ = true;
        } else if (name == "#EXT-X-MAP"sv) {
            return map(line, value);
        } else if (name == "#EXT-X-GAP"sv) {
            pendingGap_ = true;
        } else if (name == "#EXT-X-KEY"sv) {
            return key(line, value);
        } else if (name == "#EXT-X-DATERANGE"sv) {
            if (auto range = parseDateRange(value, line.number)) {
                // The index is the one the next segment will take, so the range is attached to the
                // segment that follows it.
                range->segmentIndex = playlist_.segments.size();
                playlist_.dateRanges.push_back(std::move(*range));
            }
        } else if (name == "#EXT-X-TARGETDURATION"sv) {
            const auto seconds = parseDecimal(trim(value));
            // Accepts a decimal in (0, 86400]: 6.5 passes, while 0 and 90000 fail.
            if (!seconds || *seconds <= 0 || *seconds > kMaxTargetDuration) {
                return error(HlsParseErrorCode::invalidTargetDuration, line,
                             fmt::format("target duration \"{}\" is not a positive number of "
                                         "seconds up to a day",
                                         value));
            }
            playlist_.targetDuration = *seconds;
            hasTargetDuration_ = true;
        } else if (name == "#EXT-X-MEDIA-SEQUENCE"sv || name == "#EXT-X-DISCONTINUITY-SEQUENCE"sv) {
            const auto number = parseUnsigned(trim(value));
            if (!number) {
                return error(
                    HlsParseErrorCode::invalidMediaSequence, line,
                    fmt::format("{} \"{}\" is not an unsigned integer", name.substr(1), value));
            }
            (name == "#EXT-X-MEDIA-SEQUENCE"sv ? playlist_.mediaSequence
                                               : playlist_.discontinuitySequence) = *number;
        } else if (name == "#EXT-X-PLAYLIST-TYPE"sv) {
            const auto type = trim(value);
            // Any other value reads as none rather than as an error.
            playlist_.playlistType = type == "VOD"sv     ? HlsPlaylistType::vod
                                     : type == "EVENT"sv ? HlsPlaylistType::event
                                                         : HlsPlaylistType::none;
        } else if (name == "#EXT-X-ENDLIST"sv) {
            playlist_.endList = true;
        } else if (name == "#EXT-X-VERSION"sv) {
            // An unreadable version keeps the value already held.
            playlist_.version = parseVersion(trim(value)).value_or(playlist_.version);
        } else if (name == "#EXT-X-INDEPENDENT-SEGMENTS"sv) {
            playlist_.independentSegments = true;
        } else if (name == "#EXT-X-I-FRAMES-ONLY"sv) {
            playlist_.iFramesOnly = true;
        } else if (name == "#EXT-X-START"sv) {
            // The result of parseStart is stored as is, so an unreadable value leaves the start
            // offset empty.
            playlist_.startOffset = parseStart(value);
        } else if (name == "#EXT-X-STREAM-INF"sv) {
            return error(HlsParseErrorCode::wrongPlaylistKind, line,
                         "EXT-X-STREAM-INF belongs in a master playlist");
        }
        return std::nullopt;
    }

    // Sets the init section for the segments that follow. Its BYTERANGE needs a length above zero
    // and takes offset 0 when none is given, not the previous range end. The end must also fit in
    // 64 bits, so length 10 at offset 2^64-5 fails.
    Error map(const Line& line, std::string_view value) {
        const auto attributes = parseAttributeList(value);
        const auto uri = findOrEmpty(attributes, "URI");
        if (uri.empty()) {
            return error(HlsParseErrorCode::invalidByteRange, line, "EXT-X-MAP without URI");
        }
        HlsInitSection section;
        section.uri = resolver_.resolve(uri);
        if (const auto range = find(attributes, "BYTERANGE")) {
            const auto parsed = parseByteRange(trim(*range));
            const std::uint64_t offset = parsed && parsed->offset ? *parsed->offset : 0;
            if (!parsed || parsed->length == 0 ||
                parsed->length > std::numeric_limits<std::uint64_t>::max() - offset) {
                return error(HlsParseErrorCode::invalidByteRange, line,
                             "EXT-X-MAP BYTERANGE is not <n>[@<o>]");
            }
            section.byteRange = HlsByteRange{parsed->length, offset};
        }
        // Later segments get the new section, while segments already built keep the copy they
        // took.
        initSection_ = std::move(section);
        return std::nullopt;
    }

    // The duration is the text up to the first comma, checked against [0, kMaxSegmentDuration].
    // The title is the trimmed rest, or empty when there is no comma, so "9.009,Intro" gives 9.009
    // and "Intro". A second EXTINF before a URI overwrites the first.
    Error extinf(const Line& line, std::string_view value) {
        const auto comma = value.find(',');
        const auto durationText = trim(value.substr(0, comma));
        const auto duration = parseDecimal(durationText);
        if (!duration || *duration < 0 || *duration > kMaxSegmentDuration) {
            return error(HlsParseErrorCode::invalidSegmentDuration, line,
                         fmt::format("EXTINF duration \"{}\" is not a number of seconds from 0 "
                                     "to {}",
                                     durationText, kMaxSegmentDuration));
        }
        pendingDuration_ = *duration;
        pendingTitle_ =
            comma == std::string_view::npos ? std::string_view{} : trim(value.substr(comma + 1));
        return std::nullopt;
    }

    // METHOD=NONE ends every active key at the next segment index. Any other method needs a URI
    // and starts a key at that index. Keys are tracked per KEYFORMAT (default identity), so keys
    // of different formats can apply to one segment at once.
    Error key(const Line& line, std::string_view value) {
        const auto attributes = parseAttributeList(value);
        const auto method = findOrEmpty(attributes, "METHOD");
        if (method.empty()) {
            return error(HlsParseErrorCode::invalidKey, line, "EXT-X-KEY without METHOD");
        }
        const std::size_t next = playlist_.segments.size();
        if (method == "NONE"sv) {
            // Each active key stops before the next segment; keys already closed are not touched.
            for (const auto index : activeKeys_) {
                playlist_.keys[index].endSegment = next;
            }
            activeKeys_.clear();
            return std::nullopt;
        }
        HlsKey key;
        key.method = method;
        const auto uri = findOrEmpty(attributes, "URI");
        if (uri.empty()) {
            return error(HlsParseErrorCode::invalidKey, line,
                         fmt::format("EXT-X-KEY METHOD={} without URI", method));
        }
        key.uri = resolver_.resolve(uri);
        key.keyFormat = find(attributes, "KEYFORMAT").value_or("identity"sv);
        key.keyFormatVersions = findOrEmpty(attributes, "KEYFORMATVERSIONS");
        if (const auto iv = find(attributes, "IV")) {
            key.iv = parseIv(*iv);
            if (!key.iv) {
                return error(HlsParseErrorCode::invalidKey, line,
                             fmt::format("EXT-X-KEY IV \"{}\" is not a 128-bit hex value", *iv));
            }
        }
        key.firstSegment = next;
        // A new key replaces the one of the same format.
        std::erase_if(activeKeys_, [&](std::size_t index) {
            if (playlist_.keys[index].keyFormat != key.keyFormat) {
                return false;
            }
            playlist_.keys[index].endSegment = next;
            return true;
        });
        // The index is taken before push_back, so it is the new key's position in keys.
        activeKeys_.push_back(playlist_.keys.size());
        playlist_.keys.push_back(std::move(key));
        return std::nullopt;
    }

    // A URI line completes a segment from the pending state; without an EXTINF before it the parse
    // fails.
    Error uri(const Line& line) {
        if (!pendingDuration_) {
            return error(HlsParseErrorCode::missingSegmentDuration, line,
                         fmt::format("segment \"{}\" has no EXTINF", line.text));
        }
        HlsSegment segment;
        segment.duration = *pendingDuration_;
        segment.title = pendingTitle_;
        segment.uri = resolver_.resolve(line.text);
        segment.discontinuity = pendingDiscontinuity_;
        segment.gap = pendingGap_;
        segment.initSection = initSection_;
        if (pendingRange_) {
            HlsByteRange range{pendingRange_->length, 0};
            if (pendingRange_->offset) {
                range.offset = *pendingRange_->offset;
            } else if (previousRangeEnd_ && previousRangeUri_ == segment.uri) {
                range.offset = *previousRangeEnd_;
            } else {
                return error(HlsParseErrorCode::invalidByteRange, line,
                             "EXT-X-BYTERANGE without offset does not follow a sub-range of the "
                             "same resource");
            }
            // Rejects a range whose end would pass 2^64-1, so previousRangeEnd_ below cannot wrap.
            if (range.length > std::numeric_limits<std::uint64_t>::max() - range.offset) {
                return error(HlsParseErrorCode::invalidByteRange, line,
                             "EXT-X-BYTERANGE runs past the largest offset");
            }
            previousRangeEnd_ = range.offset + range.length;
            previousRangeUri_ = segment.uri;
            segment.byteRange = range;
        } else {
            // A segment without a range breaks the chain, so a later offset-less BYTERANGE has
            // nothing to continue from.
            previousRangeEnd_.reset();
        }
        // An explicit date-time wins; otherwise the value carried from the previous segment (its
        // time plus its duration) applies.
        if (pendingDateTime_) {
            segment.programDateTime = pendingDateTime_;
            segment.programDateTimeIsExplicit = true;
        } else {
            segment.programDateTime = carriedDateTime_;
        }
        carriedDateTime_.reset();
        if (segment.programDateTime) {
            const duration<double> since1970 = segment.programDateTime->time_since_epoch();
            // The next segment inherits this time plus this duration, so 12:00:00 with a 6 s
            // segment carries 12:00:06. Near the bound nothing is carried, which keeps the clock
            // arithmetic in range.
            if (since1970.count() + segment.duration < kMaxCarriedSecondsSince1970) {
                carriedDateTime_ =
                    *segment.programDateTime +
                    round<system_clock::duration>(duration<double>(segment.duration));
            }
        }
        playlist_.segments.push_back(std::move(segment));
        // Only the per-segment values are cleared; the init section, active keys and carried
        // values persist.
        pendingDuration_.reset();
        pendingTitle_ = {};
        pendingRange_.reset();
        pendingDateTime_.reset();
        pendingDiscontinuity_ = false;
        pendingGap_ = false;
        return std::nullopt;
    }

    // The target duration is checked only here, so its tag may appear anywhere in the playlist.
    HlsResult<MediaPlaylist> finish() {
        if (!hasTargetDuration_) {
            return failure<MediaPlaylist>(HlsParseErrorCode::missingTargetDuration, 0,
                                          "media playlist without EXT-X-TARGETDURATION");
        }
        const std::size_t count = playlist_.segments.size();
        // Keys still active run to the end of the playlist.
        for (const auto index : activeKeys_) {
            playlist_.keys[index].endSegment = count;
        }
        // The sequence number is mediaSequence + skippedSegments + index, so 10, 2 and index 0
        // give 12. A discontinuity raises the count starting at its own segment: with sequence 3
        // and a discontinuity on segment 2, segments 0 and 1 get 3 and segment 2 gets 4.
        std::uint64_t discontinuities = playlist_.discontinuitySequence;
        for (std::size_t i = 0; i < count; ++i) {
            auto& segment = playlist_.segments[i];
            segment.sequenceNumber = playlist_.mediaSequence + playlist_.skippedSegments + i;
            if (segment.discontinuity) {
                ++discontinuities;
            }
            segment.discontinuitySequence = discontinuities;
        }
        return HlsResult<MediaPlaylist>::success(std::move(playlist_));
    }

    LineReader reader_;
    HlsUriResolver resolver_;
    VariableTable variables_;
    MediaPlaylist playlist_;
    bool hasTargetDuration_ = false;

    // Set by tags since the last URI line and cleared when uri() builds a segment.
    std::optional<double> pendingDuration_;
    std::string_view pendingTitle_;
    std::optional<PendingByteRange> pendingRange_;
    std::optional<HlsInstant> pendingDateTime_;
    bool pendingDiscontinuity_ = false;
    bool pendingGap_ = false;
    std::optional<HlsInitSection> initSection_;

    // These persist from one segment to the next.
    std::optional<HlsInstant> carriedDateTime_;
    std::optional<std::uint64_t> previousRangeEnd_;
    std::string previousRangeUri_;
    std::vector<std::size_t> activeKeys_;
};

}  // namespace

// Returns the first client attribute with exactly this name, found by linear search, or nullopt
// when there is none.
std::optional<std::string_view> HlsDateRange::clientAttribute(std::string_view name) const {
    for (const auto& [key, value] : clientAttributes) {
        if (key == name) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

// The plain sum of segment durations; zero for an empty playlist.
double MediaPlaylist::totalDuration() const {
    double total = 0;
    for (const auto& segment : segments) {
        total += segment.duration;
    }
    return total;
}

// Backs the first program date-time (explicit or carried) off by the durations before it. A
// segment at index 2 with 12:00:10, after segments of 4 s and 6 s, gives 12:00:00. Returns nullopt
// when no segment has a time or when the result would leave the bound.
std::optional<HlsInstant> MediaPlaylist::startTime() const {
    double before = 0;
    for (const auto& segment : segments) {
        if (segment.programDateTime) {
            // Stay inside the clock's range: the durations before may add up to anything.
            const double since1970 =
                duration<double>(segment.programDateTime->time_since_epoch()).count();
            if (before > kMaxCarriedSecondsSince1970 ||
                since1970 - before < -kMaxCarriedSecondsSince1970) {
                return std::nullopt;
            }
            return *segment.programDateTime -
                   round<system_clock::duration>(duration<double>(before));
        }
        before += segment.duration;
    }
    return std::nullopt;
}

// Collects every key whose appliesTo accepts the index, in declaration order. The pointers point
// into keys and follow the vector's usual invalidation rules.
std::vector<const HlsKey*> MediaPlaylist::keysFor(std::size_t index) const {
    std::vector<const HlsKey*> result;
    for (const auto& key : keys) {
        if (key.appliesTo(index)) {
            result.push_back(&key);
        }
    }
    return result;
}

HlsResult<MediaPlaylist> parseMediaPlaylist(std::string_view text, std::string_view playlistUrl,
                                            const VariableTable::Definitions* imports) {
    // The text goes in twice: the constructor's reader walks it line by line, and parse() counts
    // EXTINF tags in it to reserve space.
    return MediaPlaylistParser(text, playlistUrl, imports).parse(text);
}

}  // namespace orlevo::detail
