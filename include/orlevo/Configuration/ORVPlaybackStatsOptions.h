// ORVPlaybackStatsOptions: whether a player collects quality-of-experience statistics
// (ORVPlaybackStats.h), and how often it sends them to its listeners.
//
// Off by default: the player then keeps no statistics, adds nothing to its HTTP
// exchanges or engine callbacks, and its listeners hear the documented events only.
// Given once, to Orlevo::create (Orlevo::Options::stats), because the statistics watch
// the player's HTTP transport, which is made there.
//
// A plain value. Any thread.
#pragma once

/// Settings of the quality-of-experience statistics (off by default).
struct ORVPlaybackStatsOptions {
    /// Collect statistics, for Orlevo::stats() and the stats event.
    bool isEnabled = false;
    /// Seconds between two ORVStatsEvents delivered to the listeners (onStats) while a
    /// source is loading or loaded; 0 or less: no event. A period implies isEnabled.
    double eventInterval = 0;

    /// Equal when every setting is equal.
    friend bool operator==(const ORVPlaybackStatsOptions&,
                           const ORVPlaybackStatsOptions&) = default;
};
