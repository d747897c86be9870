#include "Client/ORVZanthClient.h"
#include "ORVProgramManager.h"
#include "Platform/InMemoryKeyValueStore.h"
#include "Platform/Sqlite/SqliteKeyValueStore.h"
#include "Util/ORVUtil.h"
#include "support/FakeVendorPlayer.h"
#include "support/LogCapture.h"
#include "support/PendingRecords.h"
#include "support/RecordingProgramEventListener.h"
#include "support/VirtualTimeSimFixture.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

using namespace orlevo;

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using orlevo::detail::InterfaceType;
using orlevo::detail::toUTCDateString;
using orlevo::testing::FakeVendorPlayer;
using orlevo::testing::LogCapture;
using orlevo::testing::pendingSessions;
using orlevo::testing::RecordingProgramEventListener;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Json = nlohmann::json;

constexpr const char* kSentinelPath = "/sentinel";
constexpr const char* kPendingKey = "OrlevoPendingBeaconData";

// 2024-03-01 at hh:mm:ss UTC; the scheduler's wall clock starts at 18:00:00.
system_clock::time_point at(int hour, int minute, int second = 0) {
    return sys_days{2024y / March / 1} + hours{hour} + minutes{minute} + seconds{second};
}

double secondsOf(system_clock::time_point instant) {
    return orlevo::detail::secondsSince1970(instant);
}

// One guide entry as the backend writes it.
Json programme(int id, system_clock::time_point start, system_clock::time_point end,
               Json entitlements = nullptr) {
    Json value = {{"id", id},
                  {"name", "Show " + std::to_string(id)},
                  {"rating", 0},
                  {"uid", "show-" + std::to_string(id)},
                  {"creation_date", "2024-01-01 00:00:00"},
                  {"activation_date", 0},
                  {"deactivation_date", 0},
                  {"expiration_date", "2025-01-01 00:00:00"},
                  {"duration", duration<double>(end - start).count()},
                  {"live", true},
                  {"channel_uid", "demo-live"},
                  {"start_time", toUTCDateString(start)},
                  {"end_time", toUTCDateString(end)}};
    if (!entitlements.is_null()) {
        value["program_entitlements"] = std::move(entitlements);
    }
    return value;
}

std::shared_ptr<ORVSourceConfiguration> backendSource(const std::string& mediaId, bool isLive,
                                                      std::optional<ORVCdnOptions> cdn = {}) {
    return std::make_shared<ORVSourceConfiguration>(mediaId, isLive, std::nullopt, std::nullopt,
                                                    std::nullopt, std::move(cdn), std::nullopt);
}

class ProgramManagerTest : public orlevo::testing::VirtualTimeSimFixture {
protected:
    void SetUp() override {
        VirtualTimeSimFixture::SetUp();
        // The guide answers from guide_, so a test decides every programme.
        sim_.addRoute("GET", zanthsim::kQueryPath, [this](const zanthsim::JournalEntry&) {
            const std::lock_guard lock(guideMutex_);
            Json payload = {{"checksum", "c"}, {"version", "1"}, {"medias", guide_}};
            return zanthsim::Reply{200, Json{{"result", "success"}, {"response", payload}}.dump()};
        });
        player_ = std::make_shared<FakeVendorPlayer>();
        manager_ = makeManager(services());
    }

