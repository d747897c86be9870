// The beacon outbox against zanth-sim: through a beacon outage every heartbeat and the
// final beacon reach the backend, each counted once (its idempotency key), in order,
// one request in flight per session; what an unload cannot wait for goes out from the
// next player on the same store. Virtual time moves a second at a time and each step
// waits until the exchanges it started have been answered, so the outage and the
// retries follow the simulator's clock exactly.
#include "Client/BeaconOutbox.h"
#include "Client/ORVZanthClient.h"
#include "ORVProgramManager.h"
#include "support/CountingHttpTransport.h"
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
#include <map>
#include <set>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using orlevo::testing::FakeVendorPlayer;
using orlevo::testing::RecordingProgramEventListener;
using ::testing::IsEmpty;
using Json = nlohmann::json;

std::shared_ptr<ORVSourceConfiguration> backendSource(const std::string& mediaId, bool isLive) {
    return std::make_shared<ORVSourceConfiguration>(mediaId, isLive, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt);
}

bool isFinal(const zanthsim::JournalEntry& entry) {
    const Json body = Json::parse(entry.body, nullptr, false);
    return body.is_object() && body.contains("beacon") && body["beacon"].value("complete", false);
}

std::string sessionOf(const zanthsim::JournalEntry& entry) {
    return entry.queryItems()["sessionId"];
}

class BeaconOutboxTest : public orlevo::testing::VirtualTimeSimFixture {
protected:
    void SetUp() override {
        VirtualTimeSimFixture::SetUp();
        counting_ = std::make_shared<orlevo::testing::CountingHttpTransport>(transport_);
        player_ = std::make_shared<FakeVendorPlayer>();
        manager_ = makeManager();
    }

