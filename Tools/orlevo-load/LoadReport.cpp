/*
 * Names and classifies requests, merges shard reports, and converts a LoadReport to and from JSON
 * and into the printed summary. classifyRequest() picks the kind under which a request is counted.
 * add() folds one report into another, summing counts and histograms but keeping the longest
 * duration. fromJson() reads back what toJson() writes for version 1, checking each field's type
 * before using it. summary() derives rates and per-session figures from the totals.
 */
#include "LoadReport.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace orlevo::load {
namespace {

// toJson writes this into every report and fromJson requires it exactly.
constexpr int kReportVersion = 1;

// Prints microseconds as milliseconds with one decimal, so 1234 µs becomes "1.2 ms"; no value
// prints "-".
std::string millis(const std::optional<std::chrono::microseconds>& value) {
    return value ? fmt::format("{:.1f} ms", static_cast<double>(value->count()) / 1000.0) : "-";
}

// The max column also prints "-" without samples, because max() is then zero rather than absent.
std::string percentiles(const char* label, const LatencyHistogram& histogram) {
    return fmt::format("  {:<16} p50 {:>10}  p90 {:>10}  p99 {:>10}  max {:>10}  ({} samples)\n",
                       label, millis(histogram.percentile(0.5)), millis(histogram.percentile(0.9)),
                       millis(histogram.percentile(0.99)),
                       histogram.count() > 0 ? millis(histogram.max()) : "-", histogram.count());
}

// Accepts only a non-negative integer; a negative, fractional or missing value fails and leaves
// `into` unchanged.
bool readCount(const nlohmann::json& json, const char* name, std::uint64_t& into) {
    if (!json.contains(name) || !json[name].is_number_unsigned()) {
        return false;
    }
    into = json[name].get<std::uint64_t>();
    return true;
}

// Every value must be a non-negative integer; at the first that is not, it fails, with the earlier
// keys already written into `into`.
bool readCounts(const nlohmann::json& json, const char* name,
                std::map<std::string, std::uint64_t>& into) {
    if (!json.contains(name) || !json[name].is_object()) {
        return false;
    }
    for (const auto& [key, value] : json[name].items()) {
        if (!value.is_number_unsigned()) {
            return false;
        }
        into[key] = value.get<std::uint64_t>();
    }
    return true;
}

}  // namespace

const char* requestKindName(RequestKind kind) {
    switch (kind) {
        case RequestKind::registration:
            return "registration";
        case RequestKind::roll:
            return "roll";
        case RequestKind::query:
            return "query";
        case RequestKind::beacon:
            return "beacon";
        case RequestKind::backend:
            return "backend";
        case RequestKind::playlist:
            return "playlist";
        case RequestKind::segment:
            return "segment";
        case RequestKind::ping:
            return "ping";
    }
    // Reached only for a value outside the named enumerators.
    return "backend";
}

RequestKind classifyRequest(const std::string& whom, const std::string& url) {
    // Anything for tracking is a ping, whatever its URL.
    if (whom == "tracking") {
        return RequestKind::ping;
    }
    // The query and fragment are cut off and the last path segment is kept. With no slash, rfind
    // gives npos and npos + 1 wraps to 0, so the whole path is the segment.
    auto path = url.substr(0, url.find_first_of("?#"));
    const auto last = path.substr(path.rfind('/') + 1);
    if (whom == "media") {
        return last.size() > 5 && last.ends_with(".m3u8") ? RequestKind::playlist
                                                          : RequestKind::segment;
    }
    // Any other `whom` is matched on its last segment, so ".../sessions/roll" is a roll; paths
    // that match none count as backend.
    if (last == "registrations") {
        return RequestKind::registration;
    }
    if (last == "roll") {
        return RequestKind::roll;
    }
    if (last == "query") {
        return RequestKind::query;
    }
    if (last == "beacons") {
        return RequestKind::beacon;
    }
    return RequestKind::backend;
}

void LoadReport::add(const LoadReport& other) {
    sessionsPlanned += other.sessionsPlanned;
    sessionsStarted += other.sessionsStarted;
    sessionsPlaying += other.sessionsPlaying;
    sessionsFailed += other.sessionsFailed;
    // Shards run side by side, so the run lasts as long as its longest shard rather than the sum;
    // everything else, memory included, is summed.
    seconds = std::max(seconds, other.seconds);
    for (const auto& [kind, count] : other.requests) {
        requests[kind] += count;
    }
    for (const auto& [code, count] : other.errors) {
        errors[code] += count;
    }
    beacons += other.beacons;
    segmentBytes += other.segmentBytes;
    rollLatency.add(other.rollLatency);
    queryLatency.add(other.queryLatency);
    timeToPlaying.add(other.timeToPlaying);
    sessionSeconds += other.sessionSeconds;
    cpuSeconds += other.cpuSeconds;
    peakResidentKiB += other.peakResidentKiB;
}

std::uint64_t LoadReport::errorCount() const {
    std::uint64_t total = 0;
    for (const auto& [code, count] : errors) {
        total += count;
    }
    return total;
}

