// RetryPolicy: how the engine retries what it loads, as data. Per request kind (playlist,
// key, segment) a time-out, a number of retries and an exponential backoff with jitter;
// which failures are worth another attempt is decided here, in one place.
//
// A plain value: copy it freely, any thread.
#pragma once

#include "Platform/HttpTransport.h"

#include <array>
#include <chrono>
#include <cstddef>

namespace orlevo::detail {

/// What the engine asks a server for.
enum class EngineRequestKind : std::size_t { playlist, key, segment };

struct RetryRule {
    std::chrono::milliseconds timeout{std::chrono::seconds(15)};
    /// Attempts after the first one.
    int maxRetries = 3;
    /// Wait before the first retry; doubled for each further one, up to maxDelay.
    std::chrono::milliseconds firstDelay{500};
    std::chrono::milliseconds maxDelay{std::chrono::seconds(8)};
    /// Share of the delay drawn at random around it (0.2: +-20 %), so that many players
    /// behind one failed CDN do not come back in step.
    double jitter = 0.2;
};

class RetryPolicy {
public:
    /// Playlists and keys: 3 retries; segments: 2 (a failing segment should move the
    /// engine to another variant rather than hold the buffer up). Every request times out
    /// after `requestTimeout`.
    [[nodiscard]] static RetryPolicy standard(std::chrono::milliseconds requestTimeout);
    /// Every request tried once (load tests, and tests of what a failure leads to).
    [[nodiscard]] static RetryPolicy noRetries(std::chrono::milliseconds requestTimeout);

    [[nodiscard]] const RetryRule& rule(EngineRequestKind kind) const {
        return rules_[static_cast<std::size_t>(kind)];
    }
    void setRule(EngineRequestKind kind, RetryRule rule) {
        rules_[static_cast<std::size_t>(kind)] = rule;
    }

    /// Whether another attempt may succeed: transport failures other than an invalid or
    /// cancelled request, and the statuses 408, 429 and 5xx. A 404 or 403 is final for
    /// the URL (the variant or CDN is wrong, not busy).
    [[nodiscard]] static bool isRetryable(const HttpOutcome& outcome);

    /// Delay before retry number `retry` (1 for the first), with `random01` in [0, 1)
    /// placing it inside the jitter band.
    [[nodiscard]] std::chrono::milliseconds delayBefore(EngineRequestKind kind, int retry,
                                                        double random01) const;

private:
    std::array<RetryRule, 3> rules_{};
};

}  // namespace orlevo::detail
