/*
 * Reads playlist text line by line and sends it to the master or media parser. LineReader drops a
 * fixed three-byte prefix when present and yields trimmed, numbered lines. readHeader consumes
 * lines through #EXTM3U, and detectPlaylistKind uses kindOf on the tags after it. parsePlaylist
 * then picks parseMasterPlaylist or parseMediaPlaylist from the detected kind and wraps the result
 * as an HlsPlaylist.
 */
#include "Engine/HlsPlaylistParser.h"

#include "Engine/HlsParserInternals.h"

#include <cstring>

namespace orlevo::detail {

using namespace std::string_view_literals;
using namespace hlsparse;

namespace hlsparse {

LineReader::LineReader(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF"sv)) {
        text_.remove_prefix(3);
    }
}

// Lines end at '\n' only, and line numbers count from 1, blank lines included. After a last line
// with no newline, pos_ ends one past the size, and the >= check still stops the next call.
bool LineReader::next(Line& line) {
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
    // Only flags the line; the text is neither cut short nor dropped, so callers decide what to do
    // with it.
    line.tooLong = line.text.size() > kMaxLineLength;
    return true;
}

// Any line starting with #EXT counts as a tag, #EXTM3U and #EXTINF included; other # lines are
// comments.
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
            // The first tag must be exactly #EXTM3U. A non-comment line before it also fails, as
            // does a text with no tag at all.
            return line.text == "#EXTM3U"sv;
        }
        if (line.text.front() != '#') {
            return false;
        }
    }
    return false;
}

// Tags not listed here, such as the low-latency and date-range tags, count as either kind.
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

}  // namespace hlsparse

// Values outside the listed cases map to "unknown".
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

// The first tag that belongs to only one kind decides. The result is unknown when there is no
// header or when every tag fits either kind.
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

// Anything not detected as master, unknown included, goes to the media parser, which reports its
// own errors such as a missing header.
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

}  // namespace orlevo::detail
