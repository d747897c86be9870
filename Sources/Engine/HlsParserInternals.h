// The HLS parsers' shared pieces: text and attribute readers, the line reader,
// EXT-X-DEFINE variables, and the tag readers each playlist kind uses. Internal to
// the parsers (HlsPlaylistParser.h is the interface).
#pragma once

#include "Engine/HlsPlaylistParser.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlevo::detail::hlsparse {

// Longer lines are not playlist content anyone writes: the longest real ones are token-laden
// URLs and SCTE-35 payloads of a few kilobytes.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;
// A single segment longer than this is a corrupt EXTINF, not media.
inline constexpr double kMaxSegmentDuration = 1.0e6;
inline constexpr double kMaxTargetDuration = 86400;
// Program date-times are carried forward only while they stay well inside the clock's range.
inline constexpr double kMaxCarriedSecondsSince1970 = 7.0e9;

// ---------------------------------------------------------------------------------------
// Text and attributes (HlsTagAttributes.cpp)

// ASCII only, whatever the locale. The first two are inline: the URI resolver asks them
// of every character of every segment URI.
inline bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isAsciiAlnum(char c) {
    return isAsciiAlpha(c) || (c >= '0' && c <= '9');
}
bool isBlank(char c);
std::string_view trim(std::string_view text);
std::optional<std::uint64_t> parseUnsigned(std::string_view text);
std::optional<double> parseDecimal(std::string_view text);
std::optional<double> parseNonNegativeDecimal(std::string_view text);
std::optional<HlsResolution> parseResolution(std::string_view text);
// "0x" + 1..32 hex digits, right-aligned into 16 bytes.
std::optional<std::array<std::uint8_t, 16>> parseIv(std::string_view text);

using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;
std::optional<std::string_view> find(const Attributes& attributes, std::string_view name);
std::string_view findOrEmpty(const Attributes& attributes, std::string_view name);
bool isYes(const Attributes& attributes, std::string_view name);

std::optional<HlsStartOffset> parseStart(std::string_view value);
std::optional<int> parseVersion(std::string_view value);

// ---------------------------------------------------------------------------------------
// Lines (HlsPlaylistParser.cpp)

struct Line {
    std::string_view text;  // trimmed
    std::size_t number = 0;
    bool tooLong = false;
};

class LineReader {
public:
    explicit LineReader(std::string_view text);

    bool next(Line& line);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

bool isTag(std::string_view line);
// Splits "#EXT-X-NAME:value" into name and value.
std::pair<std::string_view, std::string_view> splitTag(std::string_view line);
// Skips blank and comment lines before the header; true when the first tag is #EXTM3U.
bool readHeader(LineReader& reader);

template <typename T>
HlsResult<T> failure(HlsParseErrorCode code, std::size_t line, std::string message) {
    if (line > 0) {
        message = fmt::format("line {}: {}", line, message);
    }
    return HlsResult<T>::failure(
        std::make_shared<const HlsParseError>(HlsParseError{code, line, std::move(message)}));
}

enum class TagKind { masterOnly, mediaOnly, either };

TagKind kindOf(std::string_view tag);

// ---------------------------------------------------------------------------------------
// Variables (HlsVariableTable.cpp)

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
    std::string_view apply(std::string_view text);

private:
    static bool isName(std::string_view name);

public:
    [[nodiscard]] const Definitions& definitions() const { return variables_; }

private:
    std::string_view url_;
    const Definitions* imports_ = nullptr;
    Definitions variables_;
    std::deque<std::string> substituted_;
};

// ---------------------------------------------------------------------------------------
// Master playlist tags (HlsMasterPlaylistParser.cpp)

std::optional<HlsVariant> parseVariant(const Attributes& attributes);
std::optional<HlsMediaType> parseMediaType(std::string_view text);
std::optional<HlsRendition> parseRendition(const Attributes& attributes,
                                           const HlsUriResolver& resolver);

// ---------------------------------------------------------------------------------------
// Media playlist tags (HlsMediaPlaylistParser.cpp)

struct PendingByteRange {
    std::uint64_t length = 0;
    std::optional<std::uint64_t> offset;
};

std::optional<PendingByteRange> parseByteRange(std::string_view text);
std::optional<HlsDateRange> parseDateRange(std::string_view value, std::size_t lineNumber);

// ---------------------------------------------------------------------------------------
// Low-latency tags (HlsLowLatencyTags.cpp)

enum class LowLatencyTag { none, read, misplacedSkip };

/// Reads EXT-X-SERVER-CONTROL, EXT-X-PART-INF, EXT-X-PART, EXT-X-PRELOAD-HINT and
/// EXT-X-SKIP into `playlist`; `none` for any other tag. An EXT-X-SKIP after a segment
/// or without a readable count is misplaced.
LowLatencyTag readLowLatencyTag(std::string_view name, std::string_view value,
                                MediaPlaylist& playlist);

}  // namespace orlevo::detail::hlsparse
