/*
 * Tests ORVQuartileEventManager, which parses a date range's ';'-separated ad-tracking attribute
 * into a schedule of named entries at absolute times (range start plus each URL's elapsedTime),
 * and records one ad marker per date range. As playback positions arrive, it fires the entries in
 * list order to its receivers and queues one tracking ping per firing on the scheduler. The
 * fixture chains manager → PlayerLikeReceiver → recording host listener.
 * tiggeredQuartileEventCount is the index of the next unfired entry, and seek, source-loaded and
 * drop calls move it. Positions are seconds since the epoch as doubles.
 */
#include "ORVQuartileEventManager.h"
#include "support/AdUrls.h"
#include "support/ManualScheduler.h"
#include "support/RecordingPlayerEventListener.h"

#include <orlevo/Events/ORVPlayerEventDispatcher.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace orlevo;

namespace {

using namespace std::chrono_literals;
using orlevo::testing::adTrackingUrl;
using orlevo::testing::adUrlPiece;
using orlevo::testing::ManualScheduler;
using orlevo::testing::percentEncoded;
using orlevo::testing::RecordingPlayerEventListener;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Clock = std::chrono::system_clock;

// The tracking endpoint every generated URL is built on, and the absolute second that offsets are
// added to.
constexpr const char* kBase = "https://ads.example/track";
constexpr double kStart = 1'709'316'000;  // 2024-03-01 18:00:00 UTC

// Turns double seconds since the epoch into a system_clock time point, truncated to the clock's
// resolution.
Clock::time_point at(double seconds) {
    return Clock::time_point{
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))};
}

// Builds date-range metadata with no attributes. The default end is the fixed time kStart + 30,
// whatever the start, so a later start with the default end produces an end before its start.
VendorDaterangeMetadata dateRange(double start, std::optional<double> end = kStart + 30) {
    return VendorDaterangeMetadata(
        {}, at(start), end ? std::optional(at(*end)) : std::optional<Clock::time_point>{});
}

// The player registers itself as the one receiver; it is both a receiver and a
// player event dispatcher with host listeners.
struct PlayerLikeReceiver : ORVPlayerEventDispatcher, ORVQuartileEventListener {};

// The constructor wires the chain, so each event the manager sends to the receiver reaches the
// host through the dispatcher.
class QuartileEventManagerTest : public ::testing::Test {
protected:
    QuartileEventManagerTest() {
        manager->addEventListener(receiver);
        receiver->addEvent(host);
    }

    // Names and offsets of the schedule, for compact comparison.
    [[nodiscard]] std::vector<std::pair<double, std::string>> schedule() const {
        // Gives each entry's offset from kStart and its name, in stored order, which is not
        // sorted.
        std::vector<std::pair<double, std::string>> entries;
        for (const auto& entry : manager->quartileEvents()) {
            entries.emplace_back(entry.elapseTime - kStart, entry.name);
        }
        return entries;
    }

    // Holds queued pings until a test runs them; pendingCount reports how many are waiting.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // No transport: these tests never run the queued pings; they count them.
    std::shared_ptr<ORVQuartileEventManager> manager =
        std::make_shared<ORVQuartileEventManager>(scheduler, nullptr);
    // Registered once with the manager, as the player would be.
    std::shared_ptr<PlayerLikeReceiver> receiver = std::make_shared<PlayerLikeReceiver>();
    // Records every dispatcher callback with its operation name and event object.
    std::shared_ptr<RecordingPlayerEventListener> host =
        std::make_shared<RecordingPlayerEventListener>();
};

// attribute is the raw attribute text; expected lists each scheduled entry as (offset from kStart,
// name).
struct ParseCase {
    std::string name;
    std::string attribute;
    std::vector<std::pair<double, std::string>> expected;
};

