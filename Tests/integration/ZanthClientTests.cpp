/*
 * Tests ORVZanthClient end to end against the zanthsim backend, through the fixture's real
 * transport and scheduler. The areas covered are registration, roll, beacons, the programme query,
 * the licence and certificate endpoints, and the pending final-beacon records kept in a key-value
 * store. ZanthClientTest builds clients that share transport_, scheduler_ and store_. A test may
 * swap store_ for a SQLite-backed store, but only before creating clients. await starts one
 * operation and drives the main loop until its completion has run. Each test checks both the
 * client's result and the simulator journal, so request order, queries, bodies and headers are
 * pinned down. Several tests seed pending records directly, because a roll first settles final
 * beacons that earlier sessions still owe and then writes its own session's record.
 */
#include "Client/ORVZanthClient.h"
#include "Platform/InMemoryKeyValueStore.h"
#include "Platform/Sqlite/SqliteKeyValueStore.h"
#include "Util/ORVDevice.h"
#include "Util/ORVUtil.h"
#include "support/LogCapture.h"
#include "support/PendingRecords.h"
#include "support/ZanthSimFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using orlevo::detail::InMemoryKeyValueStore;
using orlevo::detail::KeyValueStore;
using orlevo::detail::SqliteKeyValueStore;
using orlevo::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Fault = zanthsim::Fault;
using ZanthResult = ORVZanthClient::ZanthResult;

// Identity every client from makeClient uses, unless a test passes another token. The values show
// up as ownerUid=owner and accountId=account in queries and as the AuthorizationToken header.
constexpr const char* kOwner = "owner";
constexpr const char* kAccount = "account";
constexpr const char* kToken = "token";

// Turns stored records and bodies into text so they can be compared with literal strings.
std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Only mediaId, liveness and application token matter to these tests. The remaining constructor
// fields stay empty.
std::shared_ptr<ORVSourceConfiguration> backendSource(std::string mediaId, bool isLive,
                                                      std::optional<std::string> appToken) {
    return std::make_shared<ORVSourceConfiguration>(std::move(mediaId), isLive, std::move(appToken),
                                                    std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt);
}

// Adds to the demo config a live channel whose media id holds spaces, '&' and '=', for the
// query-encoding test. It also fixes the guide origin, so the half-hour programme slots the tests
// expect fall on known times.
zanthsim::Config simConfig() {
    auto config = zanthsim::Config::demo();
    zanthsim::ChannelConfig odd;
    odd.mediaId = "news & sport = live";
    odd.live = true;
    config.channels.push_back(odd);
    config.guideOrigin = *orlevo::detail::toDateFromUTCDateString("2024-03-01 00:00:00");
    return config;
}

class ZanthClientTest : public orlevo::testing::ZanthSimFixture {
protected:
    // Every test of this fixture, including the parameterised failure tests, runs against
    // simConfig.
    ZanthClientTest() : ZanthSimFixture(simConfig()) {}

    // serverUrl defaults to the simulator's base URL, but any explicit value overrides it, even an
    // empty one. The invalid-URL cases rely on that. The client captures the current store_, so a
    // test that replaces store_ must do it before calling this.
    std::shared_ptr<ORVZanthClient> makeClient(std::string token = kToken,
                                               std::optional<std::string> serverUrl = {}) {
        return ORVZanthClient::create(ORVBackendConfiguration(serverUrl.value_or(sim_.baseUrl()),
                                                              std::move(token), kAccount, kOwner),
                                      transport_, scheduler_, store_);
    }

    // Starts `operation` with a completion that records its result, and drives the main
    // loop until that completion ran.
    ZanthResult await(const std::function<void(ORVZanthClient::ZanthCompletion)>& operation) {
        std::optional<ZanthResult> result;
        int calls = 0;
        // The completion counts its calls and checks it runs on the main thread, so a completion
        // delivered twice or from another thread fails the test.
        operation([&](ZanthResult outcome) {
            ++calls;
            EXPECT_TRUE(scheduler_->isOnMainThread());
            result.emplace(std::move(outcome));
        });
        // The return value is ignored here. A timeout is detected below through the empty result.
        runUntil([&] { return result.has_value(); });
        EXPECT_EQ(calls, 1);
        // If the loop gave up before any completion, this returns a synthetic failure, so callers
        // fail their ok() checks instead of reading an empty optional.
        if (!result) {
            return ZanthResult::failure(makeORVError(ORVZanthError("timeout", "no completion")));
        }
        return std::move(*result);
    }

    // With the defaults, registration is for the live channel "demo-live" with application token
    // "app".
    ZanthResult registerClient(ORVZanthClient& client, std::string mediaId = "demo-live",
                               bool isLive = true,
                               std::optional<std::string> appToken = std::string("app")) {
        const auto source = backendSource(std::move(mediaId), isLive, std::move(appToken));
        return await([&](auto done) { client.registration(*source, std::move(done)); });
    }

    ZanthResult roll(ORVZanthClient& client) {
        return await([&](auto done) { client.roll(std::move(done)); });
    }

    // Reads the raw record under the session's own key. The result is nullopt when no record
    // exists.
    std::optional<std::string> storedPendingText(const std::string& sessionId) const {
        const auto bytes = store_->bytes(ORVZanthClient::pendingBeaconDataKeyFor(sessionId));
        return bytes ? std::optional<std::string>(text(*bytes)) : std::nullopt;
    }

    // The error lines since the last call.
    std::vector<std::string> newErrors() {
        // Clearing after taking also drops non-error lines, so later lines() or messages() checks
        // see only what follows.
        auto errors = logs_.takeErrors();
        logs_.clear();
        return errors;
    }

    LogCapture logs_;
    // In-memory by default. The restart and lease tests replace it with a SQLite store.
    std::shared_ptr<KeyValueStore> store_ = std::make_shared<InMemoryKeyValueStore>();
};

