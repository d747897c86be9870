// The quality-of-experience figures a player keeps when the host asks for them: what the
// engine's callbacks and the ended exchanges add up to, on the scheduler's tick clock.
#include "Platform/PlatformServices.h"
#include "Stats/PlaybackStatsCollector.h"
#include "Stats/StatsHttpTransport.h"
#include "support/FakeVendorPlayer.h"
#include "support/ManualScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlevo::detail {
namespace {

using namespace std::chrono_literals;
using orlevo::testing::FakeVendorPlayer;
using orlevo::testing::ManualScheduler;
using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::Optional;

// Builds an engine variant with only the identifier and bitrate set, the only fields these tests
// vary.
VendorVideoQuality quality(std::string identifier, std::uint64_t bitrate) {
    VendorVideoQuality value;
    value.identifier = std::move(identifier);
    value.bitrate = bitrate;
    return value;
}

// Attaches a collector to a fake player on a manual scheduler, so time moves only through
// advanceBy and engine callbacks fire only through raise; every delivered stats event is kept in
// events_.
class PlaybackStatsCollectorTest : public ::testing::Test {
protected:
    // PeriodicStatsTest passes {true, 10} here to get periodic snapshot events.
    explicit PlaybackStatsCollectorTest(ORVPlaybackStatsOptions options = {true, 0})
        : collector_(std::make_shared<PlaybackStatsCollector>(scheduler_, options)) {
        collector_->attach(player_, [this](const std::shared_ptr<ORVStatsEvent>& event) {
            events_.push_back(event);
        });
    }

    // Forwards a listener callback to the fake player; callbacks that carry no data get a
    // value-initialized event.
    template <typename Event>
    void raise(void (VendorPlayerListener::*callback)(const Event&, VendorPlayer&),
               const Event& event = {}) {
        player_->raise(callback, event);
    }

    // The from variant is empty for the first report of a load, which the first test shows is not
    // counted as a switch.
    void switchTo(std::optional<VendorVideoQuality> from, VendorVideoQuality to) {
        raise(&VendorPlayerListener::onVideoDownloadQualityChanged,
              VendorVideoDownloadQualityChangedEvent{std::move(from), std::move(to)});
    }