// An attribute is split on ';' and empty items are dropped. In each item, the text after the first
// comma must be a percent-encoded absolute URL. A second comma therefore becomes part of the URL
// and breaks it, and an item with no comma is skipped. A bad or truncated escape, or a decoding
// that is not UTF-8, drops that item only.
std::vector<ParseCase> parseCases() {
    // Builds one well-formed "label,encoded-url" item for the given elapsed time and event name.
    const auto piece = [](std::string_view elapsed, std::string_view name) {
        return adUrlPiece(kBase, elapsed, name);
    };
    // A valid encoded URL at offset 5, used by the malformed-label and bad-escape rows.
    const std::string validUrl = percentEncoded(adTrackingUrl(kBase, "5", "midpoint"));
    // elapsedTime must be a whole finite number; a sign and an exponent are accepted, trailing
    // text is not. It must lie between 0 and 86400 inclusive. The URL's tracking parameter must
    // hold a URL whose e parameter has a value, which becomes the entry name, and may be empty.
    // Relative or blank-containing URLs are skipped, the first of any repeated query item wins,
    // and entries keep parse order.
    return {
        {"FivePiecesInOrder",
         piece("0", "impression") + ";" + piece("7.5", "firstQuartile") + ";" +
             piece("15", "midpoint") + ";" + piece("22.5", "thirdQuartile") + ";" +
             piece("30", "complete"),
         {{0, "impression"},
          {7.5, "firstQuartile"},
          {15, "midpoint"},
          {22.5, "thirdQuartile"},
          {30, "complete"}}},
        {"ParseOrderKeptNotSorted",
         piece("30", "complete") + ";" + piece("0", "Impression"),
         {{30, "complete"}, {0, "Impression"}}},
        {"EmptyPiecesDropped", ";;" + piece("1", "a") + ";;", {{1, "a"}}},
        {"LabelBeforeFirstCommaIgnored", "x,y," + validUrl, {}},
        {"NoComma", validUrl, {}},
        {"BadPercentEscape", "ad," + validUrl + "%zz;" + piece("2", "b"), {{2, "b"}}},
        {"DecodesToNonUtf8", "ad,%FF" + validUrl, {}},
        {"EscapeCutShortAtTheEnd", "ad," + validUrl + "%4;ad," + validUrl + "%", {}},
        {"Utf8NameDecoded", piece("1", "caf\xC3\xA9"), {{1, "caf\xC3\xA9"}}},
        {"ElapsedTimeNotNumeric", piece("soon", "a"), {}},
        {"ElapsedTimeMissing",
         "ad," + percentEncoded(std::string(kBase) +
                                "?tracking=" + percentEncoded("https://b.example/t?e=a")),
         {}},
        {"ElapsedTimeInfinite", piece("inf", "a") + ";" + piece("nan", "b"), {}},
        {"ElapsedTimeWithSignAndExponent",
         piece("+1.5", "a") + ";" + piece("2e1", "b"),
         {{1.5, "a"}, {20, "b"}}},
        {"ElapsedTimeTrailingText", piece("3s", "a"), {}},
        // Outside 0..86400 s: an entry never reached would hold back every later ping.
        {"ElapsedTimeOutOfRange",
         piece("1e9", "a") + ";" + piece("-1", "b") + ";" + piece("86400.5", "c") + ";" +
             piece("86400", "d") + ";" + piece("0", "e"),
         {{86400, "d"}, {0, "e"}}},
        {"TrackingWithoutE",
         "ad," + percentEncoded(std::string(kBase) + "?elapsedTime=1&tracking=" +
                                percentEncoded("https://b.example/t?x=a")),
         {}},
        {"EWithoutValue",
         "ad," + percentEncoded(std::string(kBase) + "?elapsedTime=1&tracking=" +
                                percentEncoded("https://b.example/t?e")),
         {}},
        {"EmptyEventNameKept", piece("4", ""), {{4, ""}}},
        {"RelativeUrlSkipped",
         "ad," + percentEncoded("/track?elapsedTime=1&tracking=" +
                                percentEncoded("https://b.example/t?e=a")),
         {}},
        {"UrlWithBlankSkipped",
         "ad," + percentEncoded("https://ads.example/a b?elapsedTime=1&tracking=" +
                                percentEncoded("https://b.example/t?e=a")),
         {}},
        {"FirstOfRepeatedItemsWins",
         "ad," + percentEncoded(std::string(kBase) + "?elapsedTime=3&elapsedTime=9&tracking=" +
                                percentEncoded("https://b.example/t?e=first&e=second")),
         {{3, "first"}}},
        {"Empty", "", {}},
    };
}

// Combines the fixture with a parse row.
class QuartileParseTest : public QuartileEventManagerTest,
                          public ::testing::WithParamInterface<ParseCase> {};