    void TearDown() override {
        manager_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    std::shared_ptr<ORVProgramManager> makeManager(const orlevo::detail::PlatformServices& with) {
        auto manager = ORVProgramManager::create(player_, with);
        manager->addListener(listener_);
        return manager;
    }

    void setGuide(Json programmes) {
        const std::lock_guard lock(guideMutex_);
        guide_ = std::move(programmes);
    }

    // Loads and runs the loop until the listener has heard `calls` calls in all.
    void loadAndWait(std::shared_ptr<const ORVSourceConfiguration> source, std::size_t calls = 1) {
        manager_->load(std::move(source), backendConfiguration());
        runUntil([&] { return listener_->calls().size() >= calls; });
    }

    void raise(const VendorSourceLoadedEvent& event) {
        player_->raise(&VendorPlayerListener::onSourceLoaded, event);
    }
    void raise(const VendorSourceUnloadedEvent& event) {
        player_->raise(&VendorPlayerListener::onSourceUnloaded, event);
    }
    void timeChanged(system_clock::time_point instant) {
        player_->raise(&VendorPlayerListener::onTimeChanged,
                       VendorTimeChangedEvent{secondsOf(instant)});
    }

    // Sends one request of our own through the same transport and waits for its answer:
    // a request the manager started before has reached the simulator by then.
    void flushRequests() {
        bool answered = false;
        orlevo::detail::HttpRequest request;
        request.url = sim_.baseUrl() + kSentinelPath;
        (void)transport_->send(std::move(request),
                               [&answered](orlevo::detail::HttpOutcome) { answered = true; });
        runUntil([&] { return answered; });
        scheduler_->runUntilIdle();
    }

    // The manager's requests in the order the simulator received them.
    std::vector<std::string> requests() const {
        std::vector<std::string> summary;
        for (const auto& entry : sim_.journal()) {
            if (entry.path == zanthsim::kRegistrationsPath) {
                summary.emplace_back("registration");
            } else if (entry.path == zanthsim::kRollPath) {
                summary.emplace_back("roll");
            } else if (entry.path == zanthsim::kBeaconsPath) {
                const Json body = Json::parse(entry.body, nullptr, false);
                const bool complete = body.is_object() && body.contains("beacon") &&
                                      body["beacon"].value("complete", false);
                summary.emplace_back(complete ? "final beacon" : "beacon");
            } else if (entry.path == zanthsim::kQueryPath) {
                const auto items = entry.queryItems();
                summary.push_back("query " + items.at("startDate") + ".." + items.at("endDate"));
            }
        }
        return summary;
    }

    std::size_t requestCount(const std::string& path) const { return sim_.requestsTo(path).size(); }

    /// The one session whose final beacon is still owed; no value when none is.
    std::optional<std::string> pendingSession(orlevo::detail::KeyValueStore& store) const {
        const auto sessions = pendingSessions(store);
        EXPECT_LE(sessions.size(), 1U);
        if (sessions.empty()) {
            return std::nullopt;
        }
        return sessions.back();
    }

    LogCapture logs_;
    std::mutex guideMutex_;
    Json guide_ = Json::array();
    std::shared_ptr<FakeVendorPlayer> player_;
    std::shared_ptr<RecordingProgramEventListener> listener_ =
        std::make_shared<RecordingProgramEventListener>();
    std::shared_ptr<ORVProgramManager> manager_;
};

// Construction and tear-down

TEST_F(ProgramManagerTest, TearDownLeavesTheEngineAndStopsHeartbeatsWithoutAFinalBeacon) {
    ASSERT_EQ(player_->listeners().size(), 1U);
    EXPECT_EQ(player_->listeners().front().get(),
              static_cast<VendorPlayerListener*>(manager_.get()));
    loadAndWait(backendSource("demo-vod", false));
    raise(VendorSourceLoadedEvent{});
    runUntil([&] { return scheduler_->nextDueIn() == 30s; });

    manager_.reset();
    EXPECT_TRUE(player_->listeners().empty());
    EXPECT_EQ(scheduler_->pendingCount(), 0U);
    pushPath(true, InterfaceType::wifi);  // the notification no longer reaches it
    scheduler_->advanceBy(120s);
    flushRequests();
    EXPECT_THAT(requests(), ElementsAre("registration", "roll", "beacon"));
    EXPECT_TRUE(pendingSession(*store_).has_value());  // owed to the next roll
}

// Loading

TEST_F(ProgramManagerTest, ExternalSourceLoadsAtOnceWithoutTheBackend) {
    // Both a URL and a media id: the URL wins, and the title stands in for the media id.
    auto source = ORVSourceConfiguration::decode(
                      R"({"sourceUrl": "https://cdn.example/a.m3u8", "mediaId": "m",
                          "isLive": true})")
                      .value();
    manager_->load(source, backendConfiguration());

    EXPECT_THAT(listener_->calls(), ElementsAre("onProgramLoaded"));
    EXPECT_TRUE(manager_->isExternalSource());
    EXPECT_TRUE(manager_->isLive());
    EXPECT_EQ(manager_->manifestUrl(), "https://cdn.example/a.m3u8");
    EXPECT_EQ(manager_->title(), "External Source");
    EXPECT_EQ(manager_->mediaId(), "External Source");
    EXPECT_EQ(manager_->zanthClient(), nullptr);

    raise(VendorSourceLoadedEvent{});
    raise(VendorSourceUnloadedEvent{});
    flushRequests();
    EXPECT_THAT(requests(), IsEmpty());
}

