/*
 * Integration tests for the Orlevo player built through detail::makeOrlevo with a fake vendor
 * engine, a recording analytics collector factory and a headless picture-in-picture controller, on
 * the virtual-time simulator fixture. SetUp makes a fresh player and registers a recording
 * listener; tests drive the player through its public calls, raise engine callbacks on
 * FakeVendorPlayer by hand, and read results from the engine's recorded commands, the listener's
 * recorded calls, captured logs and the simulator's journal. Sections cover construction, engine
 * and programme events, the live time model, FairPlay, tracks and analytics, and presentation.
 */
#include "Client/ORVZanthClient.h"
#include "Configuration/PlayerConfigurationAccess.h"
#include "ORVPictureInPictureManager.h"
#include "ORVProgramManager.h"
#include "ORVQuartileEventManager.h"
#include "OrlevoFactory.h"
#include "Platform/Headless/HeadlessPictureInPictureController.h"
#include "Util/Base64.h"
#include "Util/ORVUtil.h"
#include "support/AdUrls.h"
#include "support/FakeVendorPlayer.h"
#include "support/LogCapture.h"
#include "support/RecordingCollectorFactory.h"
#include "support/RecordingPlayerEventListener.h"
#include "support/VirtualTimeSimFixture.h"

#include <orlevo/Client/ORVCustomError.h>
#include <orlevo/Events/ORVDurationChangedEvent.h>
#include <orlevo/Events/ORVErrorEvent.h>
#include <orlevo/Events/ORVScalingModeChangedEvent.h>
#include <orlevo/Orlevo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace orlevo;

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using orlevo::detail::OrlevoAccess;
using orlevo::detail::PlayerConfigurationAccess;
using orlevo::testing::FakeVendorPlayer;
using orlevo::testing::FakeVendorPlayerFactory;
using orlevo::testing::LogCapture;
using orlevo::testing::RecordingCollectorFactory;
using orlevo::testing::RecordingPlayerEventListener;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Turns an instant into seconds since 1970 as a double, the unit the player's time ranges use.
double secondsOf(system_clock::time_point instant) {
    return orlevo::detail::secondsSince1970(instant);
}

// Builds one guide entry in the shape the query route serves below; only the id, the derived name
// and uid, and the start and end texts vary.
Json programme(int id, const std::string& start, const std::string& end) {
    return {{"id", id},
            {"name", "Show " + std::to_string(id)},
            {"rating", 0},
            {"uid", "show-" + std::to_string(id)},
            {"creation_date", "2024-01-01 00:00:00"},
            {"activation_date", 0},
            {"deactivation_date", 0},
            {"expiration_date", "2025-01-01 00:00:00"},
            {"duration", 0},
            {"live", true},
            {"channel_uid", "demo-live"},
            {"start_time", start},
            {"end_time", end}};
}

// A source given by URL; the third constructor argument, the title, is left absent.
std::shared_ptr<ORVSourceConfiguration> externalSource(
    const std::string& url, bool isLive, std::optional<ORVSourceOptions> options = {},
    std::optional<ORVAnalyticsConfiguration> analytics = {}) {
    return std::make_shared<ORVSourceConfiguration>(url, isLive, std::nullopt, options,
                                                    std::move(analytics));
}

// A source given by a backend media id, which the program manager resolves through the simulator
// before any engine load.
std::shared_ptr<ORVSourceConfiguration> backendSource(
    const std::string& mediaId, bool isLive,
    std::optional<ORVAnalyticsConfiguration> analytics = {}) {
    return std::make_shared<ORVSourceConfiguration>(mediaId, isLive, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt,
                                                    std::move(analytics));
}

// Records the order of picture-in-picture callbacks as short words, so tests can compare the whole
// sequence.
class RecordingPictureInPictureListener final : public ORVPictureInPictureListener {
public:
    void onPictureInPictureEnter(const std::shared_ptr<ORVPictureInPictureEnterEvent>&) override {
        calls.emplace_back("enter");
    }
    void onPictureInPictureEntered(
        const std::shared_ptr<ORVPictureInPictureEnteredEvent>&) override {
        calls.emplace_back("entered");
    }
    void onPictureInPictureExit(const std::shared_ptr<ORVPictureInPictureExitEvent>&) override {
        calls.emplace_back("exit");
    }
    void onPictureInPictureExited(const std::shared_ptr<ORVPictureInPictureExitedEvent>&) override {
        calls.emplace_back("exited");
    }
    std::vector<std::string> calls;
};

// Claims to be fullscreen and counts fullscreen requests, so tests can see whether the player's
// dispatch reaches it.
class FullscreenHandler final : public ORVFullscreenHandler {
public:
    [[nodiscard]] bool fullscreen() const override { return true; }
    void onFullscreenRequested() override { ++requests; }
    void onFullscreenExitRequested() override {}
    int requests = 0;
};

class OrlevoTest : public orlevo::testing::VirtualTimeSimFixture {
protected:
    void SetUp() override {
        // The fixture's own setup comes first; the configuration below is then set before
        // makePlayer, since the player reads it when built.
        VirtualTimeSimFixture::SetUp();
        // The player sets the process-wide log switch from its configuration.
        configuration_->setIsLoggingEnabled(true);
        configuration_->setBackendConfiguration(backendConfiguration());
        player_ = makePlayer();
        player_->addEvent(listener_);
    }

    void TearDown() override {
        player_.reset();
        VirtualTimeSimFixture::TearDown();
    }

    // Each call builds a new player from the fixture's services plus the recording collectors and
    // a headless picture-in-picture factory on the fixture's scheduler; engines_ makes the fake
    // engine and view the tests inspect.
    std::shared_ptr<Orlevo> makePlayer() {
        auto with = services();
        with.analyticsCollectorFactory = collectors_.factory();
        with.pictureInPictureControllerFactory =
            orlevo::detail::HeadlessPictureInPictureController::factory(scheduler_);
        return orlevo::detail::makeOrlevo(parent_, configuration_, with, engines_);
    }

    FakeVendorPlayer& engine() { return *engines_.player(); }

    ORVProgramManager& manager() { return *OrlevoAccess::programManager(*player_); }

    /// Loads and runs the loop until the engine was asked to load or a listener heard an
    /// error.
    void loadAndWait(std::shared_ptr<const ORVSourceConfiguration> source) {
        // The count before the call lets the wait look for a new load command only, so earlier
        // loads in the same test do not end it at once.
        const auto loadsBefore = loads();
        player_->load(std::move(source));
        // An error also ends the wait, so sources that fail before reaching the engine do not run
        // the loop to its limit.
        runUntil([&] { return loads() > loadsBefore || !errors().empty(); });
    }