// Whatever the attribute holds, even nothing usable, the date range yields exactly one marker at
// its start, 30 s long.
TEST_P(QuartileParseTest, ScheduleFromAttributeAndOneMarker) {
    manager->generateQuartileEventForAds(GetParam().attribute, dateRange(kStart));
    EXPECT_EQ(schedule(), GetParam().expected);
    ASSERT_EQ(manager->adMarks().size(), 1U);
    EXPECT_EQ(manager->adMarks()[0]->position(), kStart);
    EXPECT_EQ(manager->adMarks()[0]->duration(), 30);
}

// Uses each row's name as the test name.
INSTANTIATE_TEST_SUITE_P(Attributes, QuartileParseTest, ::testing::ValuesIn(parseCases()),
                         [](const ::testing::TestParamInfo<ParseCase>& row) {
                             return row.param.name;
                         });

// The stored URL is the decoded text exactly as given, with host case and port kept, and the name
// is kept as written.
TEST_F(QuartileEventManagerTest, EntryKeepsTheDecodedUrlAsGiven) {
    const std::string url = adTrackingUrl("https://Ads.Example:8443/T", "5", "Midpoint");
    manager->generateQuartileEventForAds("ad," + percentEncoded(url), dateRange(kStart));
    ASSERT_EQ(manager->quartileEvents().size(), 1U);
    EXPECT_EQ(manager->quartileEvents()[0], (QuartileEvent{kStart + 5, url, "Midpoint"}));
}

// Date ranges are de-duplicated by start rounded to the nearest second: +0.3, +0.45 and −0.4 all
// round to kStart, so only the first attribute is used.
TEST_F(QuartileEventManagerTest, DateRangeStartingInTheSameSecondIsSeenOnce) {
    manager->generateQuartileEventForAds(adUrlPiece(kBase, "0", "impression"),
                                         dateRange(kStart + 0.3));
    // Other text, starts within the same nearest second: nothing changes.
    manager->generateQuartileEventForAds(adUrlPiece(kBase, "1", "complete"),
                                         dateRange(kStart + 0.45));
    manager->generateQuartileEventForAds(adUrlPiece(kBase, "1", "complete"),
                                         dateRange(kStart - 0.4));
    // Only the first attribute for that second produced an entry.
    EXPECT_EQ(manager->quartileEvents().size(), 1U);
    EXPECT_EQ(manager->adMarks().size(), 1U);

    // The next second is another ad.
    manager->generateQuartileEventForAds(adUrlPiece(kBase, "1", "complete"),
                                         dateRange(kStart + 0.5));
    // kStart + 0.5 rounds to kStart + 1, so it counts as a new date range.
    EXPECT_EQ(manager->quartileEvents().size(), 2U);
    EXPECT_EQ(manager->adMarks().size(), 2U);
}

// A marker's duration is the absolute gap between end and start, and 0 with no end. An attribute
// with no usable item still yields a marker.
TEST_F(QuartileEventManagerTest, MarkerDurations) {
    struct Row {
        double start;
        std::optional<double> end;
        double duration;
    };
    const std::vector<Row> rows = {
        {kStart, kStart + 30, 30},
        {kStart + 100, kStart + 90, 10},  // end before start: still positive
        {kStart + 200, std::nullopt, 0},  // no end: no known length
    };
    for (const auto& row : rows) {
        manager->generateQuartileEventForAds("garbage", dateRange(row.start, row.end));
    }
    ASSERT_EQ(manager->adMarks().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(manager->adMarks()[i]->position(), rows[i].start) << i;
        EXPECT_EQ(manager->adMarks()[i]->duration(), rows[i].duration) << i;
        EXPECT_EQ(manager->adMarks()[i]->eventType(), "ORVEvent");
    }
    EXPECT_THAT(manager->quartileEvents(), IsEmpty());
}

