/*
 * Collects the events of one session and turns them into a self-contained HTML page. The recording
 * methods (playhead, mark, span, openSpan/closeSpan, bitrate) append to three lists: entries,
 * playhead samples and bitrate steps. Marks and open spans take the latest playhead position,
 * which stays empty until the first playhead call. That call then gives every still-unplaced entry
 * its position. html() reads all three lists, picks an axis range, draws one SVG lane per Lane
 * value, and then adds the statistics table and a table of the entries in wall-clock order.
 */
#include "SessionReport.h"

#include "EventFormatter.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace orlevo::play {
namespace {

// Layout in SVG user units: a 1200-wide canvas with 110 on the left for lane names and 20 on the
// right, 34 per lane, and 30 above the first lane for the axis labels.
constexpr double kWidth = 1200;
constexpr double kLeft = 110;
constexpr double kRight = 20;
constexpr double kLaneHeight = 34;
constexpr double kTop = 30;

// Indexed both by loop position and by the Lane enum's ordinal, so the order must match Lane:
// programme, ad, beacon, network, trouble, playhead, bitrate.
constexpr std::array<const char*, 7> kLaneNames = {
    "programmes", "ads", "beacons", "CDN, variant", "stalls, errors", "playhead", "video bitrate"};

// The class selectors here match the entry kinds, which html() writes as each mark's class; a kind
// without a rule here is drawn with SVG defaults.
constexpr const char* kStyle = R"(
body { font: 14px/1.4 sans-serif; margin: 24px; color: #222; }
h1 { font-size: 20px; margin: 0 0 4px; }
.sub { color: #666; margin-bottom: 16px; }
svg { background: #fafafa; border: 1px solid #ddd; }
.lane-name { font-size: 12px; fill: #555; }
.axis { font-size: 11px; fill: #777; }
.grid { stroke: #e4e4e4; }
.programme { fill: #cfe3f7; stroke: #6b9bd1; }
.programme-name { font-size: 11px; fill: #234; pointer-events: none; }
.ad-break { fill: #fde2b8; stroke: #e0a040; }
.ping { stroke: #c06000; stroke-width: 2; }
.heartbeat { fill: #3a8f3a; }
.final-beacon { fill: #b00020; }
.cdn, .load { stroke: #5050c0; stroke-width: 3; }
.variant { stroke: #8a5ac8; stroke-width: 2; }
.stall { fill: #f6c0c0; stroke: #c04040; }
.error { stroke: #d00000; stroke-width: 3; }
.playhead { stroke: #222; stroke-width: 4; }
.bitrate { fill: none; stroke: #1f7a8c; stroke-width: 2; }
table.stats { margin-bottom: 16px; }
.mark:hover { opacity: 0.6; }
#detail { white-space: pre-wrap; font-family: monospace; background: #f2f2f2; padding: 8px;
          min-height: 2.8em; margin: 8px 0 16px; }
table { border-collapse: collapse; font-size: 12px; }
td, th { border-bottom: 1px solid #eee; padding: 2px 8px; text-align: left; vertical-align: top; }
td.detail { font-family: monospace; word-break: break-all; }
)";

// On hover, copies the data-detail attribute of any element with class "mark" into the #detail
// box. html() gives each mark group, playhead run and bitrate line that class and attribute.
constexpr const char* kScript = R"(
(function () {
  var box = document.getElementById('detail');
  var marks = document.querySelectorAll('.mark');
  for (var i = 0; i < marks.length; i++) {
    marks[i].addEventListener('mouseenter', function (e) {
      box.textContent = e.currentTarget.getAttribute('data-detail');
    });
  }
})();
)";

// Every coordinate is written with one decimal, e.g. 64 becomes "64.0".
std::string number(double value) {
    return fmt::format("{:.1f}", value);
}

}  // namespace

// Escapes both quote marks, so the result can go into text or into an attribute quoted with either
// mark; all other bytes, including multi-byte UTF-8, pass through unchanged.
std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void SessionReport::playhead(double position, double wallTime) {
    // NaN or infinite positions are dropped entirely: they neither place pending entries nor add a
    // sample.
    if (!std::isfinite(position)) {
        return;
    }
    if (!position_) {
        // What happened before the first position (registration, roll) sits at its start.
        for (auto& entry : entries_) {
            if (!entry.start) {
                entry.start = position;
            }
        }
    }
    position_ = position;
    // Samples are kept in call order; html() relies on that order to split the played stretches.
    playhead_.emplace_back(position, wallTime);
}

// The start is the current playhead, or empty before the first one, and the end stays empty, so
// html() draws a point: a circle in the beacon lane, a vertical line elsewhere.
void SessionReport::mark(Lane lane, std::string kind, double wallTime, std::string label,
                         std::string detail) {
    entries_.push_back({lane, std::move(kind), position_, std::nullopt, wallTime, std::move(label),
                        std::move(detail)});
}

// A match needs the same kind and the same start and an existing end; the lane is not compared.
// The replacement keeps the earlier entry's place in the list, so a programme reported again at
// 1000–1800 replaces the first one and does not stack on it.
void SessionReport::span(Lane lane, std::string kind, double start, double end, double wallTime,
                         std::string label, std::string detail) {
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return;
    }
    for (auto& entry : entries_) {
        if (entry.kind == kind && entry.start == start && entry.end) {
            entry = {
                lane, std::move(kind), start, end, wallTime, std::move(label), std::move(detail)};
            return;
        }
    }
    entries_.push_back(
        {lane, std::move(kind), start, end, wallTime, std::move(label), std::move(detail)});
}

// Start and end are both the current playhead, so the span is zero-width until closeSpan moves its
// end; before any playhead, both are empty and the span is not drawn.
void SessionReport::openSpan(Lane lane, std::string kind, double wallTime, std::string label,
                             std::string detail) {
    entries_.push_back({lane, std::move(kind), position_, position_, wallTime, std::move(label),
                        std::move(detail)});
}

// Searches from the newest entry back and stops at the first one of this kind, whatever it is;
// with no playhead yet the end is left as it was, and with no match nothing happens.
void SessionReport::closeSpan(const std::string& kind) {
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (entry->kind == kind) {
            if (position_) {
                entry->end = position_;
            }
            return;
        }
    }
}

// Nothing is recorded before the first playhead. Consecutive equal values collapse: 3e6, 3e6, 5e6
// leaves two steps.
void SessionReport::bitrate(double bitsPerSecond) {
    if (!position_ || !std::isfinite(bitsPerSecond) ||
        (!bitrate_.empty() && bitrate_.back().second == bitsPerSecond)) {
        return;
    }
    bitrate_.emplace_back(*position_, bitsPerSecond);
}

std::string SessionReport::html(long utcOffsetSeconds) const {
    // The axis spans the playhead and every placed entry; the guide's programmes are
    // clipped to the played part widened by a quarter on each side, so that a day-long
    // guide does not squeeze the session into a line.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const auto& [position, wall] : playhead_) {
        low = std::min(low, position);
        high = std::max(high, position);
    }
    // The first pass leaves out programmes and ads, so the guide cannot widen the axis beyond what
    // actually happened.
    for (const auto& entry : entries_) {
        if (entry.start && entry.lane != Lane::programme && entry.lane != Lane::ad) {
            low = std::min(low, *entry.start);
            high = std::max(high, entry.end.value_or(*entry.start));
        }
    }
    // With neither playhead samples nor placed entries in other lanes, the guide's spans set the
    // range themselves.
    if (!std::isfinite(low)) {
        for (const auto& entry : entries_) {
            if (entry.start) {
                low = std::min(low, *entry.start);
                high = std::max(high, entry.end.value_or(*entry.start));
            }
        }
    }
    // Nothing is placed at all: a nominal 0..1 axis keeps the divisions below finite.
    if (!std::isfinite(low)) {
        low = 0;
        high = 1;
    }
    // A quarter of the range on each side, at least 1 s: with low 100 and high 140 the margin is
    // 10, giving 90..150.
    const double margin = std::max(1.0, (high - low) * 0.25);
    low -= margin;
    high += margin;
    // Axis values of magnitude 1e8 or more are formatted as clock times at the given offset;
    // smaller ones as spans into the title.
    const bool instants = std::fabs(low) >= 1e8;
    const auto timeText = [&](double value) {
        return instants ? clockText(value, utcOffsetSeconds) : spanText(value);
    };
    const double plotWidth = kWidth - kLeft - kRight;
    // Values outside the axis are clamped to its edges, which is what clips long programmes. With
    // the constants, plotWidth is 1070, so the axis midpoint lands at 110 + 535 = 645.
    const auto x = [&](double value) {
        return kLeft + (std::clamp(value, low, high) - low) / (high - low) * plotWidth;
    };
    // 30 + 34 × 7 + 10 = 278.
    const double height = kTop + kLaneHeight * static_cast<double>(kLaneNames.size()) + 10;

    std::string svg = fmt::format(
        "<svg id=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
        "viewBox=\"0 0 {0} {1}\">\n",
        kWidth, height);
    // Each lane gets a grid line along its bottom edge and its name roughly centred vertically.
    for (std::size_t lane = 0; lane < kLaneNames.size(); ++lane) {
        const double y = kTop + kLaneHeight * static_cast<double>(lane);
        svg += fmt::format(
            "<line class=\"grid\" x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/>"
            "<text class=\"lane-name\" x=\"6\" y=\"{}\">{}</text>\n",
            kLeft, number(y + kLaneHeight), kWidth - kRight, number(y + kLaneHeight),
            number(y + kLaneHeight / 2 + 4), kLaneNames[lane]);
    }
    // Seven labels, at each sixth of the axis including both ends.
    for (int tick = 0; tick <= 6; ++tick) {
        const double value = low + (high - low) * tick / 6;
        svg +=
            fmt::format("<text class=\"axis\" x=\"{}\" y=\"18\" text-anchor=\"middle\">{}</text>\n",
                        number(x(value)), escapeHtml(timeText(value)));
    }
    // Marks are inset 6 from the lane's top and end 12 short of its height, leaving a 22-high
    // band.
    const auto laneTop = [](Lane lane) {
        return kTop + kLaneHeight * static_cast<double>(static_cast<int>(lane)) + 6;
    };
    for (const auto& entry : entries_) {
        if (!entry.start) {
            continue;
        }
        // Label and detail are joined by a newline and escaped once, then used both as the hover
        // text for the script and as the native tooltip.
        const std::string hover = escapeHtml(entry.label + "\n" + entry.detail);
        const std::string open =
            fmt::format("<g class=\"mark {}\" data-detail=\"{}\"><title>{}</title>",
                        escapeHtml(entry.kind), hover, hover);
        const double top = laneTop(entry.lane);
        const double bottom = top + kLaneHeight - 12;
        if (entry.end) {
            const double left = x(*entry.start);
            // Widths of at least 2 keep zero-width spans, such as an unclosed stall, visible.
            const double width = std::max(2.0, x(*entry.end) - left);
            svg += open +
                   fmt::format("<rect class=\"{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"/>",
                               escapeHtml(entry.kind), number(left), number(top), number(width),
                               number(bottom - top));
            // Programme names are written only on rectangles wider than 40, where they have room.
            if (entry.lane == Lane::programme && width > 40) {
                svg += fmt::format("<text class=\"programme-name\" x=\"{}\" y=\"{}\">{}</text>",
                                   number(left + 4), number(top + 15), escapeHtml(entry.label));
            }
            svg += "</g>\n";
        } else if (entry.lane == Lane::beacon) {
            svg += open + fmt::format("<circle class=\"{}\" cx=\"{}\" cy=\"{}\" r=\"{}\"/></g>\n",
                                      escapeHtml(entry.kind), number(x(*entry.start)),
                                      number((top + bottom) / 2),
                                      entry.kind == "final-beacon" ? 7 : 5);
        } else {
            svg += open +
                   fmt::format("<line class=\"{}\" x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/></g>\n",
                               escapeHtml(entry.kind), number(x(*entry.start)), number(top),
                               number(x(*entry.start)), number(bottom));
        }
    }
    if (!playhead_.empty()) {
        const double top = laneTop(Lane::playhead) + 10;
        // The played stretches: a jump (seek, time shift, a new source) starts a new one.
        std::size_t from = 0;
        // The loop runs to size inclusive so that the last stretch is also drawn, with i == size
        // forcing a break.
        for (std::size_t i = 1; i <= playhead_.size(); ++i) {
            // A break comes where stream time and wall time advance by more than 3 s apart.
            // Playing from 10 to 11 over 1 s differs by 0; a seek from 10 to 100 over 1 s differs
            // by 89 and starts a new stretch.
            const bool jump = i == playhead_.size() ||
                              std::fabs((playhead_[i].first - playhead_[i - 1].first) -
                                        (playhead_[i].second - playhead_[i - 1].second)) > 3;
            if (!jump) {
                continue;
            }
            const std::string hover =
                escapeHtml("played " + timeText(playhead_[from].first) + " - " +
                           timeText(playhead_[i - 1].first) + "\nfrom " +
                           clockText(playhead_[from].second, utcOffsetSeconds) + " to " +
                           clockText(playhead_[i - 1].second, utcOffsetSeconds) + " (wall clock)");
            // Each stretch is at least 2 wide, so a single sample still shows.
            svg += fmt::format(
                "<g class=\"mark playhead-run\" data-detail=\"{0}\"><title>{0}</title>"
                "<line class=\"playhead\" x1=\"{1}\" y1=\"{2}\" x2=\"{3}\" y2=\"{2}\"/></g>\n",
                hover, number(x(playhead_[from].first)), number(top),
                number(std::max(x(playhead_[i - 1].first), x(playhead_[from].first) + 2)));
            from = i;
        }
    }
    if (!bitrate_.empty()) {
        // A step line: each value holds until the next, the last one up to the playhead.
        double peak = 1;
        for (const auto& [position, value] : bitrate_) {
            peak = std::max(peak, value);
        }
        const double top = laneTop(Lane::bitrate);
        const double bottom = top + kLaneHeight - 12;
        const auto y = [&](double value) { return bottom - value / peak * (bottom - top); };
        std::string points;
        std::string hover;
        for (std::size_t i = 0; i < bitrate_.size(); ++i) {
            const double from = bitrate_[i].first;
            // The last step runs to the current playhead, but never to the left of its own start.
            const double to = i + 1 < bitrate_.size() ? bitrate_[i + 1].first
                                                      : std::max(from, position_.value_or(from));
            points += fmt::format("{},{} {},{} ", number(x(from)), number(y(bitrate_[i].second)),
                                  number(x(to)), number(y(bitrate_[i].second)));
            // Values are shown in kbit/s, e.g. 3500000 as "3500 kbit/s".
            hover += fmt::format("{}: {:.0f} kbit/s\n", timeText(from), bitrate_[i].second / 1000);
        }
        hover = escapeHtml("video bitrate (peak " + fmt::format("{:.0f}", peak / 1000) +
                           " kbit/s)\n" + hover);
        svg += fmt::format(
            "<g class=\"mark bitrate-line\" data-detail=\"{0}\"><title>{0}</title>"
            "<polyline class=\"bitrate\" points=\"{1}\"/></g>\n",
            hover, points);
    }
    svg += "</svg>\n";

    // The table is left out entirely when setStats was never called or was given no rows.
    std::string statsTable;
    if (!stats_.empty()) {
        statsTable =
            "<table class=\"stats\"><thead><tr><th>statistic</th><th>value</th></tr>"
            "</thead><tbody>\n";
        for (const auto& [name, value] : stats_) {
            statsTable +=
                "<tr><td>" + escapeHtml(name) + "</td><td>" + escapeHtml(value) + "</td></tr>\n";
        }
        statsTable += "</tbody></table>\n";
    }

    std::string rows;
    std::vector<const Entry*> ordered;
    for (const auto& entry : entries_) {
        ordered.push_back(&entry);
    }
    // A stable sort keeps recording order among entries with equal wall times. Because of the
    // sort, the table is in wall-clock order even where the stream positions jump.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Entry* a, const Entry* b) { return a->wallTime < b->wallTime; });
    for (const auto* entry : ordered) {
        rows += fmt::format(
            "<tr class=\"{}\"><td>{}</td><td>{}</td><td>{}</td><td class=\"detail\">{}</td></tr>\n",
            escapeHtml(entry->kind), clockText(entry->wallTime, utcOffsetSeconds),
            entry->start ? escapeHtml(timeText(*entry->start)) : std::string(),
            escapeHtml(entry->label), escapeHtml(entry->detail));
    }

    // Style and script are inlined, so the page needs no other file.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<title>orlevo-play session</title><style>" +
           std::string(kStyle) + "</style></head><body>\n<h1>orlevo-play session</h1>\n" +
           "<div class=\"sub\">" + escapeHtml(title_) + "</div>\n" + svg +
           "<div id=\"detail\">Point at a mark to see its event.</div>\n" + statsTable +
           "<table><thead><tr><th>clock</th><th>stream</th><th>what</th><th>event</th></tr>"
           "</thead><tbody>\n" +
           rows + "</tbody></table>\n<script>" + kScript + "</script>\n</body></html>\n";
}

}  // namespace orlevo::play
