// Whatever sends through the curl transport (backend client, engine, FairPlay
// licence and certificate requests, tracking pings), a header value holding CR, LF or
// NUL, or a header name that is not a token, never reaches the wire: the request ends
// as invalid and the server sees nothing.
#include "support/ZanthSimFixture.h"

#include <optional>
#include <string>

namespace orlevo {
namespace {

using detail::HttpOutcome;
using detail::HttpTransportFailure;

class TransportInjectionTest : public testing::ZanthSimFixture {};

TEST_F(TransportInjectionTest, HeaderLinesThatWouldSplitTheRequestAreRefused) {
    const std::pair<std::string, std::string> cases[] = {
        {"AuthorizationToken", "token\r\nX-Injected: yes"},
        {"ApplicationToken", "app\nX-Injected: yes"},
        {"X-Licence", "value\rX-Injected: yes"},
        {"X-Licence", std::string("value\0X-Injected: yes", 21)},
        {"X-Licence", "v\r\n\r\nGET /v1/client/split HTTP/1.1\r\nHost: x"},
        {"X-Injected: yes\r\nX-Licence", "value"},
        {"Bad Name", "value"},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        detail::HttpRequest request;
        request.method = detail::HttpMethod::post;
        request.url = sim_.baseUrl() + zanthsim::kFairplayLicensePath;
        request.headers = {{"Accept", "*/*"}, {name, value}};
        std::optional<HttpOutcome> outcome;
        (void)transport_->send(request, [&](HttpOutcome result) { outcome = std::move(result); });
        ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
        ASSERT_FALSE(outcome->hasResponse());
        EXPECT_EQ(outcome->failure().kind, HttpTransportFailure::Kind::invalidRequest);
    }
    // The same request with a clean value goes through, so the server was listening.
    detail::HttpRequest clean;
    clean.method = detail::HttpMethod::post;
    clean.url = sim_.baseUrl() + zanthsim::kFairplayLicensePath;
    clean.headers = {{"X-Licence", "value"}};
    std::optional<HttpOutcome> outcome;
    (void)transport_->send(clean, [&](HttpOutcome result) { outcome = std::move(result); });
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->hasResponse());
    const auto journal = sim_.journal();
    ASSERT_EQ(journal.size(), 1U);
    EXPECT_EQ(journal[0].header("X-Licence"), "value");
}

}  // namespace
}  // namespace orlevo
