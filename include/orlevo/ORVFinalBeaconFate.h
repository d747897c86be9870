// ORVFinalBeaconFate: what became of the final beacon of a backend session that an
// unload ended (Orlevo::unload with a completion).
#pragma once

enum class ORVFinalBeaconFate {
    /// No backend session was open: nothing was owed (an external source, a load that
    /// failed before its roll, or a second unload).
    noneOwed,
    /// The backend took the session's final beacon.
    sent,
    /// The final beacon could not be delivered; the session's record stays in the store
    /// and goes out before the next roll of the same backend, in this run or a later one.
    storedForLater,
};
