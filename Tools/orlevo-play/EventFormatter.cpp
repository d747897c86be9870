/*
 * Turns JSON listener calls into single readable lines, each led by a clock time. line() filters
 * first: time changes only update the remembered playhead, empty metadata is dropped, and
 * state-like calls are compared with the last text shown for that call name. text() picks a
 * rendering per call name and falls back to a spoken name or a key=value list. Ad marks are kept
 * sorted, so ad calls can be placed within their break by the last reported position.
 */
#include "EventFormatter.h"

#include "JsonEventWriter.h"
#include "StatusLine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

namespace orlevo::play {
namespace {

using nlohmann::json;

/// Below this a number of seconds is a position in a title, above it an instant: no
/// title lasts three years, and no live stream started before 1973.
constexpr double kFirstInstant = 1e8;

/// Marks closer than this follow each other in one break.
constexpr double kBreakGap = 0.5;
/// How far ahead of the reported position an ad's calls may come.
constexpr double kAdLead = 2;

// Gives NaN when the field is missing or not a number. Callers test with isfinite, and spanText
// and clockText show dashes for it.
double number(const json& call, const char* name) {
    const auto found = call.find(name);
    return found != call.end() && found->is_number() ? found->get<double>() : NAN;
}

// {"on":"onFoo","a":1,"b":"x"} gives "onFoo a=1 b=x". Strings go in unquoted and other values as
// compact JSON, in the object's key order.
std::string genericText(const json& call) {
    std::string text = call.value("on", std::string("?"));
    for (const auto& [name, value] : call.items()) {
        if (name == "on" || name == "event" || name == "timestamp") {
            continue;
        }
        text += ' ';
        text += name;
        text += '=';
        text += value.is_string() ? value.get<std::string>() : jsonLine(value);
    }
    return text;
}

/// "onStallStarted" -> "stall started".
std::string spokenName(const std::string& operation) {
    std::string words;
    // Only a leading "on" is skipped. Other names keep all their letters apart from the word
    // split, so "Ready" becomes "ready".
    for (std::size_t i = operation.rfind("on", 0) == 0 ? 2 : 0; i < operation.size(); ++i) {
        const char c = operation[i];
        if (c >= 'A' && c <= 'Z') {
            if (!words.empty()) {
                words += ' ';
            }
            words += static_cast<char>(c - 'A' + 'a');
        } else {
            words += c;
        }
    }
    return words;
}

}  // namespace

std::string spanText(double seconds) {
    if (!std::isfinite(seconds)) {
        return "-:--";
    }
    // Rounds to whole seconds and clamps negatives to zero. 3725.4 gives 1:02:05, 59.6 gives 1:00
    // and -3 gives 0:00.
    const auto whole = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    if (whole >= 3600) {
        return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
    }
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string clockText(double instant, long utcOffsetSeconds) {
    // Non-finite or far out-of-range instants show dashes before any time_t conversion.
    if (!std::isfinite(instant) || std::fabs(instant) > 1e15) {
        return "--:--:--";
    }
    // The offset is added before gmtime_r, so the UTC fields show the shifted time. Instant 3661.7
    // with offset 3600 gives 7261, shown as 02:01:01.
    const auto seconds = static_cast<std::time_t>(std::floor(instant)) + utcOffsetSeconds;
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr) {
        return "--:--:--";
    }
    return fmt::format("{:02}:{:02}:{:02}", parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::string restrictionName(long long number) {
    switch (number) {
        case 100:
            return "not over WiFi";
        case 101:
            return "not over cellular";
        case 102:
            return "not on phones";
        case 103:
            return "not on tablets";
        case 104:
            return "not on set-top boxes";
        case 105:
            return "not on jailbroken devices";
        case 106:
            return "not outside the home network";
        case 107:
            return "not on iOS";
        case 200:
            return "no rewind";
        case 201:
            return "no fast-forward";
        case 202:
            return "no pause";
        case 203:
            return "no resume";
        case 204:
            return "no seeking forward";
        case 205:
            return "no seeking backward";
        case 206:
            return "no restart";
        case 207:
            return "no time shift";
        case 300:
            return "not on an extended display";
        case 301:
            return "not over AirPlay";
        // An unknown number gives an empty name, and the restrictions line then shows the number
        // alone.
        default:
            return "";
    }
}

std::string queryValue(const std::string& url, const std::string& name) {
    const auto query = url.find('?');
    if (query == std::string::npos) {
        return "";
    }
    std::size_t at = query + 1;
    while (at < url.size()) {
        // An item ends at the next '&' or '#', whichever comes first. When neither is found, npos
        // takes the rest of the URL.
        const auto end = std::min(url.find('&', at), url.find('#', at));
        const std::string item = url.substr(at, end == std::string::npos ? end : end - at);
        // Matches the name followed by '=' at the start of an item. For "x?ad=7&b=2#f" and "ad",
        // the first item "ad=7" gives "7".
        if (item.rfind(name + "=", 0) == 0) {
            return item.substr(name.size() + 1);
        }
        // Items after '#' are never searched, so "x?b=2#ad=7" gives an empty value.
        if (end == std::string::npos || url[end] == '#') {
            break;
        }
        at = end + 1;
    }
    return "";
}

std::string EventFormatter::timeText(double seconds) const {
    // 5400 gives 1:30:00, while 1.7e9 reaches kFirstInstant and shows as a clock time.
    return std::fabs(seconds) >= kFirstInstant ? clockText(seconds, utcOffset_) : spanText(seconds);
}

std::optional<std::string> EventFormatter::line(const json& call) {
    const std::string operation = call.value("on", std::string());
    // Only a finite position replaces the last one, which adText uses to place ads.
    if (operation == "onTimeChanged") {
        const double time = number(call, "currentTime");
        if (std::isfinite(time)) {
            position_ = time;
        }
        return std::nullopt;
    }
    if (operation == "onAdMarkData") {
        // Replaces the marks rather than adding to them, then sorts by start and then length. This
        // runs before text() below, so the summary and later ad placement see the new set.
        marks_.clear();
        for (const auto& mark : call.value("marks", json::array())) {
            const double start = number(mark, "position");
            const double length = number(mark, "duration");
            if (std::isfinite(start) && std::isfinite(length)) {
                marks_.emplace_back(start, length);
            }
        }
        std::sort(marks_.begin(), marks_.end());
    }
    // A missing "metadata" field counts as empty here.
    if ((operation == "onMetadataParsed" || operation == "onMetadata") &&
        call.value("metadata", json::array()).empty()) {
        return std::nullopt;
    }
    std::string body = printable(text(call));
    static const std::set<std::string> stateLike = {"onProgramTimeChanged", "onProgramRestrictions",
                                                    "onDurationChanged", "onAdMarkData",
                                                    "onVideoDownloadQualityChanged"};
    // The first call of each state-like name is compared against an empty string, so it prints
    // unless its text is empty. Later calls print only when their text changed.
    if (stateLike.count(operation) != 0) {
        auto& last = lastState_[operation];
        if (last == body) {
            return std::nullopt;
        }
        last = body;
    }
    if (operation == "onSourceUnloaded") {
        // A new source starts its states afresh.
        lastState_.clear();
    }
    const double timestamp = number(call, "timestamp");
    // Eight spaces keep the body aligned with the HH:MM:SS width when a call has no timestamp.
    return (std::isfinite(timestamp) ? clockText(timestamp, utcOffset_) : std::string("        ")) +
           "  " + body;
}

std::string EventFormatter::text(const json& call) {
    const std::string operation = call.value("on", std::string());
    if (operation == "onPlay") {
        return "play from " + timeText(number(call, "time"));
    }
    if (operation == "onPaused") {
        return "paused at " + timeText(number(call, "time"));
    }
    if (operation == "onSeek") {
        return "seek " + timeText(number(call, "position")) + " -> " +
               timeText(number(call, "seekTarget"));
    }
    if (operation == "onTimeShift") {
        // The offset is negated, so a timeShift of -30 reads as 30s behind live.
        return fmt::format("time shift to {}s behind live (to {})", -number(call, "timeShift"),
                           timeText(number(call, "target")));
    }
    if (operation == "onDurationChanged") {
        return "duration " + spanText(number(call, "duration"));
    }
    // Without a timeRange the call falls through to the generic key=value text.
    if (operation == "onProgramTimeChanged" && call.contains("timeRange")) {
        const auto& range = call["timeRange"];
        return "programme " + timeText(number(range, "start")) + "-" +
               timeText(number(range, "end")) + " (" + spanText(number(range, "duration")) + ")";
    }
    if (operation == "onProgramRestrictions") {
        std::string names;
        for (const auto& item : call.value("restrictions", json::array())) {
            // Non-integer entries are skipped. [201, 999] gives "restrictions: 201 no
            // fast-forward, 999".
            if (!item.is_number_integer()) {
                continue;
            }
            const auto value = item.get<long long>();
            const std::string name = restrictionName(value);
            names += (names.empty() ? "" : ", ") + std::to_string(value) +
                     (name.empty() ? "" : " " + name);
        }
        return "restrictions: " + (names.empty() ? std::string("none") : names);
    }
    if (operation == "onAdMarkData") {
        std::size_t breaks = 0;
        for (std::size_t i = 0; i < marks_.size(); ++i) {
            // A new break starts when a mark's start differs from the previous end by more than
            // kBreakGap. Marks (0,10), (10.2,15) and (60,20) give "ad marks: 3 ads in 2 breaks".
            if (i == 0 || std::fabs(marks_[i - 1].first + marks_[i - 1].second - marks_[i].first) >
                              kBreakGap) {
                ++breaks;
            }
        }
        return fmt::format("ad marks: {} ad{} in {} break{}", marks_.size(),
                           marks_.size() == 1 ? "" : "s", breaks, breaks == 1 ? "" : "s");
    }
    if (operation == "onAdStarted") {
        return adText(call, "started");
    }
    if (operation == "onAdQuartile") {
        return adText(call, call.value("quartile", std::string("quartile")));
    }
    if (operation == "onAdFinished") {
        return adText(call, "finished");
    }
    if (operation == "onError") {
        std::string text = "error " + call.value("code", std::string()) + ": " +
                           call.value("message", std::string());
        if (call.contains("category") && call["category"].is_string()) {
            text += " [" + call["category"].get<std::string>() + "]";
        }
        return text;
    }
    if (operation == "onVideoDownloadQualityChanged" && call.contains("videoQualityNew") &&
        call["videoQualityNew"].is_object()) {
        const auto& quality = call["videoQualityNew"];
        return fmt::format("video quality {} ({} kbit/s, {}x{})",
                           quality.value("label", std::string()),
                           quality.value("bitrate", 0LL) / 1000, quality.value("width", 0),
                           quality.value("height", 0));
    }
    // A call with nothing beyond on, event and timestamp reads as words, so onStallEnded becomes
    // "stall ended". Any other field switches the line to key=value text.
    const bool plain = std::all_of(call.items().begin(), call.items().end(), [](const auto& item) {
        return item.key() == "on" || item.key() == "event" || item.key() == "timestamp";
    });
    return plain ? spokenName(operation) : genericText(call);
}

std::string EventFormatter::adText(const json& call, const std::string& what) const {
    const std::string data = call.value("data", std::string());
    const std::string id = queryValue(data, "ad");
    std::string place;
    if (position_) {
        // The ad under the playhead, counted within its break (marks that follow each
        // other without a gap). An ad's calls come as the playhead reaches it, before the
        // player reports the new position: the latest ad starting up to a moment ahead.
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < marks_.size(); ++i) {
            const auto [start, length] = marks_[i];
            // Each mark's window is widened by kAdLead on both sides, and the last match in sorted
            // order wins. With marks (100,15), (115,15), (130,15) and (200,30), position 114
            // matches the first two and picks the second.
            if (start <= *position_ + kAdLead && *position_ <= start + length + kAdLead) {
                found = i;
            }
        }
        if (found) {
            std::size_t first = *found;
            // Walks back and then forward over marks that touch within kBreakGap. In the example
            // the break spans the first three marks, giving " 2/3".
            while (first > 0 && std::fabs(marks_[first - 1].first + marks_[first - 1].second -
                                          marks_[first].first) <= kBreakGap) {
                --first;
            }
            std::size_t last = *found;
            while (last + 1 < marks_.size() && std::fabs(marks_[last].first + marks_[last].second -
                                                         marks_[last + 1].first) <= kBreakGap) {
                ++last;
            }
            place = fmt::format(" {}/{}", *found - first + 1, last - first + 1);
        }
    }
    // Without a known position or a matching mark the place is left out, giving "ad started".
    std::string text = "ad" + place + " " + what;
    if (!id.empty()) {
        text += " (" + id + ")";
    }
    if (verbose_ && !data.empty()) {
        text += " " + data;
    }
    return text;
}

}  // namespace orlevo::play