TEST_F(ZanthClientTest, NewClientHasItsConfigurationAndAFreshSessionId) {
    auto client = makeClient();
    auto other = makeClient();
    // Upper-case UUID version 4 form: the third group starts with 4 and the fourth with 8, 9, A or
    // B.
    EXPECT_THAT(client->sessionId(),
                ::testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                        "[0-9A-F]{12}"));
    EXPECT_NE(client->sessionId(), other->sessionId());
    EXPECT_EQ(client->ownerUid(), kOwner);
    EXPECT_EQ(client->accountId(), kAccount);
    EXPECT_EQ(client->authToken(), kToken);
    EXPECT_EQ(client->serverUrl(), sim_.baseUrl());
    // Until registration, a client is not live, has an empty media id and is not registered.
    EXPECT_FALSE(client->isLive());
    EXPECT_EQ(client->mediaId(), "");
    EXPECT_FALSE(client->isRegistered());
    EXPECT_EQ(client->authTokenKey(), "authToken");
    EXPECT_EQ(client->isRegisteredKey(), "isRegistered");
}

TEST_F(ZanthClientTest, RegistersOncePerTokenAndDevice) {
    auto first = makeClient();
    const auto registered = registerClient(*first);
    ASSERT_TRUE(registered.ok()) << registered.error()->code();
    ASSERT_TRUE(registered.value());
    EXPECT_EQ(registered.value()->endpointPath, "/v1/client/registrations");
    EXPECT_TRUE(first->isRegistered());
    EXPECT_EQ(first->mediaId(), "demo-live");
    EXPECT_TRUE(first->isLive());
    EXPECT_EQ(first->applicationToken(), "app");
    EXPECT_EQ(store_->string("authToken"), kToken);
    EXPECT_EQ(store_->boolean("isRegistered"), true);

    const auto requests = sim_.journal();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/client/registrations");
    EXPECT_EQ(requests[0].query, "ownerUid=owner&accountId=account");
    // The journal records the registration body as a single newline.
    EXPECT_EQ(requests[0].body, "\n");
    EXPECT_EQ(requests[0].header("DeviceProfile"), ORVDevice::deviceProfile());
    EXPECT_EQ(requests[0].header("ZanthQTR"), "DCV4.1.7_TQ_Xy.l.l_Er");
    EXPECT_EQ(requests[0].header("AuthorizationToken"), kToken);
    // Registration sends no application token, even though the source carries "app".
    EXPECT_EQ(requests[0].header("ApplicationToken"), std::nullopt);

    // A second client with the same token skips the request, at once.
    logs_.clear();
    auto second = makeClient();
    std::optional<ZanthResult> immediate;
    second->registration(*backendSource("demo-vod", false, std::nullopt),
                         [&](ZanthResult result) { immediate.emplace(std::move(result)); });
    // Asserted without running the loop: with the same token already registered in store_, the
    // completion runs synchronously inside registration().
    ASSERT_TRUE(immediate.has_value());
    ASSERT_TRUE(immediate->ok());
    // No server response and a response time of 0, yet the client still takes the new source's
    // media id and application token.
    EXPECT_EQ(immediate->value(), std::nullopt);
    EXPECT_EQ(immediate->responseTime(), 0);
    EXPECT_TRUE(second->isRegistered());
    EXPECT_EQ(second->mediaId(), "demo-vod");
    EXPECT_EQ(second->applicationToken(), std::nullopt);
    EXPECT_THAT(logs_.lines(), ElementsAre(HasSubstr("D/ORVLog: [ORVZanthClient:registration:")));
    EXPECT_THAT(logs_.messages(), ElementsAre("Already registered!"));
    EXPECT_EQ(sim_.journal().size(), 1U);

    // Another token resets the stored state and registers again.
    auto third = makeClient("other-token");
    std::optional<ZanthResult> pending;
    third->registration(*backendSource("demo-live", true, std::nullopt),
                        [&](ZanthResult result) { pending.emplace(std::move(result)); });
    // A different token resets the stored state synchronously. The token is replaced and
    // isRegistered set to false before any reply, and it becomes true only once the server
    // answers.
    EXPECT_FALSE(pending.has_value());
    EXPECT_EQ(store_->string("authToken"), "other-token");
    EXPECT_EQ(store_->boolean("isRegistered"), false);
    EXPECT_FALSE(third->isRegistered());
    runUntil([&] { return pending.has_value(); });
    ASSERT_TRUE(pending->ok());
    EXPECT_EQ(store_->boolean("isRegistered"), true);
    ASSERT_EQ(sim_.journal().size(), 2U);
    EXPECT_EQ(sim_.journal()[1].header("AuthorizationToken"), "other-token");
}

TEST_F(ZanthClientTest, RegistrationWithoutMediaIdFailsAtOnceAndChangesNothing) {
    auto client = makeClient();
    {
        std::optional<ZanthResult> result;
        // An empty media id is refused before any request is made, with code 4-61-128.
        client->registration(*backendSource("", true, "app"),
                             [&](ZanthResult outcome) { result.emplace(std::move(outcome)); });
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error()->code(), "4-61-128");
        EXPECT_EQ(result->error()->message(), "MediaId is not valid.");
    }
    // A source built through the five-argument constructor with a URL is refused with the same
    // code.
    const auto external = std::make_shared<ORVSourceConfiguration>(
        "https://cdn.example/x.m3u8", true, std::nullopt, std::nullopt, std::nullopt);
    std::optional<ZanthResult> result;
    client->registration(*external, [&](ZanthResult outcome) { result.emplace(outcome); });
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error()->code(), "4-61-128");

    // One error line per refused call, and nothing is stored or sent.
    EXPECT_THAT(newErrors(), ElementsAre("Invalid mediaId!", "Invalid mediaId!"));
    EXPECT_EQ(store_->string("authToken"), std::nullopt);
    EXPECT_EQ(client->mediaId(), "");
    EXPECT_FALSE(client->applicationToken());
    EXPECT_TRUE(sim_.journal().empty());
}

