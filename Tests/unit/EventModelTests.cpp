/*
 * Checks the event model's observable contract: the exact type string each event class reports, a
 * timestamp read at access time rather than stored, how an error event copies and then owns its
 * code and message, an unclamped program time range, and metadata events that replace null
 * metadata with an empty set. The type-string checks are table driven: each row pairs a factory
 * lambda with the exact string expected, and one parameterized test runs per row. The remaining
 * tests build events directly and trace concrete values through their accessors.
 */
#include <orlevo/Client/ORVZanthError.h>
#include <orlevo/Events/ORVAdEvent.h>
#include <orlevo/Events/ORVAdMarkerEvent.h>
#include <orlevo/Events/ORVPictureInPictureListener.h>
#include <orlevo/Events/ORVPlayerEventListener.h>
#include <orlevo/Events/ORVQuartileEventListener.h>
#include <orlevo/Events/ORVScteMetadataEntry.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

using std::make_shared;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// One row of the type-string table: className becomes the generated test's name, make builds a new
// event on each call, and eventType is the string the event must report exactly.
struct EventTypeCase {
    const char* className;
    std::function<std::shared_ptr<ORVEvent>()> make;
    const char* eventType;
};

class EventTypeTest : public testing::TestWithParam<EventTypeCase> {};

// ASSERT rather than EXPECT, so a factory returning null stops the test before the next line
// dereferences it.
TEST_P(EventTypeTest, ReportsItsExactTypeString) {
    const auto event = GetParam().make();
    ASSERT_NE(event, nullptr);
    // The comparison is exact, so any change to a reported string, spelling included, fails its
    // row.
    EXPECT_EQ(event->eventType(), GetParam().eventType);
}

// Shared arguments for the rows that need them: an empty audio-track pointer for both tracks, and
// one empty metadata object reused by both metadata rows.
const auto kNoTrack = std::shared_ptr<const ORVAudioTrack>{};
const auto kEmptyMetadata = make_shared<const ORVMetadata>(ORVMetadata::Entries{});

