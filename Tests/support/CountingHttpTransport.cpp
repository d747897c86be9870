/*
 * Wraps each exchange's completion so the open count falls only after the main-loop task built
 * from the answer has run.
 */
#include "support/CountingHttpTransport.h"

#include <utility>

namespace orlevo::testing {

std::shared_ptr<detail::HttpRequestHandle> CountingHttpTransport::start(detail::HttpRequest request,
                                                                        OnFinished onFinished) {
    // Both counters rise before the inner transport is asked to start, so the exchange is counted
    // before any answer can arrive.
    ++open_;
    ++started_;
    return inner_->start(
        std::move(request),
        [this, onFinished = std::move(onFinished)](detail::HttpOutcome outcome) -> MainTask {
            auto task = onFinished(std::move(outcome));
            return [this, task = std::move(task)] {
                if (task) {
                    task();
                }
                // The decrement runs after the caller's task, even when that task is empty, so
                // isIdle() stays false until the answer has been handled.
                --open_;
            };
        });
}

}  // namespace orlevo::testing