TEST_F(ZanthClientTest, RequestsThatCannotBeBuiltFailAtOnceWithTheInvalidUrlCode) {
    // A server URL that does not parse, and a pasted token with a line break that would
    // split the request: neither reaches the wire.
    const struct {
        const char* name;
        std::string token;
        std::optional<std::string> serverUrl;
        std::string logLine;
    } cases[] = {
        {"server URL", kToken, std::string("not a url"), "Invalid endpoint URL!"},
        {"empty server URL", kToken, std::string(""), "Invalid endpoint URL!"},
        {"token with CR LF", "tok\r\nX-Injected: 1", std::nullopt, "Invalid endpoint header field"},
        {"token with NUL", std::string("tok\0en", 6), std::nullopt,
         "Invalid endpoint header field"},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty store, so the final isRegistered check reflects only this
        // case's attempt.
        store_ = std::make_shared<InMemoryKeyValueStore>();
        auto client = makeClient(c.token, c.serverUrl);
        std::optional<ZanthResult> result;
        client->registration(*backendSource("demo-live", true, std::nullopt),
                             [&](ZanthResult outcome) { result.emplace(std::move(outcome)); });
        ASSERT_TRUE(result.has_value()) << c.name;
        ASSERT_FALSE(result->ok()) << c.name;
        // Both a bad URL and a bad header value give the same code and message. Only the log line
        // tells them apart.
        EXPECT_EQ(result->error()->code(), "4-61-124") << c.name;
        EXPECT_EQ(result->error()->message(), "Invalid endpoint URL.") << c.name;
        EXPECT_THAT(newErrors(), ElementsAre(HasSubstr(c.logLine))) << c.name;
        EXPECT_EQ(store_->boolean("isRegistered"), false) << c.name;
    }
    EXPECT_TRUE(sim_.journal().empty());
}

TEST_F(ZanthClientTest, RollSendsTheSessionAndRecordsItAsOwingAFinalBeacon) {
    auto client = makeClient();
    // VOD media without an application token. The journal is cleared so only the roll is counted.
    ASSERT_TRUE(registerClient(*client, "demo-vod", false, std::nullopt).ok());
    sim_.clearJournal();

    const auto rolled = roll(*client);
    ASSERT_TRUE(rolled.ok()) << rolled.error()->code();
    const auto& response = rolled.value();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->endpointPath, "/v1/client/roll");
    EXPECT_EQ(response->response.manifestPath, "vod/demo-vod/master.m3u8");
    ASSERT_TRUE(response->response.cdns);
    ASSERT_EQ(response->response.cdns->cdn.size(), 1U);
    EXPECT_EQ(response->response.cdns->cdn[0].baseUrl, sim_.baseUrl() + "/cdn/sim");
    EXPECT_GE(rolled.responseTime(), 0);

    const auto requests = sim_.journal();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    // The query order is ownerUid, mediaId, sessionId, accountId, with the client's own session
    // id.
    EXPECT_EQ(requests[0].query, "ownerUid=owner&mediaId=demo-vod&sessionId=" +
                                     client->sessionId() + "&accountId=account");
    // A non-live source asks for VOD_STREAMING rights.
    EXPECT_EQ(requests[0].body, R"({"roll":{"rightsMode":"VOD_STREAMING","inhome":"yes"}})");
    EXPECT_EQ(requests[0].header("AuthorizationToken"), kToken);
    EXPECT_EQ(requests[0].header("DeviceProfile"), ORVDevice::deviceProfile());
    EXPECT_EQ(requests[0].header("ApplicationToken"), std::nullopt);

    // Without application token the record has no such member, and reads back without one.
    // It names the backend that opened the session and the lease of this process.
    EXPECT_EQ(storedPendingText(client->sessionId()),
              R"({"sessionId":")" + client->sessionId() +
                  R"(","mediaId":"demo-vod","serverUrl":")" + sim_.baseUrl() +
                  R"(","ownerUid":"owner","lease":")" + store_->leaseId() + R"("})");
    // The decoded record has all six fields, the application token among them as nullopt.
    EXPECT_EQ(client->pendingBeaconData(),
              (ORVPendingBeaconData{client->sessionId(), "demo-vod", std::nullopt, sim_.baseUrl(),
                                    "owner", store_->leaseId()}));
}

TEST_F(ZanthClientTest, LiveRollCarriesTheProgrammeTimesAndEntitlements) {
    // The changes go to channel 0, the channel the default registration rolls. The clock is set to
    // 18:10, inside the 18:00 to 18:30 slot.
    sim_.updateConfig([](zanthsim::Config& config) {
        config.channels[0].programEntitlements = {nlohmann::json{{"max_bitrate", 5}}};
        config.channels[0].personalInfo = std::map<std::string, std::string>{{"u", "1"}};
        config.clock = [] {
            return *orlevo::detail::toDateFromUTCDateString("2024-03-01 18:10:00");
        };
    });
    auto client = makeClient();
    ASSERT_TRUE(registerClient(*client).ok());
    const auto rolled = roll(*client);
    ASSERT_TRUE(rolled.ok());
    const auto& data = rolled.value()->response;
    EXPECT_EQ(data.startTime, "2024-03-01T18:00:00Z");
    EXPECT_EQ(data.endTime, "2024-03-01T18:30:00Z");
    EXPECT_EQ(data.isLive, true);
    ASSERT_TRUE(data.programEntitlements);
    EXPECT_TRUE(data.personalInfo);
    // A live source asks for LIVE rights and sends the application token it registered with.
    EXPECT_EQ(sim_.requestsTo(zanthsim::kRollPath).at(0).body,
              R"({"roll":{"rightsMode":"LIVE","inhome":"yes"}})");
    EXPECT_EQ(sim_.requestsTo(zanthsim::kRollPath).at(0).header("ApplicationToken"), "app");
}

TEST_F(ZanthClientTest, RollSettlesAnEarlierSessionsFinalBeaconFirst) {
    auto earlier = makeClient();
    ASSERT_TRUE(registerClient(*earlier, "demo-vod", false, std::string("old-app")).ok());
    ASSERT_TRUE(roll(*earlier).ok());
    // The roll left a record for the earlier session in store_, and that record outlives its
    // client.
    const auto earlierRecord = earlier->pendingBeaconData();
    ASSERT_TRUE(earlierRecord);
    earlier.reset();  // its player ended before the final beacon

    auto client = makeClient();
    // This client rolls with the same store, token and backend, so the earlier record qualifies
    // for settling.
    ASSERT_TRUE(registerClient(*client, "demo-live", true, std::nullopt).ok());
    sim_.clearJournal();

    const auto rolled = roll(*client);
    ASSERT_TRUE(rolled.ok());
    EXPECT_EQ(rolled.value()->endpointPath, "/v1/client/roll");

    const auto requests = sim_.journal();
    // The beacon for the earlier session is sent before the roll itself.
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].path, "/v1/client/beacons");
    EXPECT_EQ(requests[0].query, "ownerUid=owner&mediaId=demo-vod&sessionId=" +
                                     earlierRecord->sessionId + "&accountId=account");
    // The earlier session's identity, this client's liveness.
    EXPECT_EQ(requests[0].body, R"({"beacon":{"complete":true,"live":true,"inhome":"yes"}})");
    // The application token comes from the stored record, not from the current client, which has
    // none.
    EXPECT_EQ(requests[0].header("ApplicationToken"), "old-app");
    EXPECT_EQ(requests[1].path, "/v1/client/roll");
    EXPECT_EQ(client->pendingBeaconData()->sessionId, client->sessionId());
    // Afterwards only this client's record remains.
    EXPECT_EQ(orlevo::testing::pendingSessions(*store_), std::vector{client->sessionId()});
}

