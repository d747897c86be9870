// RetryingLoader: one engine request (playlist, key or segment) carried through its
// retries. A failure the retry policy deems passing (a dropped connection, a time-out, a
// 5xx) is tried again after the policy's backoff with jitter; the completion then hears
// the last outcome, how many attempts it took and how long the last one ran on the steady
// clock (for throughput).
//
// Every request goes out as HttpRequestKind::media with the kind's time-out. The
// completion runs once on the main loop, never after cancel(); it does not run when the
// loader is cancelled. Main loop only.
#pragma once

#include "Engine/RetryPolicy.h"
#include "Platform/HttpTransport.h"
#include "Platform/Scheduler.h"

#include <functional>
#include <memory>
#include <random>
#include <string>

namespace orlevo::detail {

struct LoadResult {
    HttpOutcome outcome;
    int attempts = 0;
    /// Seconds the last attempt took, on the steady clock.
    double seconds = 0;
    /// The URL that answered: the transport's effective URL after redirects, or the
    /// requested one when the transport cannot tell.
    std::string url;

    [[nodiscard]] bool ok() const {
        return outcome.hasResponse() && outcome.response().statusCode >= 200 &&
               outcome.response().statusCode <= 299;
    }
};

class RetryingLoader : public std::enable_shared_from_this<RetryingLoader> {
    struct Token {};

public:
    using Completion = std::function<void(LoadResult)>;

    /// Starts at once. `seed` drives the jitter.
    [[nodiscard]] static std::shared_ptr<RetryingLoader> start(
        std::shared_ptr<Scheduler> scheduler, std::shared_ptr<HttpTransport> transport,
        const RetryPolicy& policy, EngineRequestKind kind, HttpRequest request,
        Completion completion, std::uint32_t seed);

    RetryingLoader(Token, std::shared_ptr<Scheduler> scheduler,
                   std::shared_ptr<HttpTransport> transport, const RetryPolicy& policy,
                   EngineRequestKind kind, HttpRequest request, Completion completion,
                   std::uint32_t seed);
    ~RetryingLoader();
    RetryingLoader(const RetryingLoader&) = delete;
    RetryingLoader& operator=(const RetryingLoader&) = delete;

    void cancel();
    [[nodiscard]] const std::string& url() const { return request_.url; }
    /// Whether an attempt is on the wire (not waiting out a backoff).
    [[nodiscard]] bool isInFlight() const { return inFlight_ != nullptr; }

private:
    void attempt();
    void onOutcome(HttpOutcome outcome, double seconds);

    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<HttpTransport> transport_;
    RetryPolicy policy_;
    EngineRequestKind kind_;
    HttpRequest request_;
    Completion completion_;
    std::minstd_rand random_;
    int attempts_ = 0;
    bool cancelled_ = false;
    std::shared_ptr<HttpRequestHandle> inFlight_;
    std::shared_ptr<TimerHandle> retryTimer_;
};

}  // namespace orlevo::detail
