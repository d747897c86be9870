// ObservedHttpTransport: a transport that tells a host's observer about every exchange
// of the transport it wraps, at its start and at its end, on the main loop. The URL is
// redacted before the observer sees it.
#pragma once

#include "Platform/HttpTransport.h"
#include "Platform/Scheduler.h"

#include <orlevo/ORVExchangeRecord.h>

#include <atomic>
#include <memory>

namespace orlevo::detail {

class ObservedHttpTransport final : public HttpTransport {
public:
    ObservedHttpTransport(std::shared_ptr<HttpTransport> inner,
                          std::shared_ptr<Scheduler> scheduler, ORVExchangeObserver observer)
        : inner_(std::move(inner)),
          scheduler_(std::move(scheduler)),
          observer_(std::make_shared<const ORVExchangeObserver>(std::move(observer))) {}

    [[nodiscard]] std::shared_ptr<HttpRequestHandle> start(HttpRequest request,
                                                           OnFinished onFinished) override;

    [[nodiscard]] const std::shared_ptr<HttpTransport>& inner() const { return inner_; }

private:
    std::shared_ptr<HttpTransport> inner_;
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<const ORVExchangeObserver> observer_;
    std::atomic<unsigned long long> nextId_{1};
};

}  // namespace orlevo::detail
