/*
 * Wraps another HttpTransport so each exchange yields an ORVExchangeRecord that the observer sees
 * twice on the main thread, once at start and once finished. One shared record is filled at start,
 * completed in the inner transport's completion, and carries redacted URLs and failure text.
 */
#include "Platform/ObservedHttpTransport.h"

#include "Util/UrlRedaction.h"

namespace orlevo::detail {
namespace {

// Any value not listed falls out of the switch and reports backend.
ORVExchangeKind exchangeKind(HttpRequestKind kind) {
    switch (kind) {
        case HttpRequestKind::media:
            return ORVExchangeKind::media;
        case HttpRequestKind::tracking:
            return ORVExchangeKind::tracking;
        case HttpRequestKind::backend:
            break;
    }
    return ORVExchangeKind::backend;
}

// A timeout described as "read failed" becomes "timed out: read failed" after redaction; with no
// description, just "timed out".
std::string failureText(const HttpTransportFailure& failure) {
    const char* kind = "failed";
    switch (failure.kind) {
        case HttpTransportFailure::Kind::invalidRequest:
            kind = "invalid request";
            break;
        case HttpTransportFailure::Kind::connection:
            kind = "connection failed";
            break;
        case HttpTransportFailure::Kind::timeout:
            kind = "timed out";
            break;
        case HttpTransportFailure::Kind::tls:
            kind = "TLS failure";
            break;
        case HttpTransportFailure::Kind::cancelled:
            kind = "cancelled";
            break;
        case HttpTransportFailure::Kind::other:
            break;
    }
    return failure.description.empty()
               ? std::string(kind)
               : std::string(kind) + ": " + redactUrlsInText(failure.description);
}

}  // namespace

std::shared_ptr<HttpRequestHandle> ObservedHttpTransport::start(HttpRequest request,
                                                                OnFinished onFinished) {
    auto record = std::make_shared<ORVExchangeRecord>();
    // fetch_add numbers records from one counter, so concurrent starts never share an id.
    record->id = nextId_.fetch_add(1);
    record->kind = exchangeKind(request.kind);
    record->method = std::string(toString(request.method));
    record->url = redactUrl(request.url);
    record->started = std::chrono::system_clock::now();
    // Elapsed time comes from the steady clock, unaffected by wall-clock changes; started is wall
    // time.
    const auto steadyStart = std::chrono::steady_clock::now();
    // Told before the exchange can end, whichever thread starts it.
    if (scheduler_->isOnMainThread()) {
        (*observer_)(*record);
    } else {
        // The lambda captures a copy of the record, so fields set later at completion do not reach
        // this start notice.
        scheduler_->postToMain([observer = observer_, started = *record] { (*observer)(started); });
    }
    return inner_->start(
        std::move(request),
        [observer = observer_, record, steadyStart,
         onFinished = std::move(onFinished)](HttpOutcome outcome) -> MainTask {
            // The record is filled on whatever thread the inner transport completes on; the
            // observer sees it only in the returned task.
            record->finished = true;
            record->elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - steadyStart);
            if (outcome.hasResponse()) {
                record->statusCode = outcome.response().statusCode;
                record->bytesReceived = outcome.response().body.size();
            } else {
                // A failure without a status code records 0.
                record->statusCode = outcome.failure().statusCode.value_or(0);
                record->failure = failureText(outcome.failure());
            }
            // onFinished runs after the outcome's fields are copied, since the outcome is moved
            // into it; the returned task then tells the observer before running the caller's task.
            MainTask task = onFinished ? onFinished(std::move(outcome)) : MainTask{};
            return [observer, record, task = std::move(task)] {
                (*observer)(*record);
                if (task) {
                    task();
                }
            };
        });
}

}  // namespace orlevo::detail
