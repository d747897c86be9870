#include "Engine/HlsPlaylistParser.h"

#include "Util/HexDigit.h"
#include "Util/ORVLog.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <system_error>

namespace orlevo::detail {

namespace {

using namespace std::chrono;
using namespace std::string_view_literals;

// Longer lines are not playlist content anyone writes: the longest real ones are token-laden
// URLs and SCTE-35 payloads of a few kilobytes.
constexpr std::size_t kMaxLineLength = 64 * 1024;
// A single segment longer than this is a corrupt EXTINF, not media.
constexpr double kMaxSegmentDuration = 1.0e6;
constexpr double kMaxTargetDuration = 86400;
// Program date-times are carried forward only while they stay well inside the clock's range.
constexpr double kMaxCarriedSecondsSince1970 = 7.0e9;

// ---------------------------------------------------------------------------------------
// Text helpers

// ASCII only, whatever the locale.
bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiAlnum(char c) {
    return isAsciiAlpha(c) || (c >= '0' && c <= '9');
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseDecimal(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseNonNegativeDecimal(std::string_view text) {
    const auto value = parseDecimal(text);
    if (!value || *value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<HlsResolution> parseResolution(std::string_view text) {
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return std::nullopt;
    }
    const auto width = parseUnsigned(text.substr(0, x));
    const auto height = parseUnsigned(text.substr(x + 1));
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    if (!width || !height || *width > kMax || *height > kMax) {
        return std::nullopt;
    }
    return HlsResolution{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

// "0x" + 1..32 hex digits, right-aligned into 16 bytes.
std::optional<std::array<std::uint8_t, 16>> parseIv(std::string_view text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return std::nullopt;
    }
    const std::string_view digits = text.substr(2);
    if (digits.size() > 32) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> iv{};
    std::size_t nibble = 32 - digits.size();  // index of the first written nibble
    for (const char c : digits) {
        const int value = orlevo::detail::hexDigitValue(c);
        if (value < 0) {
            return std::nullopt;
        }
        auto& byte = iv[nibble / 2];
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? (value << 4) | (byte & 0x0F)
                                                         : (byte & 0xF0) | value);
        ++nibble;
    }
    return iv;
}

using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;

std::optional<std::string_view> find(const Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view findOrEmpty(const Attributes& attributes, std::string_view name) {
    return find(attributes, name).value_or(std::string_view{});
}

bool isYes(const Attributes& attributes, std::string_view name) {
    return find(attributes, name) == "YES"sv;
}

// ---------------------------------------------------------------------------------------
// Lines

struct Line {
    std::string_view text;  // trimmed
    std::size_t number = 0;
    bool tooLong = false;
};

// EXT-X-DEFINE: variables of the playlist (NAME/VALUE, or QUERYPARAM from the playlist
// URL's query, or IMPORT from the master playlist's definitions) and their substitution
// into the lines that follow ("{$name}"). References to variables not defined stay as
// written. Substituted lines live as long as the table.
class VariableTable {
public:
    using Definitions = std::map<std::string, std::string, std::less<>>;

    explicit VariableTable(std::string_view playlistUrl, const Definitions* imports = nullptr)
        : url_(playlistUrl), imports_(imports) {}

    void define(std::string_view value, std::size_t lineNumber);

    // `text` with every defined reference replaced; `text` itself when nothing applies or
    // the result would grow past a sane line length.
    std::string_view apply(std::string_view text) {
        if (variables_.empty() || text.find("{$") == std::string_view::npos) {
            return text;
        }
        std::string out;
        std::size_t at = 0;
        while (at < text.size()) {
            const auto open = text.find("{$", at);
            const auto close = open == std::string_view::npos ? open : text.find('}', open);
            if (close == std::string_view::npos) {
                out.append(text.substr(at));
                break;
            }
            out.append(text.substr(at, open - at));
            const auto name = text.substr(open + 2, close - open - 2);
            const auto found = variables_.find(name);
            if (found != variables_.end()) {
                out.append(found->second);
            } else {
                out.append(text.substr(open, close - open + 1));
            }
            at = close + 1;
            if (out.size() > 4 * kMaxLineLength) {
                return text;
            }
        }
        return substituted_.emplace_back(std::move(out));
    }

private:
    static bool isName(std::string_view name) {
        return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
        });
    }

public:
    [[nodiscard]] const Definitions& definitions() const { return variables_; }

private:
    std::string_view url_;
    const Definitions* imports_ = nullptr;
    Definitions variables_;
    std::deque<std::string> substituted_;
};

void VariableTable::define(std::string_view value, std::size_t lineNumber) {
    constexpr std::size_t kMaxVariables = 1000;
    const auto attributes = parseAttributeList(value);
    std::string_view name = findOrEmpty(attributes, "NAME");
    std::optional<std::string> definition;
    if (const auto given = find(attributes, "VALUE"); given && !name.empty()) {
        definition = std::string(*given);
    } else if (const auto imported = find(attributes, "IMPORT")) {
        name = *imported;
        if (imports_ != nullptr) {
            if (const auto found = imports_->find(name); found != imports_->end()) {
                definition = found->second;
            }
        }
    } else if (const auto parameter = find(attributes, "QUERYPARAM")) {
        name = *parameter;
        auto query = url_.substr(std::min(url_.size(), url_.find('?') + 1));
        query = query.substr(0, query.find('#'));
        while (!query.empty() && url_.find('?') != std::string_view::npos) {
            const auto item = query.substr(0, query.find('&'));
            const auto equals = item.find('=');
            if (item.substr(0, equals) == name) {
                definition =
                    std::string(equals == std::string_view::npos ? std::string_view{}
                                                                 : item.substr(equals + 1));
                break;
            }
            if (item.size() == query.size()) {
                break;
            }
            query.remove_prefix(item.size() + 1);
        }
    }
    if (!definition || !isName(name) || variables_.size() >= kMaxVariables ||
        definition->size() > kMaxLineLength) {
        ORV_LOG_W("line {}: EXT-X-DEFINE without a usable NAME and VALUE (or QUERYPARAM) skipped",
                  lineNumber);
        return;
    }
    variables_.insert_or_assign(std::string(name), std::move(*definition));
}

class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {
        if (text_.starts_with("\xEF\xBB\xBF"sv)) {
            text_.remove_prefix(3);
        }
    }

    bool next(Line& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        const char* start = text_.data() + pos_;
        const std::size_t remaining = text_.size() - pos_;
        const void* newline = std::memchr(start, '\n', remaining);
        const std::size_t length =
            newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - start)
                               : remaining;
        pos_ += length + 1;
        line.number = ++number_;
        line.text = trim(std::string_view(start, length));
        line.tooLong = line.text.size() > kMaxLineLength;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

bool isTag(std::string_view line) {
    return line.starts_with("#EXT"sv);
}

// Splits "#EXT-X-NAME:value" into name and value.
std::pair<std::string_view, std::string_view> splitTag(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return {line, {}};
    }
    return {line.substr(0, colon), line.substr(colon + 1)};
}

// Skips blank and comment lines before the header; true when the first tag is #EXTM3U.
bool readHeader(LineReader& reader) {
    Line line;
    while (reader.next(line)) {
        if (line.text.empty()) {
            continue;
        }
        if (isTag(line.text)) {
            return line.text == "#EXTM3U"sv;
        }
        if (line.text.front() != '#') {
            return false;
        }
    }
    return false;
}

template <typename T>
HlsResult<T> failure(HlsParseErrorCode code, std::size_t line, std::string message) {
    if (line > 0) {
        message = fmt::format("line {}: {}", line, message);
    }
    return HlsResult<T>::failure(
        std::make_shared<const HlsParseError>(HlsParseError{code, line, std::move(message)}));
}

std::optional<HlsStartOffset> parseStart(std::string_view value) {
    const auto attributes = parseAttributeList(value);
    const auto offset = find(attributes, "TIME-OFFSET");
    const auto seconds = offset ? parseDecimal(*offset) : std::nullopt;
    if (!seconds) {
        return std::nullopt;
    }
    return HlsStartOffset{*seconds, isYes(attributes, "PRECISE")};
}

std::optional<int> parseVersion(std::string_view value) {
    const auto version = parseUnsigned(value);
    if (!version || *version > 1000) {
        return std::nullopt;
    }
    return static_cast<int>(*version);
}

// ---------------------------------------------------------------------------------------
// Kinds

enum class TagKind { masterOnly, mediaOnly, either };

TagKind kindOf(std::string_view tag) {
    if (tag == "#EXT-X-STREAM-INF"sv || tag == "#EXT-X-I-FRAME-STREAM-INF"sv ||
        tag == "#EXT-X-MEDIA"sv || tag == "#EXT-X-SESSION-DATA"sv ||
        tag == "#EXT-X-SESSION-KEY"sv) {
        return TagKind::masterOnly;
    }
    if (tag == "#EXTINF"sv || tag == "#EXT-X-TARGETDURATION"sv ||
        tag == "#EXT-X-MEDIA-SEQUENCE"sv || tag == "#EXT-X-DISCONTINUITY-SEQUENCE"sv ||
        tag == "#EXT-X-PLAYLIST-TYPE"sv || tag == "#EXT-X-ENDLIST"sv ||
        tag == "#EXT-X-BYTERANGE"sv || tag == "#EXT-X-KEY"sv) {
        return TagKind::mediaOnly;
    }
    return TagKind::either;
}

// ---------------------------------------------------------------------------------------
// Master playlist

std::optional<HlsVariant> parseVariant(const Attributes& attributes) {
    const auto bandwidth = find(attributes, "BANDWIDTH");
    const auto bits = bandwidth ? parseUnsigned(*bandwidth) : std::nullopt;
    if (!bits) {
        return std::nullopt;
    }
    HlsVariant variant;
    variant.bandwidth = *bits;
    if (const auto average = find(attributes, "AVERAGE-BANDWIDTH")) {
        variant.averageBandwidth = parseUnsigned(*average);
    }
    if (const auto resolution = find(attributes, "RESOLUTION")) {
        variant.resolution = parseResolution(*resolution);
    }
    if (const auto frameRate = find(attributes, "FRAME-RATE")) {
        variant.frameRate = parseNonNegativeDecimal(*frameRate);
    }
    variant.codecs = findOrEmpty(attributes, "CODECS");
    variant.audioGroup = findOrEmpty(attributes, "AUDIO");
    variant.videoGroup = findOrEmpty(attributes, "VIDEO");
    variant.subtitlesGroup = findOrEmpty(attributes, "SUBTITLES");
    const auto captions = findOrEmpty(attributes, "CLOSED-CAPTIONS");
    if (captions != "NONE"sv) {
        variant.closedCaptionsGroup = captions;
    }
    variant.name = findOrEmpty(attributes, "NAME");
    return variant;
}

std::optional<HlsMediaType> parseMediaType(std::string_view text) {
    if (text == "AUDIO"sv) {
        return HlsMediaType::audio;
    }
    if (text == "VIDEO"sv) {
        return HlsMediaType::video;
    }
    if (text == "SUBTITLES"sv) {
        return HlsMediaType::subtitles;
    }
    if (text == "CLOSED-CAPTIONS"sv) {
        return HlsMediaType::closedCaptions;
    }
    return std::nullopt;
}

std::optional<HlsRendition> parseRendition(const Attributes& attributes,
                                           const HlsUriResolver& resolver) {
    const auto type = parseMediaType(findOrEmpty(attributes, "TYPE"));
    const auto groupId = findOrEmpty(attributes, "GROUP-ID");
    const auto name = findOrEmpty(attributes, "NAME");
    if (!type || groupId.empty() || name.empty()) {
        return std::nullopt;
    }
    HlsRendition rendition;
    rendition.type = *type;
    rendition.groupId = groupId;
    rendition.name = name;
    rendition.language = findOrEmpty(attributes, "LANGUAGE");
    rendition.characteristics = findOrEmpty(attributes, "CHARACTERISTICS");
    rendition.channels = findOrEmpty(attributes, "CHANNELS");
    rendition.instreamId = findOrEmpty(attributes, "INSTREAM-ID");
    rendition.isDefault = isYes(attributes, "DEFAULT");
    rendition.autoselect = isYes(attributes, "AUTOSELECT");
    rendition.forced = isYes(attributes, "FORCED");
    rendition.uri = resolver.resolve(findOrEmpty(attributes, "URI"));
    return rendition;
}

// ---------------------------------------------------------------------------------------
// Media playlist

struct PendingByteRange {
    std::uint64_t length = 0;
    std::optional<std::uint64_t> offset;
};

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

class MediaPlaylistParser {
public:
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
        if (!readHeader(reader_)) {
            return failure<MediaPlaylist>(HlsParseErrorCode::missingHeader, 0,
                                          "the text does not start with #EXTM3U");
        }
        Line line;
        while (reader_.next(line)) {
            if (line.text.empty() || (line.text.front() == '#' && !isTag(line.text))) {
                continue;
            }
            if (line.tooLong) {
                if (isTag(line.text)) {
                    ORV_LOG_W("line {}: over-long tag skipped", line.number);
                    continue;
                }
                return failure<MediaPlaylist>(
                    HlsParseErrorCode::missingSegmentDuration, line.number,
                    fmt::format("segment URI longer than {} bytes", kMaxLineLength));
            }
            line.text = variables_.apply(line.text);
            if (line.text.starts_with("#EXT-X-DEFINE:"sv)) {
                variables_.define(line.text.substr(14), line.number);
                continue;
            }
            if (auto error = isTag(line.text) ? tag(line) : uri(line)) {
                return std::move(*error);
            }
        }
        return finish();
    }

private:
    using Error = std::optional<HlsResult<MediaPlaylist>>;

    static Error error(HlsParseErrorCode code, const Line& line, std::string message) {
        return failure<MediaPlaylist>(code, line.number, std::move(message));
    }

    Error tag(const Line& line) {
        const auto [name, value] = splitTag(line.text);
        if (name == "#EXTINF"sv) {
            return extinf(line, value);
        }
        if (name == "#EXT-X-BYTERANGE"sv) {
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
        } else if (name == "#EXT-X-SERVER-CONTROL"sv) {
            serverControl(value);
        } else if (name == "#EXT-X-PART-INF"sv) {
            const auto attributes = parseAttributeList(value);
            if (const auto target = find(attributes, "PART-TARGET")) {
                playlist_.partTarget = parseDecimal(*target);
            }
        } else if (name == "#EXT-X-PART"sv) {
            ++playlist_.partCount;
        } else if (name == "#EXT-X-PRELOAD-HINT"sv) {
            playlist_.hasPreloadHint = true;
        } else if (name == "#EXT-X-SKIP"sv) {
            // Segments the server left out of a delta update come before every segment of
            // this text: they shift the sequence numbers of what follows.
            const auto attributes = parseAttributeList(value);
            const auto skipped = parseUnsigned(findOrEmpty(attributes, "SKIPPED-SEGMENTS"));
            if (!skipped || !playlist_.segments.empty() ||
                *skipped > std::numeric_limits<std::uint32_t>::max()) {
                return error(HlsParseErrorCode::invalidMediaSequence, line,
                             "EXT-X-SKIP without a readable SKIPPED-SEGMENTS before the segments");
            }
            playlist_.skippedSegments = *skipped;
        } else if (name == "#EXT-X-KEY"sv) {
            return key(line, value);
        } else if (name == "#EXT-X-DATERANGE"sv) {
            if (auto range = parseDateRange(value, line.number)) {
                range->segmentIndex = playlist_.segments.size();
                playlist_.dateRanges.push_back(std::move(*range));
            }
        } else if (name == "#EXT-X-TARGETDURATION"sv) {
            const auto seconds = parseDecimal(trim(value));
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
            playlist_.playlistType = type == "VOD"sv     ? HlsPlaylistType::vod
                                     : type == "EVENT"sv ? HlsPlaylistType::event
                                                         : HlsPlaylistType::none;
        } else if (name == "#EXT-X-ENDLIST"sv) {
            playlist_.endList = true;
        } else if (name == "#EXT-X-VERSION"sv) {
            playlist_.version = parseVersion(trim(value)).value_or(playlist_.version);
        } else if (name == "#EXT-X-INDEPENDENT-SEGMENTS"sv) {
            playlist_.independentSegments = true;
        } else if (name == "#EXT-X-I-FRAMES-ONLY"sv) {
            playlist_.iFramesOnly = true;
        } else if (name == "#EXT-X-START"sv) {
            playlist_.startOffset = parseStart(value);
        } else if (name == "#EXT-X-STREAM-INF"sv) {
            return error(HlsParseErrorCode::wrongPlaylistKind, line,
                         "EXT-X-STREAM-INF belongs in a master playlist");
        }
        return std::nullopt;
    }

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
        initSection_ = std::move(section);
        return std::nullopt;
    }

