// ORVCdnOptions: URL tokens, the failover share and the opt-in mid-stream failover used
// when the backend offers several CDNs for a media identifier. A plain value; copy freely, any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

/// URL tokens and the failover share used when the backend offers several CDNs for a media
/// identifier. A plain value; copy freely, any thread.
struct ORVCdnOptions {
    /// No tokens, failover disabled.
    ORVCdnOptions() = default;
    /// The given tokens and failover share (percent).
    ORVCdnOptions(std::map<std::string, std::string> tokens, std::uint8_t failoverPercent)
        : cdnTokens(std::move(tokens)), cdnFailoverPercent(failoverPercent) {}

    /// Appended to the manifest URL as query items, name = key, value = value.
    std::map<std::string, std::string> cdnTokens;
    /// How often, in percent, the second-ranked CDN is chosen instead of the first;
    /// 0 disables failover.
    std::uint8_t cdnFailoverPercent = 0;
    /// Mid-stream CDN failover, off by default. On: when the CDN chosen for the roll keeps
    /// failing while the source plays (every variant's requests failing after their
    /// retries), the engine goes on from the same position on the next CDN of the roll
    /// answer (by priority), with the same cdnTokens appended; the switch is reported as a
    /// video download quality change. Off: a failing CDN ends the source with an error.
    bool midStreamFailover = false;

    friend bool operator==(const ORVCdnOptions&, const ORVCdnOptions&) = default;
};
