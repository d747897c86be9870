/*
 * Builds retry rules per request kind, decides whether an outcome is worth retrying, and computes
 * the wait before a given retry. standard() gives playlists and keys three retries and segments
 * two, all with the given timeout. noRetries() keeps those timeouts and sets every retry count to
 * zero.
 */
#include "Engine/RetryPolicy.h"

#include <algorithm>
#include <cmath>

namespace orlevo::detail {

RetryPolicy RetryPolicy::standard(std::chrono::milliseconds requestTimeout) {
    RetryPolicy policy;
    RetryRule playlist;
    playlist.timeout = requestTimeout;
    playlist.maxRetries = 3;
    RetryRule key = playlist;
    RetryRule segment = playlist;
    segment.maxRetries = 2;
    policy.setRule(EngineRequestKind::playlist, playlist);
    policy.setRule(EngineRequestKind::key, key);
    policy.setRule(EngineRequestKind::segment, segment);
    return policy;
}

RetryPolicy RetryPolicy::noRetries(std::chrono::milliseconds requestTimeout) {
    RetryPolicy policy = standard(requestTimeout);
    for (auto kind :
         {EngineRequestKind::playlist, EngineRequestKind::key, EngineRequestKind::segment}) {
        RetryRule rule = policy.rule(kind);
        rule.maxRetries = 0;
        policy.setRule(kind, rule);
    }
    return policy;
}

// Retries request timeouts, rate limiting and server errors, and treats every other HTTP status as
// final. Transport failures are retried unless the request was invalid or cancelled.
bool RetryPolicy::isRetryable(const HttpOutcome& outcome) {
    if (outcome.hasResponse()) {
        const long status = outcome.response().statusCode;
        return status == 408 || status == 429 || (status >= 500 && status <= 599);
    }
    const auto kind = outcome.failure().kind;
    return kind != HttpTransportFailure::Kind::invalidRequest &&
           kind != HttpTransportFailure::Kind::cancelled;
}

// Exponential backoff: retry 1 waits firstDelay and each later retry doubles it, capped at
// maxDelay but never below firstDelay, then scaled by a factor in [1-jitter, 1+jitter]. With
// firstDelay 500 ms, maxDelay of at least 2 s, retry 3, jitter 0.2 and random01 0.5, base is 2000
// and spread 1.0, giving 2000 ms.
std::chrono::milliseconds RetryPolicy::delayBefore(EngineRequestKind kind, int retry,
                                                   double random01) const {
    const RetryRule& r = rule(kind);
    const double first = static_cast<double>(r.firstDelay.count());
    const double cap = static_cast<double>(std::max(r.maxDelay, r.firstDelay).count());
    // Clamping keeps ldexp finite for large retries and keeps retry 0 or below at firstDelay.
    const int doublings = std::clamp(retry - 1, 0, 30);
    const double base = std::min(cap, first * std::ldexp(1.0, doublings));
    const double jitter = std::clamp(r.jitter, 0.0, 1.0);
    const double spread = 1.0 - jitter + 2.0 * jitter * std::clamp(random01, 0.0, 1.0);
    return std::chrono::milliseconds(static_cast<long long>(std::llround(base * spread)));
}

}  // namespace orlevo::detail
