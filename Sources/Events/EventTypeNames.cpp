/*
 * Gives each EventType its exact text through one constexpr table indexed by the enumerator's
 * underlying value. The table's order must follow the enum's declaration order; the static_assert
 * below checks only the count, not the order.
 */
#include "Events/EventTypeNames.h"

#include <array>

namespace orlevo::detail {

namespace {

// std::array deduces std::array<std::string_view, 43> from these initializers. Entry i belongs to
// the enumerator whose value is i. A name inserted out of step with the enum would shift every
// later name onto the wrong type, and nothing at compile time would catch it.
constexpr std::array kNames{
    std::string_view{"ORVEvent"},
    std::string_view{"ORVReadyEvent"},
    std::string_view{"ORVPlayEvent"},
    std::string_view{"ORVPlayingEvent"},
    std::string_view{"ORVPausedEvent"},
    std::string_view{"ORVTimeChangedEvent"},
    std::string_view{"ORVDurationChangedEvent"},
    std::string_view{"ORVSeekEvent"},
    std::string_view{"ORVSeekedEvent"},
    std::string_view{"ORVTimeShiftEvent"},
    std::string_view{"ORVTimeShiftedEvent"},
    std::string_view{"ORVDvrWindowExceededEvent"},
    std::string_view{"ORVStallStartedEvent"},
    std::string_view{"ORVStallEndedEvent"},
    std::string_view{"ORVVideoSizeChangedEvent"},
    std::string_view{"ORVRenderFirstFrameEvent"},
    std::string_view{"ORVPlaybackFinishedEvent"},
    std::string_view{"ORVSourceLoadedEvent"},
    std::string_view{"ORVSourceWillUnloadEvent"},
    std::string_view{"ORVSourceUnLoadedEvent"},
    std::string_view{"ORVDestroyEvent"},
    std::string_view{"ORVMutedEvent"},
    std::string_view{"ORVUnMutedEvent"},
    std::string_view{"ORVErrorEvent"},
    std::string_view{"ORVMetadataEvent"},
    std::string_view{"ORVMetadataParsedEvent"},
    std::string_view{"ORVAudioChangedEvent"},
    std::string_view{"ORVSubtitleChangedEvent"},
    std::string_view{"ORVVideoDownloadQualityChangedEvent"},
    std::string_view{"ORVAirPlayAvailableEvent"},
    std::string_view{"ORVAirPlayChangedEvent"},
    std::string_view{"ORVScalingModeChangedEvent"},
    std::string_view{"ORVPicturePictureEnterEvent"},
    std::string_view{"ORVPictureInPictureEnteredEvent"},
    std::string_view{"ORVPictureInPictureExitEvent"},
    std::string_view{"ORVPictureInPictureExitedEvent"},
    std::string_view{"ORVProgramRestrictionsEvent"},
    std::string_view{"ORVProgramTimeChangedEvent"},
    std::string_view{"ORVAdEvent"},
    std::string_view{"ORVAdStartedEvent"},
    std::string_view{"ORVAdFinishedEvent"},
    std::string_view{"ORVAdQuartileEvent"},
    std::string_view{"ORVStatsEvent"},
};
// stats is the last enumerator, with value 42, so the table needs 43 entries. An enumerator added
// after stats escapes this check unless this line is changed to name the new last one.
static_assert(kNames.size() == static_cast<std::size_t>(EventType::stats) + 1,
              "one name per event type");

}  // namespace

std::string_view eventTypeName(EventType type) noexcept {
    const auto index = static_cast<std::size_t>(type);
    // An out-of-range value can only come from casting an arbitrary integer to EventType. It falls
    // back to entry 0, "ORVEvent", rather than reading past the array, so the function can keep
    // its noexcept.
    return index < kNames.size() ? kNames[index] : kNames[0];
}

}  // namespace orlevo::detail
