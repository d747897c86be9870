/*
 * Places each segment of a merged media playlist on the engine's timeline and answers buffer and
 * playhead questions against that placement. update() rebuilds the deque from the incoming
 * playlist and keeps the start and loaded flag of every sequence it already held, so it must run
 * before locate, advance, bufferedAhead or nextToLoad can see new segments. All of those queries
 * start from locate(), a binary search that relies on starts never decreasing along the deque;
 * update() keeps that true by moving a segment up to its predecessor's end. markLoaded and
 * clearLoaded change only the loaded flags, and gap segments stay loaded through both.
 */
#include "Engine/MediaTimeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace orlevo::detail {

namespace {

// Tolerance for comparing positions (date-times are written to the millisecond).
constexpr double kEpsilon = 1e-6;

// Converts a date-time to seconds since its clock's epoch, as a double so that sub-second
// precision survives.
double secondsOf(HlsInstant instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

}  // namespace

// Resetting lastSequence_ and ended_ means the next update() starts fresh, and it reports advanced
// because there were no segments.
void MediaTimeline::clear() {
    segments_.clear();
    lastSequence_ = 0;
    ended_ = false;
}

// Gap segments keep loaded set because there is nothing to fetch for them; every other segment has
// to be fetched again.
void MediaTimeline::clearLoaded() {
    for (auto& segment : segments_) {
        segment.loaded = segment.gap;
    }
}

// Constant-time lookup that treats sequence numbers as contiguous from the front, so the index is
// the offset from the front's sequence (front 100, asking for 103 reads index 3). The check on the
// candidate returns null when that assumption does not hold.
TimelineSegment* MediaTimeline::find(std::uint64_t sequence) {
    if (segments_.empty() || sequence < segments_.front().sequence ||
        sequence > segments_.back().sequence) {
        return nullptr;
    }
    auto& candidate = segments_[static_cast<std::size_t>(sequence - segments_.front().sequence)];
    return candidate.sequence == sequence ? &candidate : nullptr;
}

MediaTimeline::Update MediaTimeline::update(const MediaPlaylist& playlist, bool live,
                                            double fallbackStart) {
    Update result;
    const auto& incoming = playlist.segments;
    const bool hadSegments = !segments_.empty();
    const std::uint64_t previousLast = lastSequence_;
    const bool previousEnded = ended_;

    // Where each incoming segment would sit by the playlist alone.
    std::vector<std::optional<double>> placed(incoming.size());
    // Only live placement uses date-times; on demand every placed[i] stays empty, and segments
    // chain from known ones or from fallbackStart.
    if (live) {
        std::optional<std::size_t> firstDated;
        for (std::size_t i = 0; i < incoming.size(); ++i) {
            if (incoming[i].programDateTime) {
                placed[i] = secondsOf(*incoming[i].programDateTime);
                if (!firstDated) {
                    firstDated = i;
                }
            }
        }
        if (firstDated) {
            double at = *placed[*firstDated];
            // Segments before the first dated one are placed backwards by their durations. If
            // index 2 is dated 1000 and indices 0 and 1 last 6 s each, index 1 gets 994 and index
            // 0 gets 988.
            for (std::size_t i = *firstDated; i-- > 0;) {
                at -= incoming[i].duration;
                placed[i] = at;
            }
        }
    }

    std::deque<TimelineSegment> merged;
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        const auto& segment = incoming[i];
        TimelineSegment entry;
        entry.sequence = segment.sequenceNumber;
        entry.duration = segment.duration;
        entry.playlistIndex = i;
        entry.gap = segment.gap;
        // The start is chosen in this order. A place given on an earlier update wins, so reloads
        // never move media. Next comes the date-time, but after the first entry only an explicit
        // one, so a carried-forward date does not override chaining. Then the previous entry's
        // end, then extrapolation past the last known segment, then fallbackStart.
        if (const auto* known = find(segment.sequenceNumber)) {
            entry.start = known->start;
            entry.loaded = known->loaded;
        } else if (placed[i] && (merged.empty() || segment.programDateTimeIsExplicit)) {
            entry.start = *placed[i];
        } else if (!merged.empty()) {
            entry.start = merged.back().end();
        } else if (!segments_.empty() && segment.sequenceNumber > segments_.back().sequence) {
            // Past what is known: follow the last known segment, a target duration per
            // segment not seen in between.
            entry.start =
                segments_.back().end() +
                static_cast<double>(segment.sequenceNumber - segments_.back().sequence - 1) *
                    playlist.targetDuration;
        } else {
            // Reached only for the first entry when no date-time or known place applies and its
            // sequence is not past the last known one.
            entry.start = fallbackStart;
        }
        // Keeps starts non-decreasing, which locate's binary search needs. A date jumping back to
        // 1003 after a segment that ends at 1006 puts the entry at 1006. A jump forward is left as
        // a hole.
        if (!merged.empty() && entry.start < merged.back().end() - kEpsilon) {
            entry.start = merged.back().end();
        }
        // Gap segments are loaded from the moment they appear, so advance() passes over them
        // without a fetch.
        entry.loaded = entry.loaded || entry.gap;
        merged.push_back(entry);
    }
    // Segments that dropped off the playlist's head disappear here, together with their loaded
    // flags.
    segments_ = std::move(merged);
    lastSequence_ = segments_.empty() ? 0 : segments_.back().sequence;
    ended_ = playlist.endList;
    // True on the first merge, on a higher last sequence, or when endList is newly seen; a reload
    // with the same tail reports false.
    result.advanced = !hadSegments || lastSequence_ > previousLast || (ended_ && !previousEnded);
    return result;
}