TEST_F(ProgramManagerTest, SourcesWithoutMediaIdOrUsableBackendFailAtOnce) {
    struct Case {
        const char* name;
        std::shared_ptr<const ORVSourceConfiguration> source;
        std::optional<ORVBackendConfiguration> backend;
        const char* call;
    };
    const auto empty =
        ORVSourceConfiguration::decode(R"({"sourceUrl": "", "mediaId": ""})").value();
    const Case cases[] = {
        {"no source", nullptr, backendConfiguration(), "onProgramError:128"},
        {"empty URL and media id", empty, backendConfiguration(), "onProgramError:128"},
        {"no backend", backendSource("demo-vod", false), std::nullopt, "onProgramError:129"},
        {"no token", backendSource("demo-vod", false),
         ORVBackendConfiguration(sim_.baseUrl(), "", "", "owner"), "onProgramError:129"},
        {"no owner", backendSource("demo-vod", false),
         ORVBackendConfiguration(sim_.baseUrl(), "token", "account", ""), "onProgramError:129"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener_->clear();
        manager_->load(c.source, c.backend);
        EXPECT_THAT(listener_->calls(), ElementsAre(c.call));
    }
    flushRequests();
    EXPECT_THAT(requests(), IsEmpty());
}

TEST_F(ProgramManagerTest, BackendSourceBuildsTheManifestUrlFromCdnPersonalInfoSessionAndTokens) {
    sim_.updateConfig([](zanthsim::Config& config) {
        auto& vod = config.channels[1];
        vod.cdns = {{"low", "http", "http://low.example", 1, 0},
                    {"high", "http", "http://high.example/", 5, 0}};
        vod.personalInfo = std::map<std::string, std::string>{{"a", "1"}};
    });
    loadAndWait(backendSource("demo-vod", false, ORVCdnOptions({{"token", "x y"}}, 0)));

    ASSERT_THAT(listener_->calls(), ElementsAre("onProgramLoaded"));
    ASSERT_NE(manager_->zanthClient(), nullptr);
    // The highest priority wins; its base already ends in "/", so the path follows "//".
    EXPECT_EQ(manager_->manifestUrl(),
              "http://high.example//vod/demo-vod/master.m3u8?a=1&sessionId=" +
                  manager_->zanthClient()->sessionId() + "&token=x%20y");
    EXPECT_EQ(manager_->cdnProvider(), "high");
    EXPECT_THAT(manager_->alternateManifestUrls(), IsEmpty());  // mid-stream failover is opt-in
    EXPECT_EQ(manager_->title(), "demo-vod");
    EXPECT_EQ(manager_->mediaId(), "demo-vod");
    EXPECT_FALSE(manager_->isLive());
    EXPECT_FALSE(manager_->isExternalSource());
    EXPECT_THAT(requests(), ElementsAre("registration", "roll"));
    EXPECT_THAT(logs_.messages(), Contains(HasSubstr("Roll call successful, took ")));

    // Opted in: the other CDN's manifest, built the same way, for the engine to fail over to.
    ORVCdnOptions failover({{"token", "x y"}}, 0);
    failover.midStreamFailover = true;
    listener_->clear();
    loadAndWait(backendSource("demo-vod", false, failover));
    EXPECT_EQ(manager_->cdnProvider(), "high");
    EXPECT_THAT(manager_->alternateManifestUrls(),
                ElementsAre("http://low.example/vod/demo-vod/master.m3u8?a=1&sessionId=" +
                            manager_->zanthClient()->sessionId() + "&token=x%20y"));

    // Without personal information neither the pairs nor the session id are appended.
    sim_.updateConfig([](zanthsim::Config& config) {
        config.channels[1].personalInfo.reset();
        config.channels[1].cdns.clear();
    });
    listener_->clear();
    loadAndWait(backendSource("demo-vod", false));
    EXPECT_EQ(manager_->manifestUrl(), sim_.baseUrl() + "/cdn/sim/vod/demo-vod/master.m3u8");
}

TEST_F(ProgramManagerTest, RegistrationAndRollFailuresReachTheListener) {
    struct Case {
        const char* name;
        const char* path;
        zanthsim::Fault fault;
        const char* call;
        bool logsManifestError;
    };
    const Case cases[] = {
        {"registration refused", zanthsim::kRegistrationsPath,
         zanthsim::Fault::refusal(2, "Unknown device."), "onProgramError:4-61-2", false},
        {"roll refused", zanthsim::kRollPath, zanthsim::Fault::refusal(4004, "Unknown mediaId."),
         "onProgramError:4-62-4004", false},
        {"no manifest path", zanthsim::kRollPath,
         zanthsim::Fault::wrongTypes(Json{{"response", {{"manifest_uri", nullptr}}}}),
         "onProgramError:4-79-127", true},
        {"empty manifest path", zanthsim::kRollPath,
         zanthsim::Fault::wrongTypes(Json{{"response", {{"manifest_uri", ""}}}}),
         "onProgramError:4-79-127", true},
        {"no CDN", zanthsim::kRollPath,
         zanthsim::Fault::wrongTypes(Json{{"response", {{"cdns", {{"cdn", Json::array()}}}}}}),
         "onProgramError:4-79-127", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_->remove("isRegistered");  // register every time
        listener_->clear();
        auto fault = c.fault;
        fault.times = 1;
        sim_.setFault(c.path, fault);
        logs_.clear();
        loadAndWait(backendSource("demo-vod", false));
        EXPECT_THAT(listener_->calls(), ElementsAre(c.call));
        const auto errors = logs_.takeErrors();
        if (c.logsManifestError) {
            EXPECT_THAT(errors,
                        ElementsAre("Manifest URL cannot be determined from the roll response!"));
        }
    }
}

TEST_F(ProgramManagerTest, RolledRestrictionsBlockOrAreReportedBeforeLoaded) {
    pushPath(true, InterfaceType::wifi);
    struct Case {
        const char* name;
        Json entitlements;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"pause and wifi", {{"pb", true}, {"wf", true}}, {"onProgramError:4-80-100"}},
        {"pause and airplay",
         {{"pb", true}, {"ap", true}, {"rw", false}},
         {"onProgramRestrictions:202,301", "onProgramLoaded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.updateConfig([&](zanthsim::Config& config) {
            config.channels[1].rollEntitlements = c.entitlements;
        });
        listener_->clear();
        loadAndWait(backendSource("demo-vod", false));
        EXPECT_EQ(listener_->calls(), c.calls);
    }
    EXPECT_THAT(player_->commands(), IsEmpty());  // the engine is not touched at load
}

TEST_F(ProgramManagerTest, ALiveRollWithoutAnInternetStartTimeSendsNoGuideQuery) {
    sim_.setFault(
        zanthsim::kRollPath,
        zanthsim::Fault::wrongTypes(Json{{"response", {{"start_time", "2024-03-01 18:00:00"}}}}));
    loadAndWait(backendSource("demo-live", true));
    EXPECT_THAT(listener_->calls(), ElementsAre("onProgramLoaded"));
    flushRequests();
    EXPECT_THAT(requests(), ElementsAre("registration", "roll"));
}

// Live programme tracking

TEST_F(ProgramManagerTest, LiveChannelCrossesIntoAShortProgrammeThenIntoOneBlockedOnWifi) {
    // Show 1 is on air; show 2 lasts 299 s; show 3 may not be watched over WiFi.
    const Json show1 = programme(1, at(18, 0), at(18, 30));
    const Json show2 = programme(2, at(18, 30), at(18, 34, 59));
    const Json show3 = programme(3, at(18, 34, 59), at(19, 0), {{"wf", true}});
    scheduler_->setWallClock(at(18, 10));
    setGuide({show1, show2});  // listed in air order: the one on air first
    loadAndWait(backendSource("demo-live", true), 2);
    EXPECT_THAT(listener_->calls(),
                ElementsAre("onProgramLoaded",
                            RecordingProgramEventListener::timeChanged(at(18, 0), at(18, 30))));
    EXPECT_THAT(requests(), ElementsAre("registration", "roll",
                                        "query 2024-03-01 18:00:00..2024-03-01 18:35:00"));

    // Playback inside show 1: no boundary, also not for show 1 itself.
    timeChanged(at(18, 20));
    timeChanged(at(18, 29, 59));
    EXPECT_EQ(listener_->calls().size(), 2U);

    // Exactly at the start of show 2: a boundary, and at once a query for its window.
    scheduler_->setWallClock(at(18, 30, 5));
    setGuide({show2, show3});
    timeChanged(at(18, 30));
    runUntil([&] { return listener_->calls().size() == 4; });
    EXPECT_TRUE(manager_->programRestrictions().empty());

    // Into show 3 while on WiFi: the engine is unloaded and the error reported, nothing else.
    pushPath(true, InterfaceType::wifi);
    scheduler_->runUntilIdle();  // the network check finds nothing to enforce yet
    scheduler_->setWallClock(at(18, 35));
    timeChanged(at(18, 34, 59));
    EXPECT_THAT(logs_.takeErrors(),
                ElementsAre("Playback restricted, code: 4-80-100 and message: Playback is not "
                            "allowed over WiFi network."));
    EXPECT_THAT(player_->commands(), IsEmpty());  // on a later main-loop turn
    scheduler_->runUntilIdle();
    EXPECT_THAT(player_->commands(), ElementsAre("unload"));

    const auto show2Times = RecordingProgramEventListener::timeChanged(at(18, 30), at(18, 34, 59));
    EXPECT_THAT(listener_->calls(),
                ElementsAre("onProgramLoaded",
                            RecordingProgramEventListener::timeChanged(at(18, 0), at(18, 30)),
                            show2Times, show2Times,
                            RecordingProgramEventListener::timeChanged(at(18, 34, 59), at(19, 0)),
                            "onProgramError:4-80-100"));
    flushRequests();
    EXPECT_THAT(requests(), ElementsAre("registration", "roll",
                                        "query 2024-03-01 18:00:00..2024-03-01 18:35:00",
                                        "query 2024-03-01 18:30:00..2024-03-01 18:39:59"));
    EXPECT_EQ(scheduler_->timerCount(), 0U);  // no delayed query either
    EXPECT_FALSE(manager_->nextProgram().has_value());
    EXPECT_EQ(manager_->currentProgram()->id(), 3U);
}

TEST_F(ProgramManagerTest, ALongerProgrammeIsFollowedByAQueryAfterAUniformDelay) {
    const Json show1 = programme(1, at(18, 0), at(18, 30));
    const Json show2 = programme(2, at(18, 30), at(18, 35), {{"pb", true}});  // 300 s
    scheduler_->setWallClock(at(18, 10));
    setGuide({show1, show2});
    loadAndWait(backendSource("demo-live", true), 2);

    scheduler_->setWallClock(at(18, 30, 1));
    timeChanged(at(18, 30, 1));
    EXPECT_THAT(listener_->calls(),
                ElementsAre("onProgramLoaded",
                            RecordingProgramEventListener::timeChanged(at(18, 0), at(18, 30)),
                            RecordingProgramEventListener::timeChanged(at(18, 30), at(18, 35)),
                            "onProgramRestrictions:202"));

    // The delay is drawn from [150, 240) seconds and logged at full precision.
    const auto messages = logs_.messages();
    const auto line = std::find_if(messages.begin(), messages.end(), [](const std::string& text) {
        return text.starts_with("Next program query call in ");
    });
    ASSERT_NE(line, messages.end());
    const double delay = std::stod(line->substr(std::string("Next program query call in ").size()));
    EXPECT_GE(delay, 150.0);
    EXPECT_LT(delay, 240.0);
    ASSERT_TRUE(scheduler_->nextDueIn().has_value());
    EXPECT_NEAR(duration<double>(*scheduler_->nextDueIn()).count(), delay, 1e-6);

    setGuide({show2});
    scheduler_->advanceBy(duration_cast<orlevo::detail::Duration>(duration<double>(delay)) - 1ms);
    flushRequests();
    EXPECT_EQ(requestCount(zanthsim::kQueryPath), 1U);
    scheduler_->advanceBy(1ms);
    runUntil([&] { return listener_->calls().size() == 5; });
    EXPECT_EQ(requests().back(), "query 2024-03-01 18:30:00..2024-03-01 18:40:00");
    EXPECT_EQ(listener_->calls().back(),
              RecordingProgramEventListener::timeChanged(at(18, 30), at(18, 35)));
}

TEST_F(ProgramManagerTest, AGuideWithoutAProgrammeOnAirChangesNothing) {
    scheduler_->setWallClock(at(18, 10));
    setGuide({programme(1, at(17, 0), at(17, 30))});
    loadAndWait(backendSource("demo-live", true));
    runUntil([&] {
        const auto messages = logs_.messages();
        return std::find(messages.begin(), messages.end(), "Failed to fetch current program!") !=
               messages.end();
    });
    EXPECT_THAT(listener_->calls(), ElementsAre("onProgramLoaded"));
    EXPECT_FALSE(manager_->currentProgram().has_value());
    timeChanged(at(18, 40));  // nothing to cross into
    EXPECT_THAT(listener_->calls(), ElementsAre("onProgramLoaded"));
}

// Heartbeat beacons

TEST_F(ProgramManagerTest, BeaconsFollowTheBackendsIntervalAndEndWithAFinalBeacon) {
    loadAndWait(backendSource("demo-vod", false));
    raise(VendorSourceLoadedEvent{});
    runUntil([&] { return scheduler_->nextDueIn() == 30s; });  // the answer started a timer

    scheduler_->advanceBy(29s);
    flushRequests();
    EXPECT_THAT(requests(), ElementsAre("registration", "roll", "beacon"));
    ASSERT_TRUE(pendingSession(*store_).has_value());

    // A new interval: final beacon for the old period, then a 60 s timer.
    sim_.updateConfig([](zanthsim::Config& config) { config.beaconInterval = 60; });
    scheduler_->advanceBy(1s);
    runUntil([&] { return requestCount(zanthsim::kBeaconsPath) == 3; });
    runUntil([&] { return scheduler_->nextDueIn() == 60s; });
    EXPECT_THAT(requests(),
                ElementsAre("registration", "roll", "beacon", "beacon", "final beacon"));

    scheduler_->advanceBy(60s);
    runUntil([&] { return requestCount(zanthsim::kBeaconsPath) == 4; });
    ASSERT_EQ(scheduler_->timerCount(), 1U);

    // Unload: the timer stops and a final beacon goes out. The last beacon's answer may
    // still be on its way, so count timers, not every queued task.
    raise(VendorSourceUnloadedEvent{});
    EXPECT_EQ(scheduler_->timerCount(), 0U);
    runUntil([&] { return requestCount(zanthsim::kBeaconsPath) == 5; });
    // A second unload has no timer to stop: no request at all.
    raise(VendorSourceUnloadedEvent{});
    flushRequests();
    EXPECT_THAT(requests(), ElementsAre("registration", "roll", "beacon", "beacon", "final beacon",
                                        "beacon", "final beacon"));
}

TEST_F(ProgramManagerTest, AnIntervalOutOfBoundsIsHeldInsideThemAndTheSessionStillEnds) {
    const struct {
        double interval;
        seconds period;
    } cases[] = {{1e10, 86400s}, {1e-9, 1s}, {1e-3, 1s}, {86400.5, 86400s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        sim_.updateConfig([&](zanthsim::Config& config) { config.beaconInterval = c.interval; });
        sim_.clearJournal();
        logs_.clear();
        loadAndWait(backendSource("demo-vod", false));
        raise(VendorSourceLoadedEvent{});
        runUntil([&] { return scheduler_->timerCount() == 1U; });
        EXPECT_EQ(scheduler_->nextDueIn(), c.period);
        EXPECT_THAT(logs_.messages(),
                    Contains(HasSubstr("Beacon interval " + fmt::format("{}", c.interval) +
                                       " seconds is out of bounds, using")));
        // Ten seconds of play: at most one beacon a second, whatever the backend said.
        scheduler_->advanceBy(10s);
        flushRequests();
        // This session's only: the last case's heartbeats may still land after the journal
        // was cleared (they travel on connections of their own).
        const auto session = manager_->zanthClient()->sessionId();
        const auto beacons = sim_.requestsTo(zanthsim::kBeaconsPath);
        EXPECT_LE(
            std::count_if(beacons.begin(), beacons.end(),
                          [&](const auto& e) { return e.queryItems().at("sessionId") == session; }),
            11);
        raise(VendorSourceUnloadedEvent{});
        runUntil([&] { return !pendingSession(*store_).has_value(); });
        flushRequests();
        // Heartbeats still in flight may reach the server after it; one final beacon.
        const auto sent = requests();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "final beacon"), 1);
        listener_->clear();
    }
}

