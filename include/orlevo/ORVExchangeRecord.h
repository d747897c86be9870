// ORVExchangeRecord: one HTTP exchange of a player, as a host's exchange observer
// (Orlevo::Options::exchangeObserver) sees it when it starts and when it ends. Meant for
// progress displays and diagnostics: what the player is waiting for, which request failed
// and why.
#pragma once

#include <chrono>
#include <functional>
#include <string>

/// Whom an exchange is for.
enum class ORVExchangeKind {
    backend,   ///< the operator's backend (registration, roll, guide, beacons, keys)
    media,     ///< playlists, keys and segments
    tracking,  ///< ad-tracking pings
};

/// One HTTP exchange, at its start or at its end.
struct ORVExchangeRecord {
    /// Identifies the exchange: its start and its end carry the same number.
    unsigned long long id = 0;
    /// False when the exchange starts, true when it has ended.
    bool finished = false;
    /// Whom the exchange is for.
    ORVExchangeKind kind = ORVExchangeKind::backend;
    /// "GET", "POST" or "HEAD".
    std::string method;
    /// The URL, with user information and query values read "***".
    std::string url;
    /// Ended: the HTTP status of the answer; 0 when none arrived.
    long statusCode = 0;
    /// Ended without a complete answer: why (refused connection, time-out, TLS, ...);
    /// empty otherwise.
    std::string failure;
    /// Ended: the bytes of the answer's body (after content decoding); 0 when none arrived.
    unsigned long long bytesReceived = 0;
    /// When the exchange started (wall clock).
    std::chrono::system_clock::time_point started;
    /// Ended: how long it took.
    std::chrono::milliseconds elapsed{0};
};

/// Receives the player's exchanges, on the player's main loop, each start before its end.
/// A start may be told from inside a call into the player: the observer must be quick
/// and must not call into the player (note what it needs and act on it later).
using ORVExchangeObserver = std::function<void(const ORVExchangeRecord& record)>;