    void serverControl(std::string_view value) {
        HlsServerControl control;
        for (const auto& [attribute, text] : parseAttributeList(value)) {
            if (attribute == "CAN-BLOCK-RELOAD"sv) {
                control.canBlockReload = text == "YES"sv;
            } else if (attribute == "CAN-SKIP-UNTIL"sv) {
                control.canSkipUntil = parseDecimal(text);
            } else if (attribute == "CAN-SKIP-DATERANGES"sv) {
                control.canSkipDateRanges = text == "YES"sv;
            } else if (attribute == "HOLD-BACK"sv) {
                control.holdBack = parseDecimal(text);
            } else if (attribute == "PART-HOLD-BACK"sv) {
                control.partHoldBack = parseDecimal(text);
            }
        }
        for (auto* seconds : {&control.canSkipUntil, &control.holdBack, &control.partHoldBack}) {
            if (*seconds && (!(**seconds >= 0) || **seconds > kMaxTargetDuration)) {
                seconds->reset();
            }
        }
        playlist_.serverControl = control;
    }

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

    Error key(const Line& line, std::string_view value) {
        const auto attributes = parseAttributeList(value);
        const auto method = findOrEmpty(attributes, "METHOD");
        if (method.empty()) {
            return error(HlsParseErrorCode::invalidKey, line, "EXT-X-KEY without METHOD");
        }
        const std::size_t next = playlist_.segments.size();
        if (method == "NONE"sv) {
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
        activeKeys_.push_back(playlist_.keys.size());
        playlist_.keys.push_back(std::move(key));
        return std::nullopt;
    }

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
            if (range.length > std::numeric_limits<std::uint64_t>::max() - range.offset) {
                return error(HlsParseErrorCode::invalidByteRange, line,
                             "EXT-X-BYTERANGE runs past the largest offset");
            }
            previousRangeEnd_ = range.offset + range.length;
            previousRangeUri_ = segment.uri;
            segment.byteRange = range;
        } else {
            previousRangeEnd_.reset();
        }
        if (pendingDateTime_) {
            segment.programDateTime = pendingDateTime_;
            segment.programDateTimeIsExplicit = true;
        } else {
            segment.programDateTime = carriedDateTime_;
        }
        carriedDateTime_.reset();
        if (segment.programDateTime) {
            const duration<double> since1970 = segment.programDateTime->time_since_epoch();
            if (since1970.count() + segment.duration < kMaxCarriedSecondsSince1970) {
                carriedDateTime_ =
                    *segment.programDateTime +
                    round<system_clock::duration>(duration<double>(segment.duration));
            }
        }
        playlist_.segments.push_back(std::move(segment));
        pendingDuration_.reset();
        pendingTitle_ = {};
        pendingRange_.reset();
        pendingDateTime_.reset();
        pendingDiscontinuity_ = false;
        pendingGap_ = false;
        return std::nullopt;
    }