TEST_F(ZanthClientTest, PendingFinalBeaconIsDroppedWhateverItsOutcome) {
    const struct {
        const char* name;
        std::optional<Fault> beaconFault;
        std::optional<Fault> rollFault;
        bool rollSucceeds;
    } cases[] = {
        {"beacon fails, roll succeeds", Fault::httpStatus(500), std::nullopt, true},
        {"beacon refused, roll succeeds", Fault::refusal(2001, "gone"), std::nullopt, true},
        {"beacon connection dropped, roll refused", Fault::dropConnection(),
         Fault::refusal(4004, "no"), false},
        {"beacon succeeds, roll fails", std::nullopt, Fault::httpStatus(503), false},
    };
    for (const auto& c : cases) {
        sim_.clearFaults();
        if (c.beaconFault) {
            sim_.setFault(zanthsim::kBeaconsPath, *c.beaconFault);
        }
        if (c.rollFault) {
            sim_.setFault(zanthsim::kRollPath, *c.rollFault);
        }
        auto client = makeClient();
        ASSERT_TRUE(registerClient(*client).ok());
        // A record with only session id, media id and application token has no server, owner or
        // lease. Such records are settled, as the lease test also shows.
        client->setPendingBeaconData(ORVPendingBeaconData{"EARLIER", "demo-vod", std::nullopt});
        sim_.clearJournal();

        const auto rolled = roll(*client);
        EXPECT_EQ(rolled.ok(), c.rollSucceeds) << c.name;
        // curl itself resends a request once when a reused connection turns out dead,
        // so a dropped connection may show the beacon twice; the roll always follows.
        std::vector<std::string> paths;
        // Collapses consecutive repeats of the same path, so a resent beacon counts once.
        for (const auto& entry : sim_.journal()) {
            if (paths.empty() || paths.back() != entry.path) {
                paths.push_back(entry.path);
            }
        }
        EXPECT_THAT(paths, ElementsAre("/v1/client/beacons", "/v1/client/roll")) << c.name;
        if (c.rollSucceeds) {
            // A successful roll replaces the settled record with its own, whatever the beacon's
            // outcome.
            EXPECT_EQ(client->pendingBeaconData()->sessionId, client->sessionId()) << c.name;
        } else {
            // A failed roll writes no record, and the earlier one is gone.
            EXPECT_THAT(orlevo::testing::pendingSessions(*store_), IsEmpty()) << c.name;
        }
        // Removes whatever records are left, so the next case starts with only its own seeded
        // record.
        for (const auto& session : orlevo::testing::pendingSessions(*store_)) {
            store_->remove(ORVZanthClient::pendingBeaconDataKeyFor(session));
        }
        // Drains the error lines of this case so they cannot leak into the next.
        newErrors();
    }
}

TEST_F(ZanthClientTest, UnreadablePendingRecordCountsAsNone) {
    // Covers both the single legacy key and a per-session key. Each gets a string instead of
    // bytes, an empty JSON object, and a boolean.
    for (const auto& key : {std::string(ORVZanthClient::pendingBeaconDataKey),
                            ORVZanthClient::pendingBeaconDataKeyFor("S")}) {
        for (const auto& stored : std::vector<orlevo::detail::StoredValue>{
                 std::string(R"({"sessionId":"S","mediaId":"m"})"),  // a string, not bytes
                 std::vector<std::uint8_t>{'{', '}'}, true}) {
            auto client = makeClient();
            ASSERT_TRUE(registerClient(*client).ok());
            store_->setValue(key, stored);
            sim_.clearJournal();
            ASSERT_TRUE(roll(*client).ok());
            ASSERT_EQ(sim_.journal().size(), 1U);
            // An unreadable record produces no beacon, only the roll.
            EXPECT_EQ(sim_.journal()[0].path, "/v1/client/roll");
            EXPECT_EQ(store_->value(key), stored);  // left as it was, never lost
            store_->remove(key);
            // Resets this client's record before the next iteration seeds another value.
            client->setPendingBeaconData(std::nullopt);
        }
    }
}

TEST_F(ZanthClientTest, ALateFinalBeaconOfAnEarlierSessionKeepsTheNewerRecord) {
    auto sessionA = makeClient();
    auto sessionB = makeClient();
    // Both clients share one store and therefore one lease, as two sessions of one running process
    // would.
    ASSERT_TRUE(registerClient(*sessionA).ok());
    ASSERT_TRUE(registerClient(*sessionB).ok());
    ASSERT_TRUE(roll(*sessionA).ok());
    // Two live sessions of this process: B's roll leaves A's record alone.
    ASSERT_TRUE(roll(*sessionB).ok());
    // The writer's lease is still held, so B's roll settles nothing.
    EXPECT_THAT(sim_.requestsTo(zanthsim::kBeaconsPath), IsEmpty());

    // A's own final beacon succeeds afterwards; its owner removes only A's record.
    ASSERT_TRUE(await([&](auto done) { sessionA->beacon(true, std::move(done)); }).ok());
    // removePendingBeaconData returns true only when it removed that session's record. A second
    // call finds nothing and returns false.
    EXPECT_TRUE(sessionA->removePendingBeaconData(sessionA->sessionId()));
    EXPECT_FALSE(sessionA->removePendingBeaconData(sessionA->sessionId()));
    // Removing A's record left B's untouched.
    EXPECT_EQ(sessionB->pendingBeaconData()->sessionId, sessionB->sessionId());
    EXPECT_TRUE(sessionB->removePendingBeaconData(sessionB->sessionId()));
    EXPECT_EQ(sessionB->pendingBeaconData(), std::nullopt);
    EXPECT_FALSE(sessionB->removePendingBeaconData(sessionB->sessionId()));
}

