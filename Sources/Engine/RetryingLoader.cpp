/*
 * Carries one request through repeated attempts. start() builds the loader and sends the first
 * attempt. Each outcome comes back to onOutcome(), which either sets a scheduler timer that calls
 * attempt() again or hands a LoadResult to the completion. Transport and timer callbacks hold only
 * a weak reference, so dropping the last shared pointer ends the work without a late call.
 */
#include "Engine/RetryingLoader.h"

#include "Util/ORVLog.h"
#include "Util/UrlRedaction.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>

namespace orlevo::detail {

std::shared_ptr<RetryingLoader> RetryingLoader::start(std::shared_ptr<Scheduler> scheduler,
                                                      std::shared_ptr<HttpTransport> transport,
                                                      const RetryPolicy& policy,
                                                      EngineRequestKind kind, HttpRequest request,
                                                      Completion completion, std::uint32_t seed) {
    auto loader = std::make_shared<RetryingLoader>(Token{}, std::move(scheduler),
                                                   std::move(transport), policy, kind,
                                                   std::move(request), std::move(completion), seed);
    // The first attempt is sent only once make_shared has returned, because attempt() needs
    // weak_from_this(), which is still empty inside the constructor.
    loader->attempt();
    return loader;
}

RetryingLoader::RetryingLoader(Token, std::shared_ptr<Scheduler> scheduler,
                               std::shared_ptr<HttpTransport> transport, const RetryPolicy& policy,
                               EngineRequestKind kind, HttpRequest request, Completion completion,
                               std::uint32_t seed)
    : scheduler_(std::move(scheduler)),
      transport_(std::move(transport)),
      policy_(policy),
      kind_(kind),
      request_(std::move(request)),
      completion_(std::move(completion)),
      random_(seed == 0 ? 1 : seed) {
    // Media may be redirected across origins (CDNs do); a request that carries the host's
    // own header fields (the licence exchange) stays on its origin like a backend request.
    const bool carriesHostFields =
        std::any_of(request_.headers.begin(), request_.headers.end(), [](const auto& field) {
            // True for any header whose name is not "range" in any letter case. The four-iterator
            // std::equal also compares lengths, and only the header's side is lowered, so "Range"
            // matches while "Accept" counts as a host field.
            return !std::equal(
                field.first.begin(), field.first.end(), std::string_view("range").begin(),
                std::string_view("range").end(),
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        });
    // A request with only a Range header, or with none, goes out as media; any other header makes
    // it backend.
    request_.kind = carriesHostFields ? HttpRequestKind::backend : HttpRequestKind::media;
    request_.timeout = policy_.rule(kind_).timeout;
}

RetryingLoader::~RetryingLoader() {
    cancel();
}

void RetryingLoader::cancel() {
    cancelled_ = true;
    // The completion is cleared first so that nothing after this point can reach it; onOutcome and
    // the retry timer also check cancelled_.
    completion_ = nullptr;
    if (inFlight_) {
        inFlight_->cancel();
        inFlight_.reset();
    }
    if (retryTimer_) {
        retryTimer_->cancel();
        retryTimer_.reset();
    }
}

void RetryingLoader::attempt() {
    ++attempts_;
    // Timing restarts for each attempt, so the seconds reported cover only the last attempt, not
    // earlier tries or backoff waits.
    const auto started = std::chrono::steady_clock::now();
    inFlight_ = transport_->send(request_, [weak = weak_from_this(), started](HttpOutcome outcome) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (auto self = weak.lock()) {
            self->onOutcome(std::move(outcome), seconds);
        }
    });
}

void RetryingLoader::onOutcome(HttpOutcome outcome, double seconds) {
    inFlight_.reset();
    if (cancelled_) {
        return;
    }
    const bool success = outcome.hasResponse() && outcome.response().statusCode >= 200 &&
                         outcome.response().statusCode <= 299;
    // attempts_ counts the attempt that just ended. With maxRetries 3, failures after attempts 1
    // to 3 are retried and the fourth outcome is final. A success or a non-retryable failure ends
    // the loader at once.
    if (!success && RetryPolicy::isRetryable(outcome) &&
        attempts_ <= policy_.rule(kind_).maxRetries) {
        const double random01 = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
        const auto delay = policy_.delayBefore(kind_, attempts_, random01);
        ORV_LOG_W("{} failed ({}); attempt {} in {} ms", redactUrl(request_.url),
                  outcome.hasResponse() ? "HTTP " + std::to_string(outcome.response().statusCode)
                                        : redactUrlsInText(outcome.failure().description),
                  attempts_ + 1, delay.count());
        // The handle is kept so that cancel() can stop the wait. The callback resets it before
        // sending, so isInFlight() then sees only the new request.
        retryTimer_ = scheduler_->runAfterOnMain(
            std::chrono::duration_cast<Duration>(delay), [weak = weak_from_this()] {
                if (auto self = weak.lock(); self && !self->cancelled_) {
                    self->retryTimer_.reset();
                    self->attempt();
                }
            });
        return;
    }
    LoadResult result{std::move(outcome), attempts_, seconds, request_.url};
    if (result.outcome.hasResponse() && !result.outcome.response().effectiveUrl.empty()) {
        result.url = result.outcome.response().effectiveUrl;
    }
    // The member is set to null explicitly because a moved-from std::function need not be empty.
    // This is done before the call, so a completion that re-enters or cancels cannot fire twice.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) {
        completion(std::move(result));
    }
}

}  // namespace orlevo::detail
