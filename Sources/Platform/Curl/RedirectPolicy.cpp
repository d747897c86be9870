/*
 * Decides whether a redirect is followed and builds the request for the next hop. decideRedirect
 * parses both URLs with libcurl's URL API into a scheme, host and port origin, then applies its
 * checks in a fixed order: the URL must parse, the target must be http or https, the hop must not
 * go from https to http, and a backend request must not change origin. redirectedMethod and
 * redirectedRequest then shape the next hop from the status, keeping the body only for a POST and,
 * across origins, only the Range field.
 */
#include "Platform/Curl/RedirectPolicy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace orlevo::detail {
namespace {

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(const Origin&) const = default;
};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Returns one component as an owned string and frees libcurl's copy. A part libcurl cannot supply
// gives nullopt.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    std::string text(raw);
    curl_free(raw);
    return text;
}

std::optional<Origin> originOf(std::string_view url) {
    const std::string text(url);
    // c_str() below would cut the URL at an embedded NUL, so such a URL is treated as unparsable.
    if (text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    // CURLU_NON_SUPPORT_SCHEME lets URLs with schemes libcurl does not support still parse, so
    // decideRedirect can refuse them by their scheme instead of as unparsable.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = part(handle.get(), CURLUPART_SCHEME, 0);
    auto host = part(handle.get(), CURLUPART_HOST, 0);
    auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    // Only the scheme is required. A missing host or port becomes an empty string, which still
    // takes part in the comparison.
    if (!scheme) {
        return std::nullopt;
    }
    return Origin{lowerCase(std::move(*scheme)), lowerCase(host.value_or(std::string())),
                  port.value_or(std::string())};
}

bool isWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

RedirectDecision decideRedirect(HttpRequestKind kind, std::string_view from, std::string_view to) {
    RedirectDecision decision;
    const auto source = originOf(from);
    const auto target = originOf(to);
    if (!source || !target) {
        decision.refusal = "redirect to a URL that does not parse";
        return decision;
    }
    if (!isWebScheme(target->scheme)) {
        decision.refusal = "redirect to a scheme other than http and https";
        return decision;
    }
    if (source->scheme == "https" && target->scheme == "http") {
        decision.refusal = "redirect from https to http";
        return decision;
    }
    decision.crossOrigin = !(*source == *target);
    if (decision.crossOrigin && kind == HttpRequestKind::backend) {
        decision.refusal = "redirect of a backend request to another origin";
    }
    return decision;
}

bool isFollowedRedirect(long status) noexcept {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpMethod redirectedMethod(HttpMethod method, long status) noexcept {
    if (status == 303 && method != HttpMethod::head) {
        return HttpMethod::get;
    }
    // A 303 turns every method except HEAD into GET. A 301 or 302 does so only for POST, so a PUT
    // redirected by a 302 stays a PUT.
    if ((status == 301 || status == 302) && method == HttpMethod::post) {
        return HttpMethod::get;
    }
    return method;
}

HttpRequest redirectedRequest(const HttpRequest& request, long status, const std::string& to,
                              bool crossOrigin) {
    HttpRequest next;
    next.kind = request.kind;
    next.method = redirectedMethod(request.method, status);
    next.url = to;
    next.timeout = request.timeout;
    // The body goes along only when the method is still POST, that is after a 307 or 308. The GET
    // that follows a 303 carries none.
    if (next.method == HttpMethod::post) {
        next.body = request.body;
    }
    for (const auto& field : request.headers) {
        // Across origins only Range is kept, matched without regard to case, so credentials and
        // other fields stay with the first origin. On the same origin every field is copied.
        if (!crossOrigin || sameName(field.first, "Range")) {
            next.headers.push_back(field);
        }
    }
    return next;
}

}  // namespace orlevo::detail
