// HttpTransport: the library's HTTP client seam.
//
// A transport sends one HttpRequest at a time per call and reports one
// HttpOutcome: either the server's answer (any status, with its body) or a
// transport failure (no connection, time-out, TLS, cancelled...). It does not
// judge status codes; callers do.
//
// Threading: start() may be called from any thread. The `onFinished` step runs
// on the transport's own thread with the outcome (decode replies there) and
// returns the task that the main loop then runs, at most once. Destroying or
// shutting down a transport cancels what is still in flight: from then on no
// task of it runs on the main loop, even one already posted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orlevo::detail {

enum class HttpMethod { get, post, head };

/// "GET", "POST" or "HEAD".
[[nodiscard]] std::string_view toString(HttpMethod method) noexcept;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

/// Who a request is for; the transport applies each kind's redirect and connection
/// rules.
enum class HttpRequestKind {
    /// The operator's backend: carries credentials, so redirects stay on the same
    /// origin and never go from https to http.
    backend,
    /// Playlists, keys and segments: redirects may cross origins (CDNs do), never from
    /// https to http.
    media,
    /// Ad-tracking pings: never hold up backend or media exchanges.
    tracking,
};

struct HttpRequest {
    HttpRequestKind kind = HttpRequestKind::backend;
    HttpMethod method = HttpMethod::get;
    std::string url;
    HttpHeaders headers;
    /// Sent as the body of a POST; ignored for GET and HEAD.
    std::optional<std::string> body;
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

/// Why a request cannot go on the wire: a URL with a NUL byte, a header name that
/// is not an HTTP token, or a header value holding CR, LF or NUL (a pasted token
/// with a trailing newline would otherwise split the request). No value: sendable.
[[nodiscard]] std::optional<std::string> findRequestProblem(const HttpRequest& request);

/// The server answered: any status, the body as received (empty when there was none).
struct HttpResponse {
    long statusCode = 0;
    std::vector<std::uint8_t> body;
    /// The URL that answered, after redirects (relative references in the body resolve
    /// against it); empty when the transport cannot tell.
    std::string effectiveUrl;
};

/// The exchange did not produce a complete answer.
struct HttpTransportFailure {
    enum class Kind { invalidRequest, connection, timeout, tls, cancelled, other };
    Kind kind = Kind::other;
    std::string description;
    /// The status line, when one arrived before the failure (a cut-off body).
    std::optional<long> statusCode;
    /// libcurl's result code (CURLcode) where libcurl failed the exchange; 0 for failures
    /// the transport decided itself (refused redirects, invalid requests).
    int curlCode = 0;
};

class HttpOutcome {
public:
    // NOLINTNEXTLINE(google-explicit-constructor): an outcome is either of the two.
    HttpOutcome(HttpResponse response) : value_(std::move(response)) {}
    // NOLINTNEXTLINE(google-explicit-constructor)
    HttpOutcome(HttpTransportFailure failure) : value_(std::move(failure)) {}

    [[nodiscard]] bool hasResponse() const { return std::holds_alternative<HttpResponse>(value_); }
    /// Precondition: hasResponse().
    [[nodiscard]] const HttpResponse& response() const& { return std::get<HttpResponse>(value_); }
    [[nodiscard]] HttpResponse&& response() && { return std::get<HttpResponse>(std::move(value_)); }
    /// Precondition: !hasResponse().
    [[nodiscard]] const HttpTransportFailure& failure() const {
        return std::get<HttpTransportFailure>(value_);
    }

private:
    std::variant<HttpResponse, HttpTransportFailure> value_;
};

/// One started request. Dropping the handle does not cancel it.
class HttpRequestHandle {
public:
    virtual ~HttpRequestHandle() = default;
    /// Stops the exchange if it is still running; its main-loop task then never runs.
    /// Any thread; safe after the request finished.
    virtual void cancel() = 0;
};

class HttpTransport {
public:
    using MainTask = std::function<void()>;
    /// Runs once on the transport thread; the task it returns (may be empty) runs on
    /// the main loop.
    using OnFinished = std::function<MainTask(HttpOutcome)>;

    virtual ~HttpTransport() = default;

    /// Starts `request`. A request with a problem (findRequestProblem) never reaches
    /// the wire: it finishes with an invalidRequest failure. Any thread.
    [[nodiscard]] virtual std::shared_ptr<HttpRequestHandle> start(HttpRequest request,
                                                                   OnFinished onFinished) = 0;

    /// Convenience: `completion` receives the outcome on the main loop.
    std::shared_ptr<HttpRequestHandle> send(HttpRequest request,
                                            std::function<void(HttpOutcome)> completion) {
        return start(std::move(request),
                     [completion = std::move(completion)](HttpOutcome outcome) -> MainTask {
                         auto shared = std::make_shared<HttpOutcome>(std::move(outcome));
                         return [completion, shared] { completion(std::move(*shared)); };
                     });
    }
};

}  // namespace orlevo::detail