TEST_F(ZanthClientTest, BeaconsInBothForms) {
    auto client = makeClient();
    ASSERT_TRUE(registerClient(*client, "demo-live", true, std::string("app")).ok());
    sim_.clearJournal();

    const auto heartbeat = await([&](auto done) { client->beacon(false, std::move(done)); });
    ASSERT_TRUE(heartbeat.ok());
    // The heartbeat reply carries an interval of 30.
    EXPECT_EQ(heartbeat.value()->response.interval, 30.0);
    EXPECT_EQ(heartbeat.value()->endpointPath, "/v1/client/beacons");

    const auto other = await([&](auto done) {
        // The five-argument form sends on behalf of another session and media id. Passing nullopt
        // as application token omits that header, although the client itself has "app".
        client->beacon(true, "demo-vod", "OTHER-SESSION", std::nullopt, std::move(done));
    });
    ASSERT_TRUE(other.ok());

    const auto requests = sim_.journal();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].query, "ownerUid=owner&mediaId=demo-live&sessionId=" +
                                     client->sessionId() + "&accountId=account");
    EXPECT_EQ(requests[0].body, R"({"beacon":{"complete":false,"live":true,"inhome":"yes"}})");
    EXPECT_EQ(requests[0].header("ApplicationToken"), "app");
    EXPECT_EQ(requests[1].query,
              "ownerUid=owner&mediaId=demo-vod&sessionId=OTHER-SESSION&accountId=account");
    // live stays true because liveness comes from this client's registration, not from the
    // arguments.
    EXPECT_EQ(requests[1].body, R"({"beacon":{"complete":true,"live":true,"inhome":"yes"}})");
    EXPECT_EQ(requests[1].header("ApplicationToken"), std::nullopt);
    EXPECT_EQ(requests[1].header("AuthorizationToken"), kToken);
}

TEST_F(ZanthClientTest, ProgrammeQueryAsksForTheWindowUnderChannelId) {
    auto client = makeClient();
    ASSERT_TRUE(registerClient(*client, "demo-live", true, std::string("app")).ok());
    sim_.clearJournal();
    const auto start = *orlevo::detail::toDateFromUTCDateString("2024-03-01 18:00:00");
    const auto end = *orlevo::detail::toDateFromUTCDateString("2024-03-01 19:05:00");

    const auto answered =
        await([&](auto done) { client->programQuery(start, end, std::move(done)); });
    ASSERT_TRUE(answered.ok()) << answered.error()->code();
    EXPECT_EQ(answered.value()->endpointPath, "/v1/client/query");
    const auto& programs = answered.value()->response.programs;
    ASSERT_TRUE(programs);
    ASSERT_EQ(programs->size(), 3U);  // 18:00, 18:30 and 19:00
    EXPECT_EQ(programs->front().startTime(), "2024-03-01 18:00:00");
    EXPECT_EQ(programs->back().endTime(), "2024-03-01 19:30:00");

    const auto requests = sim_.journal();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
    // The channel id is the registered media id. The dates are sent as "date time" with the space
    // encoded as %20 and the colons left as they are.
    EXPECT_EQ(requests[0].query,
              "ownerUid=owner&channelId=demo-live&startDate=2024-03-01%2018:00:00"
              "&endDate=2024-03-01%2019:05:00&pbr=true&programs=true&partialPrograms=true"
              "&externalRecordings=false");
    // The query sends no application token, even though the client registered with one.
    EXPECT_EQ(requests[0].header("ApplicationToken"), std::nullopt);
    EXPECT_EQ(requests[0].header("AuthorizationToken"), kToken);
    EXPECT_EQ(requests[0].header("ZanthQTR"), "DCV4.1.7_TQ_Xy.l.l_Er");
}

TEST_F(ZanthClientTest, MediaIdWithQuerySyntaxReachesTheBackendIntact) {
    auto client = makeClient();
    ASSERT_TRUE(registerClient(*client, "news & sport = live", true, std::nullopt).ok());
    const auto rolled = roll(*client);
    ASSERT_TRUE(rolled.ok()) << rolled.error()->message();
    // The manifest path carries the media id unencoded, as the server received it.
    EXPECT_EQ(rolled.value()->response.manifestPath, "live/news & sport = live/master.m3u8");
    const auto start = *orlevo::detail::toDateFromUTCDateString("2024-03-01 18:00:00");
    const auto queried =
        await([&](auto done) { client->programQuery(start, start + 10min, std::move(done)); });
    ASSERT_TRUE(queried.ok()) << queried.error()->message();
    EXPECT_EQ(queried.value()->response.programs->at(0).mediaId(), "news & sport = live");
    const auto items = sim_.requestsTo(zanthsim::kRollPath).at(0).queryItems();
    EXPECT_EQ(items.at("mediaId"), "news & sport = live");
    EXPECT_EQ(items.at("sessionId"), client->sessionId());
    // Four decoded items, with mediaId intact, show that '&' and '=' were encoded and did not
    // split into extra parameters.
    EXPECT_EQ(items.size(), 4U);
}

TEST_F(ZanthClientTest, ProgrammeQueryFromABackgroundThreadCompletesOnTheMainLoop) {
    auto client = makeClient();
    ASSERT_TRUE(registerClient(*client).ok());
    const auto start = *orlevo::detail::toDateFromUTCDateString("2024-03-01 18:00:00");
    const auto answered = await([&](ORVZanthClient::ZanthCompletion done) {
        // The lambda holds its own copy of the client pointer, so the client outlives the
        // background task. await checks that the completion still lands on the main thread.
        scheduler_->postToBackground([client, start, done = std::move(done)]() mutable {
            client->programQuery(start, start + 1h, std::move(done));
        });
    });
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(answered.value()->response.programs->size(), 3U);
}

// path selects which call the test makes, and fault is set on that path. code and message are the
// expected error.
struct FailureCase {
    const char* name;
    const char* path;
    Fault fault;
    std::string code;
    std::string message;
    /// The error line expected, if any.
    std::string logLine;
};

