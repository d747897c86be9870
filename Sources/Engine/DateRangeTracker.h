// DateRangeTracker: the date ranges of a stream across playlist reloads, merged by ID.
// A later EXT-X-DATERANGE with a known ID adds the attributes the earlier ones lacked
// (END-DATE, DURATION, SCTE35-IN once an ad break ends); attributes already known keep
// their first value. Each range is reported when first seen and again whenever a merge
// changed it, so that a consumer learns the end of a range announced open. Ranges that
// have left a live playlist's window are forgotten.
//
// Main loop only (not synchronised).
#pragma once

#include "Engine/HlsPlaylistParser.h"

#include <map>
#include <string>
#include <vector>

namespace orlevo::detail {

class DateRangeTracker {
public:
    /// Merges the ranges of one playlist; returns the ranges that are new or changed, in
    /// playlist order, merged.
    [[nodiscard]] std::vector<HlsDateRange> update(const std::vector<HlsDateRange>& ranges);

    void clear() { ranges_.clear(); }
    [[nodiscard]] std::size_t size() const { return ranges_.size(); }

private:
    std::map<std::string, HlsDateRange> ranges_;
};

/// Adds to `into` what `later` carries and `into` lacks; true when `into` changed.
bool mergeDateRange(HlsDateRange& into, const HlsDateRange& later);

}  // namespace orlevo::detail
