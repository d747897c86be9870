/*
 * Parses master playlist text line by line into variants, I-frame variants, renditions and a few
 * playlist-wide settings. Variable references are substituted in each readable line before
 * anything else, and EXT-X-DEFINE lines only add definitions. An EXT-X-STREAM-INF waits for the
 * next URI line to become a variant. Malformed entries are logged and skipped. The parse fails on
 * a missing header, on an EXTINF, or when no variant results.
 */
#include "Engine/HlsParserInternals.h"
#include "Util/ORVLog.h"

namespace orlevo::detail {

using namespace std::string_view_literals;
using namespace hlsparse;

namespace hlsparse {

std::optional<HlsVariant> parseVariant(const Attributes& attributes) {
    const auto bandwidth = find(attributes, "BANDWIDTH");
    const auto bits = bandwidth ? parseUnsigned(*bandwidth) : std::nullopt;
    // BANDWIDTH is the one required attribute; a missing or unreadable value drops the whole
    // variant.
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
    // NONE means no closed captions; an absent attribute also leaves the group empty.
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
    // TYPE, GROUP-ID and NAME are required; all the other attributes are optional.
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

}  // namespace hlsparse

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
    // pending holds a parsed variant until its URI line arrives. It is empty when the last
    // STREAM-INF was unreadable.
    std::optional<HlsVariant> pending;
    VariableTable variables(playlistUrl);
    Line line;
    while (reader.next(line)) {
        // Blank lines and non-tag comments are skipped before substitution.
        if (line.text.empty() || (line.text.front() == '#' && !isTag(line.text))) {
            continue;
        }
        // Over-long lines are neither substituted nor checked for EXT-X-DEFINE. 14 is the length
        // of "#EXT-X-DEFINE:".
        if (!line.tooLong) {
            line.text = variables.apply(line.text);
            if (line.text.starts_with("#EXT-X-DEFINE:"sv)) {
                variables.define(line.text.substr(14), line.number);
                continue;
            }
        }
        if (line.tooLong) {
            ORV_LOG_W("line {}: over-long line skipped", line.number);
            // An over-long URI line ends the pending variant, so a later URI is not paired with
            // the wrong STREAM-INF.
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
            // An unreadable version keeps the value already stored.
            playlist.version = parseVersion(trim(value)).value_or(playlist.version);
        } else if (name == "#EXT-X-INDEPENDENT-SEGMENTS"sv) {
            playlist.independentSegments = true;
        } else if (name == "#EXT-X-START"sv) {
            playlist.startOffset = parseStart(value);
        } else if (name == "#EXTINF"sv) {
            // EXTINF means the text is a media playlist, so the parse stops at once with that
            // line's number.
            return failure<MasterPlaylist>(HlsParseErrorCode::wrongPlaylistKind, line.number,
                                           "EXTINF belongs in a media playlist");
        }
    }
    if (playlist.variants.empty()) {
        return failure<MasterPlaylist>(HlsParseErrorCode::noVariants, 0,
                                       "master playlist without a usable EXT-X-STREAM-INF");
    }
    // Definitions are copied only for a successful result.
    playlist.definitions = variables.definitions();
    return HlsResult<MasterPlaylist>::success(std::move(playlist));
}

}  // namespace orlevo::detail
