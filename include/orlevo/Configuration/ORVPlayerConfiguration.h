// ORVPlayerConfiguration: what a host sets before creating the player: playback, buffering
// and presentation settings, the logging switch and the optional backend configuration.
//
// A reference type: hosts create it with std::make_shared and the player keeps the shared
// pointer for its whole life. It owns the engine's configuration object (VendorPlayerConfig)
// and keeps it in step: every setting with an engine counterpart is written into that object
// at construction and again by its setter, so a change made after the player exists reaches
// the engine's object at once. Main loop only.
#pragma once

#include <orlevo/Configuration/ORVAdTrackingLedgerOptions.h>
#include <orlevo/Configuration/ORVAuthTokenRenewal.h>
#include <orlevo/Configuration/ORVBackendConfiguration.h>
#include <orlevo/Configuration/ORVBeaconOutboxOptions.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace orlevo {
class VendorPlayerConfig;
}  // namespace orlevo

namespace orlevo::detail {
struct PlayerConfigurationAccess;
}  // namespace orlevo::detail

/// What a host sets before creating the player: playback, buffering and presentation settings, the
/// logging switch and the optional backend configuration.
class ORVPlayerConfiguration {
public:
    /// Every setting at its default (time shift and custom HLS loading on, every other
    /// switch off, time-changed interval 1 s, no bitrate cap, no backend), written into a
    /// new engine configuration object.
    ORVPlayerConfiguration();
    ~ORVPlayerConfiguration();
    ORVPlayerConfiguration(const ORVPlayerConfiguration&) = delete;
    ORVPlayerConfiguration& operator=(const ORVPlayerConfiguration&) = delete;

    /// Whether playback starts by itself once a source has loaded. Off by default.
    [[nodiscard]] bool isAutoplayEnabled() const { return isAutoplayEnabled_; }
    /// Sets isAutoplayEnabled(). Like every setter here, the value is also written into the
    /// engine's configuration at once, without validation.
    void setIsAutoplayEnabled(bool value);
    /// The library's own wish; the player turns the engine's controls on regardless.
    [[nodiscard]] bool isUiEnabled() const { return isUiEnabled_; }
    /// Sets isUiEnabled().
    void setIsUiEnabled(bool value);
    /// Read once by the player's constructor into the process-wide log switch.
    [[nodiscard]] bool isLoggingEnabled() const { return isLoggingEnabled_; }
    /// Sets isLoggingEnabled(); has no effect on a player already created.
    void setIsLoggingEnabled(bool value);
    /// Whether playback starts muted. Off by default.
    [[nodiscard]] bool isMuted() const { return isMuted_; }
    /// Sets isMuted().
    void setIsMuted(bool value);
    /// Whether a live stream may be time-shifted (paused and moved back in its DVR window). On by
    /// default.
    [[nodiscard]] bool isTimeShiftEnabled() const { return isTimeShiftEnabled_; }
    /// Sets isTimeShiftEnabled().
    void setIsTimeShiftEnabled(bool value);
    /// Whether playback continues while the host's UI is in the background. Off by default.
    [[nodiscard]] bool isBackgroundPlaybackEnabled() const { return isBackgroundPlaybackEnabled_; }
    /// Sets isBackgroundPlaybackEnabled().
    void setIsBackgroundPlaybackEnabled(bool value);
    /// Also decides, at player construction only, whether the player offers picture in
    /// picture.
    [[nodiscard]] bool isPictureInPictureEnabled() const { return isPictureInPictureEnabled_; }
    /// Sets isPictureInPictureEnabled().
    void setIsPictureInPictureEnabled(bool value);
    /// Whether the engine's platform HLS parser is used instead of its own. Off by default.
    [[nodiscard]] bool isNativeHlsParsingEnabled() const { return isNativeHlsParsingEnabled_; }
    /// Sets isNativeHlsParsingEnabled().
    void setIsNativeHlsParsingEnabled(bool value);
    /// Whether the engine loads HLS playlists and segments itself. On by default.
    [[nodiscard]] bool isCustomHlsLoadingEnabled() const { return isCustomHlsLoadingEnabled_; }
    /// Sets isCustomHlsLoadingEnabled().
    void setIsCustomHlsLoadingEnabled(bool value);
    /// Seconds between two time-changed events.
    [[nodiscard]] double timeChangedInterval() const { return timeChangedInterval_; }
    /// Sets timeChangedInterval(), in seconds.
    void setTimeChangedInterval(double seconds);
    /// Whether subtitles are hidden while a seek is in progress. Off by default.
    [[nodiscard]] bool disableSubtitleTracksWhileSeeking() const {
        return disableSubtitleTracksWhileSeeking_;
    }
    /// Sets disableSubtitleTracksWhileSeeking().
    void setDisableSubtitleTracksWhileSeeking(bool value);
    /// Bits per second; 0 means no cap.
    [[nodiscard]] std::uint64_t maxSelectableBitrate() const { return maxSelectableBitrate_; }
    /// Sets maxSelectableBitrate(), in bits per second (0: no cap).
    void setMaxSelectableBitrate(std::uint64_t bitsPerSecond);
    /// Seconds of audio and video to buffer ahead; 0 leaves it to the engine.
    [[nodiscard]] double audioAndVideoForwardBufferDuration() const {
        return audioAndVideoForwardBufferDuration_;
    }
    /// Sets audioAndVideoForwardBufferDuration(), in seconds.
    void setAudioAndVideoForwardBufferDuration(double seconds);
    /// Read by the player at every load.
    [[nodiscard]] const std::optional<ORVBackendConfiguration>& backendConfiguration() const {
        return backendConfiguration_;
    }
    /// Sets backendConfiguration(); absent means media identifiers cannot be resolved (only
    /// external URLs load).
    void setBackendConfiguration(std::optional<ORVBackendConfiguration> configuration);

