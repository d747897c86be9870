// The transport against a backend that redirects where it should not, and ad-tracking
// pings that hang on the backend's own host: checked on the wire, in the simulator's
// journal.
#include "Client/ORVClient.h"
#include "Client/TrackingDataEndPoint.h"
#include "support/LogCapture.h"
#include "support/ZanthSimFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HostileAnswers.h>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using orlevo::detail::HttpMethod;
using orlevo::detail::HttpOutcome;
using orlevo::detail::HttpRequest;
using orlevo::detail::HttpRequestKind;
using orlevo::detail::HttpTransportFailure;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class HostileBackendTest : public orlevo::testing::ZanthSimFixture {
protected:
    void SetUp() override {
        ZanthSimFixture::SetUp();
        ASSERT_TRUE(other_.start()) << "the second origin cannot listen";
    }
    void TearDown() override {
        // Stops the fixture first, then the second origin.
        ZanthSimFixture::TearDown();
        other_.stop();
    }

    // Hands the request to the fixture's transport and drives the loop with runUntil until the
    // completion stores an outcome. The result stays nullopt if runUntil gives up first, so
    // callers check it before dereferencing. The handle stays in scope for the whole wait.
    std::optional<HttpOutcome> send(HttpRequest request) {
        std::optional<HttpOutcome> outcome;
        auto handle = transport_->send(std::move(request),
                                       [&](HttpOutcome answer) { outcome = std::move(answer); });
        runUntil([&] { return outcome.has_value(); });
        return outcome;
    }

    // Builds a request to sim_ carrying three credential headers and a Range header. The media
    // test checks that a cross-origin hop drops the three credentials and keeps Range.
    HttpRequest request(HttpRequestKind kind, const std::string& path) const {
        HttpRequest value;
        value.kind = kind;
        value.url = sim_.baseUrl() + path;
        value.headers = {{"AuthorizationToken", "secret-token"},
                         {"ApplicationToken", "secret-app"},
                         {"DeviceProfile", "profile"},
                         {"Range", "bytes=0-9"}};
        return value;
    }

    // Replaces any fault on `from` with a redirect answer, so each call overrides the previous
    // redirect set on that path.
    void redirect(const std::string& from, int status, const std::string& to) {
        sim_.setFault(from, zanthsim::Fault::redirect(status, to));
    }

    orlevo::testing::LogCapture logs_;
    // Another origin: the same simulator program on another port.
    zanthsim::ZanthSim other_;
};

// A backend request follows a redirect only while it stays on sim_'s origin. Any redirect to
// other_ must end as a failure before anything reaches other_.
TEST_F(HostileBackendTest, BackendRequestsFollowRedirectsOnTheirOwnOriginOnly) {
    // A 302 to kQueryPath on the same host is followed. The outcome is the query's 200,
    // effectiveUrl names the final URL, and the followed request still carries AuthorizationToken.
    redirect("/same", 302, zanthsim::kQueryPath);
    auto same = send(request(HttpRequestKind::backend, "/same"));
    ASSERT_TRUE(same && same->hasResponse()) << same->failure().description;
    EXPECT_EQ(same->response().statusCode, 200);
    EXPECT_EQ(same->response().effectiveUrl, sim_.baseUrl() + zanthsim::kQueryPath);
    const auto followed = sim_.requestsTo(zanthsim::kQueryPath);
    ASSERT_EQ(followed.size(), 1U);
    EXPECT_EQ(followed[0].header("AuthorizationToken"), "secret-token");

    // Every redirect status must fail as a POST with a body, including 307 and 308, which keep
    // method and body. The failure carries the redirect's own status and a description mentioning
    // another origin.
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        redirect("/away", status, other_.baseUrl() + zanthsim::kRollPath);
        auto away = request(HttpRequestKind::backend, "/away");
        away.method = HttpMethod::post;
        away.body = "roll body";
        const auto outcome = send(away);
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(outcome->hasResponse());
        EXPECT_EQ(outcome->failure().statusCode, status);
        EXPECT_THAT(outcome->failure().description, HasSubstr("another origin"));
    }
    // Checked once after all five statuses, so none of the cross-origin redirects reached other_.
    EXPECT_THAT(other_.journal(), IsEmpty()) << "no credentials reached the other origin";
    // "localhost" is another origin than "127.0.0.1", even on the same server.
    zanthsim::applyHostileAnswer(sim_, zanthsim::HostileAnswer::crossOriginRedirect);
    // Even though sim_ serves both host names, the redirect from kRollPath must end without a
    // response. Only the original request is journalled at kRollPath.
    const auto roll = send(request(HttpRequestKind::backend, zanthsim::kRollPath));
    ASSERT_TRUE(roll && !roll->hasResponse());
    EXPECT_EQ(sim_.requestsTo(zanthsim::kRollPath).size(), 1U);
}