    // Counts engine commands that start with "load:", one per source the engine was asked to load.
    [[nodiscard]] std::size_t loads() {
        std::size_t count = 0;
        for (const auto& command : engine().commands()) {
            count += command.starts_with("load:") ? 1 : 0;
        }
        return count;
    }

    // Collects the code of every onError the listener heard, in order.
    [[nodiscard]] std::vector<std::string> errors() const {
        std::vector<std::string> codes;
        for (const auto& call : listener_->calls()) {
            if (call.operation == "onError") {
                codes.push_back(std::static_pointer_cast<ORVErrorEvent>(call.event)->code());
            }
        }
        return codes;
    }

    // Raises onSourceLoaded on the fake engine with a default event, as the engine would once a
    // source is ready.
    void sourceLoaded() { engine().raise(&VendorPlayerListener::onSourceLoaded, {}); }

    /// GETs `path` from the simulator and returns the body.
    Bytes fetch(const std::string& path) {
        // The optional tells "not answered yet" apart from an empty body; a failed request yields
        // an empty body so the wait still ends.
        std::optional<Bytes> body;
        orlevo::detail::HttpRequest request;
        request.url = sim_.baseUrl() + path;
        (void)transport_->send(std::move(request), [&](orlevo::detail::HttpOutcome outcome) {
            body = outcome.hasResponse() ? outcome.response().body : Bytes{};
        });
        runUntil([&] { return body.has_value(); });
        return body.value_or(Bytes{});
    }

    /// Serves `document` as XML at `path`.
    void serve(const std::string& path, std::string document) {
        // The document is captured by value, since the route is called after serve returns.
        sim_.addRoute("GET", path, [document](const zanthsim::JournalEntry&) {
            return zanthsim::Reply{200, document, "application/xml"};
        });
    }

    LogCapture logs_;
    // The 640 by 360 frame is what the construction test expects the engine view to start with.
    std::shared_ptr<PlatformView> parent_ =
        std::make_shared<PlatformView>(ViewRect{0, 0, 640, 360});
    std::shared_ptr<ORVPlayerConfiguration> configuration_ =
        std::make_shared<ORVPlayerConfiguration>();
    FakeVendorPlayerFactory engines_;
    RecordingCollectorFactory collectors_;
    std::shared_ptr<RecordingPlayerEventListener> listener_ =
        std::make_shared<RecordingPlayerEventListener>();
    std::shared_ptr<Orlevo> player_;
};

// Construction

TEST_F(OrlevoTest, ConstructionWiresTheManagerBeforeThePlayerAndShowsTheEngineView) {
    // Exactly two engine listeners, the program manager first and the player second, so the
    // manager sees each engine callback before the player does.
    const auto listeners = engine().listeners();
    ASSERT_EQ(listeners.size(), 2U);
    EXPECT_EQ(listeners[0].get(), static_cast<VendorPlayerListener*>(&manager()));
    EXPECT_EQ(listeners[1].get(), static_cast<VendorPlayerListener*>(player_.get()));

    const auto view = engines_.view()->platformView();
    ASSERT_THAT(parent_->subviews(), ElementsAre(view));
    EXPECT_EQ(static_cast<std::uint32_t>(view->autoresizingMask()), 18U);
    EXPECT_EQ(view->frame(), (ViewRect{0, 0, 640, 360}));
    // Resizing the parent resizes the engine view with it.
    parent_->setFrame({0, 0, 1280, 720});
    EXPECT_EQ(view->frame(), (ViewRect{0, 0, 1280, 720}));

    // The engine's controls are on whatever the library configuration said.
    EXPECT_FALSE(configuration_->isUiEnabled());
    const auto& style = PlayerConfigurationAccess::vendorConfig(*configuration_)->styleConfig();
    EXPECT_TRUE(style.isUiEnabled());
    EXPECT_EQ(style.userInterfaceType(), 2);
    EXPECT_EQ(engine().config(), PlayerConfigurationAccess::vendorConfig(*configuration_));
    EXPECT_EQ(player_->config(), configuration_);
    EXPECT_EQ(player_->streamType(), ORVMediaSourceType::none);
}

TEST_F(OrlevoTest, AMissingViewOrConfigurationGivesNoPlayer) {
    EXPECT_EQ(orlevo::detail::makeOrlevo(nullptr, configuration_, services(), engines_), nullptr);
    EXPECT_EQ(orlevo::detail::makeOrlevo(parent_, nullptr, services(), engines_), nullptr);
    EXPECT_EQ(logs_.takeErrors().size(), 2U);
}

TEST_F(OrlevoTest, ASourceUrlThatIsNoUrlGivesOneInvalidSourceErrorAndNoEngineLoad) {
    // A NUL would end the text early for curl: the engine must not load the part before it.
    const std::string withNul("http://example.com/a.m3u8\0.evil", 31);
    // Three unusable URLs: text with no scheme, a space inside the host, and the 31-character
    // string whose NUL sits inside it.
    for (const std::string& url :
         {std::string("not a url"), std::string("http://exa mple.com/a.m3u8"), withNul}) {
        SCOPED_TRACE(url);
        // Clearing per case lets ElementsAre require exactly one event for this URL alone.
        listener_->clear();
        player_->load(externalSource(url, false));
        ASSERT_THAT(listener_->operations(), ElementsAre("onError"));
        const auto& error = *std::static_pointer_cast<ORVErrorEvent>(listener_->calls()[0].event);
        EXPECT_EQ(error.code(), "4-71-1201");
        EXPECT_EQ(error.message(), ORVCustomError(ORVCustomError::invalidSource).message());
    }
    // None of the three cases reached the engine, and the stream type stayed unset.
    EXPECT_EQ(loads(), 0U);
    EXPECT_EQ(player_->streamType(), ORVMediaSourceType::none);
}