class ZanthClientFailureTest : public ZanthClientTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ZanthClientFailureTest, MapsTheFailureToItsModuleAndCode) {
    const auto& c = GetParam();
    auto client = makeClient();
    const std::string path = c.path;
    // Every path but registration needs a registered client before the fault is armed.
    if (path != zanthsim::kRegistrationsPath) {
        ASSERT_TRUE(registerClient(*client).ok());
    }
    sim_.setFault(path, c.fault);
    const auto start = *orlevo::detail::toDateFromUTCDateString("2024-03-01 18:00:00");
    // Placeholder. Every branch below overwrites it.
    ZanthResult result = ZanthResult::failure(makeORVError(ORVZanthError("", "")));
    if (path == zanthsim::kRegistrationsPath) {
        result = registerClient(*client);
    } else if (path == zanthsim::kRollPath) {
        result = roll(*client);
    } else if (path == zanthsim::kBeaconsPath) {
        result = await([&](auto done) { client->beacon(false, std::move(done)); });
    } else {
        // The query uses a zero-length window, which is enough to reach the faulted path.
        result = await([&](auto done) { client->programQuery(start, start, std::move(done)); });
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error()->code(), c.code);
    EXPECT_EQ(result.error()->message(), c.message);
    const auto errors = newErrors();
    if (c.logLine.empty()) {
        EXPECT_THAT(errors, ::testing::IsEmpty());
    } else {
        EXPECT_THAT(errors, ElementsAre(HasSubstr(c.logLine)));
    }
    if (path == zanthsim::kRegistrationsPath) {
        // A failed registration leaves both the client and the store unregistered.
        EXPECT_FALSE(client->isRegistered());
        EXPECT_EQ(store_->boolean("isRegistered"), false);
    }
    if (path == zanthsim::kRollPath) {
        // A failed roll writes no pending record.
        EXPECT_EQ(client->pendingBeaconData(), std::nullopt);
    }
}

const std::string kMalformed = "Malformed response, failed to parse the response data.";
const std::string kHttpError = "Request failed with HTTP Error.";
const std::string kDecoderLine = "JSONDecoder failed to decode response data with error: ";
const std::string kNoCodeLine =
    "Failure response does not contain a valid error code and error message!";

// In these cases the code's middle part follows the endpoint: 61 registrations, 62 roll, 63
// beacons, 64 query. The last part is the server's refusal code, passed through even when negative
// ("4-62--5") or zero. A refusal missing its code or message, or with an empty message, becomes
// 123. An undecodable body becomes 126. HTTP failures become 125, including an empty 200 body and
// a dropped connection, but an empty 204 becomes 126.
INSTANTIATE_TEST_SUITE_P(
    Replies, ZanthClientFailureTest,
    ::testing::Values(
        FailureCase{"RollRefusedWithCode", zanthsim::kRollPath, Fault::refusal(4004, "Unknown."),
                    "4-62-4004", "Unknown.", ""},
        FailureCase{"RollRefusedWithoutMessage", zanthsim::kRollPath,
                    Fault::refusal(4004, std::nullopt), "4-62-123", "Unknown error.", kNoCodeLine},
        FailureCase{"RollRefusedWithEmptyMessage", zanthsim::kRollPath, Fault::refusal(4004, ""),
                    "4-62-123", "Unknown error.", kNoCodeLine},
        FailureCase{"RollRefusedWithoutCode", zanthsim::kRollPath,
                    Fault::refusal(std::nullopt, "m"), "4-62-123", "Unknown error.", kNoCodeLine},
        FailureCase{"RollRefusedWithNegativeCode", zanthsim::kRollPath, Fault::refusal(-5, "neg"),
                    "4-62--5", "neg", ""},
        FailureCase{"RegistrationRefusedWithCodeZero", zanthsim::kRegistrationsPath,
                    Fault::refusal(0, "zero"), "4-61-0", "zero", ""},
        FailureCase{"BeaconRefused", zanthsim::kBeaconsPath, Fault::refusal(2001, "Beacon late."),
                    "4-63-2001", "Beacon late.", ""},
        FailureCase{"QueryRefused", zanthsim::kQueryPath, Fault::refusal(2001, "No guide."),
                    "4-64-2001", "No guide.", ""},
        FailureCase{
            "RefusalWithoutChecksumIsMalformed", zanthsim::kRollPath,
            Fault::httpStatus(
                200,
                R"({"result":"failure","response":{"version":"1","code":2001,"message":"m"}})"),
            "4-62-126", kMalformed, kDecoderLine + "Key \"response.checksum\""},
        FailureCase{"RollNotJson", zanthsim::kRollPath, Fault::malformedJson(), "4-62-126",
                    kMalformed, kDecoderLine},
        FailureCase{"RollWithWrongTypes", zanthsim::kRollPath, Fault::wrongTypes(), "4-62-126",
                    kMalformed, kDecoderLine + "Key \"response.checksum\""},
        FailureCase{"BeaconWithTextInterval", zanthsim::kBeaconsPath,
                    Fault::wrongTypes({{"response", {{"interval", "30"}}}}), "4-63-126", kMalformed,
                    kDecoderLine + "Key \"response.interval\""},
        FailureCase{"QueryNotFoundWithBody", zanthsim::kQueryPath,
                    Fault::httpStatus(404, R"({"result":"success"})"), "4-64-125", kHttpError,
                    "Request failed with http error, code: 404"},
        FailureCase{"RegistrationServerError", zanthsim::kRegistrationsPath, Fault::httpStatus(500),
                    "4-61-125", kHttpError, "Request failed with http error, code: 500"},
        FailureCase{"RollEmptyOk", zanthsim::kRollPath, Fault::emptyBody(200), "4-62-125",
                    kHttpError, "Request failed with http error, code: 200"},
        FailureCase{"BeaconNoContent", zanthsim::kBeaconsPath, Fault::emptyBody(204), "4-63-126",
                    kMalformed, kDecoderLine},
        FailureCase{"QueryConnectionDropped", zanthsim::kQueryPath, Fault::dropConnection(),
                    "4-64-125", kHttpError, "Request failed with http error."}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
        // Test names come from each case's name, so every name must be unique and usable as an
        // identifier.
        return std::string(param.param.name);
    });

