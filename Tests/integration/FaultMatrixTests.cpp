// The fault matrix: every HTTP exchange a player makes (the backend's registration, roll,
// beacon and programme query, the engine's master and media playlists and FairPlay
// certificate and licence, the ad-tracking ping) crossed with every way a server can
// spoil it. Each case runs the public player on the headless engine against zanth-sim
// over loopback: the fault, the outcome the host hears or the log shows, then the same
// player loading again once the fault is gone, and no timer left after it unloads.
//
// The table below is the documentation: one row per cell, the expected outcome in it.
// Time-outs are short through the transport's own setting; timers and the wall clock
// are virtual.
#include "Engine/HeadlessPlayerFactory.h"
#include "ORVQuartileEventManager.h"
#include "OrlevoFactory.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/Headless/HeadlessPictureInPictureController.h"
#include "support/LogCapture.h"
#include "support/RecordingCollectorFactory.h"
#include "support/RecordingPlayerEventListener.h"
#include "support/VirtualTimeSimFixture.h"

#include <orlevo/Events/ORVErrorEvent.h>
#include <orlevo/Orlevo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HlsChannelServer.h>
#include <algorithm>
#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using orlevo::testing::LogCapture;
using orlevo::testing::RecordingCollectorFactory;
using orlevo::testing::RecordingPlayerEventListener;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using zanthsim::Fault;

// Every request's time-out, and how late the slow server answers.
constexpr auto kTimeout = 1s;
constexpr auto kSlowReply = 5s;

enum class Exchange {
    registration,
    roll,
    beacon,
    query,
    masterPlaylist,
    mediaPlaylist,
    trackingPing,
    fairplayCertificate,
    fairplayLicence,
};

enum class Failure {
    refusal,          // 200, "result" not "success", with "code" 2001 and a message
    bareRefusal,      // the same without "code" and "message"
    malformedJson,    // 200, a cut-off JSON text
    wrongMemberType,  // 200, a document of the exchange's format with a value of the wrong type
    notFound,         // 404 with a JSON body
    serverError,      // 500
    emptyOk,          // 200 without a body
    noContent,        // 204
    slowReply,        // the answer comes after the transport's time-out
    resetMidReply,    // status line and half the body, then a TCP reset
};

const char* name(Exchange exchange) {
    switch (exchange) {
        case Exchange::registration:
            return "Registration";
        case Exchange::roll:
            return "Roll";
        case Exchange::beacon:
            return "Beacon";
        case Exchange::query:
            return "Query";
        case Exchange::masterPlaylist:
            return "MasterPlaylist";
        case Exchange::mediaPlaylist:
            return "MediaPlaylist";
        case Exchange::trackingPing:
            return "TrackingPing";
        case Exchange::fairplayCertificate:
            return "FairplayCertificate";
        case Exchange::fairplayLicence:
            return "FairplayLicence";
    }
    return "?";
}

const char* name(Failure failure) {
    switch (failure) {
        case Failure::refusal:
            return "Refusal";
        case Failure::bareRefusal:
            return "BareRefusal";
        case Failure::malformedJson:
            return "MalformedJson";
        case Failure::wrongMemberType:
            return "WrongMemberType";
        case Failure::notFound:
            return "NotFound";
        case Failure::serverError:
            return "ServerError";
        case Failure::emptyOk:
            return "EmptyOk";
        case Failure::noContent:
            return "NoContent";
        case Failure::slowReply:
            return "SlowReply";
        case Failure::resetMidReply:
            return "ResetMidReply";
    }
    return "?";
}

// What the host hears and the log shows.
struct Outcome {
    // The one error event ("" when the fault is only logged), and its message: exact for
    // the library's own errors ("4-6..."), a part of the engine's message otherwise.
    std::string code;
    std::string message;
    // Log lines the fault leaves, each "<tag>:<start of the message>". Every "E" line the
    // fault leaves is listed.
    std::vector<std::string> lines;
    // The error's category, and the HTTP status of its transport cause (0: a cause
    // without an answer; absent: no cause).
    ORVErrorCategory category = ORVErrorCategory::engine;
    std::optional<long> causeStatus;
};

