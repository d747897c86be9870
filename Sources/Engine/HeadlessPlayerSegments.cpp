/*
 * Fetches the current media playlist's segments one request at a time. maybeLoadSegment asks the
 * timeline for the next segment inside the buffer target, asks segmentSteps_ whether an init
 * section, a key or the segment itself comes first, and stores that single request in
 * segmentRequest_. Each completion handler drops results from an older generation, clears
 * segmentRequest_ and calls maybeLoadSegment again, so loading goes on until the target is
 * covered. Each segment request arms a timer that can abandon a slow download for a lower variant.
 * Failures go through failMedia to failOver, and to fail when no other variant or source is left.
 */
#include "Engine/HeadlessPlayer.h"
#include "Util/ORVLog.h"
#include "Util/UrlRedaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace orlevo::detail {

// Non-finite or negative targets are ignored. A valid one starts a load attempt at once, so a
// raised target begins filling without waiting for the next completion.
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
    // Before the media is loaded, only the type and the target are filled in and the level keeps
    // its default.
    if (owner_.phase_ != Phase::loaded) {
        return level;
    }
    const double at = owner_.position();
    // The backward level is capped at the target, so 30 s behind with a 10 s target reports 10.
    // The forward level is not capped.
    level.level = type == VendorBufferType::backwardDuration
                      ? std::min(owner_.timeline_.bufferedBehind(at), owner_.bufferTarget_)
                      : owner_.timeline_.bufferedAhead(at);
    return level;
}

void HeadlessPlayer::maybeLoadSegment() {
    // The rendition loaders are pumped on every call, even when the guards below stop the main
    // request.
    pumpRenditions();
    // segmentRequest_ being set means a request is already in flight; only one runs at a time.
    if (!options_.loadSegments || switchingCdn_ || segmentRequest_ || phase_ != Phase::loaded ||
        !hasMedia_) {
        return;
    }
    // The target is floored at 0.001 s, so a target of zero still asks for a positive window.
    const auto index = timeline_.nextToLoad(position(), std::max(bufferTarget_, 0.001));
    if (!index) {
        return;
    }
    const auto& entry = timeline_.segments()[*index];
    // A timeline entry whose playlist index lies past the current media playlist is not fetched.
    if (entry.playlistIndex >= media_.segments.size()) {
        return;
    }
    // The wake-up callback carries the generation, so one that arrives after generation_ has moved
    // on is dropped.
    auto next =
        segmentSteps_.next(media_, entry, [weak = weak_from_this(), generation = generation_] {
            if (auto* self = alive(weak); self != nullptr && generation == self->generation_) {
                self->maybeLoadSegment();
            }
        });
    switch (next.step) {
        // No request is made; loading resumes only through the callback passed to
        // segmentSteps_.next.
        case SegmentFetch::Step::wait:
            return;
        case SegmentFetch::Step::failure:
            failMedia("Key", *next.failure);
            return;
        case SegmentFetch::Step::initSection:
            segmentRequest_ = fetch(next.kind, HttpMethod::get, next.url, std::move(next.headers),
                                    std::nullopt, &HeadlessPlayer::onInitSection);
            return;
        case SegmentFetch::Step::key:
            segmentRequest_ =
                fetch(next.kind, HttpMethod::get, next.url, std::move(next.headers), std::nullopt,
                      &HeadlessPlayer::onAesKey, std::move(next.keyClaim));
            return;
        case SegmentFetch::Step::segment:
            segmentRequest_ = fetch(next.kind, HttpMethod::get, next.url, std::move(next.headers),
                                    std::nullopt, &HeadlessPlayer::onSegment);
            // Only segment requests arm the abandon timer, sized from the segment's duration. Init
            // sections and keys are never abandoned this way.
            armAbandonTimer(entry.duration);
            return;
    }
}

void HeadlessPlayer::cancelAbandonTimer() {
    if (abandonTimer_) {
        abandonTimer_->cancel();
        abandonTimer_.reset();
    }
}

