// The exchange observer a host gives in Orlevo::Options: each exchange told at its start
// and its end, on the main loop, with the URL redacted and the cause of a failure.
#include "Platform/ObservedHttpTransport.h"
#include "support/ManualScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace orlevo::detail {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

/// Finishes each request with the next outcome at once, on the caller's thread.
class AnsweringTransport final : public HttpTransport {
public:
    // Each start consumes the front outcome, so the test queues one per request in the order it
    // sends them.
    std::vector<HttpOutcome> outcomes;

    std::shared_ptr<HttpRequestHandle> start(HttpRequest /*request*/,
                                             OnFinished onFinished) override {
        // The task returned by the callback, if any, runs here at once, and no handle is returned
        // for the request.
        auto task = onFinished(outcomes.front());
        outcomes.erase(outcomes.begin());
        if (task) {
            task();
        }
        return nullptr;
    }
};

TEST(ObservedHttpTransportTest, TellsStartAndEndWithRedactedUrlAndCause) {
    auto scheduler = std::make_shared<orlevo::testing::ManualScheduler>();
    auto inner = std::make_shared<AnsweringTransport>();
    // The first send fails to connect; the second gets a 503 whose body is the two bytes 'n' and
    // 'o'.
    inner->outcomes.push_back(HttpTransportFailure{HttpTransportFailure::Kind::connection,
                                                   "Couldn't connect to server", std::nullopt});
    inner->outcomes.push_back(HttpResponse{503, {'n', 'o'}, ""});
    std::vector<ORVExchangeRecord> seen;
    ObservedHttpTransport transport(inner, scheduler,
                                    [&seen](const ORVExchangeRecord& r) { seen.push_back(r); });

    bool completed = false;
    (void)transport.send({HttpRequestKind::backend,
                          HttpMethod::post,
                          "http://user:pw@h/v1/client/roll?mediaId=secret",
                          {},
                          std::nullopt},
                         [&completed](HttpOutcome) { completed = true; });
    (void)transport.send(
        {HttpRequestKind::tracking, HttpMethod::get, "http://h/ads/track?ad=a1", {}, std::nullopt},
        [](HttpOutcome) {});
    // Observer calls are posted to the scheduler, so the records are checked only after this
    // drains it.
    scheduler->runUntilIdle();

    EXPECT_TRUE(completed);
    // Two sends give one start and one end record each.
    ASSERT_EQ(seen.size(), 4U);
    // The starts were posted before the ends ran.
    EXPECT_FALSE(seen[0].finished);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_THAT(seen[0].url, HasSubstr("/v1/client/roll?mediaId=***"));
    EXPECT_THAT(seen[0].url, Not(HasSubstr("secret")));
    EXPECT_THAT(seen[0].url, Not(HasSubstr("pw")));
    // The end is found by matching id and finished, not by position, since only the starts' lead
    // over the ends is asserted.
    const auto end = std::find_if(seen.begin(), seen.end(), [&](const ORVExchangeRecord& r) {
        return r.finished && r.id == seen[0].id;
    });
    ASSERT_NE(end, seen.end());
    // A transport failure gives status 0, and its failure text joins a description of the kind
    // with the message from the transport.
    EXPECT_EQ(end->statusCode, 0);
    EXPECT_THAT(end->failure, HasSubstr("connection failed"));
    EXPECT_THAT(end->failure, HasSubstr("Couldn't connect"));
    const auto ping = std::find_if(seen.begin(), seen.end(), [](const ORVExchangeRecord& r) {
        return r.finished && r.kind == ORVExchangeKind::tracking;
    });
    ASSERT_NE(ping, seen.end());
    EXPECT_EQ(ping->statusCode, 503);
    // bytesReceived counts the response body, 2 here, and stays 0 when no response arrived.
    EXPECT_EQ(ping->bytesReceived, 2U);
    EXPECT_EQ(end->bytesReceived, 0U);
    EXPECT_TRUE(ping->failure.empty());
    // Each exchange gets its own id.
    EXPECT_NE(ping->id, seen[0].id);
}

}  // namespace
}  // namespace orlevo::detail