const char* const kHttpErrorText = "Request failed with HTTP Error.";

Outcome error(std::string code, std::string message, std::vector<std::string> lines = {}) {
    const auto category = ORVErrorCategoryForCode(code);
    return Outcome{std::move(code), std::move(message), std::move(lines), category, std::nullopt};
}

// A backend exchange that failed underneath: the error carries the exchange as its cause,
// with the status that arrived (0: none).
Outcome failedExchange(std::string code, std::string line, long status, ORVErrorCategory category) {
    auto outcome = error(std::move(code), kHttpErrorText, {std::move(line)});
    outcome.causeStatus = status;
    outcome.category = category;
    return outcome;
}

Outcome logs(std::vector<std::string> lines) {
    return Outcome{"", "", std::move(lines), ORVErrorCategory::engine, std::nullopt};
}

struct MatrixCase {
    Exchange exchange;
    Failure failure;
    Outcome expected;
};

void PrintTo(const MatrixCase& matrixCase, std::ostream* out) {
    *out << name(matrixCase.exchange) << " x " << name(matrixCase.failure);
}

std::string caseName(const ::testing::TestParamInfo<MatrixCase>& info) {
    return std::string(name(info.param.exchange)) + name(info.param.failure);
}

// Messages and log lines the rows share.
const std::string kHttpError = "Request failed with HTTP Error.";
const std::string kMalformed = "Malformed response, failed to parse the response data.";
const std::string kUnknown = "Unknown error.";
const std::string kRefusedMessage = "Refused by zanth-sim.";
const std::string kStatus = "E:Request failed with http error, code: ";
const std::string kNoAnswer = "E:Request failed with http error.";
const std::string kUndecodable = "E:JSONDecoder failed to decode response data with error: ";
const std::string kNoErrorCode =
    "E:Failure response does not contain a valid error code and error message!";
const std::string kCertificateRejected = "E:Failed at fpsConfiguration.prepareCertificate!";
const std::string kLicenceRejected = "E:Failed at fpsConfiguration.prepareLicense!";
const std::string kPingSucceeded = "D:Tracking succeeded for: ";
const std::string kPingFailed = "D:Tracking failed for: ";

std::string engineError(int code) {
    return "E:Source error " + std::to_string(code) + ": ";
}

// A backend call made while loading: the host hears the backend client's error.
std::vector<MatrixCase> loadingCall(Exchange exchange, const std::string& module) {
    const std::string prefix = "4-6" + module + "-";
    return {
        {exchange, Failure::refusal, error(prefix + "2001", kRefusedMessage)},
        {exchange, Failure::bareRefusal, error(prefix + "123", kUnknown, {kNoErrorCode})},
        {exchange, Failure::malformedJson, error(prefix + "126", kMalformed, {kUndecodable})},
        {exchange, Failure::wrongMemberType, error(prefix + "126", kMalformed, {kUndecodable})},
        {exchange, Failure::notFound,
         failedExchange(prefix + "125", kStatus + "404", 404, ORVErrorCategory::backend)},
        {exchange, Failure::serverError,
         failedExchange(prefix + "125", kStatus + "500", 500, ORVErrorCategory::backend)},
        {exchange, Failure::emptyOk,
         failedExchange(prefix + "125", kStatus + "200", 200, ORVErrorCategory::backend)},
        {exchange, Failure::noContent, error(prefix + "126", kMalformed, {kUndecodable})},
        {exchange, Failure::slowReply,
         failedExchange(prefix + "125", kNoAnswer, 0, ORVErrorCategory::network)},
        {exchange, Failure::resetMidReply,
         failedExchange(prefix + "125", kStatus + "200", 200, ORVErrorCategory::network)},
    };
}