TEST_F(OrlevoTest, ExternalSourcesLoadAsHlsWithTheirStartOptions) {
    struct Case {
        std::optional<ORVSourceOptions> options;
        std::optional<VendorSourceOptions> expected;
    };
    // Each ORVSourceOptions must arrive as the matching VendorSourceOptions: none, an offset
    // alone, an offset from the end, an offset from the start.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {ORVSourceOptions(12.5, std::nullopt), VendorSourceOptions{12.5, std::nullopt}},
        {ORVSourceOptions(-30, ORVTimelineReferencePoint::end),
         VendorSourceOptions{-30, VendorTimelineReferencePoint::end}},
        {ORVSourceOptions(5, ORVTimelineReferencePoint::start),
         VendorSourceOptions{5, VendorTimelineReferencePoint::start}},
    };
    for (const Case& c : cases) {
        // A DASH manifest is still handed over as HLS.
        loadAndWait(externalSource("https://cdn.example/a/manifest.mpd", false, c.options));
        const auto& source = engine().lastSource();
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->url(), "https://cdn.example/a/manifest.mpd");
        EXPECT_EQ(source->type(), VendorSourceType::hls);
        // The options are compared whole, so both the offset and the reference point must match.
        EXPECT_EQ(source->options(), c.expected);
        EXPECT_EQ(source->drmConfig(), nullptr);
        EXPECT_EQ(player_->streamType(), ORVMediaSourceType::hls);
    }
    EXPECT_THAT(errors(), IsEmpty());
}

// Engine callbacks and programme events

TEST_F(OrlevoTest, OnDemandSourceLoadedDeliversDurationThenAdMarksThenSourceLoaded) {
    loadAndWait(externalSource("https://cdn.example/vod.m3u8", false));
    // The ad starts 1000 s after the epoch and lasts 20 s, so the mark checked below has position
    // 1000 and duration 20.
    const auto start = system_clock::time_point{} + 1000s;
    const auto ad = std::make_shared<VendorDaterangeMetadata>(
        std::map<std::string, std::string>{
            {"X-AD-URLS", orlevo::testing::adUrlPiece("https://ads.example/t", "0", "impression")}},
        start, start + 20s);
    engine().raise(&VendorPlayerListener::onMetadataParsed, VendorMetadataParsedEvent{ad});
    // The duration is set before onSourceLoaded, so the duration event sent first carries 600.
    engine().state().duration = 600;
    listener_->clear();

    sourceLoaded();
    ASSERT_THAT(listener_->operations(),
                ElementsAre("onDurationChanged", "onAdMarkData", "onSourceLoaded"));
    EXPECT_EQ(
        std::static_pointer_cast<ORVDurationChangedEvent>(listener_->calls()[0].event)->duration(),
        600);
    ASSERT_EQ(listener_->calls()[1].marks.size(), 1U);
    EXPECT_EQ(listener_->calls()[1].marks[0]->position(), 1000);
    EXPECT_EQ(listener_->calls()[1].marks[0]->duration(), 20);

    // The engine reports the duration the host already has once more: not passed on.
    listener_->clear();
    // A repeat of 600 is dropped; 610 differs from what the host has and goes through.
    engine().raise(&VendorPlayerListener::onDurationChanged, VendorDurationChangedEvent{600});
    EXPECT_THAT(listener_->operations(), IsEmpty());
    engine().raise(&VendorPlayerListener::onDurationChanged, VendorDurationChangedEvent{610});
    EXPECT_THAT(listener_->operations(), ElementsAre("onDurationChanged"));
}

// Joining a live stream whose window holds ads that ended before playback started: none
// of them is reported or pinged; the window's passed ads and markers are let go.
TEST_F(OrlevoTest, JoiningALiveStreamFiresNoAdOfItsWindowAndDropsWhatLeavesIt) {
    loadAndWait(externalSource("https://cdn.example/live.m3u8", true));
    // Turns a count of seconds since the epoch into a time_point for the ad date ranges.
    const auto at = [](double seconds) {
        return system_clock::time_point{} + std::chrono::duration_cast<system_clock::duration>(
                                                std::chrono::duration<double>(seconds));
    };
    // Each ad carries two tracking pieces joined by ";": an impression at 0 and a completion at
    // 10.
    const std::string ad = orlevo::testing::adUrlPiece("https://ads.example/t", "0", "impression") +
                           ";" +
                           orlevo::testing::adUrlPiece("https://ads.example/t", "10", "complete");
    // Three 10 s ads starting at 1000, 1100 and 1200; all have ended before the playback position
    // 1250 set below.
    for (const double start : {1000.0, 1100.0, 1200.0}) {
        engine().raise(
            &VendorPlayerListener::onMetadataParsed,
            VendorMetadataParsedEvent{std::make_shared<VendorDaterangeMetadata>(
                std::map<std::string, std::string>{{"X-AD-URLS", ad}}, at(start), at(start + 10))});
    }
    auto& state = engine().state();
    state.isLive = true;
    // A 300 s window: at 1250 it reaches back to 950, so all three ads are still inside it when
    // the source loads.
    state.maxTimeShift = -300;
    state.currentTime = 1250;
    sourceLoaded();
    listener_->clear();

    // Time advances in 1 s steps from 1250 to 1699; at the last step the window starts at 1399,
    // past the latest ad's end at 1210.
    for (double now = 1250; now < 1700; now += 1) {
        state.currentTime = now;
        engine().raise(&VendorPlayerListener::onTimeChanged, VendorTimeChangedEvent{now});
    }
    const auto ops = listener_->operations();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "onAdStarted"), 0);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "onAdFinished"), 0);
    // The quartile event manager holds the pending ad events and marks; both must now be empty.
    const auto& ads = OrlevoAccess::quartileEventManager(*player_);
    // The window now starts at 1399: all three ads have left it.
    EXPECT_THAT(ads->quartileEvents(), IsEmpty());
    EXPECT_THAT(ads->adMarks(), IsEmpty());
}

TEST_F(OrlevoTest, LiveBackendSourceNeverDeliversDurationEvents) {
    // A live backend source; the single load shows the programme lookup reached the engine.
    loadAndWait(backendSource("demo-live", true));
    ASSERT_EQ(loads(), 1U);
    listener_->clear();
    sourceLoaded();
    // A duration report for a live backend source is swallowed, so onSourceLoaded stays the only
    // event.
    engine().raise(&VendorPlayerListener::onDurationChanged, VendorDurationChangedEvent{7200});
    EXPECT_THAT(listener_->operations(), ElementsAre("onSourceLoaded"));
    EXPECT_TRUE(OrlevoAccess::hasSourceLoaded(*player_));
    // hasSourceLoaded follows the engine: set by onSourceLoaded, cleared by onSourceUnloaded.
    engine().raise(&VendorPlayerListener::onSourceUnloaded, {});
    EXPECT_FALSE(OrlevoAccess::hasSourceLoaded(*player_));
}