// Media requests may cross origins, unlike backend ones. On the hop to other_, the credentials are
// stripped while Range is kept.
TEST_F(HostileBackendTest, MediaCrossesOriginsWithoutTheBackendsFields) {
    redirect("/cdn/a/master.m3u8", 302, other_.baseUrl() + "/v1/client/query?x=1");
    const auto outcome = send(request(HttpRequestKind::media, "/cdn/a/master.m3u8"));
    ASSERT_TRUE(outcome && outcome->hasResponse()) << outcome->failure().description;
    EXPECT_EQ(outcome->response().statusCode, 200);
    EXPECT_EQ(outcome->response().effectiveUrl, other_.baseUrl() + "/v1/client/query?x=1");
    const auto arrived = other_.journal();
    ASSERT_EQ(arrived.size(), 1U);
    EXPECT_FALSE(arrived[0].header("AuthorizationToken"));
    EXPECT_FALSE(arrived[0].header("ApplicationToken"));
    EXPECT_FALSE(arrived[0].header("DeviceProfile"));
    EXPECT_EQ(arrived[0].header("Range"), "bytes=0-9");
}

// Each case redirects /loop to its location. The two non-http schemes must fail naming the scheme,
// and a redirect of /loop to itself must fail on the redirect count. All of them end with kind
// other and the 302 as status.
TEST_F(HostileBackendTest, RedirectsThatLeaveHttpOrLoopEndAsFailures) {
    const struct {
        const char* location;
        const char* problem;
    } cases[] = {
        {"ftp://127.0.0.1/x", "scheme"},
        {"file:///etc/passwd", "scheme"},
        {"/loop", "redirects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        redirect("/loop", 302, c.location);
        const auto outcome = send(request(HttpRequestKind::media, "/loop"));
        ASSERT_TRUE(outcome && !outcome->hasResponse());
        EXPECT_EQ(outcome->failure().kind, HttpTransportFailure::Kind::other);
        EXPECT_EQ(outcome->failure().statusCode, 302);
        EXPECT_THAT(outcome->failure().description, HasSubstr(c.problem));
    }
    // Worked count: each scheme case reaches /loop once, which makes 2. The self-redirect reaches
    // it 17 times, the first request plus the followed redirects, before the transport gives up.
    // That makes 19 in all.
    EXPECT_EQ(sim_.requestsTo("/loop").size(), 2U + 17U);
}

// Eight pings hang on the backend's own host; beacons and playlists still get through at
// once, and the pings hold no more than their own pool's connections.
TEST_F(HostileBackendTest, HangingTrackingPingsNeverHoldUpTheBackend) {
    // After this answer, tracking pings to sim_'s host are accepted but never answered.
    zanthsim::applyHostileAnswer(sim_, zanthsim::HostileAnswer::hangingPings);
    auto client = std::make_shared<ORVClient>(transport_, scheduler_);
    int pingsDone = 0;
    for (int i = 0; i < 8; ++i) {
        client->request(TrackingDataEndPoint(sim_.baseUrl() + zanthsim::kTrackingPath +
                                             "?n=" + std::to_string(i)),
                        [&](Result<ORVClient::Body>) { ++pingsDone; });
    }
    // Four pings on the wire means the tracking pool for this host is full. The other four pings
    // stay queued in the client.
    ASSERT_TRUE(sim_.waitForJournalSize(4, 20s)) << "the pings are on the wire";

    int backendDone = 0;
    // Twelve backend POSTs to the same host that hosts the hanging pings. They can only all
    // complete if the pings' connections are separate from the ones backend requests use.
    for (int i = 0; i < 12; ++i) {
        HttpRequest beacon = request(HttpRequestKind::backend, zanthsim::kBeaconsPath);
        beacon.method = HttpMethod::post;
        beacon.body = R"({"beacon":{"complete":false}})";
        auto handle = transport_->send(std::move(beacon), [&](HttpOutcome outcome) {
            EXPECT_TRUE(outcome.hasResponse());
            ++backendDone;
        });
    }
    ASSERT_TRUE(runUntil([&] { return backendDone == 12; }));
    // The ping completions have not run, and the simulator has seen just four of the eight pings.
    EXPECT_EQ(pingsDone, 0) << "the pings still hang";
    EXPECT_EQ(sim_.requestsTo(zanthsim::kTrackingPath).size(), 4U)
        << "pings to one host take at most four connections of their own";
}

}  // namespace