// Every event class, the irregular spellings included.
const EventTypeCase kEventTypes[] = {
    {"ORVEvent", [] { return make_shared<ORVEvent>(); }, "ORVEvent"},
    {"ORVReadyEvent", [] { return make_shared<ORVReadyEvent>(); }, "ORVReadyEvent"},
    {"ORVPlayEvent", [] { return make_shared<ORVPlayEvent>(1.0); }, "ORVPlayEvent"},
    {"ORVPlayingEvent", [] { return make_shared<ORVPlayingEvent>(); }, "ORVPlayingEvent"},
    {"ORVPausedEvent", [] { return make_shared<ORVPausedEvent>(1.0); }, "ORVPausedEvent"},
    {"ORVTimeChangedEvent", [] { return make_shared<ORVTimeChangedEvent>(1.0); },
     "ORVTimeChangedEvent"},
    {"ORVDurationChangedEvent", [] { return make_shared<ORVDurationChangedEvent>(1.0); },
     "ORVDurationChangedEvent"},
    {"ORVSeekEvent", [] { return make_shared<ORVSeekEvent>(1.0, 2.0); }, "ORVSeekEvent"},
    {"ORVSeekedEvent", [] { return make_shared<ORVSeekedEvent>(); }, "ORVSeekedEvent"},
    {"ORVTimeShiftEvent", [] { return make_shared<ORVTimeShiftEvent>(1.0, 2.0, -3.0); },
     "ORVTimeShiftEvent"},
    {"ORVTimeShiftedEvent", [] { return make_shared<ORVTimeShiftedEvent>(); },
     "ORVTimeShiftedEvent"},
    {"ORVDvrWindowExceededEvent", [] { return make_shared<ORVDvrWindowExceededEvent>(); },
     "ORVDvrWindowExceededEvent"},
    {"ORVStallStartedEvent", [] { return make_shared<ORVStallStartedEvent>(); },
     "ORVStallStartedEvent"},
    {"ORVStallEndedEvent", [] { return make_shared<ORVStallEndedEvent>(); }, "ORVStallEndedEvent"},
    {"ORVVideoSizeChangedEvent", [] { return make_shared<ORVVideoSizeChangedEvent>(); },
     "ORVVideoSizeChangedEvent"},
    {"ORVRenderFirstFrameEvent", [] { return make_shared<ORVRenderFirstFrameEvent>(); },
     "ORVRenderFirstFrameEvent"},
    {"ORVPlaybackFinishedEvent", [] { return make_shared<ORVPlaybackFinishedEvent>(); },
     "ORVPlaybackFinishedEvent"},
    {"ORVSourceLoadedEvent", [] { return make_shared<ORVSourceLoadedEvent>(); },
     "ORVSourceLoadedEvent"},
    {"ORVSourceWillUnloadEvent", [] { return make_shared<ORVSourceWillUnloadEvent>(); },
     "ORVSourceWillUnloadEvent"},
    {"ORVSourceUnloadedEvent", [] { return make_shared<ORVSourceUnloadedEvent>(); },
     "ORVSourceUnLoadedEvent"},
    {"ORVDestroyEvent", [] { return make_shared<ORVDestroyEvent>(); }, "ORVDestroyEvent"},
    {"ORVMutedEvent", [] { return make_shared<ORVMutedEvent>(); }, "ORVMutedEvent"},
    {"ORVUnmutedEvent", [] { return make_shared<ORVUnmutedEvent>(); }, "ORVUnMutedEvent"},
    {"ORVErrorEvent", [] { return make_shared<ORVErrorEvent>("1", "m"); }, "ORVErrorEvent"},
    {"ORVMetadataEvent",
     [] { return make_shared<ORVMetadataEvent>(kEmptyMetadata, ORVMetadataType::none); },
     "ORVMetadataEvent"},
    {"ORVMetadataParsedEvent",
     [] { return make_shared<ORVMetadataParsedEvent>(kEmptyMetadata, ORVMetadataType::none); },
     "ORVMetadataParsedEvent"},
    {"ORVAudioChangedEvent", [] { return make_shared<ORVAudioChangedEvent>(kNoTrack, kNoTrack); },
     "ORVAudioChangedEvent"},
    {"ORVSubtitleChangedEvent",
     [] { return make_shared<ORVSubtitleChangedEvent>(nullptr, nullptr); },
     "ORVSubtitleChangedEvent"},
    {"ORVVideoDownloadQualityChangedEvent",
     [] { return make_shared<ORVVideoDownloadQualityChangedEvent>(nullptr, nullptr); },
     "ORVVideoDownloadQualityChangedEvent"},
    {"ORVAirPlayAvailableEvent", [] { return make_shared<ORVAirPlayAvailableEvent>(); },
     "ORVAirPlayAvailableEvent"},
    {"ORVAirPlayChangedEvent", [] { return make_shared<ORVAirPlayChangedEvent>(true, 1.0); },
     "ORVAirPlayChangedEvent"},
    {"ORVScalingModeChangedEvent",
     [] {
         return make_shared<ORVScalingModeChangedEvent>(ORVScalingMode::fit, ORVScalingMode::zoom);
     },
     "ORVScalingModeChangedEvent"},
    {"ORVPictureInPictureEnterEvent", [] { return make_shared<ORVPictureInPictureEnterEvent>(); },
     "ORVPicturePictureEnterEvent"},
    {"ORVPictureInPictureEnteredEvent",
     [] { return make_shared<ORVPictureInPictureEnteredEvent>(); },
     "ORVPictureInPictureEnteredEvent"},
    {"ORVPictureInPictureExitEvent", [] { return make_shared<ORVPictureInPictureExitEvent>(); },
     "ORVPictureInPictureExitEvent"},
    {"ORVPictureInPictureExitedEvent", [] { return make_shared<ORVPictureInPictureExitedEvent>(); },
     "ORVPictureInPictureExitedEvent"},
    {"ORVProgramRestrictionsEvent",
     [] {
         return make_shared<ORVProgramRestrictionsEvent>(
             std::vector<ORVProgramRestriction>{ORVProgramRestriction::pause});
     },
     "ORVProgramRestrictionsEvent"},
    {"ORVProgramTimeChangedEvent",
     [] { return make_shared<ORVProgramTimeChangedEvent>(Clock::now(), Clock::now() + 1h); },
     "ORVProgramTimeChangedEvent"},
    {"ORVAdEvent", [] { return make_shared<ORVAdEvent>("d"); }, "ORVAdEvent"},
    {"ORVAdStartedEvent", [] { return make_shared<ORVAdStartedEvent>("d"); }, "ORVAdStartedEvent"},
    {"ORVAdFinishedEvent", [] { return make_shared<ORVAdFinishedEvent>("d"); },
     "ORVAdFinishedEvent"},
    {"ORVAdQuartileEvent",
     [] { return make_shared<ORVAdQuartileEvent>(ORVAdQuartile::midpoint, "d"); },
     "ORVAdQuartileEvent"},
    {"ORVStatsEvent", [] { return make_shared<ORVStatsEvent>(ORVPlaybackStats{}); },
     "ORVStatsEvent"},
    // Keeps the base's string rather than naming itself.
    {"ORVAdMarkerEvent", [] { return make_shared<ORVAdMarkerEvent>(10.0, 30.0); }, "ORVEvent"},
};

// The generated name comes from className, so a failure names the class. GoogleTest requires these
// names to be unique and made only of letters, digits and underscores, so a new row needs its own
// plain class name.
INSTANTIATE_TEST_SUITE_P(AllEvents, EventTypeTest, testing::ValuesIn(kEventTypes),
                         [](const testing::TestParamInfo<EventTypeCase>& param) {
                             return std::string(param.param.className);
                         });