TEST_F(OrlevoTest, ProgrammeFailuresReachTheHostAsOneErrorEventEach) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::shared_ptr<ORVSourceConfiguration> source;
        std::string code;
    };
    // Four failures before any engine load: decoded JSON without a media id, a removed backend
    // configuration, a roll the simulator refuses, and a roll whose entitlements the current
    // network path does not meet.
    const Case cases[] = {
        {"no media id", [] {}, ORVSourceConfiguration::decode(R"({"isLive": false})").value(),
         "128"},
        {"no backend", [this] { configuration_->setBackendConfiguration(std::nullopt); },
         backendSource("demo-vod", false), "129"},
        {"roll refused",
         [this] {
             sim_.setFault(zanthsim::kRollPath, zanthsim::Fault::refusal(4004, "Unknown mediaId."));
         },
         backendSource("demo-vod", false), "4-62-4004"},
        {"wifi only on cellular",
         [this] {
             pushPath(true, orlevo::detail::InterfaceType::wifi);
             sim_.updateConfig([](zanthsim::Config& config) {
                 config.channels[1].rollEntitlements = Json{{"pb", true}, {"wf", true}};
             });
         },
         backendSource("demo-vod", false), "4-80-100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The backend configuration and faults are reset each round, since the "no backend" and
        // "roll refused" cases leave them changed.
        configuration_->setBackendConfiguration(backendConfiguration());
        sim_.clearFaults();
        c.arrange();
        listener_->clear();
        loadAndWait(c.source);
        // Each case gives exactly one error with its own code and no engine load.
        EXPECT_THAT(errors(), ElementsAre(c.code));
        EXPECT_EQ(loads(), 0U);
    }
    (void)logs_.takeErrors();
}

TEST_F(OrlevoTest, AfterTheEngineIsDestroyedLoadAndUpdateAuthTokenDoNothing) {
    // Loading with analytics makes one collector, whose detaching is checked after destroy.
    loadAndWait(backendSource("demo-vod", false, ORVAnalyticsConfiguration{}));
    auto& client = *manager().zanthClient();
    player_->updateAuthToken("fresh-token");
    EXPECT_EQ(client.authToken(), "fresh-token");
    // The new token reaches both the live client and the fixture's store under the client's key.
    EXPECT_EQ(store_->string(client.authTokenKey()), "fresh-token");

    player_->destroy();
    // destroy alone is not the end: the engine's onDestroy callback is raised by hand, and
    // afterwards the manager is gone and the collector detached.
    engine().raise(&VendorPlayerListener::onDestroy, {});
    EXPECT_THAT(listener_->operations(), ElementsAre("onDestroy"));
    EXPECT_EQ(OrlevoAccess::programManager(*player_), nullptr);
    ASSERT_EQ(collectors_.collectors().size(), 1U);
    EXPECT_FALSE(collectors_.collectors()[0]->isAttached());

    // Clearing the engine's commands makes the empty check below cover only calls made after
    // destroy.
    engine().clearCommands();
    player_->load(externalSource("https://cdn.example/a.m3u8", false));
    player_->updateAuthToken("later-token");
    scheduler_->runUntilIdle();
    EXPECT_THAT(engine().commands(), IsEmpty());
    // The stored token is still the one set before destroy.
    EXPECT_EQ(store_->string("authToken"), "fresh-token");
    EXPECT_FALSE(player_->getCurrentLiveProgramTimeRange().has_value());
    (void)logs_.takeErrors();
}

TEST_F(OrlevoTest, UpdateAuthTokenBeforeABackendLoadStoresNothing) {
    // Before a backend load the player has no client, so the token is not written to the store.
    player_->updateAuthToken("early");
    EXPECT_FALSE(store_->value("authToken").has_value());
}

TEST_F(OrlevoTest, OptInDeliveryGuaranteesReachTheSessionFromTheConfiguration) {
    const auto now = scheduler_->now();
    // The simulator treats the token "token" as expired one second ago, so the session has to ask
    // renewToken, whose answer "fresh" the beacon's header then shows.
    sim_.updateConfig([&](zanthsim::Config& config) {
        config.tokenExpiry = {{"token", now - 1s}};
    });
    ORVBeaconOutboxOptions outbox;
    outbox.isEnabled = true;
    // With the outbox on, the counted beacon is expected to carry an idempotency key header.
    configuration_->setBeaconOutbox(outbox);
    ORVAdTrackingLedgerOptions ledger;
    ledger.isEnabled = true;
    // With the ledger on, an ad that plays twice sends its tracking ping once.
    configuration_->setAdTrackingLedger(ledger);
    ORVAuthTokenRenewal renewal;
    renewal.renewToken = [](const ORVAuthTokenRenewal::Answer& answer) { answer("fresh"); };
    configuration_->setAuthTokenRenewal(renewal);

    loadAndWait(backendSource("demo-vod", false));
    ASSERT_EQ(loads(), 1U);
    const auto start = system_clock::time_point{} + 1000s;
    // The ad's impression URL points at the simulator's tracking path, so the ping can be counted
    // there.
    engine().raise(
        &VendorPlayerListener::onMetadataParsed,
        VendorMetadataParsedEvent{std::make_shared<VendorDaterangeMetadata>(
            std::map<std::string, std::string>{
                {"X-AD-URLS", orlevo::testing::adUrlPiece(sim_.baseUrl() + zanthsim::kTrackingPath,
                                                          "0", "impression")}},
            start, start + 20s)});
    sourceLoaded();
    // The session's beacons are counted before the ad plays; the first one carries the checked
    // headers.
    runUntil([&] { return !sim_.countedBeacons().empty(); });
    const auto beacon = sim_.countedBeacons().front();
    EXPECT_TRUE(beacon.header(zanthsim::kIdempotencyKeyHeader).has_value());
    EXPECT_EQ(beacon.header("AuthorizationToken"), "fresh");

    // The ad plays, the host seeks back over it, it plays again: one ping, two events.
    engine().raise(&VendorPlayerListener::onTimeChanged, VendorTimeChangedEvent{1000});
    runUntil([&] { return sim_.requestsTo(zanthsim::kTrackingPath).size() == 1; });
    // A seek from 1000 back to 990, after which the ad's start time is reached again.
    engine().raise(&VendorPlayerListener::onSeek, VendorSeekEvent{{1000}, {990}});
    engine().raise(&VendorPlayerListener::onTimeChanged, VendorTimeChangedEvent{1000});
    scheduler_->runUntilIdle();
    // Still one request to the tracking path, while the listener heard onAdStarted twice.
    EXPECT_EQ(sim_.requestsTo(zanthsim::kTrackingPath).size(), 1U);
    const auto ops = listener_->operations();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "onAdStarted"), 2);
}

