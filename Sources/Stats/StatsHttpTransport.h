// StatsHttpTransport: a transport that tells a PlaybackStatsCollector of the end of every
// exchange of the transport it wraps: whom it was for, the host, whether it succeeded and
// the size of the answer. The collector hears it on the main loop, just before the
// exchange's own completion runs. Put in place only when statistics are on.
#pragma once

#include "Platform/HttpTransport.h"

#include <memory>
#include <string>
#include <string_view>

namespace orlevo::detail {

class PlaybackStatsCollector;

/// "host" or "host:port" of an absolute URL, in lower case, without user information;
/// empty when the URL names none.
[[nodiscard]] std::string exchangeHost(std::string_view url);

class StatsHttpTransport final : public HttpTransport {
public:
    /// `collector` is held weakly: exchanges that end after it went are not counted.
    StatsHttpTransport(std::shared_ptr<HttpTransport> inner,
                       std::weak_ptr<PlaybackStatsCollector> collector)
        : inner_(std::move(inner)), collector_(std::move(collector)) {}

    [[nodiscard]] std::shared_ptr<HttpRequestHandle> start(HttpRequest request,
                                                           OnFinished onFinished) override;

    [[nodiscard]] const std::shared_ptr<HttpTransport>& inner() const { return inner_; }

private:
    std::shared_ptr<HttpTransport> inner_;
    std::weak_ptr<PlaybackStatsCollector> collector_;
};

}  // namespace orlevo::detail