TEST_F(ZanthClientTest, SuccessCarriesTheRequestPathWhateverTheServerSent) {
    // The server's reply claims a different endpoint path.
    sim_.setFault(zanthsim::kBeaconsPath, Fault::wrongTypes({{"endpointPath", "/somewhere/else"}}));
    auto client = makeClient();
    ASSERT_TRUE(registerClient(*client).ok());
    const auto result = await([&](auto done) { client->beacon(false, std::move(done)); });
    ASSERT_TRUE(result.ok());
    // The result's endpointPath is the path requested, not whatever the server sent back.
    EXPECT_EQ(result.value()->endpointPath, "/v1/client/beacons");
}

TEST_F(ZanthClientTest, ResponseTimeOfADelayedReply) {
    auto client = makeClient();
    ASSERT_TRUE(registerClient(*client).ok());
    sim_.setFault(zanthsim::kBeaconsPath, Fault::delayed(400ms));
    const auto result = await([&](auto done) { client->beacon(false, std::move(done)); });
    ASSERT_TRUE(result.ok());
    // With a 400 ms delay, responseTime reaches at least 400, so it is counted in milliseconds.
    EXPECT_GE(result.responseTime(), 400);
}

TEST_F(ZanthClientTest, FairplayEndpointsOnlyOnceRegistered) {
    auto client = makeClient();
    // Before registration there are no endpoints, and each attempt logs an error.
    EXPECT_EQ(client->getFairplayEndpoint(), std::nullopt);
    EXPECT_THAT(newErrors(), ElementsAre("ZanthClient is not registered yet!"));
    // Registration sent but not yet answered: still nothing.
    std::optional<ZanthResult> result;
    client->registration(*backendSource("demo-live", true, "app"),
                         [&](ZanthResult outcome) { result.emplace(std::move(outcome)); });
    // With the registration sent but unanswered, the client is still not registered.
    EXPECT_EQ(client->getFairplayEndpoint(), std::nullopt);
    EXPECT_THAT(newErrors(), ElementsAre("ZanthClient is not registered yet!"));
    runUntil([&] { return result.has_value(); });
    ASSERT_TRUE(result->ok());

    const auto endpoints = client->getFairplayEndpoint();
    ASSERT_TRUE(endpoints);
    const auto& license = endpoints->licenseEndpoint;
    // The licence URL uses the same query as roll and beacons, with this client's session id.
    EXPECT_EQ(license.url(), sim_.baseUrl() +
                                 "/v1/client/get-fairplay-license?ownerUid=owner&mediaId=demo-live"
                                 "&sessionId=" +
                                 client->sessionId() + "&accountId=account");
    EXPECT_EQ(license.httpMethod(), orlevo::detail::HttpMethod::post);
    EXPECT_EQ(license.body(), std::nullopt);
    // The licence request carries the same headers as the other requests, including the registered
    // application token.
    EXPECT_EQ(license.headers(),
              (std::map<std::string, std::string>{{"DeviceProfile", ORVDevice::deviceProfile()},
                                                  {"ZanthQTR", "DCV4.1.7_TQ_Xy.l.l_Er"},
                                                  {"AuthorizationToken", kToken},
                                                  {"ApplicationToken", "app"}}));
    const auto& certificate = endpoints->certificateEndpoint;
    // The certificate URL has only owner and account, and its request carries no headers.
    EXPECT_EQ(certificate.url(),
              sim_.baseUrl() + "/v1/client/get-fairplay-cert?ownerUid=owner&accountId=account");
    EXPECT_EQ(certificate.httpMethod(), orlevo::detail::HttpMethod::post);
    EXPECT_TRUE(certificate.headers().empty());
    EXPECT_EQ(sim_.journal().size(), 1U);  // nothing sent for them
}

TEST_F(ZanthClientTest, OneConnectionCarriesAWholeSession) {
    auto client = makeClient();
    ASSERT_TRUE(registerClient(*client).ok());
    ASSERT_TRUE(roll(*client).ok());
    const auto start = *orlevo::detail::toDateFromUTCDateString("2024-03-01 18:00:00");
    ASSERT_TRUE(
        await([&](auto done) { client->programQuery(start, start + 1h, std::move(done)); }).ok());
    ASSERT_TRUE(await([&](auto done) { client->beacon(false, std::move(done)); }).ok());
    ASSERT_TRUE(await([&](auto done) { client->beacon(true, std::move(done)); }).ok());
    // All five requests came from one remote port, so a single connection was reused throughout.
    std::set<int> ports;
    for (const auto& entry : sim_.journal()) {
        ports.insert(entry.remotePort);
    }
    EXPECT_EQ(sim_.journal().size(), 5U);
    EXPECT_EQ(ports.size(), 1U);
}

TEST_F(ZanthClientTest, CompletionRunsEvenIfTheClientIsDroppedMeanwhile) {
    auto client = makeClient();
    ASSERT_TRUE(registerClient(*client).ok());
    std::optional<ZanthResult> result;
    // Only the caller's reference is dropped while the beacon is in flight.
    client->beacon(true, [&](ZanthResult outcome) { result.emplace(std::move(outcome)); });
    std::weak_ptr<ORVZanthClient> watch = client;
    client.reset();
    runUntil([&] { return result.has_value(); });
    EXPECT_TRUE(result->ok());
    // The completion still ran, and once it had, no reference to the client remained.
    EXPECT_TRUE(watch.expired());
}