TEST_F(OrlevoTest, PlayerDroppedByTheHostIsReleasedWithItsManager) {
    // Weak pointers observe without owning, so both expiring after the reset shows nothing else
    // keeps the player or its manager alive.
    const std::weak_ptr<Orlevo> weakPlayer = player_;
    const std::weak_ptr<ORVProgramManager> weakManager = OrlevoAccess::programManager(*player_);
    player_.reset();
    EXPECT_TRUE(weakPlayer.expired());
    EXPECT_TRUE(weakManager.expired());
}

TEST_F(OrlevoTest, ForwardedCommandsReachTheEngine) {
    player_->setVolume(30);
    player_->seek(95);
    player_->setTimeShift(15);  // passed on unchanged, positive or not
    player_->setBufferTargetLevel(10);
    player_->setSubtitle(std::nullopt);
    player_->setSubtitle("en");
    player_->removeSubtitle("en");
    player_->setAudio("de");
    player_->setMaxSelectableBitrate(800000);
    // Each call is recorded as name:value in call order; a null subtitle is recorded as none.
    EXPECT_THAT(engine().commands(),
                ElementsAre("setVolume:30", "seek:95", "setTimeShift:15", "setTargetLevel:10",
                            "setSubtitle:none", "setSubtitle:en", "removeSubtitle:en",
                            "setAudio:de", "setMaxSelectableBitrate:800000"));
    // Relative and absolute time read different engine fields, 12 and 1,700,000,000, so each mode
    // must pick its own.
    engine().state().relativeCurrentTime = 12;
    engine().state().currentTime = 1'700'000'000;
    EXPECT_EQ(player_->currentTime(ORVTimeMode::relativeTime), 12);
    EXPECT_EQ(player_->currentTime(ORVTimeMode::absoluteTime), 1'700'000'000);
    EXPECT_EQ(player_->bufferLevel(), engine().state().bufferLevel.level);
}

// Time model

TEST_F(OrlevoTest, SeekableRangeIsAbsentBeforeASourceLoads) {
    engine().state().maxTimeShift = -300;
    EXPECT_FALSE(player_->getSeekableRange().has_value());
    EXPECT_EQ(player_->maxTimeShift(), -300);
    // getSeekableRange and maxTimeShift each log this error once, yet maxTimeShift still returns
    // the engine's -300.
    EXPECT_THAT(logs_.takeErrors(),
                ElementsAre("Seekable range for the current program is not available yet!",
                            "Seekable range for the current program is not available yet!"));
}

TEST_F(OrlevoTest, OnDemandAndExternalLiveRanges) {
    loadAndWait(externalSource("https://cdn.example/vod.m3u8", false));
    engine().state().duration = 600;
    sourceLoaded();
    // On demand the range is 0 to 600 and maxTimeShift is minus the duration, -600.
    EXPECT_EQ(player_->getSeekableRange(), ORVTimeRange(600));
    EXPECT_EQ(player_->maxTimeShift(), -600);
    EXPECT_EQ(player_->duration(), 600);

    // A live URL without a guide: the whole DVR window.
    loadAndWait(externalSource("https://cdn.example/live.m3u8", true));
    // The live edge is currentTime minus timeShift, 1,700,000,000 + 60 = 1,700,000,060, and the
    // range starts 7,200 s before it.
    engine().state().currentTime = 1'700'000'000;
    engine().state().timeShift = -60;
    engine().state().maxTimeShift = -7200;
    const auto range = player_->getSeekableRange();
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->end, 1'700'000'060);
    EXPECT_EQ(range->start, 1'700'000'060 - 7200);
    EXPECT_EQ(player_->maxTimeShift(), -7200);
    EXPECT_FALSE(player_->getCurrentLiveProgramTimeRange().has_value());
    EXPECT_THAT(logs_.takeErrors(),
                ElementsAre("Time range for the current live program is not available yet!"));
}

TEST_F(OrlevoTest, LiveProgrammeClipsTheSeekableRange) {
    // The wall clock (and the engine's live time) is c; the DVR window reaches back 7,140 s
    // from c (live edge c + 60, depth 7,200).
    const auto c = scheduler_->now();
    const auto text = [](system_clock::time_point t) { return orlevo::detail::toUTCDateString(t); };
    struct Case {
        const char* name;
        Json guide;
        std::optional<ORVTimeRange> seekable;
        std::optional<ORVTimeRange> programme;
        double duration;
    };
    const double cs = secondsOf(c);
    // Three guides: a programme starting 1800 s before c clips the range start to it; one starting
    // 3 h before c lies past the window's depth and leaves the start as the window's; an
    // unreadable start gives no programme at all.
    const Case cases[] = {
        {"started inside the window (the worked example)",
         Json::array({programme(1, text(c - 1800s), text(c + 1800s))}),
         ORVTimeRange(cs, -60, -7200, cs - 1800), ORVTimeRange(c - 1800s, c + 1800s), 3600},
        {"started before the window", Json::array({programme(1, text(c - 3h), text(c + 1h))}),
         ORVTimeRange(cs, -60, -7200, std::nullopt), ORVTimeRange(c - 3h, c + 1h), 14400},
        {"malformed start text", Json::array({programme(1, "yesterday evening", text(c + 1800s))}),
         ORVTimeRange(cs, -60, -7200, std::nullopt), std::nullopt, 7200},
    };
    // The route reads guide whenever the simulator serves a query, so the test's writes take the
    // same lock.
    std::mutex guideMutex;
    Json guide;
    sim_.addRoute("GET", zanthsim::kQueryPath, [&](const zanthsim::JournalEntry&) {
        const std::lock_guard lock(guideMutex);
        Json payload = {{"checksum", "c"}, {"version", "1"}, {"medias", guide}};
        return zanthsim::Reply{200, Json{{"result", "success"}, {"response", payload}}.dump()};
    });
    for (const Case& c2 : cases) {
        SCOPED_TRACE(c2.name);
        {
            const std::lock_guard lock(guideMutex);
            guide = c2.guide;
        }
        // A new player per case, so no guide answer from the previous case stays with the manager.
        player_ = makePlayer();
        sim_.clearJournal();
        logs_.clear();
        loadAndWait(backendSource("demo-live", true));
        // The guide answer follows the load: wait until the manager has handled it.
        runUntil([&] {
            const auto messages = logs_.messages();
            return std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
                return m.rfind("Program query successful", 0) == 0;
            });
        });
        scheduler_->runUntilIdle();
        sourceLoaded();
        // The engine state matches the comment above: live time c, time shift -60, depth 7,200.
        engine().state().currentTime = cs;
        engine().state().timeShift = -60;
        engine().state().maxTimeShift = -7200;
        engine().state().duration = 7200;
        EXPECT_EQ(player_->getSeekableRange(), c2.seekable);
        // maxTimeShift is minus the clipped range's duration, -1,860 in the first case.
        EXPECT_EQ(player_->maxTimeShift(), -c2.seekable->duration);
        EXPECT_EQ(player_->getCurrentLiveProgramTimeRange(), c2.programme);
        EXPECT_EQ(player_->duration(), c2.duration);
        (void)logs_.takeErrors();
    }
    // The worked example's numbers.
    EXPECT_EQ(ORVTimeRange(1'700'000'000, -60, -7200, 1'699'998'200).duration, 1860);
}

