/*
 * Tests three parts of the client layer. The first is how an ORVEndpoint joins base, path and
 * parameters into a URL. The second is how ORVClient turns a system_clock time point into whole
 * milliseconds since the epoch. The third is how getResponse turns a response into a success or a
 * coded error passed to a callback, logging failures. getResponse is called directly with
 * hand-built responses and an Outcome functor that keeps what it receives.
 */
#include "Client/ORVClient.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orlevo;

namespace {

using orlevo::detail::HttpMethod;
using orlevo::testing::LogCapture;
using ::testing::ElementsAre;

// An endpoint whose URL parts are plain fields that each case sets; the other overrides return
// fixed empty or GET values.
struct PartsEndpoint final : ORVEndpoint {
    std::string base, tail, query;
    std::string baseUrl() const override { return base; }
    std::string path() const override { return tail; }
    std::string parameters() const override { return query; }
    std::map<std::string, std::string> headers() const override { return {}; }
    HttpMethod httpMethod() const override { return HttpMethod::get; }
    std::optional<std::string> body() const override { return std::nullopt; }
};

TEST(ORVEndpointTest, UrlJoinsThePartsWithNothingInBetween) {
    const struct {
        std::string base, tail, query, url;
    } cases[] = {
        {"https://zanth.example", "/v1/client/query", "?ownerUid=o&channelId=c",
         "https://zanth.example/v1/client/query?ownerUid=o&channelId=c"},
        {"https://zanth.example", "", "", "https://zanth.example"},
        {"https://zanth.example/", "/v1", "", "https://zanth.example//v1"},
        {"https://zanth.example", "", "?a=1", "https://zanth.example?a=1"},
        {"https://zanth.example", "v1", "a=1", "https://zanth.examplev1a=1"},
        {"", "", "", ""},
    };
    // url() is expected to be plain concatenation: nothing is added or removed, so a trailing and
    // a leading slash give a double slash.
    for (const auto& c : cases) {
        PartsEndpoint endpoint;
        endpoint.base = c.base;
        endpoint.tail = c.tail;
        endpoint.query = c.query;
        EXPECT_EQ(endpoint.url(), c.url);
    }
}

// Microseconds round half away from zero: 1500 gives 2, -1500 gives -2 and -1499 gives -1. The
// last case shows a present-day time keeps full precision: ...123500 µs gives ...124 ms.
TEST(ORVClientTest, ResponseTimeRoundsHalvesAwayFromZero) {
    using std::chrono::microseconds;
    using std::chrono::system_clock;
    const struct {
        long long micros;
        std::int64_t millis;
    } cases[] = {{0, 0},
                 {1'499, 1},
                 {1'500, 2},
                 {2'500, 3},
                 {-1'500, -2},
                 {-1'499, -1},
                 {1'709'316'000'123'500, 1'709'316'000'124}};
    for (const auto& c : cases) {
        EXPECT_EQ(
            ORVClient::millisecondsSince1970(system_clock::time_point(microseconds(c.micros))),
            c.millis)
            << c.micros;
    }
}

// Keeps the one Result handed to the callback. Passing it through std::ref lets the test read the
// stored value afterwards.
struct Outcome {
    std::optional<Result<ORVClient::Body>> result;
    void operator()(Result<ORVClient::Body> value) { result = std::move(value); }
};

// Each Response is {status, success flag, data}. A body, even an empty one, succeeds. Missing data
// fails with 126 unless ignoreNilData is set, in which case it succeeds with an empty body. A
// failure flag gives 125 and logs the status when there is one.
TEST(ORVClientTest, GetResponseDecidesTheOutcomeAndLogs) {
    const ORVClient::Body body = {'{', '}'};
    const struct {
        const char* name;
        ORVClient::Response<ORVClient::Body> response;
        bool ignoreNilData;
        std::string code;  // empty: success
        std::vector<std::string> errors;
    } cases[] = {
        {"body", {200, true, body}, false, "", {}},
        {"empty body", {204, true, ORVClient::Body{}}, false, "", {}},
        {"no body",
         {200, true, std::nullopt},
         false,
         "126",
         {"Request was successful, but the response data is missing!"}},
        {"no body ignored", {200, true, std::nullopt}, true, "", {}},
        {"status",
         {404, false, std::nullopt},
         false,
         "125",
         {"Request failed with http error, code: 404"}},
        {"no response",
         {std::nullopt, false, std::nullopt},
         false,
         "125",
         {"Request failed with http error."}},
    };
    for (const auto& c : cases) {
        LogCapture logs;
        Outcome outcome;
        // 42 is the response time that a success must carry through to the Result.
        ORVClient::getResponse<ORVClient::Body>(c.response, 42, c.ignoreNilData, std::ref(outcome));
        ASSERT_TRUE(outcome.result) << c.name;
        if (c.code.empty()) {
            ASSERT_TRUE(outcome.result->ok()) << c.name;
            EXPECT_EQ(outcome.result->responseTime(), 42) << c.name;
            EXPECT_EQ(outcome.result->value(), c.response.data.value_or(ORVClient::Body{}));
        } else {
            ASSERT_FALSE(outcome.result->ok()) << c.name;
            EXPECT_EQ(outcome.result->error()->code(), c.code) << c.name;
        }
        EXPECT_EQ(logs.takeErrors(), c.errors) << c.name;
    }
}

// A failure line carries a class:function tag. takeErrors at the end consumes the captured error.
TEST(ORVClientTest, FailureLinesNameTheClassAndFunction) {
    LogCapture logs;
    Outcome outcome;
    ORVClient::getResponse<ORVClient::Body>({500, false, std::nullopt}, 0, false,
                                            std::ref(outcome));
    ASSERT_EQ(logs.lines().size(), 1U);
    EXPECT_THAT(logs.lines()[0], ::testing::HasSubstr("[ORVClient:getResponse:"));
    logs.takeErrors();
}

}  // namespace
