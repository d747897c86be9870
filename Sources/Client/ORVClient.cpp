/*
 * Builds transport requests from endpoints and turns transport outcomes into responses.
 * makeRequest checks the URL and headers before anything is sent, validate later sorts the outcome
 * into success or a failure cause, and the templated request in the header joins the two around
 * the transport.
 */
#include "Client/ORVClient.h"

#include "Util/ORVUtil.h"
#include "Util/UrlRedaction.h"

#include <curl/curl.h>

#include <cmath>

using orlevo::detail::HttpMethod;
using orlevo::detail::HttpOutcome;
using orlevo::detail::HttpRequest;

namespace {

// Whether the text is an absolute URL that curl can parse: a scheme, a host, no
// white space or control characters.
bool parsesAsURL(const std::string& text) {
    // An embedded NUL would cut c_str() short, so curl would check a different string from the one
    // sent.
    if (text.empty() || text.find('\0') != std::string::npos) {
        return false;
    }
    CURLU* url = curl_url();
    if (url == nullptr) {
        return false;
    }
    // CURLU_NON_SUPPORT_SCHEME lets a scheme curl cannot fetch still parse, so only the URL's
    // shape is checked.
    const bool parsed =
        curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    curl_url_cleanup(url);
    return parsed;
}

}  // namespace

ORVClient::ORVClient(std::shared_ptr<orlevo::detail::HttpTransport> transport,
                     std::shared_ptr<orlevo::detail::Scheduler> scheduler)
    : transport_(std::move(transport)), scheduler_(std::move(scheduler)) {}

void ORVClient::request(const ORVEndpoint& endpoint, Completion completion) {
    request<Body>(
        endpoint, [](Body body) { return body; }, std::move(completion));
}

// llround rounds half away from zero: 1.2345 seconds becomes 1234.5 ms, then 1235.
std::int64_t ORVClient::millisecondsSince1970(std::chrono::system_clock::time_point instant) {
    return std::llround(orlevo::detail::secondsSince1970(instant) * 1000.0);
}

std::optional<HttpRequest> ORVClient::makeRequest(const ORVEndpoint& endpoint) {
    HttpRequest request;
    request.kind = endpoint.kind();
    request.url = endpoint.url();
    if (!parsesAsURL(request.url)) {
        ORV_LOG_E("Invalid endpoint URL!");
        return std::nullopt;
    }
    request.method = endpoint.httpMethod();
    for (auto& [name, value] : endpoint.headers()) {
        request.headers.emplace_back(name, value);
    }
    if (auto problem = orlevo::detail::findRequestProblem(request)) {
        ORV_LOG_E("Invalid endpoint header field, request not sent: {}", *problem);
        return std::nullopt;
    }
    // A POST with no body, or an empty one, sends a single newline instead.
    if (request.method == HttpMethod::post) {
        auto body = endpoint.body();
        request.body = body && !body->empty() ? std::move(*body) : std::string("\n");
    }
    request.timeout = std::chrono::seconds(60);
    return request;
}

ORVClient::Response<ORVClient::Body> ORVClient::validate(HttpOutcome outcome, HttpMethod method) {
    Response<Body> response;
    // No HTTP answer: the failure's status (if any), its curl code and its redacted text become
    // the cause.
    if (!outcome.hasResponse()) {
        const auto& failure = outcome.failure();
        response.statusCode = failure.statusCode;
        response.cause.httpStatus = failure.statusCode.value_or(0);
        response.cause.curlCode = failure.curlCode;
        response.cause.description = orlevo::detail::redactUrlsInText(failure.description);
        return response;
    }
    auto answer = std::move(outcome).response();
    response.statusCode = answer.statusCode;
    response.cause.httpStatus = answer.statusCode;
    // Non-2xx answers leave isSuccess false, with only the status in the cause.
    if (answer.statusCode < 200 || answer.statusCode > 299) {
        return response;
    }
    // A GET answered 200 with no body fails here. A 204 or a HEAD succeeds with empty data, which
    // getResponse still sees as present data.
    const bool emptyAllowed =
        answer.statusCode == 204 || answer.statusCode == 205 || method == HttpMethod::head;
    if (answer.body.empty() && !emptyAllowed) {
        response.cause.description = "the answer has no body";
        return response;
    }
    response.isSuccess = true;
    response.data = std::move(answer.body);
    return response;
}