// Names are compared ignoring case. "impression" starts an ad, "complete" finishes it, and
// "midpoint" and "thirdQuartile" map to their quartiles. Any other name, including an empty one,
// is reported as the first quartile. Offsets 0..7 keep the entries in row order.
TEST_F(QuartileEventManagerTest, EventKindFollowsTheNameWithoutRegardToCase) {
    struct Row {
        std::string name;
        std::string operation;
        std::optional<ORVAdQuartile> quartile;
    };
    const std::vector<Row> rows = {
        {"impression", "onAdStarted", {}},
        {"IMPRESSION", "onAdStarted", {}},
        {"Complete", "onAdFinished", {}},
        {"midPoint", "onAdQuartile", ORVAdQuartile::midpoint},
        {"thirdquartile", "onAdQuartile", ORVAdQuartile::thirdQuartile},
        {"firstQuartile", "onAdQuartile", ORVAdQuartile::firstQuartile},
        {"creativeView", "onAdQuartile", ORVAdQuartile::firstQuartile},
        {"", "onAdQuartile", ORVAdQuartile::firstQuartile},
    };
    std::string attribute;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        attribute += adUrlPiece(kBase, std::to_string(i), rows[i].name) + ";";
    }
    manager->generateQuartileEventForAds(attribute, dateRange(kStart));
    ASSERT_EQ(manager->quartileEvents().size(), rows.size());

    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each call fires the next unfired entry and queues its ping.
        manager->triggerQuartileEvent();
    }
    manager->triggerQuartileEvent();  // all fired: nothing more
    // The count stops at the number of entries; the extra call changed nothing.
    EXPECT_EQ(manager->tiggeredQuartileEventCount(), static_cast<std::int64_t>(rows.size()));
    EXPECT_EQ(scheduler->pendingCount(), rows.size());  // one ping each

    ASSERT_EQ(host->calls().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& call = host->calls()[i];
        EXPECT_EQ(call.operation, rows[i].operation) << rows[i].name;
        const auto* ad = dynamic_cast<const ORVAdEvent*>(call.event.get());
        ASSERT_NE(ad, nullptr);
        // The event carries the entry's decoded URL.
        EXPECT_EQ(ad->data(), manager->quartileEvents()[i].url);
        if (rows[i].quartile) {
            const auto* quartile = dynamic_cast<const ORVAdQuartileEvent*>(ad);
            ASSERT_NE(quartile, nullptr);
            EXPECT_EQ(quartile->quartile(), *rows[i].quartile) << rows[i].name;
        }
    }
}

// Entries stay in list order (0, 10, 5, 20), and each time change fires at most one entry whose
// time has been reached. At +12 the 0, 10 and 5 entries fire on three calls, and the fourth call
// finds 20 not yet due.
TEST_F(QuartileEventManagerTest, OneEntryPerTimeChangeInListOrder) {
    manager->generateQuartileEventForAds(
        adUrlPiece(kBase, "0", "impression") + ";" + adUrlPiece(kBase, "10", "midpoint") + ";" +
            adUrlPiece(kBase, "5", "firstQuartile") + ";" + adUrlPiece(kBase, "20", "complete"),
        dateRange(kStart));

    manager->processTimeChanged(kStart - 1);
    EXPECT_THAT(host->calls(), IsEmpty());

    // Past three entries at once: they fire on three callbacks, one each.
    for (int i = 0; i < 4; ++i) {
        manager->processTimeChanged(kStart + 12);
    }
    EXPECT_THAT(host->operations(), ElementsAre("onAdStarted", "onAdQuartile", "onAdQuartile"));
    EXPECT_EQ(manager->tiggeredQuartileEventCount(), 3);

    // The entry time itself is due: +20 fires "complete".
    manager->processTimeChanged(kStart + 20);
    EXPECT_EQ(host->calls().size(), 4U);
    EXPECT_EQ(scheduler->pendingCount(), 4U);
}

// A forward seek to +10 passes over earlier entries without firing them. A seek past every entry
// leaves the position where it was. A seek before the first entry resets it to 0, and the entries
// then fire again one per time change.
TEST_F(QuartileEventManagerTest, SeekBackReplaysAndSeekPastEverythingStays) {
    manager->generateQuartileEventForAds(adUrlPiece(kBase, "0", "impression") + ";" +
                                             adUrlPiece(kBase, "15", "midpoint") + ";" +
                                             adUrlPiece(kBase, "30", "complete"),
                                         dateRange(kStart));
    manager->processSeek(kStart + 10);  // forwards: skips the impression
    EXPECT_EQ(manager->tiggeredQuartileEventCount(), 1);
    manager->processTimeChanged(kStart + 16);
    EXPECT_THAT(host->operations(), ElementsAre("onAdQuartile"));

    manager->processSeek(kStart + 31);  // after every entry: stays
    EXPECT_EQ(manager->tiggeredQuartileEventCount(), 2);

    manager->processSeek(kStart - 60);  // before the first: replays
    EXPECT_EQ(manager->tiggeredQuartileEventCount(), 0);
    manager->processTimeChanged(kStart + 40);
    manager->processTimeChanged(kStart + 40);
    manager->processTimeChanged(kStart + 40);
    EXPECT_THAT(host->operations(),
                ElementsAre("onAdQuartile", "onAdStarted", "onAdQuartile", "onAdFinished"));
    EXPECT_EQ(scheduler->pendingCount(), 4U);
}