double MediaTimeline::start() const {
    return segments_.empty() ? 0 : segments_.front().start;
}

double MediaTimeline::end() const {
    return segments_.empty() ? 0 : segments_.back().end();
}

// Segments ending no later than kEpsilon past t are skipped, so a t sitting on a boundary belongs
// to the next segment. Past the last end there is no index.
std::optional<std::size_t> MediaTimeline::locate(double t) const {
    const auto found =
        std::upper_bound(segments_.begin(), segments_.end(), t + kEpsilon,
                         [](double value, const TimelineSegment& s) { return value < s.end(); });
    if (found == segments_.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - segments_.begin());
}

double MediaTimeline::bufferedAhead(double t) const {
    const auto index = locate(t);
    if (!index) {
        return 0;
    }
    double total = 0;
    for (std::size_t i = *index; i < segments_.size() && segments_[i].loaded; ++i) {
        const auto& s = segments_[i];
        // The first segment counts from max(t, start), so a t in a hole before it counts that
        // segment whole.
        total += i == *index ? s.end() - std::max(t, s.start) : s.duration;
    }
    return std::max(0.0, total);
}

// With t inside a loaded segment, the part of it already played is added to every loaded segment
// before it. A t inside an unloaded segment gives 0. A t past the end (no index) sums the loaded
// run at the tail.
double MediaTimeline::bufferedBehind(double t) const {
    auto index = locate(t);
    std::size_t i = index ? *index : segments_.size();
    double total = 0;
    if (index && segments_[i].loaded && t > segments_[i].start) {
        total += t - segments_[i].start;
    } else if (index && !segments_[i].loaded) {
        return 0;
    }
    while (i-- > 0 && segments_[i].loaded) {
        total += segments_[i].duration;
    }
    return total;
}

// Walks loaded segments from locate(from), jumping forward over holes between them, and stops at
// the end of the loaded run. From 10 in a loaded 8-14 followed by a loaded 14-20, 7 s ends at 17;
// if 14-20 is not loaded, it returns 14 with *starved set.
double MediaTimeline::advance(double from, double seconds, bool* starved) const {
    if (starved != nullptr) {
        *starved = false;
    }
    auto index = locate(from);
    double at = from;
    double left = std::max(0.0, seconds);
    while (index && *index < segments_.size() && segments_[*index].loaded) {
        const auto& s = segments_[*index];
        at = std::max(at, s.start);
        const double available = s.end() - at;
        if (left <= available) {
            return at + left;
        }
        left -= available;
        at = s.end();
        ++*index;
    }
    if (starved != nullptr && left > 0) {
        const bool pastLast = !index || *index >= segments_.size();
        // Past the last segment of an ended playlist is the end, not a stall.
        *starved = !(pastLast && ended_);
    }
    return at;
}

// Returns the first unloaded segment only while the loaded run before it is strictly shorter than
// target. At t=10 in a loaded 8-14, a target of 6 returns the next segment and a target of 4
// returns none; a target of 0 never asks for anything.
std::optional<std::size_t> MediaTimeline::nextToLoad(double t, double target) const {
    auto index = locate(t);
    if (!index) {
        return std::nullopt;
    }
    double ahead = 0;
    for (std::size_t i = *index; i < segments_.size(); ++i) {
        const auto& s = segments_[i];
        if (!s.loaded) {
            return ahead < target ? std::optional<std::size_t>(i) : std::nullopt;
        }
        ahead += i == *index ? s.end() - std::max(t, s.start) : s.duration;
    }
    return std::nullopt;
}

// Sequences no longer on the timeline (dropped from the playlist head) are ignored.
void MediaTimeline::markLoaded(std::uint64_t sequence) {
    if (auto* segment = find(sequence)) {
        segment->loaded = true;
    }
}

void MediaTimeline::markAllLoaded() {
    for (auto& segment : segments_) {
        segment.loaded = true;
    }
}

}  // namespace orlevo::detail
