#include "Engine/DateRangeTracker.h"

#include <fmt/format.h>

#include <algorithm>

namespace orlevo::detail {

namespace {

template <typename T>
bool fill(std::optional<T>& into, const std::optional<T>& later) {
    if (!into && later) {
        into = later;
        return true;
    }
    return false;
}

bool fill(std::string& into, const std::string& later) {
    if (into.empty() && !later.empty()) {
        into = later;
        return true;
    }
    return false;
}

}  // namespace

bool mergeDateRange(HlsDateRange& into, const HlsDateRange& later) {
    bool changed = false;
    changed |= fill(into.dateRangeClass, later.dateRangeClass);
    changed |= fill(into.endDate, later.endDate);
    changed |= fill(into.duration, later.duration);
    changed |= fill(into.plannedDuration, later.plannedDuration);
    changed |= fill(into.scte35Cmd, later.scte35Cmd);
    changed |= fill(into.scte35Out, later.scte35Out);
    changed |= fill(into.scte35In, later.scte35In);
    if (!into.endOnNext && later.endOnNext) {
        into.endOnNext = true;
        changed = true;
    }
    for (const auto& attribute : later.clientAttributes) {
        const bool known =
            std::any_of(into.clientAttributes.begin(), into.clientAttributes.end(),
                        [&](const auto& existing) { return existing.first == attribute.first; });
        if (!known) {
            into.clientAttributes.push_back(attribute);
            changed = true;
        }
    }
    return changed;
}

std::vector<HlsDateRange> DateRangeTracker::update(const std::vector<HlsDateRange>& ranges) {
    std::vector<HlsDateRange> changed;
    for (const auto& range : ranges) {
        // Ranges without an ID cannot be told apart across reloads: keyed by start date.
        const std::string key = range.id.empty()
                                    ? fmt::format("@{}", range.startDate.time_since_epoch().count())
                                    : range.id;
        auto found = ranges_.find(key);
        if (found == ranges_.end()) {
            changed.push_back(ranges_.emplace(key, range).first->second);
            continue;
        }
        if (mergeDateRange(found->second, range)) {
            // A range both merged and listed again in this playlist is reported once.
            const auto already = std::find_if(changed.begin(), changed.end(), [&](const auto& r) {
                return r.id == found->second.id && r.startDate == found->second.startDate;
            });
            if (already != changed.end()) {
                *already = found->second;
            } else {
                changed.push_back(found->second);
            }
        }
    }
    // Ranges a live playlist no longer lists and that began before everything it lists
    // have slid out of the window: forgotten, so that a long session does not keep them all.
    if (!ranges.empty()) {
        auto earliest = ranges.front().startDate;
        for (const auto& range : ranges) {
            earliest = std::min(earliest, range.startDate);
        }
        std::erase_if(ranges_, [&](const auto& entry) {
            const bool listed = std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) {
                return r.id == entry.second.id && r.startDate == entry.second.startDate;
            });
            return !listed && entry.second.startDate < earliest;
        });
    }
    return changed;
}

}  // namespace orlevo::detail