TEST_F(OrlevoTest, ProgrammeCallbacksBecomeSharedHostEvents) {
    auto second = std::make_shared<RecordingPlayerEventListener>();
    player_->addEvent(second);
    // The direct callbacks stand in for the manager; each must reach both listeners as the same
    // event object.
    const auto start = system_clock::time_point{} + 1'699'998'200s;
    player_->onProgramTimeChanged(start, start + 1800s);
    player_->onProgramRestrictions({ORVProgramRestriction(ORVProgramRestriction::pause)});
    ASSERT_THAT(listener_->operations(),
                ElementsAre("onProgramTimeChanged", "onProgramRestrictions"));
    EXPECT_EQ(listener_->calls()[0].event, second->calls()[0].event);
    EXPECT_EQ(listener_->calls()[1].event, second->calls()[1].event);
}

// FairPlay

TEST_F(OrlevoTest, BackendSourcesGetFairplayFromTheSessionClientExternalOnesDoNot) {
    loadAndWait(externalSource("https://cdn.example/a.m3u8", false));
    // An external URL gets no DRM configuration.
    EXPECT_EQ(engine().lastSource()->drmConfig(), nullptr);

    // The protected backend title gets a FairPlay configuration whose URLs point at the
    // simulator's licence and certificate paths.
    loadAndWait(backendSource("demo-protected", false));
    ASSERT_EQ(loads(), 2U);
    const auto drm = engine().lastSource()->drmConfig();
    ASSERT_NE(drm, nullptr);
    EXPECT_THAT(drm->licenseUrl(), HasSubstr(sim_.baseUrl() + zanthsim::kFairplayLicensePath));
    EXPECT_THAT(drm->certificateUrl(),
                HasSubstr(sim_.baseUrl() + zanthsim::kFairplayCertificatePath));
    const auto endpoints = manager().zanthClient()->getFairplayEndpoint();
    ASSERT_TRUE(endpoints.has_value());
    // The licence request headers are those of the client's licence endpoint, including the
    // simulator's token "token".
    EXPECT_EQ(drm->licenseRequestHeaders(), endpoints->licenseEndpoint.headers());
    EXPECT_EQ(drm->licenseRequestHeaders().at("AuthorizationToken"), "token");

    // An external source after a backend one still gets none.
    loadAndWait(externalSource("https://cdn.example/b.m3u8", false));
    EXPECT_EQ(engine().lastSource()->drmConfig(), nullptr);

    const Bytes spc = {0x00, 0xFF, 0x10, 0x20};
    // The SPC bytes and any asset id go through prepareMessage; the body must equal the fixed text
    // below.
    const Bytes body = drm->prepareMessage()(spc, "any-asset");
    EXPECT_EQ(std::string(body.begin(), body.end()), "AP8QIA==");

    // The simulator's own documents.
    const auto config = sim_.config();
    // prepareCertificate and prepareLicense unwrap the simulator's own documents to its configured
    // certificate and CKC bytes.
    EXPECT_EQ(drm->prepareCertificate()(fetch(zanthsim::kFairplayCertificatePath)),
              config.fairplayCertificate);
    EXPECT_EQ(drm->prepareLicense()(fetch(zanthsim::kFairplayLicensePath)), config.fairplayCkc);
}

