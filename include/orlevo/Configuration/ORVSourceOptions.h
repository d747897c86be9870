// ORVSourceOptions: where playback of a source starts. A plain value; copy freely,
// any thread.
#pragma once

#include <orlevo/Configuration/ORVTimelineReferencePoint.h>

#include <optional>

/// Where playback of a source starts. A plain value; copy freely, any thread.
struct ORVSourceOptions {
    /// Starts `offset` seconds from `reference`.
    ORVSourceOptions(double offset, std::optional<ORVTimelineReferencePoint> reference)
        : startOffset(offset), startOffsetTimelineReference(reference) {}

    /// Seconds from the reference point at which playback starts.
    double startOffset;
    /// What the offset is measured from; absent leaves the engine's default.
    std::optional<ORVTimelineReferencePoint> startOffsetTimelineReference;

    friend bool operator==(const ORVSourceOptions&, const ORVSourceOptions&) = default;
};
