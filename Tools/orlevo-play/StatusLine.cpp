/*
 * Renders the terminal status line from a StatusSnapshot: a head (state and programme), an
 * optional timeline with its bar, and a tail of short facts, joined and then cut to the terminal
 * width. Every text that can come from outside passes through printable first. Times are shown as
 * clock times for live sources and as elapsed times for on-demand ones. No function keeps state,
 * so the line depends only on the snapshot and the width.
 */
#include "StatusLine.h"

#include "StatsSummary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace orlevo::play {
namespace {

// The first `width` characters of `text`, never cutting a UTF-8 sequence.
std::string truncateColumns(const std::string& text, std::size_t width) {
    // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx) and cuts just before the
    // lead byte of character width+1. For "héllo" with width 2 this returns "hé". A width of 0
    // yields an empty string.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == width) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

// Adding the offset and then reading the parts as UTC yields the wall-clock time in the snapshot's
// zone; a non-finite instant or a failed conversion shows as "--:--:--".
std::string clockTime(double instant, long offset) {
    if (!std::isfinite(instant)) {
        return "--:--:--";
    }
    const auto seconds = static_cast<std::time_t>(std::floor(instant)) + offset;
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr) {
        return "--:--:--";
    }
    return fmt::format("{:02}:{:02}:{:02}", parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::string elapsed(double seconds) {
    if (!std::isfinite(seconds)) {
        return "-:--";
    }
    // Negative times clamp to 0. For example 3725 s gives "1:02:05" and 125 s gives "2:05";
    // minutes gain no leading zero and hours appear only from one hour up.
    const auto whole = static_cast<long long>(std::floor(std::max(0.0, seconds)));
    if (whole >= 3600) {
        return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
    }
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string shortSeconds(double seconds) {
    // Values within 0.05 of a whole number print as integers, so 4.02 gives "4s" while 4.3 gives
    // "4.3s".
    if (std::fabs(seconds - std::round(seconds)) < 0.05) {
        return fmt::format("{}s", static_cast<long long>(std::round(seconds)));
    }
    return fmt::format("{:.1f}s", seconds);
}

}  // namespace

// Only bytes below 0x20 and DEL are replaced. Bytes of 0x80 and above are kept, so UTF-8 text
// passes through intact.
std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += (byte < 0x20 || byte == 0x7F) ? '?' : c;
    }
    return out;
}

std::string renderTimelineBar(double start, double end, std::optional<double> position,
                              std::optional<double> liveEdge, std::size_t cells) {
    // A zero cell count is raised to 1, so the indexing below always has a cell 0.
    cells = std::max<std::size_t>(cells, 1);
    std::string bar(cells, ' ');
    const double span = end - start;
    const auto cellOf = [&](double instant) -> std::size_t {
        // An empty or inverted range, or a non-finite instant, maps to the first cell instead of
        // dividing by a non-positive span.
        if (!(span > 0) || !std::isfinite(instant)) {
            return 0;
        }
        const double share = std::clamp((instant - start) / span, 0.0, 1.0);
        // Clamping the share to [0, 1] and capping at cells-1 keeps instants outside the range,
        // and the range end itself, on the bar. With start 0, end 100 and 10 cells, instant 45
        // lands in cell 4.
        return std::min(cells - 1, static_cast<std::size_t>(share * static_cast<double>(cells)));
    };
    // Plain values with flags rather than optionals: g++ -O2 misreads the latter here.
    const bool hasPosition = position.has_value();
    const bool hasEdge = liveEdge.has_value();
    const std::size_t positionCell = hasPosition ? cellOf(*position) : 0;
    const std::size_t edgeCell = hasEdge ? cellOf(*liveEdge) : 0;
    for (std::size_t cell = 0; cell < cells; ++cell) {
        if (hasPosition && cell < positionCell) {
            bar[cell] = '=';
        } else if (hasEdge && cell < edgeCell) {
            bar[cell] = '-';
        }
    }
    // The position is drawn after the edge, so when both fall in one cell the '>' wins. With
    // position 45 and edge 70 on 10 cells the bar is "====>--|  ".
    if (hasEdge) {
        bar[edgeCell] = '|';
    }
    if (hasPosition) {
        bar[positionCell] = '>';
    }
    return "[" + bar + "]";
}

std::string renderStatusLine(const StatusSnapshot& snapshot, std::size_t width) {
    const long offset = snapshot.utcOffsetSeconds;
    std::string head = printable(snapshot.state);
    if (snapshot.programme && !snapshot.programme->empty()) {
        head += "  " + printable(*snapshot.programme);
    }

    std::vector<std::string> tail;
    // A live source needs both a position and an edge to show how far behind it is. Less than one
    // second behind reads as "live", otherwise something like "-4s".
    if (snapshot.live && snapshot.position && snapshot.liveEdge) {
        const double behind = *snapshot.liveEdge - *snapshot.position;
        tail.push_back(behind < 1 ? std::string("live") : fmt::format("-{}", shortSeconds(behind)));
    } else if (!snapshot.live && snapshot.position) {
        tail.push_back(snapshot.rangeEnd
                           ? elapsed(*snapshot.position) + " / " + elapsed(*snapshot.rangeEnd)
                           : elapsed(*snapshot.position));
    }
    // The ad field is always present in the tail, as "no ad" outside breaks, unlike the optional
    // fields after it.
    tail.push_back(snapshot.ad ? printable(*snapshot.ad) : std::string("no ad"));
    if (snapshot.cdn) {
        tail.push_back("cdn " + printable(*snapshot.cdn));
    }
    if (snapshot.resolution) {
        tail.push_back(
            fmt::format("{}x{}", snapshot.resolution->first, snapshot.resolution->second));
    }
    if (snapshot.bitrate) {
        tail.push_back(bitrateText(*snapshot.bitrate));
    }
    if (snapshot.droppedFrames) {
        tail.push_back(fmt::format("{} dropped", *snapshot.droppedFrames));
    }
    tail.push_back(snapshot.beaconPeriod ? "beacon " + shortSeconds(*snapshot.beaconPeriod)
                                         : std::string("beacon -"));
    std::string tailText;
    for (const auto& part : tail) {
        tailText += "  " + part;
    }

    std::string timeline;
    if (snapshot.rangeStart && snapshot.rangeEnd) {
        const std::string from =
            snapshot.live ? clockTime(*snapshot.rangeStart, offset) : elapsed(*snapshot.rangeStart);
        const std::string to =
            snapshot.live ? clockTime(*snapshot.rangeEnd, offset) : elapsed(*snapshot.rangeEnd);
        // The bar keeps its width while the texts around it change.
        const std::size_t cells = std::clamp<std::size_t>(width / 4, 10, 40);
        timeline = "  " + from + " " +
                   renderTimelineBar(*snapshot.rangeStart, *snapshot.rangeEnd, snapshot.position,
                                     snapshot.live ? snapshot.liveEdge : std::nullopt, cells) +
                   " " + to;
    }
    // The parts are truncated only after joining, so the tail is lost first when the terminal is
    // narrow.
    return truncateColumns(head + timeline + tailText, width);
}

}  // namespace orlevo::play
