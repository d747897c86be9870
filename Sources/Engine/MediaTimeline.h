// MediaTimeline: the segments of the media playlist being followed, placed on the engine's
// timeline (seconds since 1970 for live streams, seconds from the start otherwise), with
// what of them is loaded.
//
// Placement. Each live segment sits at its own EXT-X-PROGRAM-DATE-TIME (the parser carries
// a date-time forward over the segments that lack one; segments before the first one are
// placed back from it); without any date-time, a segment known from an earlier reload keeps
// its place and new ones follow the last. A segment keeps the place it was first given:
// reloads never move media under the playhead. A segment placed before the end of the one
// it follows (a date-time jumping back at a discontinuity) is moved up to that end, so that
// playing never takes time backwards; one placed after it (a jump forward) is simply
// reached later in time, the playhead stepping over the hole.
//
// Loading. Segments are marked loaded by sequence number; EXT-X-GAP segments count as
// loaded (there is nothing to fetch, time passes over them). The playhead advances only
// over loaded segments: advance() stops at the end of the loaded run and says so.
//
// Main loop only (not synchronised).
#pragma once

#include "Engine/HlsPlaylistParser.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace orlevo::detail {

struct TimelineSegment {
    std::uint64_t sequence = 0;
    double start = 0;
    double duration = 0;
    /// Index of the segment in the playlist last merged.
    std::size_t playlistIndex = 0;
    bool loaded = false;
    bool gap = false;
    [[nodiscard]] double end() const { return start + duration; }
};

class MediaTimeline {
public:
    struct Update {
        /// The playlist gained segments (or its end) since the last one.
        bool advanced = false;
    };

    /// Merges `playlist`. `live` places segments on date-times; `fallbackStart` places the
    /// first segment when nothing else can (no date-time, no known segment).
    Update update(const MediaPlaylist& playlist, bool live, double fallbackStart);

    /// Forgets everything (a new source).
    void clear();
    /// Forgets what was loaded (a seek away, a switch that discards the buffer).
    void clearLoaded();

    [[nodiscard]] bool empty() const { return segments_.empty(); }
    [[nodiscard]] const std::deque<TimelineSegment>& segments() const { return segments_; }
    /// Start of the first segment and end of the last (0 when empty).
    [[nodiscard]] double start() const;
    [[nodiscard]] double end() const;

    /// Index of the segment playing at `t`: the first whose end lies after `t`.
    [[nodiscard]] std::optional<std::size_t> locate(double t) const;

    /// Seconds of loaded media from `t` on, up to the first segment not loaded.
    [[nodiscard]] double bufferedAhead(double t) const;
    /// Seconds of loaded media before `t`, back to the first segment not loaded.
    [[nodiscard]] double bufferedBehind(double t) const;

    /// Where the playhead is after playing `seconds` from `from` over loaded media;
    /// `*starved` (when given) is set when loaded media ran out first.
    [[nodiscard]] double advance(double from, double seconds, bool* starved = nullptr) const;

    /// Index of the first segment to load for a buffer of `target` seconds ahead of `t`;
    /// none when the buffer is full or the playlist has nothing more.
    [[nodiscard]] std::optional<std::size_t> nextToLoad(double t, double target) const;

    void markLoaded(std::uint64_t sequence);
    void markAllLoaded();

private:
    [[nodiscard]] TimelineSegment* find(std::uint64_t sequence);

    std::deque<TimelineSegment> segments_;
    std::uint64_t lastSequence_ = 0;
    bool ended_ = false;
};

}  // namespace orlevo::detail