    // Declared before collector_ so both are constructed before the member initializer list hands
    // scheduler_ to the collector; moving them below collector_ would pass an empty pointer.
    std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeVendorPlayer> player_ = std::make_shared<FakeVendorPlayer>();
    std::shared_ptr<PlaybackStatsCollector> collector_;
    std::vector<std::shared_ptr<ORVStatsEvent>> events_;
};

// Timeline: load at 0s, first frame at 2s, playing from 2s to 12s, stall from 12s to 15s, playing
// again to 25s, then paused to 30s; each expected value below follows from these spans.
TEST_F(PlaybackStatsCollectorTest, AddsUpStartStallsBitrateAndSwitchesOverOneLoad) {
    const auto low = quality("video-0", 1'000'000);
    const auto high = quality("video-2", 3'000'000);
    player_->state().droppedVideoFrames = 7;  // left from an earlier load
    // beginLoad takes the 7 frames already dropped as the baseline, so the later 12 give the 5
    // expected.
    collector_->beginLoad();
    switchTo(std::nullopt, low);
    scheduler_->advanceBy(2s);
    raise(&VendorPlayerListener::onRenderFirstFrame);
    raise(&VendorPlayerListener::onVideoSizeChanged, VendorVideoSizeChangedEvent{1280, 720});
    raise(&VendorPlayerListener::onPlaying);
    scheduler_->advanceBy(10s);
    raise(&VendorPlayerListener::onStallStarted);
    scheduler_->advanceBy(1s);
    // An ongoing stall counts up to now, and stops the playing time.
    EXPECT_THAT(collector_->snapshot().totalStallTime, DoubleNear(1, 1e-9));
    EXPECT_THAT(collector_->snapshot().playingTime, DoubleNear(10, 1e-9));
    scheduler_->advanceBy(2s);
    raise(&VendorPlayerListener::onStallEnded);
    switchTo(low, high);
    scheduler_->advanceBy(10s);
    raise(&VendorPlayerListener::onPaused);
    scheduler_->advanceBy(5s);
    player_->state().droppedVideoFrames = 12;

    const ORVPlaybackStats stats = collector_->snapshot();
    EXPECT_THAT(stats.timeToFirstFrame, Optional(DoubleNear(2, 1e-9)));
    EXPECT_EQ(stats.stallCount, 1U);
    // One second checked mid-stall plus the two more before onStallEnded.
    EXPECT_THAT(stats.totalStallTime, DoubleNear(3, 1e-9));
    // Ten seconds before the stall and ten after it; onStallEnded alone resumes the playing clock,
    // with no new onPlaying.
    EXPECT_THAT(stats.playingTime, DoubleNear(20, 1e-9));
    // Ten seconds at each bitrate, the pause and the stall weigh nothing.
    EXPECT_THAT(stats.meanVideoBitrate, DoubleNear(2'000'000, 1e-3));
    // The last reported variant's bitrate, not the mean.
    EXPECT_EQ(stats.currentVideoBitrate, 3'000'000U);
    // Only low to high counts; the report from no variant is the load's first.
    EXPECT_EQ(stats.variantSwitches, 1U);
    EXPECT_EQ(stats.droppedVideoFrames, 5U);
    EXPECT_EQ(stats.videoWidth, 1280);
    EXPECT_EQ(stats.videoHeight, 720);
}

// The first load leaves a stall open and a media exchange recorded, and the second beginLoad must
// clear both; time to first frame is measured from the second beginLoad, giving 1 second rather
// than 5.
TEST_F(PlaybackStatsCollectorTest, EachLoadStartsFromZeroAndFailoverToTheSameVariantIsNoSwitch) {
    collector_->beginLoad();
    switchTo(std::nullopt, quality("video-0", 1'000'000));
    // A CDN failover reports the same variant again.
    switchTo(quality("video-0", 1'000'000), quality("video-0", 1'000'000));
    raise(&VendorPlayerListener::onPlaying);
    raise(&VendorPlayerListener::onStallStarted);
    scheduler_->advanceBy(4s);
    raise(&VendorPlayerListener::onRenderFirstFrame);
    collector_->recordExchange({HttpRequestKind::media, "cdn", false, true, false, 100});
    // A report whose from and to are the same variant leaves the switch count at 0.
    EXPECT_EQ(collector_->snapshot().variantSwitches, 0U);

    collector_->beginLoad();
    scheduler_->advanceBy(1s);
    raise(&VendorPlayerListener::onRenderFirstFrame);
    const ORVPlaybackStats stats = collector_->snapshot();
    EXPECT_THAT(stats.timeToFirstFrame, Optional(DoubleNear(1, 1e-9)));
    EXPECT_EQ(stats.stallCount, 0U);
    // Zero although the earlier stall never ended, so an open stall does not carry into the next
    // load.
    EXPECT_EQ(stats.totalStallTime, 0);
    EXPECT_EQ(stats.playingTime, 0);
    EXPECT_EQ(stats.currentVideoBitrate, 0U);
    EXPECT_TRUE(stats.mediaHosts.empty());
}

// With no quality-changed event raised, the collector takes the first variant from the engine
// state, and that 800'000 bitrate weighs the whole 4 seconds of playing, so current and mean
// agree.
TEST_F(PlaybackStatsCollectorTest, TheFirstVariantIsAskedOfTheEngineWhichReportsOnlyChanges) {
    player_->state().videoQuality = quality("video-1", 800'000);
    collector_->beginLoad();
    raise(&VendorPlayerListener::onPlaying);
    scheduler_->advanceBy(4s);
    const ORVPlaybackStats stats = collector_->snapshot();
    EXPECT_EQ(stats.currentVideoBitrate, 800'000U);
    EXPECT_THAT(stats.meanVideoBitrate, DoubleNear(800'000, 1e-3));
    EXPECT_EQ(stats.variantSwitches, 0U);
}

/// Finishes each request with the outcome its URL names, at once, on the caller's thread.
class AnsweringTransport final : public HttpTransport {
public:
    std::map<std::string, HttpOutcome> outcomes;

    // Looks the URL up exactly, so a request for an unlisted URL throws std::out_of_range from
    // map::at; the finished callback may return a follow-up task, which runs at once, and no
    // request handle is returned.
    std::shared_ptr<HttpRequestHandle> start(HttpRequest request, OnFinished onFinished) override {
        if (auto task = onFinished(outcomes.at(request.url))) {
            task();
        }
        return nullptr;
    }
};

// Builds a response with the given status and the body as bytes, leaving the third field empty.
HttpResponse answer(long status, const std::string& body) {
    return HttpResponse{status, std::vector<std::uint8_t>(body.begin(), body.end()), ""};
}

// The map holds every case: the host name is folded to lower case and user information dropped, so
// both cdn-a spellings land on one host; the loop below sets each request's kind from its URL.
TEST_F(PlaybackStatsCollectorTest, CountsExchangesPerMediaHostBackendBeaconsAndPings) {
    const std::string accepted =
        R"({"result":"success","response":{"checksum":"c","version":"1"}})";
    const std::string refused = R"({"result":"failure","response":{"checksum":"c","version":"1"}})";
    const HttpTransportFailure down{HttpTransportFailure::Kind::connection, "refused",
                                    std::nullopt};
    auto inner = std::make_shared<AnsweringTransport>();
    inner->outcomes = {
        {"http://CDN-A.example:8080/cdn/a/master.m3u8", answer(200, "#EXTM3U\n")},
        {"http://user:pw@cdn-a.example:8080/cdn/a/1.ts?token=x",
         answer(200, std::string(500, 's'))},
        {"http://cdn-a.example:8080/cdn/a/2.ts", answer(404, "gone")},
        {"https://cdn-b.example/cdn/b/3.ts", down},
        {"http://backend:9/v1/client/roll", answer(200, accepted)},
        {"http://backend:9/v1/client/beacons", answer(200, accepted)},
        {"http://backend:9/v1/client/beacons?x=1", answer(200, refused)},
        {"http://backend:9/v1/client/beacons#f", answer(503, refused)},
        {"http://ads.example/track?e=start", answer(204, "")},
        {"http://ads.example/track?e=end", down},
    };
    PlatformServices services;
    services.scheduler = scheduler_;
    services.httpTransport = inner;
    // install wraps the service's transport so each exchange sent through services.httpTransport
    // is counted, and stores the collector in services.playbackStats.
    PlaybackStatsCollector::install(services, {true, 0});
    ASSERT_TRUE(services.playbackStats);
    services.playbackStats->beginLoad();
    // Iterates in map key order, so the exchanges are sent in lexicographic URL order, not the
    // order written above.
    for (const auto& [url, outcome] : inner->outcomes) {
        HttpRequest request;
        request.url = url;
        // Media by a /cdn/ path, tracking by an ads. host, and everything else backend.
        request.kind = url.find("/cdn/") != std::string::npos  ? HttpRequestKind::media
                       : url.find("ads.") != std::string::npos ? HttpRequestKind::tracking
                                                               : HttpRequestKind::backend;
        bool completed = false;
        (void)services.httpTransport->send(request, [&](const HttpOutcome&) { completed = true; });
        EXPECT_TRUE(completed) << url;  // the exchange's own completion still runs
    }

    const ORVPlaybackStats stats = services.playbackStats->snapshot();
    // cdn-a has 3 exchanges and 1 failure (the 404), with 8 + 500 + 4 body bytes from "#EXTM3U\n",
    // the 500-byte segment and "gone", so a failed response's body still counts; cdn-b has one
    // connection failure and no bytes.
    EXPECT_THAT(stats.mediaHosts,
                ElementsAre(Eq(ORVHostTraffic{"cdn-a.example:8080", 3, 1, 8 + 500 + 4}),
                            Eq(ORVHostTraffic{"cdn-b.example", 1, 1, 0})));
    // The four backend exchanges are roll and three beacon URLs; only the 503 counts as a failure,
    // and the bytes are two accepted bodies plus two refused ones.
    EXPECT_EQ(stats.backend,
              (ORVHostTraffic{"backend:9", 4, 1, 2 * (accepted.size() + refused.size())}));
    // Query and fragment do not stop a URL counting as a beacon; of the three, only the 200 with a
    // success result counts as sent, while the 200 with a failure result and the 503 both count as
    // failed.
    EXPECT_EQ(stats.beaconsSent, 1U);
    EXPECT_EQ(stats.beaconsFailed, 2U);
    // The 204 counts as a sent ad ping and the connection failure as a failed one; tracking
    // exchanges appear in neither mediaHosts nor backend.
    EXPECT_EQ(stats.adPingsSent, 1U);
    EXPECT_EQ(stats.adPingsFailed, 1U);
}

TEST(PlaybackStatsInstallTest, LeavesTheTransportAloneWhenStatisticsAreOff) {
    PlatformServices services;
    services.scheduler = std::make_shared<ManualScheduler>();
    services.httpTransport = std::make_shared<AnsweringTransport>();
    const auto transport = services.httpTransport;
    // Default options ask for no statistics, so the transport pointer stays the same and no
    // collector is stored.
    PlaybackStatsCollector::install(services, {});
    EXPECT_EQ(services.httpTransport, transport);
    EXPECT_FALSE(services.playbackStats);
    // A period alone asks for statistics.
    PlaybackStatsCollector::install(services, {false, 5});
    // Now the transport has been replaced by the counting wrapper.
    EXPECT_NE(services.httpTransport, transport);
    EXPECT_TRUE(services.playbackStats);
}

class PeriodicStatsTest : public PlaybackStatsCollectorTest {
protected:
    PeriodicStatsTest() : PlaybackStatsCollectorTest({true, 10}) {}
};

// Events come at 10s and 20s of the first load; the second load at 25s restarts the period, so its
// first event comes at 35s, not at 30s as the old period would have given.
TEST_F(PeriodicStatsTest, DeliversASnapshotEachPeriodWhileLoadedAndStopsWithTheLoad) {
    EXPECT_EQ(scheduler_->timerCount(), 0U);  // nothing before a load
    collector_->beginLoad();
    raise(&VendorPlayerListener::onPlaying);
    scheduler_->advanceBy(9s);
    EXPECT_TRUE(events_.empty());
    scheduler_->advanceBy(1s);
    ASSERT_EQ(events_.size(), 1U);
    EXPECT_THAT(events_[0]->stats().playingTime, DoubleNear(10, 1e-9));
    EXPECT_EQ(events_[0]->eventType(), "ORVStatsEvent");
    scheduler_->advanceBy(10s);
    ASSERT_EQ(events_.size(), 2U);
    EXPECT_THAT(events_[1]->stats().playingTime, DoubleNear(20, 1e-9));

    // A new load starts the period again.
    scheduler_->advanceBy(5s);
    collector_->beginLoad();
    scheduler_->advanceBy(9s);
    EXPECT_EQ(events_.size(), 2U);
    scheduler_->advanceBy(1s);
    EXPECT_EQ(events_.size(), 3U);

    // endLoad cancels the timer, so 60 more seconds bring no event.
    collector_->endLoad();
    scheduler_->advanceBy(60s);
    EXPECT_EQ(events_.size(), 3U);
    EXPECT_EQ(scheduler_->timerCount(), 0U);

    collector_->beginLoad();
    // A source error ends the period just as endLoad does, leaving no timer.
    raise(&VendorPlayerListener::onSourceError, VendorSourceErrorEvent{1210, "gone"});
    EXPECT_EQ(scheduler_->timerCount(), 0U);
}

// One row of the host table: a test name, an input URL and the expected authority.
struct HostCase {
    const char* name;
    const char* url;
    const char* host;
};

class ExchangeHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(ExchangeHostTest, NamesTheAuthorityWithoutUserInformation) {
    EXPECT_EQ(exchangeHost(GetParam().url), GetParam().host);
}

// The cases cover a kept port, a lower-cased host with user information dropped, a bracketed IPv6
// address, a query that ends the authority, an @ inside the query that is not user information,
// and input with no scheme giving an empty string; the last lambda names each case by its name
// field.
INSTANTIATE_TEST_SUITE_P(
    Urls, ExchangeHostTest,
    ::testing::Values(HostCase{"Port", "http://127.0.0.1:8080/cdn/x?a=b", "127.0.0.1:8080"},
                      HostCase{"UserAndCase", "https://Me:pw@CDN.Example.com/p", "cdn.example.com"},
                      HostCase{"Ipv6", "http://[::1]:9/x", "[::1]:9"},
                      HostCase{"QueryRightAfterHost", "http://host?q=/x", "host"},
                      HostCase{"AtInQuery", "http://host/p?mail=a@b", "host"},
                      HostCase{"NoScheme", "not a url", ""}),
    [](const ::testing::TestParamInfo<HostCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orlevo::detail
