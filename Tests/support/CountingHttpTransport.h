// CountingHttpTransport: a transport in front of another that counts the exchanges it
// started whose answers the main loop has not yet handled, so a test on virtual time can
// wait until every exchange a step started has been answered ("settled") before moving
// the clock again.
#pragma once

#include "Platform/HttpTransport.h"

#include <atomic>
#include <memory>

namespace orlevo::testing {

class CountingHttpTransport final : public detail::HttpTransport {
public:
    explicit CountingHttpTransport(std::shared_ptr<detail::HttpTransport> inner)
        : inner_(std::move(inner)) {}

    std::shared_ptr<detail::HttpRequestHandle> start(detail::HttpRequest request,
                                                     OnFinished onFinished) override;

    /// Every exchange started has been answered and its main-loop task has run.
    [[nodiscard]] bool isIdle() const { return open_.load() == 0; }
    /// Exchanges started so far.
    [[nodiscard]] int started() const { return started_.load(); }

private:
    std::shared_ptr<detail::HttpTransport> inner_;
    std::atomic<int> open_{0};
    std::atomic<int> started_{0};
};

}  // namespace orlevo::testing
