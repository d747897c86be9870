// StatsSummary: the player's statistics as orlevo-play shows them to a person: one summary
// line at exit, the rows of the report's statistics table, and the short texts of the
// status line. Pure functions, for tests.
#pragma once

#include <orlevo/ORVPlaybackStats.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orlevo::play {

/// "2.4 Mbit/s", "850 kbit/s".
[[nodiscard]] std::string bitrateText(double bitsPerSecond);

/// "1.2 MB", "830 kB", "412 B".
[[nodiscard]] std::string byteText(std::uint64_t bytes);

/// One line: first frame, stalls, bitrate, switches, dropped frames, media traffic,
/// beacons and pings.
[[nodiscard]] std::string statsSummary(const ORVPlaybackStats& stats);

/// (figure, value) rows, one per figure and one per media host.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> statsRows(
    const ORVPlaybackStats& stats);

}  // namespace orlevo::play