// A backend call that only logs its failure with a warning of `warning` + code + " and
// message: " + message.
std::vector<MatrixCase> loggedCall(Exchange exchange, const std::string& module,
                                   const std::string& warning) {
    const std::string prefix = "4-6" + module + "-";
    const auto warned = [&](const std::string& number, const std::string& message) {
        return "W:" + warning + prefix + number + " and message: " + message;
    };
    return {
        {exchange, Failure::refusal, logs({warned("2001", kRefusedMessage)})},
        {exchange, Failure::bareRefusal, logs({kNoErrorCode, warned("123", kUnknown)})},
        {exchange, Failure::malformedJson, logs({kUndecodable, warned("126", kMalformed)})},
        {exchange, Failure::wrongMemberType, logs({kUndecodable, warned("126", kMalformed)})},
        {exchange, Failure::notFound, logs({kStatus + "404", warned("125", kHttpError)})},
        {exchange, Failure::serverError, logs({kStatus + "500", warned("125", kHttpError)})},
        {exchange, Failure::emptyOk, logs({kStatus + "200", warned("125", kHttpError)})},
        {exchange, Failure::noContent, logs({kUndecodable, warned("126", kMalformed)})},
        {exchange, Failure::slowReply, logs({kNoAnswer, warned("125", kHttpError)})},
        {exchange, Failure::resetMidReply, logs({kStatus + "200", warned("125", kHttpError)})},
    };
}

// A playlist has no envelope: a refusal or any JSON served in its place is an unparsable
// playlist; "wrong member type" is a tag whose value has the wrong type.
std::vector<MatrixCase> playlist(Exchange exchange, const std::string& what,
                                 const Outcome& wrongType) {
    const auto unparsable = error("4-71-1211", what + " could not be parsed", {engineError(1211)});
    return {
        {exchange, Failure::refusal, unparsable},
        {exchange, Failure::bareRefusal, unparsable},
        {exchange, Failure::malformedJson, unparsable},
        {exchange, Failure::wrongMemberType, wrongType},
        {exchange, Failure::notFound, error("4-71-1210", "HTTP 404", {engineError(1210)})},
        {exchange, Failure::serverError, error("4-71-1210", "HTTP 500", {engineError(1210)})},
        {exchange, Failure::emptyOk, unparsable},
        {exchange, Failure::noContent, unparsable},
        {exchange, Failure::slowReply, error("4-74-2002", "timed out", {engineError(2002)})},
        {exchange, Failure::resetMidReply,
         error("4-74-2001", "could not be fetched", {engineError(2001)})},
    };
}

// A FairPlay document: anything that is not XML with the element is rejected by the
// player's handler (its error line), a failed exchange is the engine's own error.
std::vector<MatrixCase> fairplay(Exchange exchange, int requestFailed, int rejected,
                                 const std::string& rejectedLine, const std::string& what) {
    const auto refused = error("4-78-" + std::to_string(rejected), what + " was rejected",
                               {rejectedLine, engineError(rejected)});
    const auto failed = [&](const std::string& message) {
        return error("4-78-" + std::to_string(requestFailed), message,
                     {engineError(requestFailed)});
    };
    return {
        {exchange, Failure::refusal, refused},
        {exchange, Failure::bareRefusal, refused},
        {exchange, Failure::malformedJson, refused},
        {exchange, Failure::wrongMemberType, refused},
        {exchange, Failure::notFound, failed("HTTP 404")},
        {exchange, Failure::serverError, failed("HTTP 500")},
        {exchange, Failure::emptyOk, refused},
        {exchange, Failure::noContent, refused},
        {exchange, Failure::slowReply, failed("timed out")},
        {exchange, Failure::resetMidReply, failed("failed")},
    };
}

