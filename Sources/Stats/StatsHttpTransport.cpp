/*
 * Decorates another HttpTransport. start() classifies the request and hooks the completion: the
 * response is measured on the transport thread, and then a main-loop task records the exchange in
 * the collector before running the caller's own task.
 */
#include "Stats/StatsHttpTransport.h"

#include "Client/ORVZanthClient.h"
#include "Client/ORVZanthResponse.h"
#include "Stats/PlaybackStatsCollector.h"

#include <algorithm>
#include <cctype>

namespace orlevo::detail {
namespace {

/// The path of an absolute URL, without query or fragment.
std::string_view urlPath(std::string_view url) {
    const auto scheme = url.find("://");
    const auto from = scheme == std::string_view::npos ? 0 : scheme + 3;
    const auto slash = url.find('/', from);
    if (slash == std::string_view::npos) {
        return {};
    }
    const auto end = url.find_first_of("?#", slash);
    return url.substr(slash, end == std::string_view::npos ? std::string_view::npos : end - slash);
}

/// Whether the backend took the beacon: its document says "success" (the backend refuses
/// with a 200 answer as well).
bool beaconAccepted(const HttpResponse& response) {
    // The body is decoded only for beacons that already succeeded.
    const auto decoded = ORVZanthResponse::decode(response.body);
    return decoded.ok() && decoded.value().result == "success";
}

}  // namespace

std::string exchangeHost(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return {};
    }
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string host(authority);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

std::shared_ptr<HttpRequestHandle> StatsHttpTransport::start(HttpRequest request,
                                                             OnFinished onFinished) {
    auto exchange = std::make_shared<StatsExchange>();
    exchange->kind = request.kind;
    exchange->host = exchangeHost(request.url);
    // A request counts as a beacon only if it is a backend request whose path, without query or
    // fragment, ends with the beacons path.
    exchange->beacon = request.kind == HttpRequestKind::backend &&
                       urlPath(request.url).ends_with(ORVZanthClient::beaconsPath);
    return inner_->start(
        std::move(request),
        [collector = collector_, exchange,
         onFinished = std::move(onFinished)](HttpOutcome outcome) -> MainTask {
            // On the transport thread: the outcome is read here, before it moves on.
            if (outcome.hasResponse()) {
                // A response is measured only when there is one. Otherwise the exchange stays
                // unsucceeded with zero bytes.
                const auto& response = outcome.response();
                exchange->bytes = response.body.size();
                exchange->succeeded = response.statusCode >= 200 && response.statusCode <= 299;
                exchange->accepted =
                    exchange->beacon && exchange->succeeded && beaconAccepted(response);
            }
            // The caller's callback still runs on the transport thread, and its returned main-loop
            // task is wrapped.
            MainTask task = onFinished ? onFinished(std::move(outcome)) : MainTask{};
            return [collector, exchange, task = std::move(task)] {
                // Recording before the caller's task means that the figures already include this
                // exchange when the completion runs.
                if (const auto stats = collector.lock()) {
                    stats->recordExchange(*exchange);
                }
                if (task) {
                    task();
                }
            };
        });
}

}  // namespace orlevo::detail
