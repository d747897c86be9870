// ORVProgramEventListener: what the programme manager tells the player about the
// source it resolves: the manifest URL is ready, the source cannot be played, the
// programme's non-blocking restrictions, and the bounds of the live programme on air.
//
// Every operation has an empty default body and is called on the main loop. The
// arguments are shared by every listener of one call; listeners may copy them.
#pragma once

#include <orlevo/Client/ORVError.h>
#include <orlevo/ORVProgramRestriction.h>

#include <chrono>
#include <vector>

/// What the programme manager tells the player about the source it resolves: the manifest URL is
/// ready, the source cannot be played, the programme's non-blocking restrictions, and the bounds of
/// the live programme on air.
class ORVProgramEventListener {
public:
    /// A point in UTC time.
    using Instant = std::chrono::system_clock::time_point;

    virtual ~ORVProgramEventListener() = default;

    /// The manifest URL is final; the player may load it now.
    virtual void onProgramLoaded() {}
    /// The source cannot be played (or no longer may be): any ORVError.
    virtual void onProgramError(const ORVErrorPtr& /*error*/) {}
    /// The programme's non-blocking restrictions; never empty.
    virtual void onProgramRestrictions(const std::vector<ORVProgramRestriction>& /*restrictions*/) {
    }
    /// The live programme on air now runs from `startTime` to `endTime`.
    virtual void onProgramTimeChanged(Instant /*startTime*/, Instant /*endTime*/) {}

protected:
    /// For implementations only.
    ORVProgramEventListener() = default;
    /// For implementations only.
    ORVProgramEventListener(const ORVProgramEventListener&) = default;
    /// For implementations only.
    ORVProgramEventListener& operator=(const ORVProgramEventListener&) = default;
};