std::vector<MatrixCase> matrix() {
    std::vector<std::vector<MatrixCase>> parts = {
        loadingCall(Exchange::registration, "1"),
        loadingCall(Exchange::roll, "2"),
        // The timer's beacon: a warning, and the timer keeps its period.
        loggedCall(Exchange::beacon, "3", "Beacon request failed with errorCode: "),
        // The guide is not refreshed; the source plays on.
        loggedCall(Exchange::query, "4", "Program query failed with code: "),
        playlist(Exchange::masterPlaylist, "Manifest",
                 error("4-71-1212", "without a usable EXT-X-STREAM-INF",
                       {"W:line 2: EXT-X-STREAM-INF without a readable BANDWIDTH skipped",
                        engineError(1212)})),
        playlist(Exchange::mediaPlaylist, "Media playlist",
                 error("4-71-1211", "Media playlist could not be parsed", {engineError(1211)})),
        // The ping's body is never read: any 2xx with a body, or 204, is a success.
        {
            {Exchange::trackingPing, Failure::refusal, logs({kPingSucceeded})},
            {Exchange::trackingPing, Failure::bareRefusal, logs({kPingSucceeded})},
            {Exchange::trackingPing, Failure::malformedJson, logs({kPingSucceeded})},
            {Exchange::trackingPing, Failure::wrongMemberType, logs({kPingSucceeded})},
            {Exchange::trackingPing, Failure::notFound, logs({kStatus + "404", kPingFailed})},
            {Exchange::trackingPing, Failure::serverError, logs({kStatus + "500", kPingFailed})},
            {Exchange::trackingPing, Failure::emptyOk, logs({kStatus + "200", kPingFailed})},
            {Exchange::trackingPing, Failure::noContent, logs({kPingSucceeded})},
            {Exchange::trackingPing, Failure::slowReply, logs({kNoAnswer, kPingFailed})},
            {Exchange::trackingPing, Failure::resetMidReply, logs({kStatus + "200", kPingFailed})},
        },
        fairplay(Exchange::fairplayCertificate, 3011, 3012, kCertificateRejected,
                 "FairPlay certificate"),
        fairplay(Exchange::fairplayLicence, 3013, 3014, kLicenceRejected, "FairPlay licence"),
    };
    std::vector<MatrixCase> all;
    for (auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Where each exchange goes on the simulator.
std::string pathOf(Exchange exchange) {
    switch (exchange) {
        case Exchange::registration:
            return zanthsim::kRegistrationsPath;
        case Exchange::roll:
            return zanthsim::kRollPath;
        case Exchange::beacon:
            return zanthsim::kBeaconsPath;
        case Exchange::query:
            return zanthsim::kQueryPath;
        case Exchange::masterPlaylist:
            return "/cdn/sim/vod/demo-vod/master.m3u8";
        case Exchange::mediaPlaylist:
            return "/cdn/sim/vod/demo-vod/v720.m3u8";
        case Exchange::trackingPing:
            return zanthsim::kTrackingPath;
        case Exchange::fairplayCertificate:
            return zanthsim::kFairplayCertificatePath;
        case Exchange::fairplayLicence:
            return zanthsim::kFairplayLicensePath;
    }
    return "";
}

Fault faultFor(Exchange exchange, Failure failure) {
    switch (failure) {
        case Failure::refusal:
            return Fault::refusal(2001, kRefusedMessage);
        case Failure::bareRefusal:
            return Fault::refusal(std::nullopt, std::nullopt);
        case Failure::malformedJson:
            return Fault::malformedJson();
        case Failure::wrongMemberType:
            switch (exchange) {
                case Exchange::masterPlaylist:
                    return Fault::httpStatus(200,
                                             "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=fast\n"
                                             "v720.m3u8\n");
                case Exchange::mediaPlaylist:
                    return Fault::httpStatus(200,
                                             "#EXTM3U\n#EXT-X-TARGETDURATION:six\n"
                                             "#EXTINF:6,\n0.ts\n#EXT-X-ENDLIST\n");
                case Exchange::trackingPing:
                    return Fault::httpStatus(200, R"({"result": 1, "response": []})");
                case Exchange::fairplayCertificate:
                    return Fault::httpStatus(200, "<fairplay><cert>!~abcde~!</cert></fairplay>");
                case Exchange::fairplayLicence:
                    return Fault::httpStatus(200, "<fairplay><ckc>!~abcde~!</ckc></fairplay>");
                default:
                    return Fault::wrongTypes();  // "checksum" a number, "live" a text
            }
        case Failure::notFound:
            return Fault::httpStatus(404, R"({"error": "not found"})");
        case Failure::serverError:
            return Fault::httpStatus(500);
        case Failure::emptyOk:
            return Fault::emptyBody(200);
        case Failure::noContent:
            return Fault::emptyBody(204);
        case Failure::slowReply:
            return Fault::delayed(kSlowReply);
        case Failure::resetMidReply:
            return Fault::resetMidReply();
    }
    return Fault{};
}

class FaultMatrixFixture : public orlevo::testing::VirtualTimeSimFixture {
protected:
    void SetUp() override {
        VirtualTimeSimFixture::SetUp();
        zanthsim::HlsOptions hls = sim_.hls().options();
        hls.adBreakInterval = 60s;
        sim_.hls().setOptions(hls);
        orlevo::detail::CurlHttpTransport::Options options;
        options.timeoutOverride = kTimeout;
        transport_ = std::make_shared<orlevo::detail::CurlHttpTransport>(scheduler_, options);

        configuration_->setIsLoggingEnabled(true);
        configuration_->setBackendConfiguration(backendConfiguration());
        auto with = services();
        with.analyticsCollectorFactory = collectors_.factory();
        with.pictureInPictureControllerFactory =
            orlevo::detail::HeadlessPictureInPictureController::factory(scheduler_);
        // The matrix is about what one failed exchange leads to: the engine tries each once
        // and follows playlists only (its retries and segment loading have their own tests).
        orlevo::detail::HeadlessPlayerOptions engineOptions;
        engineOptions.loadSegments = false;
        engineOptions.retryPolicy = orlevo::detail::RetryPolicy::noRetries(kTimeout);
        orlevo::detail::HeadlessPlayerFactory engines(scheduler_, transport_, engineOptions);
        player_ = orlevo::detail::makeOrlevo(parent_, configuration_, with, engines);
        ASSERT_TRUE(player_);
        player_->addEvent(listener_);
    }

    void TearDown() override {
        player_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    static std::shared_ptr<ORVSourceConfiguration> source(Exchange exchange) {
        const bool live = exchange == Exchange::query || exchange == Exchange::trackingPing;
        const std::string mediaId =
            live ? "demo-live"
            : exchange == Exchange::fairplayCertificate || exchange == Exchange::fairplayLicence
                ? "demo-protected"
                : "demo-vod";
        return std::make_shared<ORVSourceConfiguration>(mediaId, live, std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt);
    }

    [[nodiscard]] std::size_t count(const std::string& operation) const {
        const auto operations = listener_->operations();
        return static_cast<std::size_t>(
            std::count(operations.begin(), operations.end(), operation));
    }

    [[nodiscard]] std::vector<std::shared_ptr<const ORVErrorEvent>> errorEvents() const {
        std::vector<std::shared_ptr<const ORVErrorEvent>> found;
        for (const auto& call : listener_->calls()) {
            if (call.operation == "onError") {
                found.push_back(std::static_pointer_cast<const ORVErrorEvent>(call.event));
            }
        }
        return found;
    }

    [[nodiscard]] std::vector<std::pair<std::string, std::string>> errors() const {
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& call : listener_->calls()) {
            if (call.operation == "onError") {
                const auto& event = static_cast<const ORVErrorEvent&>(*call.event);
                found.emplace_back(event.code(), event.message());
            }
        }
        return found;
    }

    // Whether a log line matches "<tag>:<start of the message>".
    static bool matches(const std::string& line, const std::string& expected) {
        const auto slash = line.find('/');
        const auto arrow = line.find("] -> ");
        if (slash == std::string::npos || slash == 0 || arrow == std::string::npos) {
            return false;
        }
        const std::string tagged = std::string(1, line[slash - 1]) + ":" + line.substr(arrow + 5);
        return tagged.rfind(expected, 0) == 0;
    }

    [[nodiscard]] bool logged(const std::string& expected) const {
        const auto lines = logs_.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return matches(line, expected); });
    }

    // Loads `source` and waits for the engine to report it loaded.
    void loadAndWait(const std::shared_ptr<ORVSourceConfiguration>& source) {
        const auto loaded = count("onSourceLoaded");
        player_->load(source);
        ASSERT_TRUE(runUntil([&] { return count("onSourceLoaded") > loaded; }));
    }

    // Plays the live source until the first ad ping has been sent.
    void playUntilThePing() {
        player_->play();
        // Every fired entry is told to the host; the ads that ended before playback
        // started are passed over without a ping, so the schedule position tells nothing.
        const auto adEvents = [this] {
            return count("onAdStarted") + count("onAdQuartile") + count("onAdFinished");
        };
        for (int second = 0; second < 120 && adEvents() == 0; ++second) {
            scheduler_->advanceBy(1s);
        }
        ASSERT_GT(adEvents(), 0U) << "no ad ping within two minutes";
    }

    // One exchange straight through the transport, to `path` on the simulator.
    std::optional<orlevo::detail::HttpOutcome> send(orlevo::detail::HttpMethod method,
                                                    const std::string& path,
                                                    const std::string& body) {
        orlevo::detail::HttpRequest request;
        request.method = method;
        request.url = sim_.baseUrl() + path;
        request.body = body;
        std::optional<orlevo::detail::HttpOutcome> outcome;
        (void)transport_->send(std::move(request), [&](orlevo::detail::HttpOutcome done) {
            outcome.emplace(std::move(done));
        });
        runUntil([&] { return outcome.has_value(); });
        return outcome;
    }

    LogCapture logs_;
    std::shared_ptr<PlatformView> parent_ =
        std::make_shared<PlatformView>(ViewRect{0, 0, 640, 360});
    std::shared_ptr<ORVPlayerConfiguration> configuration_ =
        std::make_shared<ORVPlayerConfiguration>();
    RecordingCollectorFactory collectors_;
    std::shared_ptr<RecordingPlayerEventListener> listener_ =
        std::make_shared<RecordingPlayerEventListener>();
    std::shared_ptr<Orlevo> player_;
};