TEST_F(ProgramManagerTest, GuideQueriesKeepTheirSpacingWhateverTheGuideSays) {
    // The programme on air is listed twice, once under another id, and lasts under
    // five minutes: a naive follower crosses into the copy and asks again at every tick.
    const Json show = programme(1, at(18, 0), at(18, 4));
    Json copy = programme(2, at(18, 0), at(18, 4));
    scheduler_->setWallClock(at(18, 1));
    setGuide({show, copy});
    loadAndWait(backendSource("demo-live", true), 2);
    for (int second = 0; second < 60; ++second) {
        scheduler_->setWallClock(at(18, 1, second));
        timeChanged(at(18, 1, second));
        scheduler_->advanceBy(1s);
    }
    flushRequests();
    EXPECT_LE(requestCount(zanthsim::kQueryPath), 5U);  // 60 s / 15 s, plus the first
}

TEST_F(ProgramManagerTest, UnusableBeaconAnswersStopHeartbeats) {
    struct Case {
        const char* name;
        zanthsim::Fault fault;
        const char* log;
    };
    const Case cases[] = {
        {"interval 0", zanthsim::Fault::wrongTypes(Json{{"response", {{"interval", 0}}}}),
         "Beacon response with invalid interval, stopping beacon request!"},
        {"interval -5", zanthsim::Fault::wrongTypes(Json{{"response", {{"interval", -5}}}}),
         "Beacon response with invalid interval, stopping beacon request!"},
        {"no interval", zanthsim::Fault::wrongTypes(Json{{"response", {{"interval", nullptr}}}}),
         "Beacon response with invalid interval, stopping beacon request!"},
    };
    loadAndWait(backendSource("demo-vod", false));
    std::size_t beacons = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A timer of 30 s runs (started by a good answer)...
        raise(VendorSourceLoadedEvent{});
        runUntil([&] { return scheduler_->nextDueIn() == 30s; });
        beacons += 1;
        // ...when an unusable answer arrives: final beacon, no timer.
        auto fault = c.fault;
        fault.times = 1;
        sim_.setFault(zanthsim::kBeaconsPath, fault);
        logs_.clear();
        scheduler_->advanceBy(30s);
        beacons += 2;
        runUntil([&] { return requestCount(zanthsim::kBeaconsPath) == beacons; });
        flushRequests();
        EXPECT_THAT(logs_.messages(), Contains(c.log));
        EXPECT_EQ(scheduler_->timerCount(), 0U);
        EXPECT_EQ(requests().back(), "final beacon");
    }

    // Before any timer runs, an unusable answer only logs.
    sim_.setFault(zanthsim::kBeaconsPath,
                  zanthsim::Fault::wrongTypes(Json{{"response", {{"interval", nullptr}}}}));
    raise(VendorSourceLoadedEvent{});
    runUntil([&] { return requestCount(zanthsim::kBeaconsPath) == beacons + 1; });
    flushRequests();
    EXPECT_EQ(requests().back(), "beacon");
    EXPECT_EQ(scheduler_->timerCount(), 0U);

    // A failed beacon is only logged; the timer keeps its period.
    sim_.clearFaults();
    raise(VendorSourceLoadedEvent{});
    runUntil([&] { return scheduler_->nextDueIn() == 30s; });
    sim_.setFault(zanthsim::kBeaconsPath, zanthsim::Fault::refusal(5, "Busy."));
    scheduler_->advanceBy(30s);
    runUntil([&] {
        const auto messages = logs_.messages();
        return std::find(messages.begin(), messages.end(),
                         "Beacon request failed with errorCode: 4-63-5 and message: Busy.") !=
               messages.end();
    });
    EXPECT_EQ(scheduler_->nextDueIn(), 30s);
}

