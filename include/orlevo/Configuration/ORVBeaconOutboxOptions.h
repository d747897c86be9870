// ORVBeaconOutboxOptions: the opt-in durable outbox for heartbeat and final beacons.
//
// Off by default: a failed heartbeat is logged and lost, and a failed final beacon waits
// for the next roll of the same backend. On: every beacon carries an idempotency key (the
// "Idempotency-Key" header) so that the backend counts it once however often it arrives;
// a failed heartbeat and every final beacon are kept in the persisted store and sent in
// order, one request in flight per session, retried with exponential backoff and jitter
// until they go out or run out of attempts or age. An unload waits up to `unloadWait` for
// its session's beacons; what is left goes out later in this run or, after a restart, from
// a later player on the same store and backend.
//
// A plain value; set it on ORVPlayerConfiguration before a load. Any thread.
#pragma once

/// Settings of the durable beacon outbox (off by default).
struct ORVBeaconOutboxOptions {
    /// Whether beacons go through the outbox.
    bool isEnabled = false;
    /// Sending attempts per beacon, the first included, before it is given up.
    int maxAttempts = 10;
    /// Seconds before the first retry; each further retry waits twice as long.
    double initialBackoff = 2.0;
    /// Upper bound of one wait between attempts, in seconds.
    double maxBackoff = 60.0;
    /// A beacon older than this (seconds since it was first sent) is given up.
    double maxAge = 3600.0;
    /// How long an unload waits for its session's beacons before reporting the final
    /// beacon as stored for later, in seconds.
    double unloadWait = 5.0;

    /// Equal when every setting is equal.
    friend bool operator==(const ORVBeaconOutboxOptions&, const ORVBeaconOutboxOptions&) = default;
};
