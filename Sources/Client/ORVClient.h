// ORVClient: the HTTP request core. Turns one ORVEndpoint into one exchange and
// reports a Result: the raw body with the response time in whole milliseconds,
// or an ORVCustomError (invalidEndpointUrl, httpError, malformedResponse).
//
// Shared ownership (std::make_shared). A request keeps what it needs by itself,
// so it completes even if the client is dropped meanwhile; callers whose
// completion touches an owner capture it weakly.
//
// Threading: request() may be called from any thread. Its completion runs
// exactly once, on the main loop, never before request() returns - except when
// the request cannot be built (URL that does not parse, header field that would
// break the request line): then it runs at once, on the calling thread, with
// invalidEndpointUrl. If the transport is shut down first, it never runs.
#pragma once

#include "Client/ORVEndpoint.h"
#include "Platform/HttpTransport.h"
#include "Platform/Scheduler.h"
#include "Util/ORVLog.h"

#include <orlevo/Client/ORVCustomError.h>
#include <orlevo/Client/Result.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ORVClient {
public:
    using Body = std::vector<std::uint8_t>;
    using Completion = std::function<void(orlevo::Result<Body>)>;

    /// What the transport made of an exchange, before getResponse decides the outcome.
    template <typename T>
    struct Response {
        /// Status of the HTTP response, when one was received.
        std::optional<long> statusCode;
        /// Status 200-299 and a body that may be empty (only for 204, 205 or HEAD).
        bool isSuccess = false;
        /// The (decoded) body of a successful exchange.
        std::optional<T> data;
        /// Why the exchange failed, for the error it becomes: the status, or the
        /// transport's result code and text.
        ORVTransportCause cause{};
    };

    ORVClient(std::shared_ptr<orlevo::detail::HttpTransport> transport,
              std::shared_ptr<orlevo::detail::Scheduler> scheduler);
    virtual ~ORVClient() = default;

    ORVClient(const ORVClient&) = delete;
    ORVClient& operator=(const ORVClient&) = delete;

    /// Sends `endpoint`; `completion` receives the body or the error (see above).
    void request(const ORVEndpoint& endpoint, Completion completion);

    /// As request(), but a successful body is first turned into a T by `decode`, on the
    /// transport thread; the main loop receives the typed value.
    template <typename T>
    void request(const ORVEndpoint& endpoint, std::function<T(Body)> decode,
                 std::function<void(orlevo::Result<T>)> completion);

    /// Converts the transport's answer into the completion's Result, with the log lines
    /// of a failed exchange. `ignoreNilData` turns a missing body into an empty success.
    template <typename T>
    static void getResponse(Response<T> response, std::int64_t responseTime, bool ignoreNilData,
                            const std::function<void(orlevo::Result<T>)>& completion);

    /// The handle of the request most recently started by this client, if any.
    [[nodiscard]] std::shared_ptr<orlevo::detail::HttpRequestHandle> activeRequest() const {
        return activeRequest_.load();
    }

    /// Milliseconds since 1970, rounded half away from zero, as the response time uses.
    [[nodiscard]] static std::int64_t millisecondsSince1970(
        std::chrono::system_clock::time_point instant);

protected:
    [[nodiscard]] const std::shared_ptr<orlevo::detail::Scheduler>& scheduler() const {
        return scheduler_;
    }

private:
    /// The transport request for `endpoint`, or no value (after its error line) when it
    /// cannot be built.
    [[nodiscard]] static std::optional<orlevo::detail::HttpRequest> makeRequest(
        const ORVEndpoint& endpoint);
    /// Applies status validation and the empty-body rule.
    [[nodiscard]] static Response<Body> validate(orlevo::detail::HttpOutcome outcome,
                                                 orlevo::detail::HttpMethod method);

    std::shared_ptr<orlevo::detail::HttpTransport> transport_;
    std::shared_ptr<orlevo::detail::Scheduler> scheduler_;
    std::atomic<std::shared_ptr<orlevo::detail::HttpRequestHandle>> activeRequest_;
};

template <typename T>
void ORVClient::request(const ORVEndpoint& endpoint, std::function<T(Body)> decode,
                        std::function<void(orlevo::Result<T>)> completion) {
    auto prepared = makeRequest(endpoint);
    if (!prepared) {
        completion(orlevo::Result<T>::failure(
            makeORVError(ORVCustomError(ORVCustomError::invalidEndpointUrl))));
        return;
    }
    const auto method = prepared->method;
    const auto startMs = millisecondsSince1970(scheduler_->now());
    // Runs once. The completion moves on into the main-loop task, so whatever it holds
    // (often its owner) is released on the main loop, never on the transport thread.
    auto onFinished = [decode = std::move(decode), completion = std::move(completion),
                       scheduler = scheduler_, method,
                       startMs](orlevo::detail::HttpOutcome outcome) mutable
        -> orlevo::detail::HttpTransport::MainTask {
        Response<Body> raw = validate(std::move(outcome), method);
        auto response = std::make_shared<Response<T>>();
        response->statusCode = raw.statusCode;
        response->cause = std::move(raw.cause);
        response->isSuccess = raw.isSuccess;
        if (raw.data) {
            response->data.emplace(decode(std::move(*raw.data)));
        }
        return [completion = std::move(completion), scheduler, startMs, response] {
            const auto responseTime = millisecondsSince1970(scheduler->now()) - startMs;
            getResponse<T>(std::move(*response), responseTime, false, completion);
        };
    };
    activeRequest_.store(transport_->start(std::move(*prepared), std::move(onFinished)));
}

template <typename T>
void ORVClient::getResponse(Response<T> response, std::int64_t responseTime, bool ignoreNilData,
                            const std::function<void(orlevo::Result<T>)>& completion) {
    if (response.isSuccess) {
        if (response.data) {
            completion(orlevo::Result<T>::success(std::move(*response.data), responseTime));
        } else if (ignoreNilData) {
            completion(orlevo::Result<T>::success(T{}, responseTime));
        } else {
            ORV_LOG_E("Request was successful, but the response data is missing!");
            completion(orlevo::Result<T>::failure(
                makeORVError(ORVCustomError(ORVCustomError::malformedResponse))));
        }
        return;
    }
    if (response.statusCode) {
        ORV_LOG_E("Request failed with http error, code: {}", *response.statusCode);
    } else {
        ORV_LOG_E("Request failed with http error.");
    }
    completion(orlevo::Result<T>::failure(makeORVError(
        ORVCustomError(ORVCustomError::httpError).withTransportCause(std::move(response.cause)))));
}
