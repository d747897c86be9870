// The values the engine passes to VendorPlayerListener callbacks, one struct per callback.
// Plain values built by the engine for each callback; a listener reads them during the
// callback and may copy them. Times are seconds: for a live stream, seconds since
// 1970-01-01 UTC; otherwise seconds from the start of the asset.
#pragma once

#include <orlevo/Vendor/VendorMetadata.h>
#include <orlevo/Vendor/VendorTracks.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct VendorReadyEvent {};

struct VendorPlayEvent {
    /// Playback position when play was requested.
    double time = 0;
};

struct VendorPlayingEvent {
    double time = 0;
};

struct VendorPausedEvent {
    /// Playback position where playback paused.
    double time = 0;
};

struct VendorTimeChangedEvent {
    double currentTime = 0;
};

struct VendorDurationChangedEvent {
    double duration = 0;
};

/// One end of a seek.
struct VendorSeekPosition {
    double time = 0;
};

struct VendorSeekEvent {
    VendorSeekPosition from;
    VendorSeekPosition to;
};

struct VendorSeekedEvent {};

struct VendorTimeShiftEvent {
    /// Current offset from the live edge (zero or negative).
    double position = 0;
    /// Offset being shifted to.
    double target = 0;
    /// The time shift requested.
    double timeShift = 0;
};

struct VendorTimeShiftedEvent {};

struct VendorDvrWindowExceededEvent {};

struct VendorStallStartedEvent {};

struct VendorStallEndedEvent {};

struct VendorVideoSizeChangedEvent {
    double width = 0;
    double height = 0;
};

struct VendorRenderFirstFrameEvent {};

struct VendorPlaybackFinishedEvent {};

struct VendorSourceLoadedEvent {};

struct VendorSourceUnloadedEvent {};

struct VendorDestroyEvent {};

/// The loaded source failed; the engine stops playing it.
struct VendorSourceErrorEvent {
    /// The engine's numeric error code (see its error catalogue).
    std::uint32_t code = 0;
    std::string message;
};

/// Metadata reached by playback. `metadata->type()` tells its kind.
struct VendorMetadataEvent {
    std::shared_ptr<const VendorMetadata> metadata;
};

/// Metadata found while parsing a playlist, ahead of playback reaching it.
struct VendorMetadataParsedEvent {
    std::shared_ptr<const VendorMetadata> metadata;
};

struct VendorMutedEvent {};

struct VendorUnmutedEvent {};

struct VendorSubtitleChangedEvent {
    std::optional<VendorSubtitleTrack> subtitleTrackOld;
    std::optional<VendorSubtitleTrack> subtitleTrackNew;
};

struct VendorAudioChangedEvent {
    std::optional<VendorAudioTrack> audioTrackOld;
    /// The track now playing; always present.
    VendorAudioTrack audioTrackNew;
};

struct VendorVideoDownloadQualityChangedEvent {
    std::optional<VendorVideoQuality> videoQualityOld;
    std::optional<VendorVideoQuality> videoQualityNew;
};

struct VendorAirPlayAvailableEvent {};

struct VendorAirPlayChangedEvent {
    bool isAirPlayActive = false;
    double time = 0;
};