namespace {

// The buffer kept when a slow segment is weighed against it, seconds.
constexpr double kAbandonMargin = 2;
// The shortest wait before a segment is given up, in its durations.
constexpr double kShortestAbandonShare = 0.5;

}  // namespace

void HeadlessPlayer::armAbandonTimer(double segmentDuration) {
    // Any earlier timer is cancelled first, so at most one is pending.
    cancelAbandonTimer();
    const auto* variant = currentVariant();
    // Without a measured throughput there is nothing to tell a slow segment by.
    if (variant == nullptr || variant->bandwidth == 0 || !(segmentDuration > 0) ||
        !estimator_.hasEstimate()) {
        return;
    }
    // Failed variants do not count as a fallback, and neither do variants outside candidates_.
    const bool lowerExists = std::any_of(candidates_.begin(), candidates_.end(), [&](auto i) {
        return failedVariants_.count(i) == 0 && master_.variants[i].bandwidth < variant->bandwidth;
    });
    if (!lowerExists) {
        return;  // nothing to fall back to: the request takes the time it takes
    }
    // The start tick and the expected size are kept for abandonSegment, which turns them into a
    // throughput sample.
    segmentRequestTick_ = tickSeconds();
    segmentRequestBits_ = static_cast<double>(variant->bandwidth) * segmentDuration;
    const double expected = segmentRequestBits_ / std::max(estimator_.estimate(), 1.0);
    const double ahead = timeline_.bufferedAhead(position());
    // Example: 4,000,000 bit/s and 6 s segments give 24,000,000 bits; at an estimate of 8,000,000
    // bit/s that is 3 s expected. With 10 s ahead, the wait is min(6, 8) = 6 s. With 3 s ahead,
    // min(6, 1) = 1 s is raised to the floor of 3 s, half a duration.
    const double wait = std::max(kShortestAbandonShare * segmentDuration,
                                 std::min(2 * expected, ahead - kAbandonMargin));
    abandonTimer_ = scheduler_->runAfterOnMain(
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(wait)),
        [weak = weak_from_this()] {
            if (auto* self = alive(weak)) {
                self->abandonTimer_.reset();
                self->abandonSegment();
            }
        });
}

void HeadlessPlayer::abandonSegment() {
    if (!segmentRequest_ || phase_ != Phase::loaded) {
        return;
    }
    const auto* variant = currentVariant();
    const double elapsed = tickSeconds() - segmentRequestTick_;
    if (variant == nullptr || !(elapsed > 0)) {
        return;
    }
    // All that is known is that the segment did not arrive in `elapsed` seconds: the
    // estimate takes half of it as having come in that time.
    estimator_.addSample(static_cast<std::uint64_t>(segmentRequestBits_ / 16), elapsed);
    std::size_t choice = adaptiveChoice();
    // If the lowered estimate already picks a cheaper variant, that one is used. Otherwise the
    // usable candidate with the highest bandwidth below the current one is used. With none, the
    // request keeps running.
    if (master_.variants[choice].bandwidth >= variant->bandwidth) {
        // The estimate still allows this variant: one step down.
        std::optional<std::size_t> lower;
        for (const auto i : candidates_) {
            const auto rate = master_.variants[i].bandwidth;
            if (failedVariants_.count(i) == 0 && rate < variant->bandwidth &&
                (!lower || rate > master_.variants[*lower].bandwidth)) {
                lower = i;
            }
        }
        if (!lower) {
            return;
        }
        choice = *lower;
    }
    ++abandonedSegments_;
    ORV_LOG_D("Segment {} of variant {} still loading after {:.1f} s: going down to variant {}",
              segmentSteps_.sequence(), variant_, elapsed, choice);
    // switchVariant cancels the in-flight request and the abandon timer.
    switchVariant(choice);
}