// Current system-clock time as seconds since the epoch in a double, the same unit timestamp() is
// compared in.
double nowSeconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Spins until the system clock reads later than `seconds` (at most the clock's
// resolution as seen through a double, well under a microsecond).
void spinUntilClockPasses(double seconds) {
    while (nowSeconds() <= seconds) {
    }
}

TEST(ORVEventTest, TimestampIsReadFromTheClockOnEveryAccess) {
    // A plain event, an error event and the ad marker, whose type string is the base's, so the
    // failure messages below print ORVEvent for it.
    const std::shared_ptr<ORVEvent> events[] = {
        make_shared<ORVReadyEvent>(),
        make_shared<ORVErrorEvent>("4-61-2", "x"),
        make_shared<ORVAdMarkerEvent>(1.0, 2.0),
    };
    for (const auto& event : events) {
        const double built = nowSeconds();
        // Waiting until the clock has moved past the moment just after construction makes before
        // strictly later than any time captured by the constructor, so a stored construction time
        // would fail the GE check.
        spinUntilClockPasses(built);
        const double before = nowSeconds();
        const double first = event->timestamp();
        EXPECT_GE(first, before) << event->eventType() << ": timestamp fixed at construction";
        // Spinning past first before reading again means a stored value would repeat and fail the
        // strict GT check, while the LE check keeps a fresh read from running ahead of the clock.
        spinUntilClockPasses(first);
        const double second = event->timestamp();
        EXPECT_GT(second, first) << event->eventType();
        EXPECT_LE(second, nowSeconds()) << event->eventType();
    }
}

TEST(ORVErrorEventTest, CopiesCodeAndMessageFromTheErrorItWraps) {
    const ORVZanthError error(ORVZanthError::ErrorModule::roll, 2001, "Media not found");
    const auto event = make_shared<ORVErrorEvent>(error);
    // The event takes the wrapped error's code text and message as they stand.
    EXPECT_EQ(event->code(), "4-62-2001");
    EXPECT_EQ(event->message(), "Media not found");

    // Later writes change what readers of the event see, through either base, and
    // leave the wrapped error alone.
    event->setCode("4-70-1");
    event->setMessage("Changed");
    // This conversion compiles only because ORVErrorEvent can be used through the error pointer
    // type, and the values set above are what it reports there.
    const ORVErrorPtr asError = event;
    EXPECT_EQ(asError->code(), "4-70-1");
    EXPECT_EQ(asError->message(), "Changed");
    // The wrapped error still holds its original texts, so the event keeps its own copies rather
    // than referring back to the error.
    EXPECT_EQ(error.code(), "4-62-2001");
    EXPECT_EQ(error.message(), "Media not found");

    // The memberwise form keeps its texts verbatim, empty ones included.
    const ORVErrorEvent memberwise("", "");
    EXPECT_EQ(memberwise.code(), "");
    EXPECT_EQ(memberwise.message(), "");
}

TEST(ORVProgramTimeChangedEventTest, RangeRunsFromStartToEndWithoutClamping) {
    // Start is 1,700,000,000 s plus 250 ms, which reads back as 1,700,000,000.25 in seconds; each
    // case adds its offset to form the end.
    const auto start = Clock::time_point{std::chrono::seconds{1'700'000'000}} + 250ms;
    struct Case {
        Clock::duration endAfterStart;
        double duration;
    };
    // The negative case puts the end 30 minutes before the start: end 1,699,998,200.25 and
    // duration -1800, so the range is kept as given, neither swapped nor clamped at zero.
    const Case cases[] = {{1h, 3600.0}, {-30min, -1800.0}, {0s, 0.0}};
    for (const auto& c : cases) {
        const ORVProgramTimeChangedEvent event(start, start + c.endAfterStart);
        EXPECT_DOUBLE_EQ(event.timeRange().start, 1'700'000'000.25);
        EXPECT_DOUBLE_EQ(event.timeRange().end, 1'700'000'000.25 + c.duration);
        EXPECT_DOUBLE_EQ(event.timeRange().duration, c.duration);
    }
}

TEST(ORVMetadataEventTest, CarriesEntriesAndNeverHoldsNullMetadata) {
    // One SCTE entry wrapped in one metadata object; both the entry and the parsed event are
    // checked to report scte35.
    const auto scte = make_shared<const ORVScteMetadataEntry>("SCTE35-OUT", std::nullopt);
    const auto metadata = make_shared<const ORVMetadata>(ORVMetadata::Entries{scte});
    const auto parsed = make_shared<ORVMetadataParsedEvent>(metadata, ORVMetadataType::scte35);
    ASSERT_EQ(parsed->metadata()->entries().size(), 1U);
    EXPECT_EQ(parsed->metadata()->entries()[0]->metadataType(), ORVMetadataType::scte35);
    EXPECT_EQ(parsed->metadataType(), ORVMetadataType::scte35);

    // Passing null metadata still yields a non-null metadata object with no entries, so readers
    // can call entries() without a null check.
    const ORVMetadataEvent withoutMetadata(nullptr, ORVMetadataType::none);
    ASSERT_NE(withoutMetadata.metadata(), nullptr);
    EXPECT_TRUE(withoutMetadata.metadata()->entries().empty());
}

}  // namespace