nlohmann::json LoadReport::toJson() const {
    return {{"orlevoLoadReport", kReportVersion},
            {"sessionsPlanned", sessionsPlanned},
            {"sessionsStarted", sessionsStarted},
            {"sessionsPlaying", sessionsPlaying},
            {"sessionsFailed", sessionsFailed},
            {"seconds", seconds},
            {"requests", requests},
            {"errors", errors},
            {"beacons", beacons},
            {"segmentBytes", segmentBytes},
            {"rollLatency", rollLatency.toJson()},
            {"queryLatency", queryLatency.toJson()},
            {"timeToPlaying", timeToPlaying.toJson()},
            {"sessionSeconds", sessionSeconds},
            {"cpuSeconds", cpuSeconds},
            {"peakResidentKiB", peakResidentKiB}};
}

std::optional<LoadReport> LoadReport::fromJson(const nlohmann::json& json, std::string& problem) {
    // The version is compared as a JSON value, so a string "1" or any other number is refused.
    if (!json.is_object() || !json.contains("orlevoLoadReport") ||
        json["orlevoLoadReport"] != kReportVersion) {
        problem = "not an orlevo-load report (or of another version)";
        return std::nullopt;
    }
    LoadReport report;
    // The && chain stops at the first count that is missing or of the wrong type; readCounts fills
    // the maps as it goes.
    const bool counts = readCount(json, "sessionsPlanned", report.sessionsPlanned) &&
                        readCount(json, "sessionsStarted", report.sessionsStarted) &&
                        readCount(json, "sessionsPlaying", report.sessionsPlaying) &&
                        readCount(json, "sessionsFailed", report.sessionsFailed) &&
                        readCount(json, "beacons", report.beacons) &&
                        readCount(json, "segmentBytes", report.segmentBytes) &&
                        readCount(json, "peakResidentKiB", report.peakResidentKiB) &&
                        readCounts(json, "requests", report.requests) &&
                        readCounts(json, "errors", report.errors);
    // The three durations may be any JSON number, fractions included; if one is missing, the
    // message is the same as for a bad count.
    if (!counts || !json.contains("seconds") || !json["seconds"].is_number() ||
        !json.contains("cpuSeconds") || !json["cpuSeconds"].is_number() ||
        !json.contains("sessionSeconds") || !json["sessionSeconds"].is_number()) {
        problem = "a count is missing or not a whole number";
        return std::nullopt;
    }
    report.seconds = json["seconds"].get<double>();
    report.cpuSeconds = json["cpuSeconds"].get<double>();
    report.sessionSeconds = json["sessionSeconds"].get<double>();
    for (const auto& [name, histogram] : {std::pair{"rollLatency", &report.rollLatency},
                                          std::pair{"queryLatency", &report.queryLatency},
                                          std::pair{"timeToPlaying", &report.timeToPlaying}}) {
        // A missing key and a malformed histogram both fail, and the message names the field, such
        // as "its rollLatency is not a histogram".
        auto read = json.contains(name) ? LatencyHistogram::fromJson(json[name]) : std::nullopt;
        if (!read) {
            problem = std::string("its ") + name + " is not a histogram";
            return std::nullopt;
        }
        *histogram = *read;
    }
    return report;
}

std::string LoadReport::summary() const {
    std::string text;
    text += fmt::format("sessions: {} planned, {} started, {} playing, {} failed, in {:.1f} s\n",
                        sessionsPlanned, sessionsStarted, sessionsPlaying, sessionsFailed, seconds);
    text += "latency:\n";
    text += percentiles("roll", rollLatency);
    text += percentiles("guide query", queryLatency);
    text += percentiles("time to playing", timeToPlaying);
    // With a zero duration, rates are taken over one second instead of dividing by zero.
    const double span = seconds > 0 ? seconds : 1;
    text += "requests:";
    for (const auto& [kind, count] : requests) {
        text += fmt::format(" {} {}", kind, count);
    }
    text += requests.empty() ? " none\n" : "\n";
    text += fmt::format("beacons: {} ({:.1f}/s)\n", beacons, static_cast<double>(beacons) / span);
    text +=
        fmt::format("segments: {:.1f} MB ({:.2f} MB/s)\n", static_cast<double>(segmentBytes) / 1e6,
                    static_cast<double>(segmentBytes) / 1e6 / span);
    if (errors.empty()) {
        text += "errors: none\n";
    } else {
        std::vector<std::pair<std::string, std::uint64_t>> sorted(errors.begin(), errors.end());
        // Puts the most frequent codes first; stable_sort keeps the map's alphabetical order among
        // codes with equal counts.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        text += fmt::format("errors: {}\n", errorCount());
        for (const auto& [code, count] : sorted) {
            text += fmt::format("  {:>8}  {}\n", count, code);
        }
    }
    // Example: 12 CPU seconds over 6000 session-seconds prints 2.000 ms per session-second, and a
    // peak of 51200 KiB over 100 started sessions prints 50.0 MiB and 512.0 KiB per session. Each
    // ratio prints 0 when its divisor is 0.
    text += fmt::format(
        "client: {:.1f} CPU s ({:.3f} ms per session-second), peak resident {:.1f} MiB "
        "({:.1f} KiB per session)\n",
        cpuSeconds, sessionSeconds > 0 ? 1000 * cpuSeconds / sessionSeconds : 0.0,
        static_cast<double>(peakResidentKiB) / 1024,
        sessionsStarted > 0
            ? static_cast<double>(peakResidentKiB) / static_cast<double>(sessionsStarted)
            : 0.0);
    return text;
}

}  // namespace orlevo::load
