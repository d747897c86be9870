// StatusLine: the one line orlevo-play keeps at the bottom of a terminal. A pure function
// from a snapshot of the player to text, so it can be tested without a terminal:
//
//   playing  Demo Live #3  18:12:00 [=====>---|      ] 18:15:00  -4s  ad midpoint  cdn primary
//   1280x720  2.4 Mbit/s  0 dropped  beacon 5s
//
// The bar spans the programme (live) or the whole title (on demand): '=' is played,
// '>' the position, '-' the part between position and live edge, '|' the live edge,
// blanks what is not yet on air. Live times are clock times in the snapshot's time zone;
// on-demand times count from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace orlevo::play {

struct StatusSnapshot {
    /// "loading", "playing", "paused", "stalled", "finished", "stopping", "error", ...
    std::string state = "loading";
    /// The programme on air, or the title of the source.
    std::optional<std::string> programme;
    bool live = false;
    /// What the bar spans: programme start and end (live, seconds since 1970) or 0 and the
    /// duration (on demand).
    std::optional<double> rangeStart;
    std::optional<double> rangeEnd;
    std::optional<double> position;
    /// Live only: the newest playable instant.
    std::optional<double> liveEdge;
    /// The ad state ("ad", "ad midpoint", ...); absent outside ads.
    std::optional<std::string> ad;
    std::optional<std::string> cdn;
    /// The decoded picture's width and height; absent until known.
    std::optional<std::pair<int, int>> resolution;
    /// The video variant's bitrate in bits per second; absent when none.
    std::optional<double> bitrate;
    /// Video frames decoded but not shown; absent when nothing is loaded.
    std::optional<std::uint64_t> droppedFrames;
    /// The beacon period in seconds; absent before the first beacon answer.
    std::optional<double> beaconPeriod;
    /// Added to instants before they are shown as clock times.
    long utcOffsetSeconds = 0;
};

/// The status line, at most `width` columns (counting UTF-8 characters), no newline.
/// The text with every control character replaced by '?': text from the network must not move
/// the cursor or recolour the terminal.
[[nodiscard]] std::string printable(const std::string& text);

[[nodiscard]] std::string renderStatusLine(const StatusSnapshot& snapshot, std::size_t width);

/// The bar alone, `cells` wide plus its brackets.
[[nodiscard]] std::string renderTimelineBar(double start, double end,
                                            std::optional<double> position,
                                            std::optional<double> liveEdge, std::size_t cells);

}  // namespace orlevo::play