// Creates a unique directory under gtest's temporary directory and removes it recursively on
// destruction, ignoring errors. Copying is disabled so the directory is removed only once.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / "orlevo-zanth-XXXXXX").string();
        // mkdtemp replaces the XXXXXX suffix in place, which is why the pattern is a mutable
        // string.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST_F(ZanthClientTest, RegistrationAndPendingBeaconSurviveARestart) {
    TempDirectory directory;
    const auto file = directory.path() / "orlevo.sqlite3";
    std::string earlierSession;
    {
        // open returns a variant that holds the store pointer on success.
        auto opened = SqliteKeyValueStore::open(file);
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<SqliteKeyValueStore>>(opened));
        store_ = std::get<std::shared_ptr<SqliteKeyValueStore>>(opened);
        auto client = makeClient();
        ASSERT_TRUE(registerClient(*client, "demo-vod", false, std::string("app")).ok());
        ASSERT_TRUE(roll(*client).ok());
        earlierSession = client->sessionId();
        // The store and the client both go out of scope here, so everything below is read back
        // from the file.
        store_.reset();  // the application ends before the final beacon
    }
    sim_.clearJournal();

    auto reopened = SqliteKeyValueStore::open(file);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<SqliteKeyValueStore>>(reopened));
    store_ = std::get<std::shared_ptr<SqliteKeyValueStore>>(reopened);
    auto client = makeClient();
    const auto registered = registerClient(*client, "demo-live", true, std::nullopt);
    ASSERT_TRUE(registered.ok());
    EXPECT_EQ(registered.value(), std::nullopt);  // already registered for this token
    EXPECT_TRUE(client->isRegistered());
    ASSERT_TRUE(roll(*client).ok());

    const auto requests = sim_.journal();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].path, "/v1/client/beacons");
    // The earlier session's record survived in the file, along with its application token.
    EXPECT_EQ(requests[0].queryItems().at("sessionId"), earlierSession);
    EXPECT_EQ(requests[0].header("ApplicationToken"), "app");
    EXPECT_EQ(requests[1].path, "/v1/client/roll");
    EXPECT_EQ(client->pendingBeaconData()->sessionId, client->sessionId());
}

// A lease file locked as a running process holds it (flock locks of two open files
// conflict even inside one process).
class HeldLease {
public:
    // The lease directory is the store file's path plus ".leases", with one file per lease name.
    // The file is created if needed and locked exclusively without blocking, and the lock must
    // succeed.
    HeldLease(const std::filesystem::path& storeFile, std::string name) : name_(std::move(name)) {
        const auto directory = std::filesystem::path(storeFile.string() + ".leases");
        std::filesystem::create_directories(directory);
        fd_ = ::open((directory / name_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLease() { release(); }
    HeldLease(const HeldLease&) = delete;
    HeldLease& operator=(const HeldLease&) = delete;
    // Closing the descriptor drops the lock but leaves the file, which is how a process that has
    // gone looks.
    void release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    std::string name_;
    int fd_ = -1;
};

TEST_F(ZanthClientTest, ARollSettlesOnlyRecordsOfItsBackendWhoseWriterIsGone) {
    TempDirectory directory;
    const auto file = directory.path() / "orlevo.sqlite3";
    auto opened = SqliteKeyValueStore::open(file);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<SqliteKeyValueStore>>(opened));
    store_ = std::get<std::shared_ptr<SqliteKeyValueStore>>(opened);
    // Two lease names of 32 characters. "running" keeps its lock for the whole test; "gone" is
    // released at once.
    HeldLease running(file, std::string(32, 'a'));
    HeldLease gone(file, std::string(32, 'b'));
    gone.release();

    const struct {
        const char* name;
        ORVPendingBeaconData record;
        bool settled;
    } cases[] = {
        {"another backend", {"S1", "m", std::nullopt, "http://other.example", "owner", "x"}, false},
        {"another owner", {"S2", "m", std::nullopt, sim_.baseUrl(), "someone-else", "x"}, false},
        {"an earlier version's record", {"S3", "m", std::nullopt}, true},
        {"a writer still running",
         {"S4", "m", std::nullopt, sim_.baseUrl(), "owner", running.name()},
         false},
        {"a writer that is gone",
         {"S5", "m", std::nullopt, sim_.baseUrl(), "owner", gone.name()},
         true},
        {"no lease", {"S6", "m", std::nullopt, sim_.baseUrl(), "owner", std::nullopt}, true},
    };
    for (const auto& c : cases) {
        // Each record is seeded in its encoded form under its session's own key.
        store_->setBytes(ORVZanthClient::pendingBeaconDataKeyFor(c.record.sessionId), [&] {
            const auto text = *c.record.encode();
            return std::vector<std::uint8_t>(text.begin(), text.end());
        }());
    }
    auto client = makeClient();
    ASSERT_TRUE(registerClient(*client).ok());
    sim_.clearJournal();
    ASSERT_TRUE(roll(*client).ok());

    std::set<std::string> beaconed;
    for (const auto& entry : sim_.requestsTo(zanthsim::kBeaconsPath)) {
        // No session is beaconed more than once.
        EXPECT_TRUE(beaconed.insert(entry.queryItems().at("sessionId")).second)
            << "sent twice: " << entry.queryItems().at("sessionId");
    }
    const auto left = orlevo::testing::pendingSessions(*store_);
    for (const auto& c : cases) {
        EXPECT_EQ(beaconed.contains(c.record.sessionId), c.settled) << c.name;
        // Each unsettled record is still stored exactly once.
        EXPECT_EQ(std::count(left.begin(), left.end(), c.record.sessionId) == 1, !c.settled)
            << c.name;
    }
    // Settling a record whose writer has gone also removes that writer's lease file.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".leases/" + gone.name()));
}

TEST_F(ZanthClientTest, TwoRollsAtOnceSettleAnOwedRecordOnce) {
    // A record with no server, owner or lease, so either roll may settle it.
    store_->setBytes(ORVZanthClient::pendingBeaconDataKeyFor("OWED"), [] {
        const std::string text = R"({"sessionId":"OWED","mediaId":"demo-vod"})";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }());
    auto first = makeClient();
    auto second = makeClient();
    ASSERT_TRUE(registerClient(*first).ok());
    ASSERT_TRUE(registerClient(*second).ok());
    sim_.clearJournal();
    int answered = 0;
    // Both rolls are started before the loop runs, so their settling work overlaps.
    first->roll([&](const ZanthResult& result) { answered += result.ok() ? 1 : 0; });
    second->roll([&](const ZanthResult& result) { answered += result.ok() ? 1 : 0; });
    ASSERT_TRUE(runUntil([&] { return answered == 2; }));
    // The owed record was beaconed once, and each client's new record remains.
    EXPECT_EQ(sim_.requestsTo(zanthsim::kBeaconsPath).size(), 1U);
    EXPECT_THAT(orlevo::testing::pendingSessions(*store_),
                ::testing::UnorderedElementsAre(first->sessionId(), second->sessionId()));
}

}  // namespace
