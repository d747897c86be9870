/*
 * Unit tests for ORVPlayerEventDispatcher, which takes callbacks from the vendor player and sends
 * converted ORV events to its registered listeners. A table of ConversionCase rows drives one
 * parameterized test. Each row raises one callback on a dispatcher that has two recording
 * listeners, then checks four things: the listener operation called, the eventType string, the
 * converted fields, and that the two listeners got separate event objects. The fixture tests cover
 * the registry itself: duplicates, removal by identity, ownership, changes to the registry and
 * destruction of the dispatcher during delivery, pre-built events shared by all listeners, and the
 * engine-side DVR callback that delivers nothing.
 */
#include "support/FakeVendorPlayer.h"
#include "support/RecordingPlayerEventListener.h"

#include <orlevo/Client/ORVBitmovinError.h>
#include <orlevo/Events/ORVPlayerEventDispatcher.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace orlevo;

namespace {

using orlevo::testing::FakeVendorPlayer;
using orlevo::testing::RecordingPlayerEventListener;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Raise = std::function<void(ORVPlayerEventDispatcher&, VendorPlayer&)>;

// One row of the conversion table. The name becomes the gtest parameter name, raise fires exactly
// one callback, operation is the listener method that must be the only one called, and eventType
// is what eventType() must return.
struct ConversionCase {
    std::string name;
    // Takes the fake player because almost every vendor callback wants it as a second argument;
    // the direct DVR row ignores it.
    Raise raise;
    std::string operation;
    std::string eventType;
    /// Checks the fields of one delivered event; may be empty for field-less events.
    std::function<void(const ORVEvent&)> check;
};

// Adapts a check written for one concrete event type into one that takes the base ORVEvent, so
// rows of different types fit one vector. If the delivered object is not an Event, the ASSERT
// returns from this lambda before check runs, and the failure message shows the actual
// eventType().
template <typename Event, typename Check>
std::function<void(const ORVEvent&)> fields(Check check) {
    // The check is captured by value because the returned lambda is stored in the row long after
    // fields() returns.
    return [check](const ORVEvent& event) {
        const auto* typed = dynamic_cast<const Event*>(&event);
        ASSERT_NE(typed, nullptr) << event.eventType();
        check(*typed);
    };
}

// A subtitle track with every field but url set. SubtitleFromNone can then check that the missing
// url converts to nullopt while label, identifier, default flag and language carry over.
VendorSubtitleTrack subtitleTrack() {
    VendorSubtitleTrack track;
    track.label = "Deutsch";
    track.identifier = "sub-de";
    track.isDefaultTrack = true;
    track.language = "de";
    return track;  // no url
}

// An audio track with a url and no language or default flag. The url is built from identifier
// before identifier is moved into the track; reversing the two lines would read a moved-from
// string.
VendorAudioTrack audioTrack(std::string identifier) {
    VendorAudioTrack track;
    track.url = "https://cdn.example/audio/" + identifier + ".m3u8";
    track.label = "English";
    track.identifier = std::move(identifier);
    return track;  // no language
}

// Daterange metadata that does carry two entries. The metadata rows still expect an empty entries
// list and metadataType none, so they pin that these entries are not carried into the ORV event.
std::shared_ptr<const VendorMetadata> daterangeWithEntries() {
    return std::make_shared<VendorDaterangeMetadata>(
        std::map<std::string, std::string>{{"X-AD-URLS", "a,b"}, {"CLASS", "ad"}},
        VendorDaterangeMetadata::Clock::time_point{}, std::nullopt);
}

// Builds the full parameter list: rows with field checks first, then the field-less rows appended
// with an empty check.
std::vector<ConversionCase> conversionCases() {
    using P = ORVPlayerEventDispatcher;
    using V = VendorPlayer;
    std::vector<ConversionCase> cases = {
        {"SeekFrom10To95",
         [](P& d, V& p) {
             // Position 10 and target 95 are distinct, so the check catches the two being swapped
             // during conversion.
             d.onSeek(VendorSeekEvent{{10}, {95}}, p);
         },
         "onSeek", "ORVSeekEvent", fields<ORVSeekEvent>([](const ORVSeekEvent& e) {
             EXPECT_EQ(e.position(), 10);
             EXPECT_EQ(e.seekTarget(), 95);
         })},
        {"SubtitleFromNone",
         [](P& d, V& p) {
             // No old track and a new one: the old pointer must come out null, not as an empty
             // track object.
             d.onSubtitleChanged({std::nullopt, subtitleTrack()}, p);
         },
         "onSubtitleChanged", "ORVSubtitleChangedEvent",
         fields<ORVSubtitleChangedEvent>([](const ORVSubtitleChangedEvent& e) {
             EXPECT_EQ(e.subtitleTrackOld(), nullptr);
             ASSERT_NE(e.subtitleTrackNew(), nullptr);
             EXPECT_EQ(e.subtitleTrackNew()->type(), ORVTrackType::text);
             EXPECT_EQ(e.subtitleTrackNew()->url(), std::nullopt);
             EXPECT_EQ(e.subtitleTrackNew()->label(), "Deutsch");
             EXPECT_EQ(e.subtitleTrackNew()->identifier(), "sub-de");
             EXPECT_TRUE(e.subtitleTrackNew()->defaultTrack());
             EXPECT_EQ(e.subtitleTrackNew()->language(), "de");
         })},
        {"SubtitleToNone",
         [](P& d, V& p) {
             d.onSubtitleChanged({subtitleTrack(), std::nullopt}, p);
         },
         "onSubtitleChanged", "ORVSubtitleChangedEvent",
         fields<ORVSubtitleChangedEvent>([](const ORVSubtitleChangedEvent& e) {
             ASSERT_NE(e.subtitleTrackOld(), nullptr);
             EXPECT_EQ(e.subtitleTrackOld()->identifier(), "sub-de");
             EXPECT_EQ(e.subtitleTrackNew(), nullptr);
         })},
        {"AudioFirstSelection",
         [](P& d, V& p) {
             // First audio selection: old is absent; the new track must keep the url built by
             // audioTrack and report language as nullopt.
             d.onAudioChanged({std::nullopt, audioTrack("a2")}, p);
         },
         "onAudioChanged", "ORVAudioChangedEvent",
         fields<ORVAudioChangedEvent>([](const ORVAudioChangedEvent& e) {
             EXPECT_EQ(e.audioTrackOld(), nullptr);
             ASSERT_NE(e.audioTrackNew(), nullptr);
             EXPECT_EQ(e.audioTrackNew()->type(), ORVTrackType::audio);
             EXPECT_EQ(e.audioTrackNew()->url(), "https://cdn.example/audio/a2.m3u8");
             EXPECT_EQ(e.audioTrackNew()->identifier(), "a2");
             EXPECT_FALSE(e.audioTrackNew()->defaultTrack());
             EXPECT_EQ(e.audioTrackNew()->language(), std::nullopt);
         })},
        {"VideoQualityUp",
         [](P& d, V& p) {
             // The old quality has no codec and the new one has "avc1.640028", so an absent codec
             // must stay nullopt rather than become an empty string.
             d.onVideoDownloadQualityChanged(
                 {VendorVideoQuality{"q1", "480p", 1'200'000, std::nullopt, 854, 480},
                  VendorVideoQuality{"q2", "1080p", 6'000'000, "avc1.640028", 1920, 1080}},
                 p);
         },
         "onVideoDownloadQualityChanged", "ORVVideoDownloadQualityChangedEvent",
         fields<ORVVideoDownloadQualityChangedEvent>(
             [](const ORVVideoDownloadQualityChangedEvent& e) {
                 ASSERT_NE(e.videoQualityOld(), nullptr);
                 ASSERT_NE(e.videoQualityNew(), nullptr);
                 EXPECT_EQ(e.videoQualityOld()->codec(), std::nullopt);
                 EXPECT_EQ(e.videoQualityNew()->identifier(), "q2");
                 EXPECT_EQ(e.videoQualityNew()->label(), "1080p");
                 EXPECT_EQ(e.videoQualityNew()->bitrate(), 6'000'000U);
                 EXPECT_EQ(e.videoQualityNew()->codec(), "avc1.640028");
                 EXPECT_EQ(e.videoQualityNew()->width(), 1920U);
                 EXPECT_EQ(e.videoQualityNew()->height(), 1080U);
             })},
        {"VideoQualityFromNone",
         [](P& d, V& p) {
             // Same shape as the subtitle case: an absent old quality gives a null pointer while
             // the new one is present.
             d.onVideoDownloadQualityChanged(
                 {std::nullopt, VendorVideoQuality{"q1", "480p", 1, std::nullopt, 2, 3}}, p);
         },
         "onVideoDownloadQualityChanged", "ORVVideoDownloadQualityChangedEvent",
         fields<ORVVideoDownloadQualityChangedEvent>(
             [](const ORVVideoDownloadQualityChangedEvent& e) {
                 EXPECT_EQ(e.videoQualityOld(), nullptr);
                 ASSERT_NE(e.videoQualityNew(), nullptr);
             })},
        {"MetadataWithEntriesIsEmpty",
         [](P& d, V& p) { d.onMetadata({daterangeWithEntries()}, p); }, "onMetadata",
         "ORVMetadataEvent", fields<ORVMetadataEvent>([](const ORVMetadataEvent& e) {
             ASSERT_NE(e.metadata(), nullptr);
             EXPECT_THAT(e.metadata()->entries(), IsEmpty());
             EXPECT_EQ(e.metadataType(), ORVMetadataType::none);
         })},
        {"MetadataParsedWithEntriesIsEmpty",
         [](P& d, V& p) { d.onMetadataParsed({daterangeWithEntries()}, p); }, "onMetadataParsed",
         "ORVMetadataParsedEvent", fields<ORVMetadataParsedEvent>([](const ORVMetadataEvent& e) {
             ASSERT_NE(e.metadata(), nullptr);
             EXPECT_THAT(e.metadata()->entries(), IsEmpty());
             EXPECT_EQ(e.metadataType(), ORVMetadataType::none);
         })},
        {"MetadataWithoutObject", [](P& d, V& p) { d.onMetadata({nullptr}, p); }, "onMetadata",
         "ORVMetadataEvent", fields<ORVMetadataEvent>([](const ORVMetadataEvent& e) {
             // A null vendor metadata pointer still yields a non-null metadata object with no
             // entries, so listeners never see a null metadata().
             ASSERT_NE(e.metadata(), nullptr);
             EXPECT_THAT(e.metadata()->entries(), IsEmpty());
         })},
        {"SourceErrorExactCode",
         [](P& d, V& p) {
             // Source errors arrive at listeners as onError. This row pins the literal code string
             // expected for vendor code 1114 and keeps the vendor message as the event message.
             d.onSourceError({1114, "Segment failed"}, p);
         },
         "onError", "ORVErrorEvent", fields<ORVErrorEvent>([](const ORVErrorEvent& e) {
             EXPECT_EQ(e.code(), "4-79-1002");
             EXPECT_EQ(e.message(), "Segment failed");
         })},
        {"SourceErrorRangeCode",
         [](P& d, V& p) {
             d.onSourceError({2105, ""}, p);
         },
         "onError", "ORVErrorEvent", fields<ORVErrorEvent>([](const ORVErrorEvent& e) {
             // Compares against both mapVendorCode and a literal: the first ties the dispatcher to
             // the mapping function, the second ties that function to a fixed result for 2105.
             EXPECT_EQ(e.code(), ORVBitmovinError::mapVendorCode(2105));
             EXPECT_EQ(e.code(), "4-76-2105");
             EXPECT_EQ(e.message(), "");
         })},
        {"TimeChanged", [](P& d, V& p) { d.onTimeChanged({1'700'000'012.5}, p); }, "onTimeChanged",
         "ORVTimeChangedEvent", fields<ORVTimeChangedEvent>([](const ORVTimeChangedEvent& e) {
             // A large value with a fractional part checks that currentTime is passed through as a
             // double without truncation.
             EXPECT_EQ(e.currentTime(), 1'700'000'012.5);
         })},
        {"DurationChanged", [](P& d, V& p) { d.onDurationChanged({3600}, p); }, "onDurationChanged",
         "ORVDurationChangedEvent",
         fields<ORVDurationChangedEvent>(
             [](const ORVDurationChangedEvent& e) { EXPECT_EQ(e.duration(), 3600); })},
        {"Play", [](P& d, V& p) { d.onPlay({42}, p); }, "onPlay", "ORVPlayEvent",
         fields<ORVPlayEvent>([](const ORVPlayEvent& e) { EXPECT_EQ(e.time(), 42); })},
        {"Paused", [](P& d, V& p) { d.onPaused({43}, p); }, "onPaused", "ORVPausedEvent",
         fields<ORVPausedEvent>([](const ORVPausedEvent& e) { EXPECT_EQ(e.time(), 43); })},
        {"TimeShift",
         [](P& d, V& p) {
             // Three negative values that are all different, so swapping position, target and
             // timeShift would fail one of the checks below.
             d.onTimeShift({-5, -60, -55}, p);
         },
         "onTimeShift", "ORVTimeShiftEvent",
         fields<ORVTimeShiftEvent>([](const ORVTimeShiftEvent& e) {
             EXPECT_EQ(e.position(), -5);
             EXPECT_EQ(e.target(), -60);
             EXPECT_EQ(e.timeShift(), -55);
         })},
        {"AirPlayChanged",
         [](P& d, V& p) {
             d.onAirPlayChanged({true, 7.5}, p);
         },
         "onAirPlayChanged", "ORVAirPlayChangedEvent",
         fields<ORVAirPlayChangedEvent>([](const ORVAirPlayChangedEvent& e) {
             EXPECT_TRUE(e.isAirPlayActive());
             EXPECT_EQ(e.time(), 7.5);
         })},
    };
    // Events without fields: the operation and type string are the whole conversion.
    const std::vector<ConversionCase> fieldless = {
        {"Ready", [](P& d, V& p) { d.onReady({}, p); }, "onReady", "ORVReadyEvent", {}},
        {"Playing", [](P& d, V& p) { d.onPlaying({}, p); }, "onPlaying", "ORVPlayingEvent", {}},
        {"Seeked", [](P& d, V& p) { d.onSeeked({}, p); }, "onSeeked", "ORVSeekedEvent", {}},
        {"TimeShifted",
         [](P& d, V& p) { d.onTimeShifted({}, p); },
         "onTimeShifted",
         "ORVTimeShiftedEvent",
         {}},
        {"StallStarted",
         [](P& d, V& p) { d.onStallStarted({}, p); },
         "onStallStarted",
         "ORVStallStartedEvent",
         {}},
        {"StallEnded",
         [](P& d, V& p) { d.onStallEnded({}, p); },
         "onStallEnded",
         "ORVStallEndedEvent",
         {}},
        {"VideoSizeChanged",
         [](P& d, V& p) {
             // This callback carries 1920 by 1080, but the row has no check, so only the operation
             // and type string are verified.
             d.onVideoSizeChanged({1920, 1080}, p);
         },
         "onVideoSizeChanged",
         "ORVVideoSizeChangedEvent",
         {}},
        {"RenderFirstFrame",
         [](P& d, V& p) { d.onRenderFirstFrame({}, p); },
         "onRenderFirstFrame",
         "ORVRenderFirstFrameEvent",
         {}},
        {"PlaybackFinished",
         [](P& d, V& p) { d.onPlaybackFinished({}, p); },
         "onPlaybackFinished",
         "ORVPlaybackFinishedEvent",
         {}},
        {"SourceLoaded",
         [](P& d, V& p) { d.onSourceLoaded({}, p); },
         "onSourceLoaded",
         "ORVSourceLoadedEvent",
         {}},
        {"SourceUnloaded",
         [](P& d, V& p) { d.onSourceUnloaded({}, p); },
         "onSourceUnloaded",
         "ORVSourceUnLoadedEvent",
         {}},
        {"Destroy", [](P& d, V& p) { d.onDestroy({}, p); }, "onDestroy", "ORVDestroyEvent", {}},
        {"Muted", [](P& d, V& p) { d.onMuted({}, p); }, "onMuted", "ORVMutedEvent", {}},
        {"Unmuted", [](P& d, V& p) { d.onUnmuted({}, p); }, "onUnmuted", "ORVUnMutedEvent", {}},
        {"AirPlayAvailable",
         [](P& d, V& p) { d.onAirPlayAvailable({}, p); },
         "onAirPlayAvailable",
         "ORVAirPlayAvailableEvent",
         {}},
        {"DvrWindowExceededDirect",
         [](P& d, V&) { d.onDvrWindowExceeded({}); },
         "onDvrWindowExceeded",
         "ORVDvrWindowExceededEvent",
         {}},
    };
    // The field-less rows come last. The DVR row calls the one-argument onDvrWindowExceeded, which
    // does deliver, unlike the engine-side overload tested in EngineDvrCallbackStaysUnhandled.
    cases.insert(cases.end(), fieldless.begin(), fieldless.end());
    return cases;
}

// Parameterized over ConversionCase; all behaviour comes from the row.
class PlayerEventConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// Each listener gets its own event object, built from the engine's values.
TEST_P(PlayerEventConversionTest, EachListenerGetsItsOwnConvertedEvent) {
    const auto& param = GetParam();
    // A fresh dispatcher, fake player and pair of listeners per row, so no calls leak between
    // rows.
    auto dispatcher = std::make_shared<ORVPlayerEventDispatcher>();
    FakeVendorPlayer player;
    auto first = std::make_shared<RecordingPlayerEventListener>();
    auto second = std::make_shared<RecordingPlayerEventListener>();
    dispatcher->addEvent(first);
    dispatcher->addEvent(second);

    param.raise(*dispatcher, player);

    // ElementsAre with one element requires exactly one call; an extra callback raised by the
    // conversion would fail here.
    ASSERT_THAT(first->operations(), ElementsAre(param.operation));
    ASSERT_THAT(second->operations(), ElementsAre(param.operation));
    const auto& a = first->calls()[0].event;
    const auto& b = second->calls()[0].event;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Different pointers show the dispatcher builds a separate event instance for each listener
    // instead of sharing one.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->eventType(), param.eventType);
    EXPECT_EQ(b->eventType(), param.eventType);
    // Field-less rows leave check empty, so only operation and type string are compared for them.
    if (param.check) {
        param.check(*a);
        param.check(*b);
    }
}

// Rows are named after their name field, so each name must be unique and made only of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(VendorCallbacks, PlayerEventConversionTest,
                         ::testing::ValuesIn(conversionCases()),
                         [](const ::testing::TestParamInfo<ConversionCase>& row) {
                             return row.param.name;
                         });

// Each test gets a fresh dispatcher, fake player and two recording listeners; none is registered
// until the test does so.
class PlayerEventDispatcherTest : public ::testing::Test {
protected:
    // Drives deliveries through onTimeChanged only because it is a simple converting callback that
    // takes one value.
    void timeChanged(double time) { dispatcher->onTimeChanged({time}, player); }

    std::shared_ptr<ORVPlayerEventDispatcher> dispatcher =
        std::make_shared<ORVPlayerEventDispatcher>();
    FakeVendorPlayer player;
    std::shared_ptr<RecordingPlayerEventListener> a =
        std::make_shared<RecordingPlayerEventListener>();
    std::shared_ptr<RecordingPlayerEventListener> b =
        std::make_shared<RecordingPlayerEventListener>();
};

TEST_F(PlayerEventDispatcherTest, DuplicatesAreCalledTwiceAndRemovalTakesOneByIdentity) {
    dispatcher->addEvent(a);
    dispatcher->addEvent(b);
    // Registering a twice gives the list [a, b, a]; a is called once per entry, and each call gets
    // its own event object.
    dispatcher->addEvent(a);
    timeChanged(1);
    EXPECT_EQ(a->calls().size(), 2U);
    EXPECT_EQ(b->calls().size(), 1U);
    EXPECT_NE(a->calls()[0].event, a->calls()[1].event);

    // A different object of the same kind is not removed in a's place.
    const auto stranger = std::make_shared<RecordingPlayerEventListener>();
    // Removal matches by pointer identity, so a fresh listener of the same class and nullptr both
    // leave all three entries in place.
    dispatcher->removeEvent(stranger.get());
    dispatcher->removeEvent(nullptr);
    EXPECT_EQ(dispatcher->listeners()->size(), 3U);

    dispatcher->removeEvent(a.get());
    // Only one entry of a goes, and the result {b, a} shows it is the first occurrence that was
    // removed.
    EXPECT_EQ(*dispatcher->listeners(), (ORVPlayerEventDispatcher::ListenerList{b, a}));
    // The records are cleared so the count after the next event shows a is now called once, not
    // twice.
    a->clear();
    timeChanged(2);
    EXPECT_EQ(a->calls().size(), 1U);

    // After removeAllEventListeners no listener is called; the clears make the empty checks count
    // only the event at time 3.
    dispatcher->removeAllEventListeners();
    a->clear();
    b->clear();
    timeChanged(3);
    EXPECT_THAT(a->calls(), IsEmpty());
    EXPECT_THAT(b->calls(), IsEmpty());
}

TEST_F(PlayerEventDispatcherTest, RegistryKeepsListenersAliveUntilRemoved) {
    // The weak_ptr watches a's lifetime without keeping it alive.
    std::weak_ptr<RecordingPlayerEventListener> watch = a;
    // After the move the fixture's a is empty, so the registry holds the only strong reference.
    dispatcher->addEvent(std::move(a));
    EXPECT_FALSE(watch.expired());
    // lock() makes a temporary owner that dies at the end of this statement; once removeEvent has
    // dropped the registry's reference, nothing owns the listener.
    dispatcher->removeEvent(watch.lock().get());
    EXPECT_TRUE(watch.expired());
    // A null listener is not added, so the registry stays empty.
    dispatcher->addEvent(nullptr);
    EXPECT_THAT(*dispatcher->listeners(), IsEmpty());
}

TEST_F(PlayerEventDispatcherTest, ChangesDuringDeliveryApplyFromTheNextCallback) {
    auto late = std::make_shared<RecordingPlayerEventListener>();
    // During the first delivery, a clears the registry and registers late, changing the list while
    // it is being walked.
    a->onCall = [this, late](const auto&) {
        dispatcher->removeAllEventListeners();
        dispatcher->addEvent(late);
    };
    dispatcher->addEvent(a);
    dispatcher->addEvent(b);

    timeChanged(1);
    EXPECT_EQ(a->calls().size(), 1U);
    EXPECT_EQ(b->calls().size(), 1U);  // cleared, yet still part of this delivery
    // The delivery walks the list as it stood when the callback began, so late, which was added
    // mid-delivery, is not called for it.
    EXPECT_THAT(late->calls(), IsEmpty());

    // The hook is removed so the second delivery does not clear the registry again. The registry
    // now holds only late, so a and b stay at one call.
    a->onCall = nullptr;
    timeChanged(2);
    EXPECT_EQ(a->calls().size(), 1U);
    EXPECT_EQ(b->calls().size(), 1U);
    EXPECT_EQ(late->calls().size(), 1U);
}

TEST_F(PlayerEventDispatcherTest, ListenerMayDestroyTheDispatcherDuringDelivery) {
    // This hook drops the fixture's only strong reference, so the dispatcher is destroyed while
    // its callback is still running.
    a->onCall = [this](const auto&) { dispatcher.reset(); };
    dispatcher->addEvent(a);
    dispatcher->addEvent(b);
    std::weak_ptr<ORVPlayerEventDispatcher> watch = dispatcher;
    // The callback is made through a raw pointer because the shared_ptr it would otherwise go
    // through is reset mid-call.
    auto* raw = dispatcher.get();

    raw->onSeek({{10}, {95}}, player);

    // The dispatcher is gone after the call, yet b still got its event: delivery finishes after
    // the dispatcher was destroyed by a listener.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(a->calls().size(), 1U);
    EXPECT_EQ(b->calls().size(), 1U);
}

TEST_F(PlayerEventDispatcherTest, EventsBuiltElsewhereAreSharedByAllListeners) {
    // Silent overrides nothing, so it relies on the base listener's default methods and must not
    // stop delivery to b after it.
    struct Silent : ORVPlayerEventListener {};
    dispatcher->addEvent(a);
    dispatcher->addEvent(std::make_shared<Silent>());
    dispatcher->addEvent(b);

    // Events already built are handed to every listener as the same pointer, unlike the
    // per-listener conversion of engine callbacks.
    const auto error = std::make_shared<ORVErrorEvent>("4-61-2", "Roll failed");
    dispatcher->onError(error);
    const auto scaling =
        std::make_shared<ORVScalingModeChangedEvent>(ORVScalingMode::fit, ORVScalingMode::zoom);
    dispatcher->onScalingModeChanged(scaling);
    // Null events are not delivered; each listener's operations list holds only the two real
    // calls.
    dispatcher->onError(nullptr);
    dispatcher->onScalingModeChanged(nullptr);

    for (const auto& listener : {a, b}) {
        ASSERT_THAT(listener->operations(), ElementsAre("onError", "onScalingModeChanged"));
        EXPECT_EQ(listener->calls()[0].event, error);
        EXPECT_EQ(listener->calls()[1].event, scaling);
    }
}

TEST_F(PlayerEventDispatcherTest, EngineDvrCallbackStaysUnhandled) {
    dispatcher->addEvent(a);
    // Calling through the VendorPlayerListener base reaches the engine's two-argument DVR
    // callback. It delivers nothing, unlike the one-argument overload in the conversion table.
    VendorPlayerListener& asEngineListener = *dispatcher;
    asEngineListener.onDvrWindowExceeded({}, player);
    EXPECT_THAT(a->calls(), IsEmpty());
}

}  // namespace