TEST_F(OrlevoTest, FairplayRepliesYieldOnlyTheTextOfTheirElement) {
    loadAndWait(backendSource("demo-protected", false));
    const auto drm = engine().lastSource()->drmConfig();
    ASSERT_NE(drm, nullptr);
    const Bytes key = {'k', 'e', 'y', '-', 'm', 'a', 't', 'e', 'r', 'i', 'a', 'l', '!'};
    const std::string b64 = orlevo::detail::base64Encode(key);  // "a2V5LW1hdGVyaWFsIQ=="

    struct Case {
        const char* name;
        std::string document;
        bool licence;
        Bytes expected;
        std::vector<std::string> errors;
    };
    const std::string head = "<?xml version=\"1.0\"?>\n<fairplay>";
    // Cases cover a plain certificate, a CKC split over lines, an extra sibling element, an empty
    // element, no CKC element after a good licence, invalid base64 text and cut-off XML; failures
    // return empty bytes and log one error.
    const Case cases[] = {
        {"certificate", head + "<cert>" + b64 + "</cert></fairplay>", false, key, {}},
        {"ckc over several lines",
         head + "<ckc>\n  " + b64.substr(0, 8) + "\n  " + b64.substr(8) + "\n</ckc></fairplay>",
         true,
         key,
         {}},
        {"sibling text is not key material",
         head + "<ckc>" + b64 + "</ckc><note>QUJD</note></fairplay>",
         true,
         key,
         {}},
        {"empty element", head + "<cert></cert></fairplay>", false, {}, {}},
        // Follows a good licence: the earlier CKC must not be handed out again.
        {"no ckc element",
         head + "<status>ok</status></fairplay>",
         true,
         {},
         {"Failed at fpsConfiguration.prepareLicense!"}},
        {"not base64",
         head + "<cert>QUJD=RA==</cert></fairplay>",
         false,
         {},
         {"Failed at fpsConfiguration.prepareCertificate!"}},
        {"not XML",
         "<fairplay><ckc>" + b64,
         true,
         {},
         {"Failed at fpsConfiguration.prepareLicense!"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own path, so an earlier route never answers a later case.
        const std::string path = "/fairplay-doc-" + std::to_string(index++);
        serve(path, c.document);
        const Bytes reply = fetch(path);
        const Bytes result =
            c.licence ? drm->prepareLicense()(reply) : drm->prepareCertificate()(reply);
        EXPECT_EQ(result, c.expected);
        // takeErrors hands over the logged errors and the clear drops the other messages before
        // the next case.
        EXPECT_EQ(logs_.takeErrors(), c.errors);
        logs_.clear();
    }
}

// Tracks, qualities, analytics

TEST_F(OrlevoTest, TracksAndQualitiesAreConvertedAfreshOnEveryCall) {
    auto& state = engine().state();
    state.availableAudio = {{"https://a/en.m3u8", "English", "en", true, "en"},
                            {std::nullopt, "Deutsch", "de", false, std::nullopt}};
    state.availableSubtitles = {{std::nullopt, "Off", "off", true, std::nullopt}};
    // The current subtitle is the only available one, "Off", whose URL is absent.
    state.subtitle = state.availableSubtitles[0];
    state.availableVideoQualities = {{"720p", "HD", 3'000'000, "avc1", 1280, 720},
                                     {"360p", "SD", 800'000, std::nullopt, 640, 360}};

    const auto audio = player_->getAvailableAudioTracks();
    const auto again = player_->getAvailableAudioTracks();
    ASSERT_EQ(audio.size(), 2U);
    // Two calls give different objects with the same content, so each call builds new tracks.
    EXPECT_NE(audio[0], again[0]);
    struct Row {
        std::optional<std::string> url;
        std::string label, identifier;
        bool isDefault;
        std::optional<std::string> language;
    };
    const Row rows[] = {{"https://a/en.m3u8", "English", "en", true, "en"},
                        {std::nullopt, "Deutsch", "de", false, std::nullopt}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(audio[i]->url(), rows[i].url);
        EXPECT_EQ(audio[i]->label(), rows[i].label);
        EXPECT_EQ(audio[i]->identifier(), rows[i].identifier);
        EXPECT_EQ(audio[i]->defaultTrack(), rows[i].isDefault);
        EXPECT_EQ(audio[i]->language(), rows[i].language);
        EXPECT_EQ(audio[i]->type(), ORVTrackType::audio);
        EXPECT_EQ(again[i]->identifier(), rows[i].identifier);
    }
    const auto subtitle = player_->getCurrentSubtitleTrack();
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->url(), std::nullopt);
    EXPECT_EQ(subtitle->type(), ORVTrackType::text);
    EXPECT_EQ(player_->getAvailableSubtitleTracks().size(), 1U);

    const auto qualities = player_->availableVideoQualities();
    ASSERT_EQ(qualities.size(), 2U);
    EXPECT_EQ(qualities[0]->codec(), "avc1");
    // A quality without a codec keeps it absent rather than empty.
    EXPECT_EQ(qualities[1]->codec(), std::nullopt);
    EXPECT_EQ(qualities[1]->bitrate(), 800'000U);
    EXPECT_EQ(qualities[1]->width(), 640);

    // With no current audio or quality in the engine state both answers are null; setting the
    // state changes the next answers.
    EXPECT_EQ(player_->getCurrentAudioTrack(), nullptr);
    EXPECT_EQ(player_->videoQuality(), nullptr);
    state.audio = state.availableAudio[1];
    state.videoQuality = state.availableVideoQualities[0];
    EXPECT_EQ(player_->getCurrentAudioTrack()->identifier(), "de");
    EXPECT_EQ(player_->videoQuality()->identifier(), "720p");
}

TEST_F(OrlevoTest, AnalyticsValuesPerLoadedSource) {
    // The seven strings are handed on per load and must appear in each collector's configuration.
    const ORVAnalyticsConfiguration analytics("exp", "user-1", "d1", "d2", "d3", "d4", "d5");
    struct Case {
        const char* name;
        std::shared_ptr<ORVSourceConfiguration> source;
        orlevo::detail::AnalyticsCollectorConfig expected;
    };
    // An external source without a title uses "External Source" for both names and leaves the
    // third field absent; the backend source uses its media id for both names and "sim" in the
    // third field.
    const Case cases[] = {
        {"external, no title",
         externalSource("https://cdn.example/a.m3u8", false, {}, analytics),
         {"External Source", "External Source", std::nullopt, "user-1", "exp", "d1", "d2", "d3",
          "d4", "d5"}},
        {"backend",
         backendSource("demo-vod", false, analytics),
         {"demo-vod", "demo-vod", "sim", "user-1", "exp", "d1", "d2", "d3", "d4", "d5"}},
    };
    std::size_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadAndWait(c.source);
        // One new collector per load with analytics, attached to this test's engine.
        ASSERT_EQ(collectors_.collectors().size(), ++made);
        EXPECT_EQ(collectors_.collectors().back()->config(), c.expected);
        EXPECT_EQ(collectors_.collectors().back()->attachedPlayer(), &engine());
    }
    // The first collector is not detached by the second load.
    EXPECT_TRUE(collectors_.collectors()[0]->isAttached());

    // A source without analytics makes no collector and logs that analytics is not enabled.
    loadAndWait(externalSource("https://cdn.example/plain.m3u8", false));
    EXPECT_EQ(collectors_.collectors().size(), made);
    EXPECT_THAT(logs_.messages(), ::testing::Contains("Analytics not enabled!"));
}

// Presentation

TEST_F(OrlevoTest, PictureInPictureListenersHearTheControllerThroughOneRegistration) {
    // Available, yet with the configuration's switch off there is no manager, and entering does
    // nothing.
    EXPECT_TRUE(player_->isPictureInPictureAvailable());
    EXPECT_EQ(OrlevoAccess::pictureInPictureManager(*player_), nullptr);
    player_->enterPictureInPicture();  // disabled: nothing
    EXPECT_FALSE(player_->isPictureInPicture());

    configuration_->setIsPictureInPictureEnabled(true);
    player_ = makePlayer();
    ASSERT_NE(OrlevoAccess::pictureInPictureManager(*player_), nullptr);
    auto first = std::make_shared<RecordingPictureInPictureListener>();
    auto second = std::make_shared<RecordingPictureInPictureListener>();
    player_->addListenerForPictureInPicture(first);
    player_->addListenerForPictureInPicture(second);
    // Two listeners, one registration with the view: the manager registers once and fans out to
    // both.
    EXPECT_EQ(engines_.view()->userInterfaceListeners().size(), 1U);

    player_->enterPictureInPicture();
    // The headless controller runs on the fixture scheduler, so draining it delivers entered and
    // exited.
    scheduler_->runUntilIdle();
    EXPECT_TRUE(player_->isPictureInPicture());
    player_->exitPictureInPicture();
    scheduler_->runUntilIdle();
    EXPECT_FALSE(player_->isPictureInPicture());
    for (const auto& listener : {first, second}) {
        EXPECT_THAT(listener->calls, ElementsAre("enter", "entered", "exit", "exited"));
    }
}

TEST_F(OrlevoTest, WithoutSupportThereIsNoControllerAndNothingHappens) {
    // Support is switched off only while the player is made and restored at once for later tests.
    orlevo::detail::PictureInPictureController::setPictureInPictureSupported(false);
    configuration_->setIsPictureInPictureEnabled(true);
    player_ = makePlayer();
    orlevo::detail::PictureInPictureController::setPictureInPictureSupported(true);
    ASSERT_NE(OrlevoAccess::pictureInPictureManager(*player_), nullptr);
    // The manager exists but holds no controller, so entering neither changes state nor does
    // anything but log.
    EXPECT_EQ(OrlevoAccess::pictureInPictureManager(*player_)->pictureInPictureController(),
              nullptr);
    player_->enterPictureInPicture();
    EXPECT_FALSE(player_->isPictureInPicture());
    EXPECT_THAT(logs_.messages(),
                ::testing::Contains("PictureInPicture is not supported on this device"));
}

TEST_F(OrlevoTest, FullscreenHandlerIsHeldWeakly) {
    auto handler = std::make_shared<FullscreenHandler>();
    // The player keeps only a weak reference: after the host drops the handler, the delegate reads
    // null and fullscreen reads false.
    player_->setFullscreenHandlerDelegate(handler);
    EXPECT_EQ(player_->fullscreenHandlerDelegate(), handler);
    EXPECT_TRUE(player_->fullscreen());
    player_->enterFullscreen();
    player_->exitFullscreen();
    // Setting the delegate installs the player's own fullscreen handler on the view, then the two
    // calls are forwarded in order.
    EXPECT_THAT(engines_.view()->commands(),
                ElementsAre("setFullscreenHandler", "enterFullscreen", "exitFullscreen"));
    OrlevoAccess::fullscreenDispatch(*player_)->onFullscreenRequested();
    EXPECT_EQ(handler->requests, 1);

    handler.reset();
    EXPECT_EQ(player_->fullscreenHandlerDelegate(), nullptr);
    EXPECT_FALSE(player_->fullscreen());
    OrlevoAccess::fullscreenDispatch(*player_)->onFullscreenRequested();  // nothing to ask
    // The view still holds the player's dispatch object, not the host's handler.
    EXPECT_EQ(engines_.view()->fullscreenHandler().get(),
              OrlevoAccess::fullscreenDispatch(*player_).get());
}

TEST_F(OrlevoTest, ScalingModeFollowsTheLayerGravity) {
    const auto layer = engines_.view()->platformView()->videoLayer();
    ASSERT_NE(layer, nullptr);
    using Mode = std::optional<ORVScalingMode>;
    const auto lastChange = [&]() -> std::pair<Mode, Mode> {
        const auto& event =
            *std::static_pointer_cast<ORVScalingModeChangedEvent>(listener_->calls().back().event);
        return {event.scalingModeOld(), event.scalingModeNew()};
    };
    // The starting mode is fit; each change reports the old and new modes, here zoom, stretch and
    // back to fit.
    EXPECT_EQ(player_->scalingMode(), ORVScalingMode::fit);
    for (const auto mode : {ORVScalingMode::zoom, ORVScalingMode::stretch, ORVScalingMode::fit}) {
        const auto before = player_->scalingMode();
        player_->setScalingMode(mode);
        EXPECT_EQ(player_->scalingMode(), mode);
        EXPECT_EQ(lastChange(), std::make_pair(Mode(before), Mode(mode)));
    }
    player_->setScalingMode(ORVScalingMode::fit);  // equal old and new still tell
    EXPECT_EQ(lastChange(), std::make_pair(Mode(ORVScalingMode::fit), Mode(ORVScalingMode::fit)));
    // A gravity change made on the layer itself, with no old value, is reported as stretch with an
    // absent old mode.
    layer->postChange({"videoGravity", std::nullopt, VideoGravity::resize});
    EXPECT_EQ(lastChange(), std::make_pair(Mode(), Mode(ORVScalingMode::stretch)));
    const auto count = listener_->calls().size();
    // A change to another key, bounds, produces no event.
    layer->postChange({"bounds", VideoGravity::resize, VideoGravity::resize});
    EXPECT_EQ(listener_->calls().size(), count);

    // The observation ends with the engine.
    engine().raise(&VendorPlayerListener::onDestroy, {});
    // After onDestroy, setting a mode adds no event.
    const auto afterDestroy = listener_->calls().size();
    player_->setScalingMode(ORVScalingMode::zoom);
    EXPECT_EQ(listener_->calls().size(), afterDestroy);
}

TEST_F(OrlevoTest, AViewWithoutAVideoLayerGivesFitAndNoPictureInPicture) {
    // The fake view gets no video layer: scaling stays fit, no picture-in-picture manager is made,
    // and no event is sent.
    engines_.setWithVideoLayer(false);
    configuration_->setIsPictureInPictureEnabled(true);
    player_ = makePlayer();
    player_->addEvent(listener_);
    player_->setScalingMode(ORVScalingMode::zoom);
    EXPECT_EQ(player_->scalingMode(), ORVScalingMode::fit);
    EXPECT_EQ(OrlevoAccess::pictureInPictureManager(*player_), nullptr);
    EXPECT_THAT(listener_->operations(), IsEmpty());
    // Without a manager every listener registration also registers with the view.
    player_->addListenerForPictureInPicture(std::make_shared<RecordingPictureInPictureListener>());
    player_->addListenerForPictureInPicture(std::make_shared<RecordingPictureInPictureListener>());
    // Each of the two registrations went straight to the view.
    EXPECT_EQ(engines_.view()->userInterfaceListeners().size(), 2U);
}

}  // namespace
