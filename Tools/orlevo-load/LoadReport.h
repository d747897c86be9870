// LoadReport: what a load run counted: sessions, requests by kind, errors by code, beacons,
// media bytes, and the latency histograms of rolls, guide queries and time to playing.
// Reports of the shards of one run add up (add()), and travel between machines as JSON.
#pragma once

#include "LatencyHistogram.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orlevo::load {

/// The kinds of request a session makes, as the per-second lines and the summary name them.
enum class RequestKind { registration, roll, query, beacon, backend, playlist, segment, ping };

[[nodiscard]] const char* requestKindName(RequestKind kind);

/// The request kind of an exchange, from whom it is for ("backend", "media", "tracking")
/// and its URL's path.
[[nodiscard]] RequestKind classifyRequest(const std::string& whom, const std::string& url);

struct LoadReport {
    /// Sessions this report covers (of the whole run, for a shard: its part).
    std::uint64_t sessionsPlanned = 0;
    std::uint64_t sessionsStarted = 0;
    /// Sessions that heard their first playing event.
    std::uint64_t sessionsPlaying = 0;
    /// Sessions that ended in an error event.
    std::uint64_t sessionsFailed = 0;
    /// The longest run of the shards, in seconds.
    double seconds = 0;
    /// Finished requests by kind name.
    std::map<std::string, std::uint64_t> requests;
    /// Failures by code: error events by their code, "HTTP <status>" for answers outside
    /// 2xx and 3xx, "network: <reason>" for exchanges without an answer.
    std::map<std::string, std::uint64_t> errors;
    /// Beacons the backend answered with success (2xx).
    std::uint64_t beacons = 0;
    /// Bytes of media segment bodies received.
    std::uint64_t segmentBytes = 0;
    LatencyHistogram rollLatency;
    LatencyHistogram queryLatency;
    LatencyHistogram timeToPlaying;
    /// The time the sessions were running, summed over sessions.
    double sessionSeconds = 0;
    /// The process's CPU time and peak resident memory, summed over shards.
    double cpuSeconds = 0;
    std::uint64_t peakResidentKiB = 0;

    void add(const LoadReport& other);
    [[nodiscard]] std::uint64_t errorCount() const;

    [[nodiscard]] nlohmann::json toJson() const;
    /// No value, with the reason in `problem`, when `json` is not a report.
    [[nodiscard]] static std::optional<LoadReport> fromJson(const nlohmann::json& json,
                                                            std::string& problem);
    /// The human summary: sessions, percentiles, errors by count, rates, resources.
    [[nodiscard]] std::string summary() const;
};

}  // namespace orlevo::load