    // Opt-in delivery guarantees; each is off by default and read at every load.

    /// The durable beacon outbox (ORVBeaconOutboxOptions.h). Off by default.
    [[nodiscard]] const ORVBeaconOutboxOptions& beaconOutbox() const { return beaconOutbox_; }
    /// Sets beaconOutbox(); takes effect at the next load.
    void setBeaconOutbox(ORVBeaconOutboxOptions options) { beaconOutbox_ = options; }
    /// The ad-tracking ledger (ORVAdTrackingLedgerOptions.h). Off by default.
    [[nodiscard]] const ORVAdTrackingLedgerOptions& adTrackingLedger() const {
        return adTrackingLedger_;
    }
    /// Sets adTrackingLedger(); takes effect at the next load.
    void setAdTrackingLedger(ORVAdTrackingLedgerOptions options) { adTrackingLedger_ = options; }
    /// The auth-token renewal (ORVAuthTokenRenewal.h). Off by default.
    [[nodiscard]] const ORVAuthTokenRenewal& authTokenRenewal() const { return authTokenRenewal_; }
    /// Sets authTokenRenewal(); takes effect at the next load.
    void setAuthTokenRenewal(ORVAuthTokenRenewal renewal) {
        authTokenRenewal_ = std::move(renewal);
    }

    /// Equal when every setting and the backend configuration are equal; the logging switch,
    /// the engine object and the token renewal (a host callback) take no part.
    friend bool operator==(const ORVPlayerConfiguration& a, const ORVPlayerConfiguration& b);

private:
    friend struct orlevo::detail::PlayerConfigurationAccess;

    bool isAutoplayEnabled_ = false;
    bool isUiEnabled_ = false;
    bool isLoggingEnabled_ = false;
    bool isMuted_ = false;
    bool isTimeShiftEnabled_ = true;
    bool isBackgroundPlaybackEnabled_ = false;
    bool isPictureInPictureEnabled_ = false;
    bool isNativeHlsParsingEnabled_ = false;
    bool isCustomHlsLoadingEnabled_ = true;
    double timeChangedInterval_ = 1.0;
    bool disableSubtitleTracksWhileSeeking_ = false;
    std::uint64_t maxSelectableBitrate_ = 0;
    double audioAndVideoForwardBufferDuration_ = 0.0;
    std::optional<ORVBackendConfiguration> backendConfiguration_;
    ORVBeaconOutboxOptions beaconOutbox_;
    ORVAdTrackingLedgerOptions adTrackingLedger_;
    ORVAuthTokenRenewal authTokenRenewal_;
    std::shared_ptr<orlevo::VendorPlayerConfig> playerConfiguration_;
};
