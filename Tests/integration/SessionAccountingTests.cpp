// Every backend session a player opens is accounted for, however loads follow each
// other: each opened session gets exactly one final beacon, through its own session
// and media ids, heartbeats carry the ids of the session they keep alive, and the
// store ends with nothing owed. Checked on zanth-sim's journal, with the engine played
// by a fake that loads whatever the manager hands over (as the player does).
#include "Client/ORVZanthClient.h"
#include "ORVProgramManager.h"
#include "Util/ORVUtil.h"
#include "support/FakeVendorPlayer.h"
#include "support/LogCapture.h"
#include "support/PendingRecords.h"
#include "support/RecordingProgramEventListener.h"
#include "support/VirtualTimeSimFixture.h"

#include <orlevo/Configuration/ORVSourceConfiguration.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ZanthSim.h>
#include <functional>
#include <map>
#include <set>
#include <thread>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using orlevo::detail::InterfaceType;
using orlevo::testing::FakeVendorPlayer;
using orlevo::testing::RecordingProgramEventListener;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Json = nlohmann::json;

std::shared_ptr<ORVSourceConfiguration> backendSource(const std::string& mediaId, bool isLive) {
    return std::make_shared<ORVSourceConfiguration>(mediaId, isLive, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt);
}

std::shared_ptr<ORVSourceConfiguration> externalSource() {
    return std::make_shared<ORVSourceConfiguration>("https://cdn.example/a.m3u8", false,
                                                    std::nullopt, std::nullopt, std::nullopt);
}

bool isFinal(const zanthsim::JournalEntry& entry) {
    const Json body = Json::parse(entry.body, nullptr, false);
    return body.is_object() && body.contains("beacon") && body["beacon"].value("complete", false);
}

struct Scenario;