TEST_F(ProgramManagerTest, ASecondSourceWithTheSameIntervalGetsHeartbeatsAndAnExternalOneNone) {
    loadAndWait(backendSource("demo-vod", false));
    raise(VendorSourceLoadedEvent{});
    runUntil([&] { return scheduler_->nextDueIn() == 30s; });
    raise(VendorSourceUnloadedEvent{});
    runUntil([&] { return !pendingSession(*store_).has_value(); });  // final beacon answered

    // The next source's first answer repeats 30 s: it still gets a timer.
    listener_->clear();
    loadAndWait(backendSource("demo-vod", false));
    const std::string second = manager_->zanthClient()->sessionId();
    raise(VendorSourceLoadedEvent{});
    runUntil([&] { return scheduler_->nextDueIn() == 30s; });
    scheduler_->advanceBy(30s);
    runUntil([&] { return requestCount(zanthsim::kBeaconsPath) == 4; });
    EXPECT_EQ(sim_.requestsTo(zanthsim::kBeaconsPath).back().queryItems().at("sessionId"), second);

    // An external source next: the backend session ends with its final beacon, and the
    // external source sends nothing through the old client.
    manager_->load(
        std::make_shared<ORVSourceConfiguration>("https://cdn.example/a.m3u8", false, std::nullopt,
                                                 std::nullopt, std::nullopt),
        backendConfiguration());
    raise(VendorSourceUnloadedEvent{});
    raise(VendorSourceLoadedEvent{});
    runUntil([&] { return requestCount(zanthsim::kBeaconsPath) == 5; });
    scheduler_->advanceBy(120s);
    flushRequests();
    EXPECT_THAT(requests(), ElementsAre("registration", "roll", "beacon", "final beacon", "roll",
                                        "beacon", "beacon", "final beacon"));
}

