// The demo: what `zanth-sim --demo` serves and what orlevo-play plays when started
// without a source. A live channel with short programmes (every other one carrying
// trick-play restrictions), ad breaks as date ranges that point at the simulator's
// tracking endpoint, two CDNs ranked by priority, personal info and a beacon interval
// of a few seconds; an on-demand title and a FairPlay-protected one.
//
// DemoTiming scales the clock-driven parts, so tests can run the same demo in tens of
// seconds. It can be read from a small JSON document (readDemoTiming). Pure functions;
// any thread.
#pragma once

#include "HlsChannelServer.h"
#include "ZanthSim.h"

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

namespace zanthsim {

/// The credentials and titles of the demo, as a host would configure them.
inline constexpr const char* kDemoAuthToken = "demo-token";
inline constexpr const char* kDemoOwnerUid = "demo-owner";
inline constexpr const char* kDemoAccountId = "demo-account";
inline constexpr const char* kDemoLiveMediaId = "demo-live";
inline constexpr const char* kDemoVodMediaId = "demo-vod";
inline constexpr const char* kDemoProtectedMediaId = "demo-protected";

struct DemoTiming {
    /// Length of every programme of the live guide.
    std::chrono::seconds programLength{180};
    /// Ad breaks start at every multiple of this since 1970; zero: none.
    std::chrono::seconds adBreakInterval{90};
    /// Length of one ad break, in seconds.
    double adBreakDuration = 20;
    /// The beacon interval the backend hands out, in seconds.
    double beaconInterval = 5;
    /// Length of a media segment, in seconds.
    double segmentDuration = 4;
    /// Depth of the live DVR window, in seconds.
    double liveDvrDuration = 600;
    /// Every n-th programme (counted since 1970) carries non-blocking restrictions
    /// (no fast-forward, no seeking forward); 1: every programme, 0: none.
    int restrictedEvery = 2;

    friend bool operator==(const DemoTiming&, const DemoTiming&) = default;
};

/// The backend side of the demo at `timing`: the three titles with their guide,
/// restrictions, CDNs ("primary" before "backup") and personal info.
[[nodiscard]] Config demoConfig(const DemoTiming& timing = {});

/// The CDN side of the demo at `timing`: segment length and ad breaks.
[[nodiscard]] HlsOptions demoHlsOptions(const DemoTiming& timing = {});

/// `base` with the members of the JSON object `text` applied: "programLength",
/// "adBreakInterval", "adBreakDuration", "beaconInterval", "segmentDuration",
/// "liveDvrDuration" (seconds) and "restrictedEvery". An unknown member, a value of the
/// wrong kind or out of range gives an error text naming the member instead.
[[nodiscard]] std::variant<DemoTiming, std::string> readDemoTiming(std::string_view text,
                                                                   DemoTiming base = {});

/// Checks a timing built from flags: the same rules readDemoTiming applies. Empty when
/// the timing is usable.
[[nodiscard]] std::string validateDemoTiming(const DemoTiming& timing);

}  // namespace zanthsim
