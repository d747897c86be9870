// ORVPlaybackStats: the quality-of-experience figures of a player's current load, as
// Orlevo::stats() and ORVStatsEvent report them: start-up, stalls, bitrate, variant
// switches, dropped frames, traffic per media host and the beacon and ad-tracking
// deliveries.
//
// Opt-in (ORVPlaybackStatsOptions, given to Orlevo::create through Orlevo::Options::stats).
// Every figure covers the current load only: the counters start again at zero on each
// load() call. Times come from the player's monotonic clock, in seconds.
//
// Plain values; a snapshot is a copy that the host owns and may read on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The HTTP traffic of one host (or of the backend) during the current load.
struct ORVHostTraffic {
    /// "host" or "host:port" as the requests' URLs name it, in lower case.
    std::string host;
    /// Exchanges that ended, answered or not.
    std::uint64_t requests = 0;
    /// Of those, the ones without an answer (connection, time-out, TLS) or answered with a
    /// status outside 200-299.
    std::uint64_t failedRequests = 0;
    /// Bytes of the answers' bodies, after content decoding.
    std::uint64_t bytes = 0;

    /// Equal when every figure is equal.
    friend bool operator==(const ORVHostTraffic&, const ORVHostTraffic&) = default;
};

/// The quality-of-experience figures of the current load.
struct ORVPlaybackStats {
    /// Seconds from load() to the first frame shown (the render-first-frame event); absent
    /// until then, and with engines that show no frames (the headless engine).
    std::optional<double> timeToFirstFrame;
    /// Stalls that began: the buffer ran empty while playing.
    std::uint64_t stallCount = 0;
    /// Seconds spent stalled, a stall still going on included.
    double totalStallTime = 0;
    /// Seconds spent playing: not paused, not stalled, not finished.
    double playingTime = 0;
    /// The video bitrate averaged over playingTime (each variant weighted by how long it
    /// played), in bits per second; 0 before anything played.
    double meanVideoBitrate = 0;
    /// The bitrate of the video variant being loaded now, in bits per second; 0 when none.
    std::uint64_t currentVideoBitrate = 0;
    /// Changes from one video variant to another; the first choice is not a switch.
    std::uint64_t variantSwitches = 0;
    /// Video frames the engine decoded but did not show (0 for engines that do not decode).
    std::uint64_t droppedVideoFrames = 0;
    /// The decoded picture's size in pixels, from the engine's video size changes; 0 until
    /// known.
    int videoWidth = 0;
    /// See videoWidth.
    int videoHeight = 0;
    /// Playlists, keys and segments, per host, in the order the hosts were first used.
    std::vector<ORVHostTraffic> mediaHosts;
    /// Every exchange with the operator's backend (registration, roll, guide, beacons, keys),
    /// under the backend's host.
    ORVHostTraffic backend;
    /// Heartbeat and final beacons the backend accepted.
    std::uint64_t beaconsSent = 0;
    /// Beacon requests that failed (no answer, an error status, or a refusal); with the
    /// beacon outbox, every failed attempt counts.
    std::uint64_t beaconsFailed = 0;
    /// Ad-tracking pings answered with a status in 200-299.
    std::uint64_t adPingsSent = 0;
    /// Ad-tracking pings without an answer or answered with another status.
    std::uint64_t adPingsFailed = 0;
};