    void TearDown() override {
        manager_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    std::shared_ptr<ORVProgramManager> makeManager() {
        auto services = VirtualTimeSimFixture::services();
        services.httpTransport = counting_;
        auto manager = ORVProgramManager::create(player_, services);
        manager->addListener(listener_);
        ORVBeaconOutboxOptions options;
        options.isEnabled = true;
        manager->setDeliveryOptions(options, {});
        return manager;
    }

    // The host loads a backend source and the engine reports it loaded.
    void loadAndPlay(const std::string& mediaId, bool isLive) {
        manager_->load(backendSource(mediaId, isLive), backendConfiguration());
        runUntil([&] { return !listener_->calls().empty(); });
        ASSERT_EQ(listener_->calls().front(), "onProgramLoaded");
        listener_->clear();
        player_->raise(&VendorPlayerListener::onSourceLoaded, VendorSourceLoadedEvent{});
        settle();
    }

    void settle() {
        runUntil([&] { return counting_->isIdle(); });
    }

    // Virtual time moves a second at a time; each step's exchanges are answered first.
    void advance(std::chrono::seconds total) {
        for (auto passed = 0s; passed < total; passed += 1s) {
            scheduler_->advanceBy(1s);
            settle();
        }
    }

    void beaconOutage(std::chrono::seconds from, std::chrono::seconds length) {
        const auto start = scheduler_->now() + from;
        sim_.updateConfig([&](zanthsim::Config& config) {
            config.beaconOutage = std::make_pair(start, start + length);
        });
    }

    [[nodiscard]] std::vector<std::string> storedBeacons() const {
        return store_->keys(orlevo::detail::BeaconOutbox::keyPrefix);
    }

    // Every beacon that went on the wire carried a key, every key was counted by the
    // backend exactly once, and no counted beacon was sent again.
    void expectEachBeaconCountedOnce() {
        std::set<std::string> sent;
        for (const auto& entry : sim_.requestsTo(zanthsim::kBeaconsPath)) {
            const auto key = entry.header(zanthsim::kIdempotencyKeyHeader);
            ASSERT_TRUE(key.has_value()) << "a beacon without idempotency key";
            sent.insert(*key);
        }
        std::multiset<std::string> counted;
        for (const auto& entry : sim_.countedBeacons()) {
            counted.insert(*entry.header(zanthsim::kIdempotencyKeyHeader));
        }
        EXPECT_EQ(std::set<std::string>(counted.begin(), counted.end()), sent)
            << "a beacon that never reached the backend";
        EXPECT_EQ(counted.size(), sent.size());
        EXPECT_EQ(sim_.repeatedBeacons(), 0U) << "a delivered beacon was sent again";
    }

    orlevo::testing::LogCapture log_{false};
    std::shared_ptr<orlevo::testing::CountingHttpTransport> counting_;
    std::shared_ptr<FakeVendorPlayer> player_;
    std::shared_ptr<RecordingProgramEventListener> listener_ =
        std::make_shared<RecordingProgramEventListener>();
    std::shared_ptr<ORVProgramManager> manager_;
};

TEST_F(BeaconOutboxTest, TwoMinuteOutageLosesNoBeaconAndCountsEachOnce) {
    loadAndPlay("demo-live", true);
    const auto session = manager_->zanthClient()->sessionId();
    beaconOutage(10s, 120s);
    advance(300s);
    const auto heartbeatsBeforeUnload = sim_.countedBeacons().size();

    std::optional<ORVFinalBeaconFate> fate;
    manager_->unload([&](ORVFinalBeaconFate value) { fate = value; });
    player_->raise(&VendorPlayerListener::onSourceUnloaded, VendorSourceUnloadedEvent{});
    runUntil([&] { return fate.has_value(); });

    EXPECT_EQ(fate, ORVFinalBeaconFate::sent);
    expectEachBeaconCountedOnce();
    // One immediate heartbeat and one every 30 s over 300 s, outage or not, then the final.
    const auto counted = sim_.countedBeacons();
    EXPECT_EQ(heartbeatsBeforeUnload, 11U);
    ASSERT_EQ(counted.size(), 12U);
    EXPECT_TRUE(isFinal(counted.back()));
    EXPECT_EQ(std::count_if(counted.begin(), counted.end(), isFinal), 1);
    for (const auto& entry : counted) {
        EXPECT_EQ(sessionOf(entry), session);
    }
    // The outage was felt (refused attempts went on the wire) and retried, not spun.
    const auto onWire = sim_.requestsTo(zanthsim::kBeaconsPath).size();
    EXPECT_GT(onWire, counted.size());
    EXPECT_LT(onWire, counted.size() + 12);
    EXPECT_THAT(storedBeacons(), IsEmpty());
    EXPECT_THAT(orlevo::testing::pendingSessions(*store_), IsEmpty());
}

TEST_F(BeaconOutboxTest, WhatAnUnloadCannotWaitForGoesOutFromTheNextPlayer) {
    loadAndPlay("demo-vod", false);
    const auto first = manager_->zanthClient()->sessionId();
    advance(60s);
    beaconOutage(0s, 3600s);

    std::optional<ORVFinalBeaconFate> fate;
    manager_->unload([&](ORVFinalBeaconFate value) { fate = value; });
    player_->raise(&VendorPlayerListener::onSourceUnloaded, VendorSourceUnloadedEvent{});
    while (!fate) {
        advance(1s);
    }
    EXPECT_EQ(fate, ORVFinalBeaconFate::storedForLater);
    EXPECT_EQ(storedBeacons().size(), 1U);
    // The outbox holds the final beacon: the next roll must not send it as well.
    EXPECT_THAT(orlevo::testing::pendingSessions(*store_), IsEmpty());
    // A stored beacon that cannot be read is dropped, not sent and not fatal.
    store_->setBytes(std::string(orlevo::detail::BeaconOutbox::keyPrefix) + "X/1",
                     std::vector<std::uint8_t>{'{'});

    // The player goes; the backend comes back; a new player on the same store loads.
    manager_.reset();
    sim_.updateConfig([](zanthsim::Config& config) { config.beaconOutage.reset(); });
    manager_ = makeManager();
    loadAndPlay("demo-live", true);
    runUntil([&] { return storedBeacons().empty(); });

    expectEachBeaconCountedOnce();
    std::map<std::string, int> finals;
    for (const auto& entry : sim_.countedBeacons()) {
        finals[sessionOf(entry)] += isFinal(entry) ? 1 : 0;
    }
    EXPECT_EQ(finals[first], 1);
    EXPECT_EQ(finals[manager_->zanthClient()->sessionId()], 0);
}

TEST_F(BeaconOutboxTest, BeaconsOfOneSessionLeaveOneAtATime) {
    // Every beacon answer is held a while: heartbeats due meanwhile queue behind it.
    loadAndPlay("demo-vod", false);
    sim_.setFault(zanthsim::kBeaconsPath, zanthsim::Fault::delayed(300ms));
    for (int tick = 0; tick < 3; ++tick) {
        scheduler_->advanceBy(30s);  // a heartbeat, with the previous one maybe in flight
    }
    scheduler_->advanceBy(30s);
    settle();
    runUntil([&] { return sim_.countedBeacons().size() == 5U; });
    settle();
    expectEachBeaconCountedOnce();
    EXPECT_EQ(sim_.requestsTo(zanthsim::kBeaconsPath).size(), 5U);
    EXPECT_EQ(sim_.peakConcurrentBeacons(), 1U);
    EXPECT_THAT(storedBeacons(), IsEmpty());
}

}  // namespace
