// ORVAdTrackingLedgerOptions: the opt-in ledger that sends each ad-tracking ping once.
//
// Off by default: every scheduled ping is sent whenever playback reaches it, so seeking
// back before an ad sends its pings again. On: a ledger per backend session, kept in the
// persisted store, records each ping that succeeded; a ping already recorded is not sent
// again in that session (after a seek back, or by a later player resuming the session),
// and a ping that failed is tried again, up to `maxRetries` times, while playback is still
// inside its ad. The host's ad events are delivered as without the ledger.
//
// A plain value; set it on ORVPlayerConfiguration before a load. Any thread.
#pragma once

/// Settings of the ad-tracking ledger (off by default).
struct ORVAdTrackingLedgerOptions {
    /// Whether pings are counted once per session.
    bool isEnabled = false;
    /// Further attempts of a failed ping while its ad is still playing.
    int maxRetries = 3;
    /// Seconds between two attempts of one ping.
    double retryDelay = 2.0;

    /// Equal when every setting is equal.
    friend bool operator==(const ORVAdTrackingLedgerOptions&,
                           const ORVAdTrackingLedgerOptions&) = default;
};