class SessionAccountingTest : public orlevo::testing::VirtualTimeSimFixture,
                              public ::testing::WithParamInterface<Scenario> {
public:
    using VirtualTimeSimFixture::backendConfiguration;
    using VirtualTimeSimFixture::pushPath;
    using VirtualTimeSimFixture::runUntil;
    using VirtualTimeSimFixture::scheduler_;
    using VirtualTimeSimFixture::sim_;
    using VirtualTimeSimFixture::store_;

    void SetUp() override {
        VirtualTimeSimFixture::SetUp();
        player_ = std::make_shared<FakeVendorPlayer>();
        manager_ = ORVProgramManager::create(player_, services());
        manager_->addListener(listener_);
    }

    void TearDown() override {
        manager_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    // The host loads `source`; once the manager has a manifest, the engine unloads what it
    // played and loads the new source. Returns the listener's last call for this load.
    std::string load(std::shared_ptr<const ORVSourceConfiguration> source) {
        const auto before = listener_->calls().size();
        manager_->load(std::move(source), backendConfiguration());
        runUntil([&] { return outcomeSince(before).has_value(); });
        const auto outcome = outcomeSince(before).value_or("");
        if (outcome == "onProgramLoaded") {
            startEngine();
        }
        return outcome;
    }

    // The first "loaded" or error call after `index`.
    std::optional<std::string> outcomeSince(std::size_t index) const {
        const auto& calls = listener_->calls();
        for (auto i = index; i < calls.size(); ++i) {
            if (calls[i] == "onProgramLoaded" || calls[i].starts_with("onProgramError")) {
                return calls[i];
            }
        }
        return std::nullopt;
    }

    void startEngine() {
        if (engineHasSource_) {
            player_->raise(&VendorPlayerListener::onSourceUnloaded, VendorSourceUnloadedEvent{});
        }
        engineHasSource_ = true;
        player_->raise(&VendorPlayerListener::onSourceLoaded, VendorSourceLoadedEvent{});
    }

    // Heartbeats run for the current backend source: its first beacon has been answered.
    void waitForHeartbeats() {
        runUntil([&] { return scheduler_->timerCount() > 0; });
    }

    // The host unloads; waits until every owed final beacon has been answered.
    void unloadAndSettle() {
        manager_->unload();
        if (engineHasSource_) {
            engineHasSource_ = false;
            player_->raise(&VendorPlayerListener::onSourceUnloaded, VendorSourceUnloadedEvent{});
        }
        runUntil([&] { return orlevo::testing::pendingSessions(*store_).empty(); });
    }

    // Every session the backend opened (successful rolls), with its media id.
    std::map<std::string, std::string> openedSessions() const {
        std::map<std::string, std::string> sessions;
        for (const auto& entry : sim_.requestsTo(zanthsim::kRollPath)) {
            const auto items = entry.queryItems();
            if (!refusedSessions_.contains(items.at("sessionId"))) {
                sessions.emplace(items.at("sessionId"), items.at("mediaId"));
            }
        }
        return sessions;
    }

    // Each opened session got one final beacon with its own ids; every beacon names an
    // opened session with its own media id; nothing is owed.
    void expectEverySessionAccountedFor() {
        const auto opened = openedSessions();
        std::map<std::string, int> finals;
        for (const auto& entry : sim_.requestsTo(zanthsim::kBeaconsPath)) {
            const auto items = entry.queryItems();
            const auto session = opened.find(items.at("sessionId"));
            if (session == opened.end()) {
                if (seededSessions_.contains(items.at("sessionId")) && isFinal(entry)) {
                    ++finals[items.at("sessionId")];
                    continue;
                }
                ADD_FAILURE() << "a beacon for a session the backend never opened: "
                              << items.at("sessionId");
                continue;
            }
            EXPECT_EQ(items.at("mediaId"), session->second) << "beacon of " << session->first;
            if (isFinal(entry)) {
                ++finals[session->first];
            }
        }
        for (const auto& [session, mediaId] : opened) {
            EXPECT_EQ(finals[session], 1) << "final beacons of " << mediaId << " " << session;
        }
        for (const auto& session : seededSessions_) {
            EXPECT_EQ(finals[session], 1) << "final beacons of the earlier run's " << session;
        }
        EXPECT_THAT(orlevo::testing::pendingSessions(*store_), IsEmpty());
    }

    std::shared_ptr<FakeVendorPlayer> player_;
    std::shared_ptr<RecordingProgramEventListener> listener_ =
        std::make_shared<RecordingProgramEventListener>();
    std::shared_ptr<ORVProgramManager> manager_;
    bool engineHasSource_ = false;
    std::set<std::string> refusedSessions_;
    std::set<std::string> seededSessions_;
};

struct Scenario {
    const char* name;
    std::function<void(SessionAccountingTest&)> run;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

const Scenario kScenarios[] = {
    {"load B while A plays",
     [](SessionAccountingTest& t) {
         EXPECT_EQ(t.load(backendSource("demo-vod", false)), "onProgramLoaded");
         t.waitForHeartbeats();
         t.scheduler_->advanceBy(30s);
         EXPECT_EQ(t.load(backendSource("demo-live", true)), "onProgramLoaded");
         t.waitForHeartbeats();
         t.scheduler_->advanceBy(60s);
     }},
    {"B before A's roll answers, with a final beacon owed by an earlier run",
     [](SessionAccountingTest& t) {
         t.seededSessions_.insert("EARLIER");
         t.store_->setBytes(ORVZanthClient::pendingBeaconDataKey, [] {
             const std::string text = R"({"sessionId":"EARLIER","mediaId":"demo-vod"})";
             return std::vector<std::uint8_t>(text.begin(), text.end());
         }());
         // A's roll is held by the server until B has loaded.
         std::promise<void> release;
         auto held = zanthsim::Fault::held(release.get_future().share());
         held.times = 1;
         t.sim_.setFault(zanthsim::kRollPath, held);
         t.manager_->load(backendSource("demo-vod", false), t.backendConfiguration());
         // Registration, the earlier run's final beacon, then A's roll, which is held. The
         // loop wakes on posted work only, so a thread wakes it once the roll has arrived.
         std::thread waker([&t] {
             (void)t.sim_.waitForJournalSize(3, 20s);
             t.scheduler_->postToMain([] {});
         });
         t.runUntil([&] { return t.sim_.requestsTo(zanthsim::kRollPath).size() == 1; });
         waker.join();
         EXPECT_EQ(t.load(backendSource("demo-live", true)), "onProgramLoaded");
         t.waitForHeartbeats();
         release.set_value();
         // A's roll answers late: that session is closed at once, B's goes on.
         t.runUntil([&] {
             const auto beacons = t.sim_.requestsTo(zanthsim::kBeaconsPath);
             return std::count_if(beacons.begin(), beacons.end(), isFinal) == 2;
         });
         // A's late answer reached no listener: one load, no error.
         const auto& calls = t.listener_->calls();
         EXPECT_EQ(std::count(calls.begin(), calls.end(), "onProgramLoaded"), 1)
             << ::testing::PrintToString(calls);
         EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& call) {
             return call.starts_with("onProgramError");
         }));
     }},
    {"B refused while A plays",
     [](SessionAccountingTest& t) {
         EXPECT_EQ(t.load(backendSource("demo-vod", false)), "onProgramLoaded");
         t.waitForHeartbeats();
         auto refusal = zanthsim::Fault::refusal(4004, "Not entitled.");
         refusal.times = 1;
         t.sim_.setFault(zanthsim::kRollPath, refusal);
         EXPECT_EQ(t.load(backendSource("demo-live", true)), "onProgramError:4-62-4004");
         t.refusedSessions_.insert(
             t.sim_.requestsTo(zanthsim::kRollPath).back().queryItems().at("sessionId"));
         // A's session has ended, so A does not go on playing unaccounted for.
         EXPECT_EQ(t.player_->commands().back(), "unload");
         t.engineHasSource_ = false;
         t.scheduler_->advanceBy(120s);
     }},
    {"live channel, then an external URL",
     [](SessionAccountingTest& t) {
         EXPECT_EQ(t.load(backendSource("demo-live", true)), "onProgramLoaded");
         t.waitForHeartbeats();
         t.runUntil([&] { return t.sim_.requestsTo(zanthsim::kQueryPath).size() == 1; });
         t.listener_->clear();
         EXPECT_EQ(t.load(externalSource()), "onProgramLoaded");
         // Nothing of the channel goes on: no guide, no programme events, no beacons.
         t.scheduler_->setWallClock(t.scheduler_->now() + 4h);
         t.player_->raise(
             &VendorPlayerListener::onTimeChanged,
             VendorTimeChangedEvent{orlevo::detail::secondsSince1970(t.scheduler_->now())});
         t.scheduler_->advanceBy(4h);
         EXPECT_EQ(t.sim_.requestsTo(zanthsim::kQueryPath).size(), 1U);
         EXPECT_THAT(t.listener_->calls(), ElementsAre("onProgramLoaded"));
     }},
    {"channel blocked on WiFi, then an open channel",
     [](SessionAccountingTest& t) {
         t.pushPath(true, InterfaceType::wifi);
         t.sim_.updateConfig([](zanthsim::Config& config) {
             config.channels[1].rollEntitlements = Json{{"wf", true}};
         });
         EXPECT_EQ(t.load(backendSource("demo-vod", false)), "onProgramError:4-80-100");
         t.sim_.updateConfig(
             [](zanthsim::Config& config) { config.channels[1].rollEntitlements.reset(); });
         EXPECT_EQ(t.load(backendSource("demo-vod", false)), "onProgramLoaded");
         t.waitForHeartbeats();
         // The blocked programme's restriction left with it.
         t.pushPath(true, InterfaceType::wifi);
         t.scheduler_->runUntilIdle();
         EXPECT_EQ(t.listener_->calls().back(), "onProgramLoaded");
         EXPECT_THAT(t.player_->commands(), IsEmpty());
     }},
};