class FaultMatrixTest : public FaultMatrixFixture,
                        public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(FaultMatrixTest, OutcomeAsDocumentedThenThePlayerLoadsAgain) {
    const auto& [exchange, failure, expected] = GetParam();
    const auto source = FaultMatrixTest::source(exchange);
    const auto fault = faultFor(exchange, failure);

    // Reach the exchange with the fault in place.
    std::size_t sentBefore = 0;
    switch (exchange) {
        case Exchange::beacon:
            loadAndWait(source);
            // The first answer (30 s) started the timer; a paused on-demand engine runs none.
            ASSERT_TRUE(runUntil([&] { return scheduler_->timerCount() == 1; }));
            ASSERT_THAT(logs_.takeErrors(), IsEmpty());
            logs_.clear();
            sentBefore = sim_.requestsTo(pathOf(exchange)).size();
            sim_.setFault(pathOf(exchange), fault);
            scheduler_->advanceBy(30s);
            break;
        case Exchange::trackingPing:
            loadAndWait(source);
            ASSERT_THAT(logs_.takeErrors(), IsEmpty());
            logs_.clear();
            sentBefore = sim_.requestsTo(pathOf(exchange)).size();
            sim_.setFault(pathOf(exchange), fault);
            playUntilThePing();
            break;
        default:
            sim_.setFault(pathOf(exchange), fault);
            if (exchange == Exchange::mediaPlaylist) {
                // The engine turns to the other variants before it gives up.
                sim_.setFault("/cdn/sim/vod/demo-vod/v540.m3u8", fault);
                sim_.setFault("/cdn/sim/vod/demo-vod/v360.m3u8", fault);
            }
            player_->load(source);
            break;
    }
    ASSERT_TRUE(runUntil([&] {
        return (expected.code.empty() || !errors().empty()) &&
               std::all_of(expected.lines.begin(), expected.lines.end(),
                           [&](const std::string& line) { return logged(line); });
    }));
    if (exchange == Exchange::query) {
        ASSERT_TRUE(runUntil([&] { return count("onSourceLoaded") == 1; }));
    }

    EXPECT_EQ(sim_.requestsTo(pathOf(exchange)).size(), sentBefore + 1)
        << "the exchange went out once: nothing retries it";
    if (!expected.code.empty()) {
        scheduler_->runUntilIdle();
        EXPECT_EQ(scheduler_->timerCount(), 0U) << "a failed load leaves nothing running";
    }

    // The outcome: the one error event, or none, and every error line accounted for.
    const auto heard = errors();
    if (expected.code.empty()) {
        EXPECT_THAT(heard, IsEmpty());
    } else {
        ASSERT_EQ(heard.size(), 1U);
        EXPECT_EQ(heard[0].first, expected.code);
        if (expected.code.starts_with("4-6")) {
            EXPECT_EQ(heard[0].second, expected.message);
        } else {
            EXPECT_THAT(heard[0].second, HasSubstr(expected.message));
        }
        // What kind of failure it was, and the exchange underneath where there was one.
        const auto event = errorEvents().at(0);
        EXPECT_EQ(event->category(), expected.category) << ORVErrorCategoryName(event->category());
        const auto cause = event->transportCause();
        ASSERT_EQ(cause.has_value(), expected.causeStatus.has_value());
        if (cause) {
            EXPECT_EQ(cause->httpStatus, *expected.causeStatus);
            EXPECT_EQ(cause->curlCode != 0, expected.category == ORVErrorCategory::network);
        }
    }
    std::set<std::string> unexpected;
    for (const auto& line : logs_.lines()) {
        const bool isError = matches(line, "E:");
        const bool listed =
            std::any_of(expected.lines.begin(), expected.lines.end(),
                        [&](const std::string& wanted) { return matches(line, wanted); });
        if (isError && !listed) {
            unexpected.insert(line);
        }
    }
    EXPECT_THAT(unexpected, IsEmpty());
    (void)logs_.takeErrors();

    // What a logged failure leaves as it was.
    switch (exchange) {
        case Exchange::beacon:
            EXPECT_EQ(scheduler_->timerCount(), 1U) << "the beacon timer keeps running";
            EXPECT_EQ(scheduler_->nextDueIn(), std::optional<orlevo::detail::Duration>(30s));
            break;
        case Exchange::query:
            EXPECT_EQ(count("onProgramTimeChanged"), 0U);
            break;
        case Exchange::trackingPing:
            EXPECT_EQ(count("onAdStarted") + count("onAdQuartile") + count("onAdFinished"), 1U)
                << "the host hears the ad whatever the ping";
            break;
        default:
            break;
    }

    // The same player loads again once the fault is gone, and leaves no timer behind.
    sim_.clearFaults();
    logs_.clear();
    loadAndWait(source);
    const auto unloaded = count("onSourceUnloaded");
    player_->unload();
    ASSERT_TRUE(runUntil([&] { return count("onSourceUnloaded") > unloaded; }));
    scheduler_->runUntilIdle();
    EXPECT_EQ(scheduler_->timerCount(), 0U);
    EXPECT_EQ(errors(), heard) << "no further error event";
    EXPECT_THAT(logs_.takeErrors(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultMatrixTest, ::testing::ValuesIn(matrix()), caseName);

// libcurl sends a request again on a fresh connection when a kept-alive one turns out to be
// dead before any byte of the answer came. The server may well have acted on the first
// copy: a beacon (any POST) goes out once, and its failure is reported instead.
TEST_F(FaultMatrixFixture, APostOverADeadKeptAliveConnectionIsNotSentAgain) {
    loadAndWait(source(Exchange::beacon));
    ASSERT_TRUE(runUntil([&] { return scheduler_->timerCount() == 1; }));
    ASSERT_EQ(sim_.requestsTo(zanthsim::kBeaconsPath).size(), 1U);
    auto drop = Fault::dropConnection();
    drop.times = 1;  // a second copy would be answered
    sim_.setFault(zanthsim::kBeaconsPath, drop);

    scheduler_->advanceBy(30s);
    const std::string failed =
        "W:Beacon request failed with errorCode: 4-63-125 and message: " + kHttpError;
    runUntil([&] { return logged(failed) || sim_.requestsTo(zanthsim::kBeaconsPath).size() > 2; });

    const auto journal = sim_.journal();
    const auto beacons = sim_.requestsTo(zanthsim::kBeaconsPath);
    ASSERT_EQ(beacons.size(), 2U) << "the timer's beacon went out once";
    const auto dropped = std::find_if(journal.begin(), journal.end(), [&](const auto& entry) {
        return entry.path == zanthsim::kBeaconsPath && entry.body == beacons[1].body &&
               entry.remotePort == beacons[1].remotePort;
    });
    EXPECT_TRUE(std::any_of(journal.begin(), dropped, [&](const auto& earlier) {
        return earlier.remotePort == beacons[1].remotePort;
    })) << "the beacon went over a connection that had carried a request before";
    EXPECT_TRUE(logged(failed));
    EXPECT_THAT(logs_.takeErrors(), ::testing::ElementsAre("Request failed with http error."));
    EXPECT_EQ(scheduler_->timerCount(), 1U) << "the beacon timer keeps running";
}

// The same below the player: a POST is never repeated by the transport, whatever its
// body (an empty one cannot be rewound, so it takes a connection of its own) ...
TEST_F(FaultMatrixFixture, TheTransportSendsAPostOnceWhateverItsBody) {
    for (const std::string body : {R"({"beacon":{"complete":false}})", ""}) {
        SCOPED_TRACE(body.empty() ? "empty body" : "body");
        sim_.clearJournal();
        // Leaves a kept-alive connection for the POST.
        ASSERT_TRUE(send(orlevo::detail::HttpMethod::get, zanthsim::kTrackingPath, ""));
        auto drop = Fault::dropConnection();
        drop.times = 1;
        sim_.setFault(zanthsim::kBeaconsPath, drop);

        const auto outcome = send(orlevo::detail::HttpMethod::post, zanthsim::kBeaconsPath, body);
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(outcome->hasResponse());
        EXPECT_EQ(outcome->failure().kind, orlevo::detail::HttpTransportFailure::Kind::connection);
        EXPECT_EQ(sim_.requestsTo(zanthsim::kBeaconsPath).size(), 1U);
    }
}

// ... while a 307 redirect, which asks for the POST again elsewhere, is still followed.
TEST_F(FaultMatrixFixture, ThePostFollowsA307RedirectWithItsBody) {
    sim_.addRoute("POST", "/moved", [](const zanthsim::JournalEntry&) {
        zanthsim::Reply reply{307, "", "text/plain"};
        reply.headers.emplace_back("Location", zanthsim::kRegistrationsPath);
        return reply;
    });
    const auto outcome = send(orlevo::detail::HttpMethod::post, "/moved", "registration body");
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->hasResponse()) << outcome->failure().description;
    EXPECT_EQ(outcome->response().statusCode, 200);
    const auto moved = sim_.requestsTo(zanthsim::kRegistrationsPath);
    ASSERT_EQ(moved.size(), 1U);
    EXPECT_EQ(moved[0].method, "POST");
    EXPECT_EQ(moved[0].body, "registration body");
}

}  // namespace