    HlsResult<MediaPlaylist> finish() {
        if (!hasTargetDuration_) {
            return failure<MediaPlaylist>(HlsParseErrorCode::missingTargetDuration, 0,
                                          "media playlist without EXT-X-TARGETDURATION");
        }
        const std::size_t count = playlist_.segments.size();
        for (const auto index : activeKeys_) {
            playlist_.keys[index].endSegment = count;
        }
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

    std::optional<double> pendingDuration_;
    std::string_view pendingTitle_;
    std::optional<PendingByteRange> pendingRange_;
    std::optional<HlsInstant> pendingDateTime_;
    bool pendingDiscontinuity_ = false;
    bool pendingGap_ = false;
    std::optional<HlsInitSection> initSection_;

    std::optional<HlsInstant> carriedDateTime_;
    std::optional<std::uint64_t> previousRangeEnd_;
    std::string previousRangeUri_;
    std::vector<std::size_t> activeKeys_;
};

// ---------------------------------------------------------------------------------------
// Dates

std::optional<int> readDigits(std::string_view text, std::size_t& pos, std::size_t width) {
    if (pos + width > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Public functions

std::string_view toString(HlsParseErrorCode code) {
    switch (code) {
        case HlsParseErrorCode::missingHeader:
            return "missingHeader";
        case HlsParseErrorCode::wrongPlaylistKind:
            return "wrongPlaylistKind";
        case HlsParseErrorCode::noVariants:
            return "noVariants";
        case HlsParseErrorCode::missingTargetDuration:
            return "missingTargetDuration";
        case HlsParseErrorCode::invalidTargetDuration:
            return "invalidTargetDuration";
        case HlsParseErrorCode::invalidMediaSequence:
            return "invalidMediaSequence";
        case HlsParseErrorCode::invalidSegmentDuration:
            return "invalidSegmentDuration";
        case HlsParseErrorCode::missingSegmentDuration:
            return "missingSegmentDuration";
        case HlsParseErrorCode::invalidByteRange:
            return "invalidByteRange";
        case HlsParseErrorCode::invalidKey:
            return "invalidKey";
        case HlsParseErrorCode::invalidProgramDateTime:
            return "invalidProgramDateTime";
    }
    return "unknown";
}

std::optional<std::string_view> HlsDateRange::clientAttribute(std::string_view name) const {
    for (const auto& [key, value] : clientAttributes) {
        if (key == name) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

double MediaPlaylist::totalDuration() const {
    double total = 0;
    for (const auto& segment : segments) {
        total += segment.duration;
    }
    return total;
}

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

std::vector<const HlsKey*> MediaPlaylist::keysFor(std::size_t index) const {
    std::vector<const HlsKey*> result;
    for (const auto& key : keys) {
        if (key.appliesTo(index)) {
            result.push_back(&key);
        }
    }
    return result;
}

std::vector<std::pair<std::string_view, std::string_view>> parseAttributeList(
    std::string_view text) {
    Attributes attributes;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (isBlank(text[i]) || text[i] == ',') {
            ++i;
            continue;
        }
        const std::size_t nameStart = i;
        while (i < n && text[i] != '=' && text[i] != ',') {
            ++i;
        }
        if (i >= n || text[i] == ',') {
            continue;  // an entry without "=": skipped
        }
        const auto name = trim(text.substr(nameStart, i - nameStart));
        ++i;  // '='
        while (i < n && isBlank(text[i])) {
            ++i;
        }
        std::string_view value;
        if (i < n && text[i] == '"') {
            const auto close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                break;  // unterminated quote: the rest of the list is unreadable
            }
            value = text.substr(i + 1, close - i - 1);
            i = text.find(',', close + 1);  // anything between the quote and the comma is junk
            i = i == std::string_view::npos ? n : i + 1;
        } else {
            auto comma = text.find(',', i);
            comma = comma == std::string_view::npos ? n : comma;
            value = trim(text.substr(i, comma - i));
            if (value.ends_with('"')) {  // a stray quote after an unquoted value
                value = trim(value.substr(0, value.size() - 1));
            }
            i = comma == n ? n : comma + 1;
        }
        if (!name.empty() && name.find_first_of(" \t\"") == std::string_view::npos) {
            attributes.emplace_back(name, value);
        }
    }
    return attributes;
}

std::optional<HlsInstant> parseIsoDateTime(std::string_view text) {
    // YYYY-MM-DDThh:mm:ss[.f...][Z|±hh[[:]mm]]
    std::size_t pos = 0;
    const auto y = readDigits(text, pos, 4);
    if (!y || !expect(text, pos, '-')) {
        return std::nullopt;
    }
    const auto mo = readDigits(text, pos, 2);
    if (!mo || !expect(text, pos, '-')) {
        return std::nullopt;
    }
    const auto d = readDigits(text, pos, 2);
    if (!d || !(expect(text, pos, 'T') || expect(text, pos, 't'))) {
        return std::nullopt;
    }
    const auto h = readDigits(text, pos, 2);
    if (!h || !expect(text, pos, ':')) {
        return std::nullopt;
    }
    const auto mi = readDigits(text, pos, 2);
    if (!mi || !expect(text, pos, ':')) {
        return std::nullopt;
    }
    const auto s = readDigits(text, pos, 2);
    if (!s || *h > 23 || *mi > 59 || *s > 60) {
        return std::nullopt;
    }
    std::int64_t nanos = 0;
    if (expect(text, pos, '.') || expect(text, pos, ',')) {
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (digits < 9) {
                nanos = nanos * 10 + (text[pos] - '0');
            }
            ++digits;
            ++pos;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        for (std::size_t k = digits; k < 9; ++k) {
            nanos *= 10;
        }
    }
    std::int64_t zoneSeconds = 0;
    if (expect(text, pos, 'Z') || expect(text, pos, 'z')) {
        // UTC
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '+' ? 1 : -1;
        ++pos;
        const auto zh = readDigits(text, pos, 2);
        if (!zh || *zh > 23) {
            return std::nullopt;
        }
        int zm = 0;
        if (pos < text.size()) {
            expect(text, pos, ':');
            const auto minutes = readDigits(text, pos, 2);
            if (!minutes || *minutes > 59) {
                return std::nullopt;
            }
            zm = *minutes;
        }
        zoneSeconds = sign * (*zh * 3600 + zm * 60);
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    const std::int64_t seconds =
        static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86400 + *h * 3600 +
        *mi * 60 + *s - zoneSeconds;
    // The clock counts nanoseconds in 64 bits: keep a second of margin for the fraction.
    const std::int64_t limit =
        duration_cast<std::chrono::seconds>(system_clock::duration::max()).count() - 1;
    if (seconds > limit || seconds < -limit) {
        return std::nullopt;
    }
    return HlsInstant{duration_cast<system_clock::duration>(std::chrono::seconds{seconds}) +
                      duration_cast<system_clock::duration>(nanoseconds{nanos})};
}

HlsPlaylistKind detectPlaylistKind(std::string_view text) {
    LineReader reader(text);
    if (!readHeader(reader)) {
        return HlsPlaylistKind::unknown;
    }
    Line line;
    while (reader.next(line)) {
        if (!isTag(line.text)) {
            continue;
        }
        switch (kindOf(splitTag(line.text).first)) {
            case TagKind::masterOnly:
                return HlsPlaylistKind::master;
            case TagKind::mediaOnly:
                return HlsPlaylistKind::media;
            case TagKind::either:
                break;
        }
    }
    return HlsPlaylistKind::unknown;
}

HlsResult<MasterPlaylist> parseMasterPlaylist(std::string_view text, std::string_view playlistUrl) {
    LineReader reader(text);
    if (!readHeader(reader)) {
        return failure<MasterPlaylist>(HlsParseErrorCode::missingHeader, 0,
                                       "the text does not start with #EXTM3U");
    }
    const HlsUriResolver resolver(playlistUrl);
    MasterPlaylist playlist;
    // After EXT-X-STREAM-INF the next URI line belongs to it; a variant that could not be
    // read still consumes its URI line.
    bool expectingUri = false;
    std::optional<HlsVariant> pending;
    VariableTable variables(playlistUrl);
    Line line;
    while (reader.next(line)) {
        if (line.text.empty() || (line.text.front() == '#' && !isTag(line.text))) {
            continue;
        }
        if (!line.tooLong) {
            line.text = variables.apply(line.text);
            if (line.text.starts_with("#EXT-X-DEFINE:"sv)) {
                variables.define(line.text.substr(14), line.number);
                continue;
            }
        }
        if (line.tooLong) {
            ORV_LOG_W("line {}: over-long line skipped", line.number);
            if (!isTag(line.text)) {
                expectingUri = false;
                pending.reset();
            }
            continue;
        }
        if (!isTag(line.text)) {
            if (pending) {
                pending->uri = resolver.resolve(line.text);
                playlist.variants.push_back(std::move(*pending));
            } else if (!expectingUri) {
                ORV_LOG_W("line {}: URI without EXT-X-STREAM-INF skipped", line.number);
            }
            pending.reset();
            expectingUri = false;
            continue;
        }
        const auto [name, value] = splitTag(line.text);
        if (name == "#EXT-X-STREAM-INF"sv) {
            pending = parseVariant(parseAttributeList(value));
            expectingUri = true;
            if (!pending) {
                ORV_LOG_W("line {}: EXT-X-STREAM-INF without a readable BANDWIDTH skipped",
                          line.number);
            }
        } else if (name == "#EXT-X-I-FRAME-STREAM-INF"sv) {
            const auto attributes = parseAttributeList(value);
            auto variant = parseVariant(attributes);
            const auto uri = findOrEmpty(attributes, "URI");
            if (variant && !uri.empty()) {
                variant->uri = resolver.resolve(uri);
                playlist.iFrameVariants.push_back(std::move(*variant));
            } else {
                ORV_LOG_W("line {}: EXT-X-I-FRAME-STREAM-INF without BANDWIDTH or URI skipped",
                          line.number);
            }
        } else if (name == "#EXT-X-MEDIA"sv) {
            if (auto rendition = parseRendition(parseAttributeList(value), resolver)) {
                playlist.renditions.push_back(std::move(*rendition));
            } else {
                ORV_LOG_W("line {}: EXT-X-MEDIA without TYPE, GROUP-ID or NAME skipped",
                          line.number);
            }
        } else if (name == "#EXT-X-VERSION"sv) {
            playlist.version = parseVersion(trim(value)).value_or(playlist.version);
        } else if (name == "#EXT-X-INDEPENDENT-SEGMENTS"sv) {
            playlist.independentSegments = true;
        } else if (name == "#EXT-X-START"sv) {
            playlist.startOffset = parseStart(value);
        } else if (name == "#EXTINF"sv) {
            return failure<MasterPlaylist>(HlsParseErrorCode::wrongPlaylistKind, line.number,
                                           "EXTINF belongs in a media playlist");
        }
    }
    if (playlist.variants.empty()) {
        return failure<MasterPlaylist>(HlsParseErrorCode::noVariants, 0,
                                       "master playlist without a usable EXT-X-STREAM-INF");
    }
    playlist.definitions = variables.definitions();
    return HlsResult<MasterPlaylist>::success(std::move(playlist));
}

HlsResult<MediaPlaylist> parseMediaPlaylist(std::string_view text, std::string_view playlistUrl,
                                            const VariableTable::Definitions* imports) {
    return MediaPlaylistParser(text, playlistUrl, imports).parse(text);
}

HlsResult<HlsPlaylist> parsePlaylist(std::string_view text, std::string_view playlistUrl) {
    if (detectPlaylistKind(text) == HlsPlaylistKind::master) {
        auto master = parseMasterPlaylist(text, playlistUrl);
        if (!master.ok()) {
            return HlsResult<HlsPlaylist>::failure(master.error());
        }
        return HlsResult<HlsPlaylist>::success(std::move(master).value());
    }
    auto media = parseMediaPlaylist(text, playlistUrl);
    if (!media.ok()) {
        return HlsResult<HlsPlaylist>::failure(media.error());
    }
    return HlsResult<HlsPlaylist>::success(std::move(media).value());
}

// ---------------------------------------------------------------------------------------
// URI resolution

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlString {
    char* text = nullptr;
    CurlString() = default;
    CurlString(const CurlString&) = delete;
    CurlString& operator=(const CurlString&) = delete;
    ~CurlString() { curl_free(text); }
};

// RFC 3986 scheme ":" — an absolute reference.
bool hasScheme(std::string_view reference) {
    if (reference.empty() || !isAsciiAlpha(reference.front())) {
        return false;
    }
    for (const char c : reference.substr(1)) {
        if (c == ':') {
            return true;
        }
        if (!isAsciiAlnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

// A relative path (and query) that curl would append to the base directory untouched:
// no leading "/" or "?", no dot segments, no character that curl would encode or treat
// specially.
bool isPlainRelative(std::string_view reference) {
    if (reference.empty() || reference.front() == '/' || reference.front() == '?') {
        return false;
    }
    bool inQuery = false;
    std::size_t segmentStart = 0;
    const auto isDotSegment = [&](std::size_t end) {
        const auto segment = reference.substr(segmentStart, end - segmentStart);
        return segment == "."sv || segment == ".."sv;
    };
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const char c = reference[i];
        if (isAsciiAlnum(c)) {
            continue;
        }
        switch (c) {
            case '-':
            case '.':
            case '_':
            case '~':
            case '!':
            case '$':
            case '&':
            case '\'':
            case '(':
            case ')':
            case '*':
            case '+':
            case ',':
            case ';':
            case '=':
            case '@':
                break;
            case '/':
                if (!inQuery) {
                    if (isDotSegment(i)) {
                        return false;
                    }
                    segmentStart = i + 1;
                }
                break;
            case '?':
                if (!inQuery && isDotSegment(i)) {
                    return false;
                }
                inQuery = true;
                break;
            default:
                return false;
        }
    }
    return inQuery || !isDotSegment(reference.size());
}

}  // namespace

struct HlsUriResolver::Base {
    CurlUrl url;
    std::string directory;  // the base URL up to the last "/" of its path
};

HlsUriResolver::HlsUriResolver(std::string_view baseUrl) {
    if (baseUrl.empty()) {
        return;
    }
    CurlUrl url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(baseUrl).c_str(), 0) != CURLUE_OK) {
        return;
    }
    CurlUrl bare(curl_url_dup(url.get()));
    CurlString text;
    if (!bare || curl_url_set(bare.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
        curl_url_set(bare.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK ||
        curl_url_get(bare.get(), CURLUPART_URL, &text.text, 0) != CURLUE_OK) {
        return;
    }
    std::string directory(text.text);
    const auto slash = directory.rfind('/');
    if (slash == std::string::npos) {
        return;
    }
    directory.resize(slash + 1);
    base_ = std::make_unique<Base>(Base{std::move(url), std::move(directory)});
}

HlsUriResolver::~HlsUriResolver() = default;

std::string HlsUriResolver::resolve(std::string_view reference) const {
    if (base_ && isPlainRelative(reference)) {
        std::string resolved;
        resolved.reserve(base_->directory.size() + reference.size());
        resolved.append(base_->directory).append(reference);
        return resolved;
    }
    return resolveWithCurl(reference);
}

std::string HlsUriResolver::resolveWithCurl(std::string_view reference) const {
    if (!base_ || reference.empty() || hasScheme(reference) ||
        reference.find('\0') != std::string_view::npos) {
        return std::string(reference);
    }
    CurlUrl url(curl_url_dup(base_->url.get()));
    CurlString text;
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(),
                     CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_URL, &text.text, 0) != CURLUE_OK) {
        return std::string(reference);
    }
    return std::string(text.text);
}

}  // namespace orlevo::detail
