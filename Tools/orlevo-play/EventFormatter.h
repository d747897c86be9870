// EventFormatter: listener calls (in their JSON form, see JsonEventWriter.h) as the
// lines a person reads above the status line:
//
//   18:12:03  programme 18:12:00-18:15:00 (3:00)
//   18:12:03  restrictions: 201 no fast-forward, 204 no seeking forward
//   18:12:17  ad 2/4 midpoint (ad-123)
//
// Instants are clock times in the given time zone, spans m:ss, restrictions carry their
// names, ads their place in the break and their id (the tracking URL only when verbose).
// Time changes, metadata without entries and repeats of a state already shown (the same
// programme range, restrictions, duration, ad marks or quality) print nothing.
//
// Main loop only.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orlevo::play {

class EventFormatter {
public:
    /// `utcOffsetSeconds` is added to instants before they are shown as clock times.
    EventFormatter(long utcOffsetSeconds, bool verbose)
        : utcOffset_(utcOffsetSeconds), verbose_(verbose) {}

    /// The line for `call`, or nothing when it shows nothing new.
    [[nodiscard]] std::optional<std::string> line(const nlohmann::json& call);

    /// A number of seconds as a clock time (an instant since 1970) or as m:ss (a
    /// position in a title), whichever it is.
    [[nodiscard]] std::string timeText(double seconds) const;

private:
    [[nodiscard]] std::string text(const nlohmann::json& call);
    [[nodiscard]] std::string adText(const nlohmann::json& call, const std::string& what) const;

    long utcOffset_;
    bool verbose_;
    /// The ad marks of the source: start and length of each ad.
    std::vector<std::pair<double, double>> marks_;
    /// The position the player reported last.
    std::optional<double> position_;
    /// The last line of each state-like call, to leave out repeats.
    std::map<std::string, std::string> lastState_;
};

/// Seconds as m:ss (h:mm:ss from an hour on).
[[nodiscard]] std::string spanText(double seconds);
/// An instant (seconds since 1970) as HH:MM:SS after adding `utcOffsetSeconds`.
[[nodiscard]] std::string clockText(double instant, long utcOffsetSeconds);
/// The name of a restriction number ("no fast-forward"); empty for an unknown number.
[[nodiscard]] std::string restrictionName(long long number);
/// The value of query item `name` in `url`, as written; empty when absent.
[[nodiscard]] std::string queryValue(const std::string& url, const std::string& name);

}  // namespace orlevo::play
