/*
 * Integration tests for ORVClient and CurlHttpTransport against the simulator. Each test builds an
 * endpoint, sends it through the fixture's client, and drives the main loop with runUntil. It then
 * checks the Result and the simulator's journal of what arrived on the wire. Parameterised suites
 * cover body handling per method, status and empty-body validation, endpoint validation before
 * anything is sent, and which thread destroys callbacks. Other tests cover connection reuse, the
 * per-host connection limit, timeouts, response time and shutdown with requests in flight.
 */
#include "Client/ORVClient.h"
#include "support/LogCapture.h"
#include "support/ZanthSimFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using orlevo::detail::CurlHttpTransport;
using orlevo::detail::HttpMethod;
using orlevo::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every endpoint part is a plain field, so a test can set URL pieces, headers, method and body
// directly. parameters_ carries its own leading '?': the roll test sends "?ownerUid=…" and the
// journal's query comes back without it.
struct TestEndpoint final : ORVEndpoint {
    std::string baseUrl_;
    std::string path_;
    std::string parameters_;
    std::map<std::string, std::string> headers_;
    HttpMethod method_ = HttpMethod::get;
    std::optional<std::string> body_;

    std::string baseUrl() const override { return baseUrl_; }
    std::string path() const override { return path_; }
    std::string parameters() const override { return parameters_; }
    std::map<std::string, std::string> headers() const override { return headers_; }
    HttpMethod httpMethod() const override { return method_; }
    std::optional<std::string> body() const override { return body_; }
};

std::string text(const ORVClient::Body& body) {
    return std::string(body.begin(), body.end());
}

class HttpClientTest : public orlevo::testing::ZanthSimFixture {
protected:
    void SetUp() override {
        ZanthSimFixture::SetUp();
        client_ = std::make_shared<ORVClient>(transport_, scheduler_);
    }

    // Starts from sim_'s base URL with no parameters, headers or body; tests then fill in what
    // they need.
    TestEndpoint endpoint(std::string path, HttpMethod method = HttpMethod::get) const {
        TestEndpoint value;
        value.baseUrl_ = sim_.baseUrl();
        value.path_ = std::move(path);
        value.method_ = method;
        return value;
    }

    // Sends and drives the main loop until the completion ran.
    std::optional<Result<ORVClient::Body>> send(const ORVEndpoint& value) {
        // Stays nullopt if runUntil stops before the completion ran, so callers assert on it
        // before use.
        std::optional<Result<ORVClient::Body>> result;
        client_->request(value,
                         [&](Result<ORVClient::Body> outcome) { result = std::move(outcome); });
        runUntil([&] { return result.has_value(); });
        return result;
    }

    // Collects the error lines the client logs, which tests compare with takeErrors.
    LogCapture logs_;
    std::shared_ptr<ORVClient> client_;
};

TEST_F(HttpClientTest, DeliversTheBodyOnTheMainLoopWithTheRequestAsSent) {
    auto value = endpoint(zanthsim::kRollPath, HttpMethod::post);
    value.parameters_ = "?ownerUid=owner&mediaId=demo-vod&sessionId=S1";
    value.headers_ = {{"AuthorizationToken", "token"}, {"ZanthQTR", "DCV4.1.7_TQ_Xy.l.l_Er"}};
    value.body_ = R"({"roll":{"rightsMode":"VOD_STREAMING","inhome":"yes"}})";

    bool returned = false;
    bool ranEarly = false;
    bool onMain = false;
    std::optional<Result<ORVClient::Body>> result;
    client_->request(value, [&](Result<ORVClient::Body> outcome) {
        // returned becomes true only after request() returns. A completion run synchronously
        // inside request() would therefore see false and set ranEarly. onMain checks the thread
        // the completion ran on.
        ranEarly = !returned;
        onMain = scheduler_->isOnMainThread();
        result = std::move(outcome);
    });
    returned = true;
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));

    EXPECT_FALSE(ranEarly);
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(result->ok());
    EXPECT_THAT(text(result->value()), HasSubstr(R"("manifest_uri":"vod/demo-vod/master.m3u8")"));
    EXPECT_GE(result->responseTime(), 0);

    const auto journal = sim_.journal();
    ASSERT_EQ(journal.size(), 1U);
    EXPECT_EQ(journal[0].method, "POST");
    EXPECT_EQ(journal[0].path, zanthsim::kRollPath);
    // The leading '?' from parameters_ is not part of the query the server sees.
    EXPECT_EQ(journal[0].query, "ownerUid=owner&mediaId=demo-vod&sessionId=S1");
    EXPECT_EQ(journal[0].header("AuthorizationToken"), "token");
    EXPECT_EQ(journal[0].header("ZanthQTR"), "DCV4.1.7_TQ_Xy.l.l_Er");
    EXPECT_EQ(journal[0].body, *value.body_);
    EXPECT_EQ(client_->activeRequest() != nullptr, true);
}