// Joining a live stream: the ads already in the DVR window ended before playback started.
TEST_F(QuartileEventManagerTest, EntriesBeforeTheFirstPositionAfterLoadingArePassedOver) {
    // Offsets count from each date range's start.
    const std::string ad = adUrlPiece(kBase, "0", "impression") + ";" +
                           adUrlPiece(kBase, "15", "midpoint") + ";" +
                           adUrlPiece(kBase, "30", "complete");
    // Two ads: entries at +0, +15, +30 and +60, +75, +90.
    manager->generateQuartileEventForAds(ad, dateRange(kStart));
    manager->generateQuartileEventForAds(ad, dateRange(kStart + 60, kStart + 90));
    // After loading, the first position marks every entry before it as passed, without firing.
    manager->processSourceLoaded();

    manager->processTimeChanged(kStart + 70);  // inside the second ad
    EXPECT_THAT(host->operations(), IsEmpty());
    // Three entries from the first ad plus the second ad's impression at +60 are passed over.
    EXPECT_EQ(manager->tiggeredQuartileEventCount(), 4);
    // A date range of the window parsed after the start is passed over too.
    manager->generateQuartileEventForAds(ad, dateRange(kStart + 30, kStart + 40));
    for (double t = kStart + 71; t < kStart + 100; ++t) {
        manager->processTimeChanged(t);
    }
    // Only the second ad's +75 and +90 entries fire, each with one ping.
    EXPECT_THAT(host->operations(), ElementsAre("onAdQuartile", "onAdFinished"));
    EXPECT_EQ(scheduler->pendingCount(), 2U);

    // A seek back is the host's choice: those ads play again.
    manager->processSeek(kStart - 1);
    // After the seek back, the first ad's impression at kStart fires again.
    manager->processTimeChanged(kStart + 1);
    EXPECT_EQ(host->operations().back(), "onAdStarted");
}

// A 24/7 channel brings new ad breaks at every reload: what has been passed and has slid
// out of the window is dropped, and the next entry stays the next one.
TEST_F(QuartileEventManagerTest, PassedEntriesAndMarkersBeforeTheWindowAreDropped) {
    // Every hour a new 30 s ad's two entries fire. dropPassedBefore then removes fired entries and
    // markers earlier than two hours before the ad's end, and shifts the position so it still
    // indexes the next entry.
    const std::string ad =
        adUrlPiece(kBase, "0", "impression") + ";" + adUrlPiece(kBase, "30", "complete");
    manager->processSourceLoaded();
    manager->processTimeChanged(kStart - 10);
    for (int hour = 0; hour < 48; ++hour) {
        const double start = kStart + hour * 3600.0;
        manager->generateQuartileEventForAds(ad, dateRange(start, start + 30));
        manager->processTimeChanged(start);
        manager->processTimeChanged(start + 30);
        manager->dropPassedBefore(start + 30 - 7200);  // a two-hour window
    }
    // 48 hours × 2 entries each.
    EXPECT_EQ(host->calls().size(), 96U);
    EXPECT_LE(manager->quartileEvents().size(), 6U);
    EXPECT_LE(manager->adMarks().size(), 3U);
    // Every kept entry has fired, so the position equals the list size.
    EXPECT_EQ(manager->tiggeredQuartileEventCount(),
              static_cast<std::int64_t>(manager->quartileEvents().size()));

    // An unfired entry before the window is kept; the position still points at it.
    const double late = kStart + 48 * 3600.0;
    manager->generateQuartileEventForAds(ad, dateRange(late, late + 30));
    // The new ad is unfired, so it survives a cutoff an hour after it.
    manager->dropPassedBefore(late + 3600);
    ASSERT_FALSE(manager->quartileEvents().empty());
    EXPECT_EQ(
        manager->quartileEvents()[static_cast<std::size_t>(manager->tiggeredQuartileEventCount())]
            .elapseTime,
        late);
    // A dropped date range listed again by a reload is not taken up again.
    const std::size_t marks = manager->adMarks().size();
    // The dropped range's start second is still remembered, so the relisted range adds nothing.
    manager->generateQuartileEventForAds(ad, dateRange(kStart, kStart + 30));
    EXPECT_EQ(manager->adMarks().size(), marks);
}