TEST_P(SessionAccountingTest, EveryOpenedSessionGetsOneFinalBeacon) {
    GetParam().run(*this);
    unloadAndSettle();
    expectEverySessionAccountedFor();
}

TEST_F(SessionAccountingTest, AnUnloadTellsWhatBecameOfTheFinalBeacon) {
    const auto unload = [&] {
        std::optional<ORVFinalBeaconFate> fate;
        manager_->unload([&](ORVFinalBeaconFate told) { fate = told; });
        EXPECT_FALSE(fate.has_value());  // never before the call returns
        runUntil([&] { return fate.has_value(); });
        return fate;
    };
    EXPECT_EQ(load(externalSource()), "onProgramLoaded");
    EXPECT_EQ(unload(), ORVFinalBeaconFate::noneOwed);

    EXPECT_EQ(load(backendSource("demo-vod", false)), "onProgramLoaded");
    waitForHeartbeats();
    EXPECT_EQ(unload(), ORVFinalBeaconFate::sent);
    EXPECT_EQ(unload(), ORVFinalBeaconFate::noneOwed);  // nothing left to end

    // An engine error ends the session with its final beacon; the unload that follows at
    // once hears that beacon's fate, not "none owed".
    EXPECT_EQ(load(backendSource("demo-vod", false)), "onProgramLoaded");
    player_->raise(&VendorPlayerListener::onSourceError, VendorSourceErrorEvent{1210, "HTTP 404"});
    engineHasSource_ = false;
    EXPECT_EQ(unload(), ORVFinalBeaconFate::sent);

    EXPECT_EQ(load(backendSource("demo-vod", false)), "onProgramLoaded");
    waitForHeartbeats();
    sim_.setFault(zanthsim::kBeaconsPath, zanthsim::Fault::httpStatus(500));
    EXPECT_EQ(unload(), ORVFinalBeaconFate::storedForLater);
    const auto stored = orlevo::testing::pendingSessions(*store_);
    ASSERT_EQ(stored.size(), 1U);
    sim_.clearFaults();

    // The stored record goes out before the next roll of that backend, even one refused.
    sim_.clearJournal();
    sim_.setFault(zanthsim::kRollPath, zanthsim::Fault::refusal(4004, "No."));
    EXPECT_EQ(load(backendSource("demo-vod", false)), "onProgramError:4-62-4004");
    EXPECT_EQ(unload(), ORVFinalBeaconFate::noneOwed);
    sim_.clearFaults();
    const auto journal = sim_.journal();
    ASSERT_GE(journal.size(), 2U);
    EXPECT_TRUE(isFinal(journal[0]));
    EXPECT_EQ(journal[0].queryItems().at("sessionId"), stored.front());
    EXPECT_EQ(journal[1].path, zanthsim::kRollPath);
    EXPECT_THAT(orlevo::testing::pendingSessions(*store_), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(LoadsInARow, SessionAccountingTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& param) {
                             std::string name;
                             for (const char c : std::string(param.param.name)) {
                                 if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                                     name.push_back(c);
                                 }
                             }
                             return name;
                         });

}  // namespace
