// The curl transport verifies https peers: against a loopback server whose certificate
// is made for the test, a request fails with a TLS failure unless that certificate is
// trusted through the transport's CA file, and a trusted certificate made for another
// host name still fails.
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "support/TlsLoopbackServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orlevo {
namespace {

using detail::CurlHttpTransport;
using detail::HttpOutcome;
using detail::HttpTransportFailure;
using testing::TlsLoopbackServer;

// One scenario. subjectAltNames is handed to TlsLoopbackServer for the certificate it makes.
// trusted decides whether that certificate's file becomes the transport's CA file. answered says
// whether a 200 "ok" reply is expected rather than a TLS failure.
struct Case {
    const char* name;
    const char* subjectAltNames;
    bool trusted;
    bool answered;
};

// Builds a new scheduler and transport for each call, so no connection or trust setting carries
// over from one case to the next. It sends one request with a 10 second timeout, then pumps the
// scheduler for up to 20 seconds until the callback has stored an outcome. If the callback never
// ran, the result is nullopt.
std::optional<HttpOutcome> fetch(const std::string& url, CurlHttpTransport::Options options) {
    auto scheduler = std::make_shared<detail::AsioScheduler>();
    auto transport = std::make_shared<CurlHttpTransport>(scheduler, options);
    std::optional<HttpOutcome> outcome;
    detail::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(10);
    (void)transport->send(request, [&](HttpOutcome result) { outcome = std::move(result); });
    EXPECT_TRUE(scheduler->runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20)));
    return outcome;
}

TEST(TlsVerificationTest, PeersAreVerifiedAgainstTheTrustedCertificates) {
    const Case cases[] = {
        {"untrusted self-signed certificate", "IP:127.0.0.1", false, false},
        {"trusted through the CA file", "IP:127.0.0.1", true, true},
        {"trusted, but made for another host", "DNS:other.example", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsLoopbackServer server(c.subjectAltNames);
        // The server must report no setup problem, or the outcome below would say nothing about
        // verification.
        ASSERT_EQ(server.problem(), "");
        CurlHttpTransport::Options options;
        if (c.trusted) {
            // Only trusted cases set caFile, and they point it at the server's own certificate.
            // The untrusted case leaves it unset.
            options.caFile = server.certificateFile();
        }
        const auto outcome = fetch(server.url("/v1/client/registrations"), options);
        ASSERT_TRUE(outcome);
        if (c.answered) {
            ASSERT_TRUE(outcome->hasResponse()) << outcome->failure().description;
            EXPECT_EQ(outcome->response().statusCode, 200);
            EXPECT_EQ(std::string(outcome->response().body.begin(), outcome->response().body.end()),
                      "ok");
            // Exactly one answered request shows that the success came from this server.
            EXPECT_EQ(server.requestsAnswered(), 1);
        } else {
            ASSERT_FALSE(outcome->hasResponse());
            EXPECT_EQ(outcome->failure().kind, HttpTransportFailure::Kind::tls)
                << outcome->failure().description;
            // Zero answered requests shows that the handshake failed before any HTTP exchange
            // reached the server.
            EXPECT_EQ(server.requestsAnswered(), 0);
        }
    }
}

}  // namespace
}  // namespace orlevo
