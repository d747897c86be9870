// SessionReport: what happened in one orlevo-play run, written at exit as a single HTML
// page that needs nothing else (no network, no external assets): a timeline drawn as SVG
// with a lane each for the guide's programmes, ad breaks and their tracking pings,
// beacons (heartbeats and final), CDN and variant changes, stalls and errors, the
// playhead and the video bitrate as it changed; hovering over a mark shows the exact
// event. A table of the session's statistics and a table of every entry follow.
//
// The timeline's axis is the stream's own time (instants for live sources, seconds into
// the title on demand): what happens on the network is placed where the playhead was
// at that moment.
//
// Main loop only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlevo::play {

class SessionReport {
public:
    /// The lanes of the timeline, top to bottom.
    enum class Lane { programme, ad, beacon, network, trouble, playhead, bitrate };

    struct Entry {
        Lane lane = Lane::network;
        /// The CSS class of the mark ("programme", "ad-break", "ping", "heartbeat",
        /// "final-beacon", "cdn", "variant", "stall", "error", "load").
        std::string kind;
        /// Where it starts on the stream's axis; absent until the playhead is known.
        std::optional<double> start;
        /// Spans only: where it ends.
        std::optional<double> end;
        /// When it happened (seconds since 1970).
        double wallTime = 0;
        /// A short label and the exact event, shown on hover.
        std::string label;
        std::string detail;
    };

    /// The page's title line (what was played, how).
    explicit SessionReport(std::string title) : title_(std::move(title)) {}

    /// The playhead at `wallTime`: entries without a place take the latest one.
    void playhead(double position, double wallTime);
    /// A mark at the playhead now.
    void mark(Lane lane, std::string kind, double wallTime, std::string label, std::string detail);
    /// A span on the stream's axis (a programme, an ad break). One span per kind and
    /// start: a repeat replaces the earlier one.
    void span(Lane lane, std::string kind, double start, double end, double wallTime,
              std::string label, std::string detail);
    /// Opens a span at the playhead now (a stall); closeSpan ends the latest open one of
    /// `kind`.
    void openSpan(Lane lane, std::string kind, double wallTime, std::string label,
                  std::string detail);
    void closeSpan(const std::string& kind);
    /// The video bitrate (bits per second) from the playhead now on; a repeat of the last
    /// value adds nothing.
    void bitrate(double bitsPerSecond);
    /// The statistics table: (figure, value) rows, shown in this order.
    void setStats(std::vector<std::pair<std::string, std::string>> rows) {
        stats_ = std::move(rows);
    }

    [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

    /// The page; `utcOffsetSeconds` gives its clock times.
    [[nodiscard]] std::string html(long utcOffsetSeconds) const;

private:
    std::string title_;
    std::vector<Entry> entries_;
    std::vector<std::pair<double, double>> playhead_;  // position, wall time
    std::optional<double> position_;
    std::vector<std::pair<double, double>> bitrate_;  // position, bits per second
    std::vector<std::pair<std::string, std::string>> stats_;
};

/// `text` with &, <, >, " and ' escaped for HTML.
[[nodiscard]] std::string escapeHtml(const std::string& text);

}  // namespace orlevo::play
