#include "Engine/HeadlessPlayer.h"
#include "Util/ORVLog.h"
#include "Util/UrlRedaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace orlevo::detail {

void HeadlessPlayer::Buffer::setTargetLevel(double seconds) {
    if (std::isfinite(seconds) && seconds >= 0) {
        owner_.bufferTarget_ = seconds;
        owner_.maybeLoadSegment();
    }
}

VendorBufferLevel HeadlessPlayer::Buffer::getLevel(VendorBufferType type) const {
    VendorBufferLevel level;
    level.type = type;
    level.targetLevel = owner_.bufferTarget_;
    if (owner_.phase_ != Phase::loaded) {
        return level;
    }
    const double at = owner_.position();
    level.level = type == VendorBufferType::backwardDuration
                      ? std::min(owner_.timeline_.bufferedBehind(at), owner_.bufferTarget_)
                      : owner_.timeline_.bufferedAhead(at);
    return level;
}

void HeadlessPlayer::maybeLoadSegment() {
    if (!options_.loadSegments || segmentRequest_ || phase_ != Phase::loaded || !hasMedia_) {
        return;
    }
    const auto index = timeline_.nextToLoad(position(), std::max(bufferTarget_, 0.001));
    if (!index) {
        return;
    }
    const auto& entry = timeline_.segments()[*index];
    if (entry.playlistIndex >= media_.segments.size()) {
        return;
    }
    const auto& segment = media_.segments[entry.playlistIndex];
    HttpHeaders headers;
    if (segment.byteRange) {
        headers.emplace_back(
            "Range", fmt::format("bytes={}-{}", segment.byteRange->offset,
                                 segment.byteRange->offset + segment.byteRange->length - 1));
    }
    loadingSequence_ = entry.sequence;
    segmentRequest_ = fetch(EngineRequestKind::segment, HttpMethod::get, segment.uri,
                            std::move(headers), std::nullopt, &HeadlessPlayer::onSegment);
}

void HeadlessPlayer::onSegment(std::uint64_t generation, LoadResult result) {
    if (generation != generation_) {
        return;
    }
    segmentRequest_.reset();
    if (!result.ok()) {
        const auto& outcome = result.outcome;
        const bool status = outcome.hasResponse();
        const std::string message =
            status ? fmt::format("Segment {} answered HTTP {}: {}", loadingSequence_,
                                 outcome.response().statusCode, redactUrl(result.url))
                   : fmt::format("Segment {} could not be fetched ({}): {}", loadingSequence_,
                                 redactUrlsInText(outcome.failure().description),
                                 redactUrl(result.url));
        if (!failOver(message)) {
            fail(status ? HeadlessErrorCode::segmentHttpStatus
                        : HeadlessErrorCode::segmentUnreachable,
                 message);
        }
        return;
    }
    auto body = std::move(result.outcome).response().body;
    ++fetchedSegments_;
    fetchedBytes_ += body.size();
    estimator_.addSample(body.size(), result.seconds);
    timeline_.markLoaded(loadingSequence_);
    if (options_.sink) {
        if (const auto* entry = [&]() -> const TimelineSegment* {
                for (const auto& s : timeline_.segments()) {
                    if (s.sequence == loadingSequence_) {
                        return &s;
                    }
                }
                return nullptr;
            }()) {
            LoadedSegment loaded;
            loaded.rendition = "video";
            loaded.sequence = entry->sequence;
            loaded.start = entry->start;
            loaded.duration = entry->duration;
            if (entry->playlistIndex < media_.segments.size()) {
                loaded.discontinuity = media_.segments[entry->playlistIndex].discontinuity;
            }
            loaded.bytes = std::move(body);
            options_.sink->push(std::move(loaded));
        }
    }
    if (!updateStall(generation)) {
        return;
    }
    const std::size_t choice = adaptiveChoice();
    if (choice != variant_) {
        switchVariant(choice);
        return;
    }
    maybeLoadSegment();
}

}  // namespace orlevo::detail
