// CurlHttpTransport: HttpTransport on libcurl's multi interface.
//
// Every transport object of the process shares one curl multi handle driven by
// one transport thread, so connections (keep-alive), TLS sessions, DNS answers
// and the CA store are reused across players and clients. The shared engine starts
// with the first transport and ends with the last. The thread sleeps in
// curl_multi_poll with curl's own time-out and is woken when work arrives: an idle
// transport uses no CPU. At most 8 connections are open to one host at a time;
// requests beyond them wait their turn (their time-out runs).
//
// Ad-tracking pings (HttpRequestKind::tracking) go through a second engine of the
// same kind, started with the first ping: their own connections (4 per host) and a
// time-out of at most 10 s. A ping that hangs therefore never holds a connection
// that a backend or media request waits for, and a hanging ad server costs little.
//
// Peer and host verification are on (against the system's CA store, or the
// options' CA file). Redirects (301, 302, 303, 307, 308; at most 16) are followed
// hop by hop under RedirectPolicy: a backend request stays on its origin, nothing
// goes from https to http, a POST turns into GET on 301/302/303 as browsers do.
// HttpResponse::effectiveUrl names the URL of the last hop.
// curl_global_init runs once per process and is never undone.
//
// Threading: start() from any thread; main-loop tasks are posted through the
// scheduler given at construction, which requests hold weakly. Destroying the
// transport (or shutdown()) cancels its requests in flight and releases their
// callbacks, also those already posted: none of them runs afterwards, and a loop
// that is never run again is not kept alive by what its queue captured.
#pragma once

#include "Platform/HttpTransport.h"
#include "Platform/Scheduler.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orlevo::detail {

class CurlMultiEngine;
struct CurlConnectionSettings;

class CurlHttpTransport final : public HttpTransport {
public:
    struct Options {
        /// Replaces every request's own time-out (tests shorten the 60 s one).
        std::optional<std::chrono::milliseconds> timeoutOverride;
        /// PEM certificates to trust for https peers instead of the system's store
        /// (a private backend's CA). Verification stays on either way.
        std::optional<std::filesystem::path> caFile = std::nullopt;
        /// Proxy for every request; empty: libcurl's reading of the environment.
        std::string proxy{};
        /// User-Agent; empty: "Orlevo/<version>".
        std::string userAgent{};
        /// Added to backend and media requests that do not set the field themselves;
        /// never to ad-tracking pings, which go to third parties.
        HttpHeaders extraHeaders{};
        /// Time allowed to connect; zero: libcurl's.
        std::chrono::milliseconds connectTimeout{0};
        /// Upper bound for every request's time-out; zero: none.
        std::chrono::milliseconds timeoutCap{0};
    };

    explicit CurlHttpTransport(std::shared_ptr<Scheduler> scheduler);
    CurlHttpTransport(std::shared_ptr<Scheduler> scheduler, Options options);
    ~CurlHttpTransport() override;

    CurlHttpTransport(const CurlHttpTransport&) = delete;
    CurlHttpTransport& operator=(const CurlHttpTransport&) = delete;

    [[nodiscard]] std::shared_ptr<HttpRequestHandle> start(HttpRequest request,
                                                           OnFinished onFinished) override;

    /// Cancels every request in flight; later requests are dropped unsent. No main-loop
    /// task of this transport runs afterwards, even one already posted, and what those
    /// tasks captured is released here, on the calling thread. Any thread.
    void shutdown();

    /// What the transport shares with its requests' callbacks (internal).
    struct State;

private:
    std::shared_ptr<Scheduler> scheduler_;
    Options options_;
    std::shared_ptr<const CurlConnectionSettings> settings_;
    std::shared_ptr<CurlMultiEngine> engine_;
    std::shared_ptr<State> state_;
    // The pool of ad-tracking pings, from the first one on; guarded by the state's mutex.
    std::shared_ptr<CurlMultiEngine> trackingEngine_;
};

}  // namespace orlevo::detail