// Counts the reads of the pending-beacon record, so a test can wait for a completion
// that changes nothing else it can see.
class CountingStore final : public orlevo::detail::KeyValueStore {
public:
    std::optional<orlevo::detail::StoredValue> value(std::string_view key) const override {
        if (key.starts_with(kPendingKey)) {
            ++pendingReads_;
        }
        return store_.value(key);
    }
    void setValue(std::string_view key, orlevo::detail::StoredValue value) override {
        store_.setValue(key, std::move(value));
    }
    void remove(std::string_view key) override { store_.remove(key); }
    [[nodiscard]] std::vector<std::string> keys(std::string_view prefix) const override {
        return store_.keys(prefix);
    }
    bool compareAndSet(std::string_view key,
                       const std::optional<orlevo::detail::StoredValue>& expected,
                       const std::optional<orlevo::detail::StoredValue>& desired) override {
        return store_.compareAndSet(key, expected, desired);
    }
    [[nodiscard]] std::string leaseId() const override { return store_.leaseId(); }
    [[nodiscard]] bool isLeaseHeld(std::string_view leaseId) const override {
        return store_.isLeaseHeld(leaseId);
    }
    [[nodiscard]] int pendingReads() const { return pendingReads_; }

private:
    orlevo::detail::InMemoryKeyValueStore store_;
    mutable int pendingReads_ = 0;
};

