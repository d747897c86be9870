// ORVAuthTokenRenewal: the opt-in renewal of the backend's auth token.
//
// Without it, a request the backend refuses for an invalid or expired token ends with the
// backend's error (4-6m-<code>). With it, such a refusal makes the library ask the host
// for a new token through `renewToken`; the token the host gives is applied as
// Orlevo::updateAuthToken applies one (later requests carry it and it is stored), and the
// refused request is sent once more. A second refusal, a host that answers with no token,
// or one that does not answer within `timeout`, ends the request with the first refusal's
// error.
//
// `renewToken` is called on the main loop. It must call `answer` exactly once, from any
// thread, now or later; answers after the time-out are ignored.
//
// A plain value; set it on ORVPlayerConfiguration before a load. Main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// How the library renews a refused auth token (off while `renewToken` is empty).
struct ORVAuthTokenRenewal {
    /// Hands the host's new token (no value: none) to the library.
    using Answer = std::function<void(std::optional<std::string> token)>;

    /// Asks the host for a new token; empty: renewal is off.
    std::function<void(Answer answer)> renewToken{};
    /// How long the library waits for the host's answer, in seconds.
    double timeout = 10.0;
    /// The backend's refusal codes that call for a new token: invalid (4010) and expired
    /// (4011) authorization token.
    std::vector<std::int64_t> refusalCodes{4010, 4011};

    /// Whether renewal is on.
    [[nodiscard]] bool isEnabled() const { return static_cast<bool>(renewToken); }
};
