// RedirectPolicy: whether the transport follows one redirect, and what the next hop
// sends.
//
// A backend request carries the operator's credentials (AuthorizationToken,
// ApplicationToken, the device profile), so it follows redirects on its own origin
// (scheme, host and port) only. Media and tracking requests may cross origins, as CDNs
// do, but a hop to another origin carries none of the first one's header fields except
// Range. No request goes from https to http, and none leaves http and https. Pure
// functions: any thread.
#pragma once

#include "Platform/HttpTransport.h"

#include <optional>
#include <string>
#include <string_view>

namespace orlevo::detail {

/// The most redirects one request follows.
inline constexpr int kMaxRedirects = 16;

struct RedirectDecision {
    /// Why the redirect is not followed; no value: follow it.
    std::optional<std::string> refusal;
    /// The target is on another origin than the URL redirected from.
    bool crossOrigin = false;
};

/// Whether a request of `kind` at `from` follows a redirect to `to` (absolute).
[[nodiscard]] RedirectDecision decideRedirect(HttpRequestKind kind, std::string_view from,
                                              std::string_view to);

/// Whether `status` is a redirect the transport follows (301, 302, 303, 307, 308).
[[nodiscard]] bool isFollowedRedirect(long status) noexcept;

/// The method of the next hop: GET after a 303 (HEAD stays HEAD), and after a 301 or
/// 302 to a POST, as browsers do; otherwise the same method (307 and 308 repeat a POST
/// with its body).
[[nodiscard]] HttpMethod redirectedMethod(HttpMethod method, long status) noexcept;

/// The request for the next hop to `to`.
[[nodiscard]] HttpRequest redirectedRequest(const HttpRequest& request, long status,
                                            const std::string& to, bool crossOrigin);

}  // namespace orlevo::detail
