/*
 * Turns player statistics into text for people: one exit line, the report's (figure, value) rows,
 * and the bitrate and byte texts that the status line reuses. Every function only formats what it
 * is given, with fmt, and keeps no state. Bitrates and byte counts use decimal units (1e3, 1e6)
 * throughout.
 */
#include "StatsSummary.h"

#include <fmt/format.h>

namespace orlevo::play {
namespace {

// An absent time to first frame means no frame was ever shown, so it reads as "none shown" rather
// than a number.
std::string firstFrameText(const ORVPlaybackStats& stats) {
    return stats.timeToFirstFrame ? fmt::format("{:.2f} s", *stats.timeToFirstFrame)
                                  : std::string("none shown");
}

std::string trafficText(const ORVHostTraffic& traffic) {
    return fmt::format("{} requests ({} failed), {}", traffic.requests, traffic.failedRequests,
                       byteText(traffic.bytes));
}

}  // namespace

// 2'400'000 gives "2.4 Mbit/s" and 850'000 gives "850 kbit/s". A value just under 1e6, such as
// 999'800, still takes the kbit branch and rounds to "1000 kbit/s".
std::string bitrateText(double bitsPerSecond) {
    if (bitsPerSecond >= 1e6) {
        return fmt::format("{:.1f} Mbit/s", bitsPerSecond / 1e6);
    }
    return fmt::format("{:.0f} kbit/s", bitsPerSecond / 1e3);
}

// 1'234'567 gives "1.2 MB", 830'400 gives "830 kB" and 412 gives "412 B"; only the byte case
// prints an exact integer.
std::string byteText(std::uint64_t bytes) {
    if (bytes >= 1'000'000) {
        return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
    }
    if (bytes >= 1'000) {
        return fmt::format("{:.0f} kB", static_cast<double>(bytes) / 1e3);
    }
    return fmt::format("{} B", bytes);
}

// The totals cover the media hosts only; backend traffic is left out of this line and appears only
// in statsRows.
std::string statsSummary(const ORVPlaybackStats& stats) {
    std::uint64_t requests = 0;
    std::uint64_t bytes = 0;
    for (const auto& traffic : stats.mediaHosts) {
        requests += traffic.requests;
        bytes += traffic.bytes;
    }
    // The plural suffixes follow the counts: 1 gives "stall" and "switch", any other count, zero
    // included, gives "stalls" and "switches". The media host count is pluralised the same way.
    return fmt::format(
        "stats: first frame {}, {} stall{} ({:.1f} s), bitrate {} mean / {} now, {} switch{}, "
        "{} dropped, media {} requests {} from {} host{}, beacons {} sent {} failed, pings {} "
        "sent {} failed",
        firstFrameText(stats), stats.stallCount, stats.stallCount == 1 ? "" : "s",
        stats.totalStallTime, bitrateText(stats.meanVideoBitrate),
        bitrateText(static_cast<double>(stats.currentVideoBitrate)), stats.variantSwitches,
        stats.variantSwitches == 1 ? "" : "es", stats.droppedVideoFrames, requests, byteText(bytes),
        stats.mediaHosts.size(), stats.mediaHosts.size() == 1 ? "" : "s", stats.beaconsSent,
        stats.beaconsFailed, stats.adPingsSent, stats.adPingsFailed);
}

// Fixed figures come first, then one row per media host in the order the stats list them. The
// backend, beacon and ad-ping rows always close the table.
std::vector<std::pair<std::string, std::string>> statsRows(const ORVPlaybackStats& stats) {
    std::vector<std::pair<std::string, std::string>> rows = {
        {"time to first frame", firstFrameText(stats)},
        {"stalls", fmt::format("{} ({:.1f} s)", stats.stallCount, stats.totalStallTime)},
        {"playing time", fmt::format("{:.1f} s", stats.playingTime)},
        {"mean video bitrate", bitrateText(stats.meanVideoBitrate)},
        {"current video bitrate", bitrateText(static_cast<double>(stats.currentVideoBitrate))},
        {"variant switches", std::to_string(stats.variantSwitches)},
        {"dropped video frames", std::to_string(stats.droppedVideoFrames)},
        {"picture size", stats.videoWidth > 0
                             ? fmt::format("{}x{}", stats.videoWidth, stats.videoHeight)
                             : std::string("unknown")},
    };
    for (const auto& traffic : stats.mediaHosts) {
        rows.emplace_back("media " + traffic.host, trafficText(traffic));
    }
    // Added even when no backend traffic happened, so the row count is always the fixed rows, plus
    // one per media host, plus three.
    rows.emplace_back("backend " + stats.backend.host, trafficText(stats.backend));
    rows.emplace_back("beacons",
                      fmt::format("{} sent, {} failed", stats.beaconsSent, stats.beaconsFailed));
    rows.emplace_back("ad-tracking pings",
                      fmt::format("{} sent, {} failed", stats.adPingsSent, stats.adPingsFailed));
    return rows;
}

}  // namespace orlevo::play