// sent is the exact body the server must receive. Its size must equal the Content-Length header,
// and an absent header counts as zero.
struct BodyCase {
    const char* name;
    HttpMethod method;
    std::optional<std::string> body;
    std::string sent;
};

class HttpClientBodyTest : public HttpClientTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(HttpClientBodyTest, SendsTheBodyTheMethodCalls) {
    auto value = endpoint(zanthsim::kBeaconsPath, GetParam().method);
    value.body_ = GetParam().body;
    // The GET case is sent to kQueryPath with a query string instead of the beacon path, keeping
    // its body field.
    if (GetParam().method == HttpMethod::get) {
        value.path_ = zanthsim::kQueryPath;
        value.parameters_ =
            "?channelId=demo-live&startDate=2024-03-01%2018:00:00"
            "&endDate=2024-03-01%2018:00:00";
    }
    const auto result = send(value);
    ASSERT_TRUE(result && result->ok());
    const auto journal = sim_.journal();
    ASSERT_EQ(journal.size(), 1U);
    EXPECT_EQ(journal[0].body, GetParam().sent);
    EXPECT_EQ(journal[0].header("Content-Length").value_or("0"),
              std::to_string(GetParam().sent.size()));
}

// Worked cases: a POST with no body or an empty body goes out as a single newline, so
// Content-Length is 1. A GET drops its body "ignored" entirely, so Content-Length is missing or 0.
INSTANTIATE_TEST_SUITE_P(
    Bodies, HttpClientBodyTest,
    ::testing::Values(BodyCase{"PostWithoutBody", HttpMethod::post, std::nullopt, "\n"},
                      BodyCase{"PostWithEmptyBody", HttpMethod::post, "", "\n"},
                      BodyCase{"PostWithBody", HttpMethod::post, "{\"a\":1}", "{\"a\":1}"},
                      BodyCase{"GetWithBody", HttpMethod::get, "ignored", ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// ok picks the success branch; log is the single error line expected otherwise.
struct StatusCase {
    const char* name;
    zanthsim::Fault fault;
    bool ok;
    std::string body;
    std::string log;
};

class HttpClientStatusTest : public HttpClientTest,
                             public ::testing::WithParamInterface<StatusCase> {};

// Every failure maps to error code "125" with the same message. Only the logged line tells the
// statuses apart.
TEST_P(HttpClientStatusTest, ValidatesStatusAndEmptyBody) {
    sim_.setFault(zanthsim::kBeaconsPath, GetParam().fault);
    const auto result = send(endpoint(zanthsim::kBeaconsPath, HttpMethod::post));
    ASSERT_TRUE(result);
    if (GetParam().ok) {
        ASSERT_TRUE(result->ok());
        EXPECT_EQ(text(result->value()), GetParam().body);
        EXPECT_TRUE(logs_.takeErrors().empty());
    } else {
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error()->code(), "125");
        EXPECT_EQ(result->error()->message(), "Request failed with HTTP Error.");
        EXPECT_THAT(logs_.takeErrors(), ElementsAre(GetParam().log));
    }
}

// Worked cases: a 200 with an empty body fails and is logged with code 200. A 204 or 205 with an
// empty body succeeds with an empty body. A 404 fails even though it has a JSON body. A dropped
// connection is logged without a code.
INSTANTIATE_TEST_SUITE_P(
    Statuses, HttpClientStatusTest,
    ::testing::Values(StatusCase{"NotFoundWithJsonBody",
                                 zanthsim::Fault::httpStatus(404, R"({"result":"failure"})"), false,
                                 "", "Request failed with http error, code: 404"},
                      StatusCase{"ServerError", zanthsim::Fault::httpStatus(503), false, "",
                                 "Request failed with http error, code: 503"},
                      StatusCase{"OkWithEmptyBody", zanthsim::Fault::emptyBody(200), false, "",
                                 "Request failed with http error, code: 200"},
                      StatusCase{"NoContent", zanthsim::Fault::emptyBody(204), true, "", ""},
                      StatusCase{"ResetContent", zanthsim::Fault::emptyBody(205), true, "", ""},
                      StatusCase{"CreatedWithBody", zanthsim::Fault::httpStatus(201, "created"),
                                 true, "created", ""},
                      StatusCase{"DroppedConnection", zanthsim::Fault::dropConnection(), false, "",
                                 "Request failed with http error."}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The base URL is read before stopping, so the endpoint points at a port where nothing listens any
// more. That still fails as "125", logged without a status.
TEST_F(HttpClientTest, UnreachableServerIsAnHttpErrorWithoutCode) {
    const auto base = sim_.baseUrl();
    sim_.stop();
    auto value = endpoint(zanthsim::kRollPath, HttpMethod::post);
    value.baseUrl_ = base;
    const auto result = send(value);
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error()->code(), "125");
    EXPECT_THAT(logs_.takeErrors(), ElementsAre("Request failed with http error."));
}

// A transport whose Options carry 200 ms faces a server delaying 30 s. The request must fail with
// "125" instead of waiting for the reply.
TEST_F(HttpClientTest, TimeOutIsAnHttpError) {
    auto transport = std::make_shared<CurlHttpTransport>(
        scheduler_, CurlHttpTransport::Options{std::chrono::milliseconds(200)});
    client_ = std::make_shared<ORVClient>(transport, scheduler_);
    sim_.setFault(zanthsim::kBeaconsPath, zanthsim::Fault::delayed(30s));
    const auto result = send(endpoint(zanthsim::kBeaconsPath, HttpMethod::post));
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error()->code(), "125");
    EXPECT_THAT(logs_.takeErrors(), ElementsAre("Request failed with http error."));
}

// responseTime is in milliseconds and must cover the 400 ms delay. The upper bound rejects a value
// far beyond the wait.
TEST_F(HttpClientTest, ResponseTimeCoversTheServersDelay) {
    sim_.setFault(zanthsim::kBeaconsPath, zanthsim::Fault::delayed(400ms));
    const auto result = send(endpoint(zanthsim::kBeaconsPath, HttpMethod::post));
    ASSERT_TRUE(result && result->ok());
    EXPECT_GE(result->responseTime(), 400);
    EXPECT_LT(result->responseTime(), 60'000);
}

// A baseUrl of "sim" keeps sim_'s URL, so only the headers are invalid.
struct InvalidCase {
    const char* name;
    std::string baseUrl;
    std::map<std::string, std::string> headers;
    std::string log;
};

class HttpClientInvalidTest : public HttpClientTest,
                              public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(HttpClientInvalidTest, FailsAtOnceOnTheCallersThreadAndSendsNothing) {
    TestEndpoint value = endpoint(zanthsim::kBeaconsPath, HttpMethod::post);
    // For URL cases the path is cleared, so the full URL is exactly the invalid baseUrl.
    if (GetParam().baseUrl != "sim") {
        value.baseUrl_ = GetParam().baseUrl;
        value.path_.clear();
    }
    value.headers_ = GetParam().headers;

    std::optional<Result<ORVClient::Body>> result;
    client_->request(value, [&](Result<ORVClient::Body> outcome) { result = std::move(outcome); });
    // Validation fails synchronously with code "124", before any task reaches the loop.
    ASSERT_TRUE(result.has_value()) << "the completion must run inside request()";
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error()->code(), "124");
    EXPECT_EQ(result->error()->message(), "Invalid endpoint URL.");
    EXPECT_THAT(logs_.takeErrors(), ElementsAre(HasSubstr(GetParam().log)));

    // A valid request afterwards is the only one the server ever saw.
    ASSERT_TRUE(send(endpoint(zanthsim::kBeaconsPath, HttpMethod::post)));
    // A journal of one means none of the invalid requests was sent.
    EXPECT_EQ(sim_.journal().size(), 1U);
}

// The NulInUrl string is built with an explicit length of 22 so its embedded NUL survives
// construction. The header cases cover a newline, CR LF and NUL in a value, and a colon in a name.
INSTANTIATE_TEST_SUITE_P(
    Invalid, HttpClientInvalidTest,
    ::testing::Values(
        InvalidCase{"EmptyUrl", "", {}, "Invalid endpoint URL!"},
        InvalidCase{"NoScheme", "not a url", {}, "Invalid endpoint URL!"},
        InvalidCase{"SpaceInHost", "http://exa mple.com/x", {}, "Invalid endpoint URL!"},
        InvalidCase{
            "NulInUrl", std::string("http://127.0.0.1\0.evil", 22), {}, "Invalid endpoint URL!"},
        InvalidCase{"TokenWithNewline",
                    "sim",
                    {{"AuthorizationToken", "token\n"}},
                    "Invalid endpoint header field"},
        InvalidCase{"TokenWithCrLfInjection",
                    "sim",
                    {{"AuthorizationToken", "t\r\nX-Evil: 1"}},
                    "Invalid endpoint header field"},
        InvalidCase{"TokenWithNul",
                    "sim",
                    {{"ApplicationToken", std::string("a\0b", 3)}},
                    "Invalid endpoint header field"},
        InvalidCase{"NameWithColon", "sim", {{"Bad:Name", "v"}}, "Invalid endpoint header field"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Alternates a POST through client_ and a GET through a client on its own transport. Eight entries
// from a single remotePort mean every request, across both transports, used one connection.
TEST_F(HttpClientTest, ReusesOneConnectionAcrossRequestsClientsAndTransports) {
    auto otherTransport = std::make_shared<CurlHttpTransport>(scheduler_);
    auto otherClient = std::make_shared<ORVClient>(otherTransport, scheduler_);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(send(endpoint(zanthsim::kBeaconsPath, HttpMethod::post)));
        std::optional<Result<ORVClient::Body>> result;
        otherClient->request(endpoint(zanthsim::kQueryPath),
                             [&](Result<ORVClient::Body> outcome) { result = std::move(outcome); });
        ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    }
    std::set<int> connections;
    for (const auto& entry : sim_.journal()) {
        connections.insert(entry.remotePort);
    }
    EXPECT_EQ(sim_.journal().size(), 8U);
    EXPECT_EQ(connections.size(), 1U);
}

// Twenty queries each delayed 100 ms. All must succeed over at most eight distinct client ports,
// and over more than one port.
TEST_F(HttpClientTest, RequestsBeyondEightToOneHostWaitForAConnectionAndAllComplete) {
    // Slow answers keep every connection busy while the rest queue.
    sim_.setFault(zanthsim::kQueryPath, zanthsim::Fault::delayed(100ms));
    constexpr int kRequests = 20;
    int succeeded = 0;
    int finished = 0;
    for (int i = 0; i < kRequests; ++i) {
        client_->request(endpoint(zanthsim::kQueryPath), [&](Result<ORVClient::Body> outcome) {
            succeeded += outcome.ok() ? 1 : 0;
            ++finished;
        });
    }
    ASSERT_TRUE(runUntil([&] { return finished == kRequests; }, 20s));
    EXPECT_EQ(succeeded, kRequests);
    std::set<int> connections;
    for (const auto& entry : sim_.journal()) {
        connections.insert(entry.remotePort);
    }
    EXPECT_EQ(sim_.journal().size(), static_cast<std::size_t>(kRequests));
    EXPECT_LE(connections.size(), 8U);
    EXPECT_GT(connections.size(), 1U);  // still in parallel
}

// Dropping the client right after request() must not stop the completion from running with a
// success.
TEST_F(HttpClientTest, RequestCompletesAfterTheClientIsDropped) {
    std::optional<Result<ORVClient::Body>> result;
    client_->request(endpoint(zanthsim::kBeaconsPath, HttpMethod::post),
                     [&](Result<ORVClient::Body> outcome) { result = std::move(outcome); });
    client_.reset();
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->ok());
}

// Three beacons hang for 30 s. A fourth request's decode step runs on the transport thread and
// fulfils `decoded`. Waiting for four journal entries and for `decoded` ensures all four were sent
// and one reply was decoded. After client and transport are dropped, polling must run no
// completion, and again once stopping sim_ ends the delayed replies.
TEST_F(HttpClientTest, ShutdownWithRequestsInFlightDeliversNothingAfterwards) {
    sim_.setFault(zanthsim::kBeaconsPath, zanthsim::Fault::delayed(30s));
    int completions = 0;
    for (int i = 0; i < 3; ++i) {
        client_->request(endpoint(zanthsim::kBeaconsPath, HttpMethod::post),
                         [&](Result<ORVClient::Body>) { ++completions; });
    }
    // A reply already decoded on the transport thread, its task posted or about to be.
    std::promise<void> decoded;
    client_->request<int>(
        endpoint(zanthsim::kQueryPath),
        [&](ORVClient::Body) {
            decoded.set_value();
            return 1;
        },
        [&](Result<int>) { ++completions; });
    ASSERT_TRUE(sim_.waitForJournalSize(4, 20s));
    decoded.get_future().wait();

    client_.reset();
    transport_.reset();
    scheduler_->poll();
    EXPECT_EQ(completions, 0);
    sim_.stop();  // cuts the delayed replies short
    scheduler_->poll();
    EXPECT_EQ(completions, 0);
}

// The decode step runs off the test's thread, and its returned size arrives in the completion as
// Result<std::size_t>.
TEST_F(HttpClientTest, DecodeStepHandsTheMainLoopATypedValue) {
    std::optional<Result<std::size_t>> result;
    std::thread::id decodedOn;
    client_->request<std::size_t>(
        endpoint(zanthsim::kBeaconsPath, HttpMethod::post),
        [&](ORVClient::Body body) {
            decodedOn = std::this_thread::get_id();
            return body.size();
        },
        [&](Result<std::size_t> outcome) { result = std::move(outcome); });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok());
    EXPECT_GT(result->value(), 0U);
    EXPECT_NE(decodedOn, std::this_thread::get_id());
}

// Records the thread that destroys it. A request's callbacks hold what their owner
// holds (a player's listeners, its programme manager), and those expect to end on
// the loop the request belongs to, never on the transport thread.
class ThreadProbe {
public:
    explicit ThreadProbe(std::atomic<std::thread::id>& endedOn) : endedOn_(endedOn) {}
    // Stores the destroying thread's id. The test polls until both probes have stored a
    // non-default id.
    ~ThreadProbe() { endedOn_.store(std::this_thread::get_id()); }
    ThreadProbe(const ThreadProbe&) = delete;
    ThreadProbe& operator=(const ThreadProbe&) = delete;

private:
    std::atomic<std::thread::id>& endedOn_;
};

// letsGo lets the decode step finish. cancelsWhileDecoding calls cancel() right after releasing
// the blocked decode step.
enum class Requester { letsGo, cancelsWhileDecoding };

struct TeardownCase {
    const char* name;
    Requester requester;
    bool decodeReturnsTask;
};

class HttpClientTeardownTest : public HttpClientTest,
                               public ::testing::WithParamInterface<TeardownCase> {};

// stepProbe lives in the decode lambda's captures. taskProbe is moved into the returned MainTask,
// or dies with the lambda when no task is returned. In every case, both must be destroyed on the
// test's own thread, which runs the loop.
TEST_P(HttpClientTeardownTest, CallbacksEndOnTheLoopNotOnTheTransportThread) {
    const auto& param = GetParam();
    std::atomic<std::thread::id> stepEndedOn{};
    std::atomic<std::thread::id> taskEndedOn{};
    auto stepProbe = std::make_shared<ThreadProbe>(stepEndedOn);
    auto taskProbe = std::make_shared<ThreadProbe>(taskEndedOn);
    std::promise<void> decoding;
    std::promise<void> go;
    auto proceed = go.get_future().share();

    detail::HttpRequest request;
    request.url = sim_.baseUrl() + zanthsim::kQueryPath;
    // The decode step signals `decoding`, blocks on `proceed` until the test releases it, then
    // returns either an empty MainTask or one that owns taskProbe.
    auto handle = transport_->start(
        std::move(request),
        [stepProbe, taskProbe, &decoding, proceed, withTask = param.decodeReturnsTask](
            detail::HttpOutcome) mutable -> detail::HttpTransport::MainTask {
            decoding.set_value();
            proceed.wait();
            if (!withTask) {
                return {};
            }
            return [probe = std::move(taskProbe)] {};
        });
    // The requester (a released player) holds nothing any more: the callbacks hold the
    // last references.
    stepProbe.reset();
    taskProbe.reset();
    // Releasing the step only after it is known to be running keeps the cancel case from landing
    // before decoding starts.
    decoding.get_future().wait();
    go.set_value();
    if (param.requester == Requester::cancelsWhileDecoding) {
        handle->cancel();
    }
    // Drives the loop until both destructors have run, however the request ended.
    ASSERT_TRUE(runUntil([&] {
        return stepEndedOn.load() != std::thread::id() && taskEndedOn.load() != std::thread::id();
    }));
    EXPECT_EQ(stepEndedOn.load(), std::this_thread::get_id());
    EXPECT_EQ(taskEndedOn.load(), std::this_thread::get_id());
}

// Covers both requesters, each with and without a task returned from the decode step.
INSTANTIATE_TEST_SUITE_P(
    Requesters, HttpClientTeardownTest,
    ::testing::Values(TeardownCase{"LetsGoAndTheTaskRuns", Requester::letsGo, true},
                      TeardownCase{"LetsGoAndTheDecodeLeavesNoTask", Requester::letsGo, false},
                      TeardownCase{"CancelsWhileDecoding", Requester::cancelsWhileDecoding, true},
                      TeardownCase{"CancelsWhileDecodingNoTask", Requester::cancelsWhileDecoding,
                                   false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