TEST_F(ProgramManagerTest, ALateFinalBeaconKeepsTheRecordOfTheNewerSession) {
    auto store = std::make_shared<CountingStore>();
    store_ = store;
    manager_ = makeManager(services());
    // The first final beacon is held by the simulator until the test lets it go.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto holding = std::make_shared<std::promise<void>>();
    sim_.addRoute(
        "POST", zanthsim::kBeaconsPath, [released, held, holding](const zanthsim::JournalEntry& e) {
            if (e.body.find("\"complete\":true") != std::string::npos && !held->exchange(true)) {
                holding->set_value();
                released.wait();
            }
            return zanthsim::Reply{
                200,
                R"({"result":"success","response":{"checksum":"c","version":"1","interval":30}})"};
        });
    loadAndWait(backendSource("demo-vod", false));
    const std::string first = manager_->zanthClient()->sessionId();
    raise(VendorSourceLoadedEvent{});
    runUntil([&] { return scheduler_->nextDueIn() == 30s; });
    raise(VendorSourceUnloadedEvent{});            // final beacon of the first session, held
    ASSERT_TRUE(sim_.waitForJournalSize(4, 20s));  // registration, roll, beacon, final beacon
    // The server journals a request before its handler runs: make sure the handler holding
    // is this final beacon's, not the next load's.
    ASSERT_EQ(holding->get_future().wait_for(20s), std::future_status::ready);

    listener_->clear();
    // The first session's final beacon is still on its way: the next roll leaves its
    // record alone and writes its own.
    loadAndWait(backendSource("demo-vod", false));
    const std::string second = manager_->zanthClient()->sessionId();
    ASSERT_THAT(pendingSessions(*store_), UnorderedElementsAre(first, second));

    const auto readsBefore = store->pendingReads();
    release.set_value();
    // The held answer completes on the main loop and removes its own record only.
    runUntil([&] { return store->pendingReads() > readsBefore; });
    EXPECT_THAT(pendingSessions(*store_), ElementsAre(second));
    flushRequests();
    const auto sent = requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "final beacon"), 1);
}