void HeadlessPlayer::failMedia(const std::string& what, const LoadResult& result) {
    const auto& outcome = result.outcome;
    const bool status = outcome.hasResponse();
    const std::string message =
        status
            ? fmt::format("{} of segment {} answered HTTP {}: {}", what, segmentSteps_.sequence(),
                          outcome.response().statusCode, redactUrl(result.url))
            : fmt::format("{} of segment {} could not be loaded ({}): {}", what,
                          segmentSteps_.sequence(), redactUrlsInText(outcome.failure().description),
                          redactUrl(result.url));
    // Only connection and TLS failures count as unreachable, which lets failOver try another
    // source before another variant. HTTP statuses and other failures go to variant failover.
    const bool unreachable =
        !status && (outcome.failure().kind == HttpTransportFailure::Kind::connection ||
                    outcome.failure().kind == HttpTransportFailure::Kind::tls);
    if (!failOver(message, unreachable)) {
        fail(status ? HeadlessErrorCode::segmentHttpStatus : HeadlessErrorCode::segmentUnreachable,
             message);
    }
}

void HeadlessPlayer::onInitSection(std::uint64_t generation, LoadResult result) {
    if (generation != generation_) {
        return;
    }
    // segmentRequest_ is cleared before maybeLoadSegment runs, because that call returns early
    // while it is set.
    segmentRequest_.reset();
    if (!result.ok()) {
        failMedia("Init section", result);
        return;
    }
    // Init-section bytes count towards fetchedBytes_ but not towards fetchedSegments_.
    fetchedBytes_ += result.outcome.response().body.size();
    segmentSteps_.onInitSection(std::move(result.outcome).response().body);
    maybeLoadSegment();
}

void HeadlessPlayer::onAesKey(std::uint64_t generation, LoadResult result) {
    if (generation != generation_) {
        return;
    }
    segmentRequest_.reset();
    // segmentSteps_.onKey decides whether the key response is usable. It is given the whole
    // result, failed or not.
    if (!segmentSteps_.onKey(result)) {
        failMedia("Key", result);
        return;
    }
    maybeLoadSegment();
}

void HeadlessPlayer::onSegment(std::uint64_t generation, LoadResult result) {
    if (generation != generation_) {
        return;
    }
    segmentRequest_.reset();
    // The timer is cancelled as soon as the segment completes, so a late expiry cannot switch
    // variants.
    cancelAbandonTimer();
    if (!result.ok()) {
        failMedia("Segment", result);
        return;
    }
    auto body = std::move(result.outcome).response().body;
    ++fetchedSegments_;
    fetchedBytes_ += body.size();
    // The throughput sample uses the body size as received, before decryption.
    estimator_.addSample(body.size(), result.seconds);
    if (!segmentSteps_.decrypt(body)) {
        // A decryption failure is wrapped as a transport failure of kind other. failMedia
        // therefore treats it as reachable and goes to variant failover, not to a source switch.
        failMedia("Decryption",
                  LoadResult{HttpTransportFailure{HttpTransportFailure::Kind::other,
                                                  "AES-128 decryption failed", std::nullopt},
                             result.attempts, result.seconds, result.url});
        return;
    }
    // The segment is marked loaded even when no sink is set.
    timeline_.markLoaded(segmentSteps_.sequence());
    if (options_.sink) {
        if (auto loaded = segmentSteps_.handOver(timeline_, media_, std::move(body))) {
            loaded->separateAudio = audioLoader_ != nullptr;
            outputFed_ = true;
            // An init section handed over with the segment marks the output as fragmented.
            outputFragmented_ = !loaded->initSection.empty();
            options_.sink->push(std::move(*loaded));
        }
    }
    // When updateStall returns false, loading stops here.
    if (!updateStall(generation)) {
        return;
    }
    const std::size_t choice = adaptiveChoice();
    // A change of variant requests the new media playlist rather than loading the next segment of
    // the old one.
    if (choice != variant_) {
        switchVariant(choice);
        return;
    }
    maybeLoadSegment();
}

}  // namespace orlevo::detail