// Each host listener registration is called once per event: host is added twice and hears twice.
// All dispatcher listeners and a direct receiver get the same event object. The inner block drops
// the test's only reference to one receiver before any ad is dispatched.
TEST_F(QuartileEventManagerTest, AllHostListenersShareOneEventAndOtherReceiversHearDirectly) {
    struct DirectReceiver : ORVQuartileEventListener {
        std::vector<std::shared_ptr<ORVAdStartedEvent>> started;
        void onAdStarted(const std::shared_ptr<ORVAdStartedEvent>& event) override {
            started.push_back(event);
        }
    };
    auto second = std::make_shared<RecordingPlayerEventListener>();
    receiver->addEvent(second);
    receiver->addEvent(host);  // twice: twice
    auto direct = std::make_shared<DirectReceiver>();
    manager->addEventListener(direct);
    {
        auto released = std::make_shared<DirectReceiver>();
        manager->addEventListener(released);
    }

    manager->generateQuartileEventForAds(adUrlPiece(kBase, "0", "impression"), dateRange(kStart));
    manager->triggerQuartileEvent();

    ASSERT_EQ(host->calls().size(), 2U);
    ASSERT_EQ(second->calls().size(), 1U);
    ASSERT_EQ(direct->started.size(), 1U);
    EXPECT_EQ(host->calls()[0].event, second->calls()[0].event);
    EXPECT_EQ(host->calls()[1].event, second->calls()[0].event);
    EXPECT_EQ(direct->started[0], second->calls()[0].event);
}

TEST_F(QuartileEventManagerTest, MetadataWithoutAdUrlsIsIgnored) {
    struct Id3 : VendorMetadata {
        [[nodiscard]] VendorMetadataType type() const override { return VendorMetadataType::id3; }
    };
    const std::string attribute = adUrlPiece(kBase, "0", "impression");
    // Null metadata, ID3 metadata, and a date range without an X-AD-URLS attribute (X-AD-URL does
    // not count) add no marker.
    manager->processMetadata(nullptr);
    manager->processMetadata(std::make_shared<Id3>());
    manager->processMetadata(std::make_shared<VendorDaterangeMetadata>(
        std::map<std::string, std::string>{{"X-AD-URL", attribute}, {"CLASS", "ad"}}, at(kStart),
        std::nullopt));
    EXPECT_THAT(manager->adMarks(), IsEmpty());

    // With X-AD-URLS present, the range yields one marker and its entry.
    manager->processMetadata(std::make_shared<VendorDaterangeMetadata>(
        std::map<std::string, std::string>{{"X-AD-URLS", attribute}}, at(kStart), at(kStart + 15)));
    EXPECT_EQ(manager->adMarks().size(), 1U);
    EXPECT_EQ(manager->quartileEvents().size(), 1U);
}

// The host drops the last owners of the manager and the receiver inside the callback. The call,
// made through a raw pointer, must not touch the manager after dispatching.
TEST_F(QuartileEventManagerTest, HostMayReleaseThePlayerWhileHearingOfAnAd) {
    manager->generateQuartileEventForAds(adUrlPiece(kBase, "0", "impression"), dateRange(kStart));
    std::weak_ptr<ORVQuartileEventManager> watch = manager;
    host->onCall = [this](const auto&) {
        manager.reset();
        receiver.reset();
    };
    ORVQuartileEventManager* raw = manager.get();
    raw->processTimeChanged(kStart);
    // The weak_ptr expiring shows the manager was destroyed during the call.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(host->calls().size(), 1U);
    // The queued ping finds no manager and does nothing.
    EXPECT_EQ(scheduler->runUntilIdle(), 1U);
}

}  // namespace