TEST_F(ProgramManagerTest, ASessionLeftWithoutUnloadGetsItsFinalBeaconBeforeTheNextRoll) {
    const auto directory = std::filesystem::temp_directory_path() /
                           ("orlevo-pm-" + std::to_string(::getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(directory);
    const auto path = directory / "store.sqlite";
    std::string crashed;
    {
        auto services = this->services();
        services.store = orlevo::detail::SqliteKeyValueStore::openOrFallBack(path);
        manager_ = makeManager(services);
        loadAndWait(backendSource("demo-vod", false));
        crashed = manager_->zanthClient()->sessionId();
        raise(VendorSourceLoadedEvent{});
        runUntil([&] { return scheduler_->nextDueIn() == 30s; });
        manager_.reset();  // the application dies: no unload, no final beacon
    }
    sim_.clearJournal();
    listener_->clear();

    auto services = this->services();
    services.store = orlevo::detail::SqliteKeyValueStore::openOrFallBack(path);
    manager_ = makeManager(services);
    loadAndWait(backendSource("demo-vod", false));
    const std::string current = manager_->zanthClient()->sessionId();

    // Registration is remembered; the dead session's final beacon precedes the roll.
    EXPECT_THAT(requests(), ElementsAre("final beacon", "roll"));
    const auto journal = sim_.journal();
    EXPECT_EQ(journal[0].queryItems().at("sessionId"), crashed);
    EXPECT_EQ(journal[1].queryItems().at("sessionId"), current);
    EXPECT_EQ(pendingSession(*services.store), current);
    std::filesystem::remove_all(directory);
}

// Restrictions on network changes

TEST_F(ProgramManagerTest, TheWifiRestrictionIsEnforcedOnNetworkChangesFromAnotherThread) {
    pushPath(true, InterfaceType::wifi);
    sim_.updateConfig([](zanthsim::Config& config) {
        config.channels[1].rollEntitlements = Json{{"wf", true}};
    });
    loadAndWait(backendSource("demo-vod", false));
    ASSERT_THAT(listener_->calls(), ElementsAre("onProgramError:4-80-100"));

    // The monitor's thread delivers while the main loop runs; the check itself happens on
    // the main loop, after the delivery has posted it.
    auto pushFromThread = [&](bool satisfied, InterfaceType type) {
        std::atomic<bool> delivered{false};
        std::thread monitor([&] {
            pushPath(satisfied, type);
            delivered.store(true);
            scheduler_->postToMain([] {});  // wakes the loop after `delivered` is set
        });
        runUntil([&] { return delivered.load(); });
        monitor.join();
        scheduler_->runUntilIdle();
    };
    pushFromThread(true, InterfaceType::wifi);
    EXPECT_EQ(listener_->calls().size(), 2U);
    pushFromThread(true, InterfaceType::cellular);
    pushFromThread(false, InterfaceType::wifi);  // not connected
    EXPECT_EQ(listener_->calls().size(), 2U);
    pushFromThread(true, InterfaceType::wifi);

    EXPECT_THAT(listener_->calls(),
                ElementsAre("onProgramError:4-80-100", "onProgramError:4-80-100",
                            "onProgramError:4-80-100"));
    EXPECT_THAT(player_->commands(), ElementsAre("unload", "unload"));
    EXPECT_THAT(logs_.takeErrors(),
                ElementsAre("Playback restricted, code: 4-80-100 and message: Playback is not "
                            "allowed over WiFi network.",
                            "Playback restricted, code: 4-80-100 and message: Playback is not "
                            "allowed over WiFi network."));
}

}  // namespace
