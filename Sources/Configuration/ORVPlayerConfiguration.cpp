/*
 * Keeps each player setting in two places: a field of ORVPlayerConfiguration and the matching
 * setting on a shared VendorPlayerConfig. The constructor copies the mirrored fields across once
 * through writeAllSettings, and each setter then writes both places, so the vendor object keeps up
 * with the fields as long as changes go through the setters. Logging and the backend configuration
 * live only in fields. Equality reads stored fields, never the vendor object.
 */
#include "Configuration/PlayerConfigurationAccess.h"

#include <orlevo/Configuration/ORVPlayerConfiguration.h>

#include <utility>

using namespace orlevo;

namespace orlevo::detail {

// Pushes every field that has a vendor counterpart into target in one pass, grouped by the vendor
// sections (playback, tweaks, adaptation, buffer, style); a field added to the class with a vendor
// setting needs a line here as well as in its setter.
void PlayerConfigurationAccess::writeAllSettings(const ORVPlayerConfiguration& configuration,
                                                 VendorPlayerConfig& target) {
    auto& playback = target.playbackConfig();
    playback.setIsMuted(configuration.isMuted_);
    playback.setIsAutoplayEnabled(configuration.isAutoplayEnabled_);
    playback.setIsBackgroundPlaybackEnabled(configuration.isBackgroundPlaybackEnabled_);
    playback.setIsTimeShiftEnabled(configuration.isTimeShiftEnabled_);
    playback.setIsPictureInPictureEnabled(configuration.isPictureInPictureEnabled_);
    auto& tweaks = target.tweaksConfig();
    tweaks.setIsCustomHlsLoadingEnabled(configuration.isCustomHlsLoadingEnabled_);
    tweaks.setIsNativeHlsParsingEnabled(configuration.isNativeHlsParsingEnabled_);
    tweaks.setTimeChangedInterval(configuration.timeChangedInterval_);
    tweaks.setDisableSubtitleTracksWhileSeeking(configuration.disableSubtitleTracksWhileSeeking_);
    target.adaptationConfig().setMaxSelectableBitrate(configuration.maxSelectableBitrate_);
    target.bufferConfig().audioAndVideo().setForwardDuration(
        configuration.audioAndVideoForwardBufferDuration_);
    target.styleConfig().setIsUiEnabled(configuration.isUiEnabled_);
}

}  // namespace orlevo::detail

// Members are initialized before the body runs, so writeAllSettings copies the fields' starting
// values into the fresh vendor object and the two agree before any setter is called.
ORVPlayerConfiguration::ORVPlayerConfiguration()
    : playerConfiguration_(std::make_shared<VendorPlayerConfig>()) {
    orlevo::detail::PlayerConfigurationAccess::writeAllSettings(*this, *playerConfiguration_);
}

// Defaulted; the vendor object is released with the last shared owner.
ORVPlayerConfiguration::~ORVPlayerConfiguration() = default;

// Each setter below stores the field first and then the vendor setting; changing only one side
// would let operator==, which reads fields, disagree with what the player is configured with.
void ORVPlayerConfiguration::setIsAutoplayEnabled(bool value) {
    isAutoplayEnabled_ = value;
    playerConfiguration_->playbackConfig().setIsAutoplayEnabled(value);
}

void ORVPlayerConfiguration::setIsUiEnabled(bool value) {
    isUiEnabled_ = value;
    playerConfiguration_->styleConfig().setIsUiEnabled(value);
}

// No vendor counterpart is set for logging, so only the field changes.
void ORVPlayerConfiguration::setIsLoggingEnabled(bool value) {
    isLoggingEnabled_ = value;
}

void ORVPlayerConfiguration::setIsMuted(bool value) {
    isMuted_ = value;
    playerConfiguration_->playbackConfig().setIsMuted(value);
}

void ORVPlayerConfiguration::setIsTimeShiftEnabled(bool value) {
    isTimeShiftEnabled_ = value;
    playerConfiguration_->playbackConfig().setIsTimeShiftEnabled(value);
}

void ORVPlayerConfiguration::setIsBackgroundPlaybackEnabled(bool value) {
    isBackgroundPlaybackEnabled_ = value;
    playerConfiguration_->playbackConfig().setIsBackgroundPlaybackEnabled(value);
}

void ORVPlayerConfiguration::setIsPictureInPictureEnabled(bool value) {
    isPictureInPictureEnabled_ = value;
    playerConfiguration_->playbackConfig().setIsPictureInPictureEnabled(value);
}

void ORVPlayerConfiguration::setIsNativeHlsParsingEnabled(bool value) {
    isNativeHlsParsingEnabled_ = value;
    playerConfiguration_->tweaksConfig().setIsNativeHlsParsingEnabled(value);
}

void ORVPlayerConfiguration::setIsCustomHlsLoadingEnabled(bool value) {
    isCustomHlsLoadingEnabled_ = value;
    playerConfiguration_->tweaksConfig().setIsCustomHlsLoadingEnabled(value);
}

void ORVPlayerConfiguration::setTimeChangedInterval(double seconds) {
    timeChangedInterval_ = seconds;
    playerConfiguration_->tweaksConfig().setTimeChangedInterval(seconds);
}

void ORVPlayerConfiguration::setDisableSubtitleTracksWhileSeeking(bool value) {
    disableSubtitleTracksWhileSeeking_ = value;
    playerConfiguration_->tweaksConfig().setDisableSubtitleTracksWhileSeeking(value);
}

// Passed to the adaptation section in bits per second, unchanged.
void ORVPlayerConfiguration::setMaxSelectableBitrate(std::uint64_t bitsPerSecond) {
    maxSelectableBitrate_ = bitsPerSecond;
    playerConfiguration_->adaptationConfig().setMaxSelectableBitrate(bitsPerSecond);
}

// The forward buffer length sits under the audio-and-video part of the buffer section.
void ORVPlayerConfiguration::setAudioAndVideoForwardBufferDuration(double seconds) {
    audioAndVideoForwardBufferDuration_ = seconds;
    playerConfiguration_->bufferConfig().audioAndVideo().setForwardDuration(seconds);
}

// Stored only; writeAllSettings never passes it to the vendor object.
void ORVPlayerConfiguration::setBackendConfiguration(
    std::optional<ORVBackendConfiguration> configuration) {
    backendConfiguration_ = std::move(configuration);
}

// Compares stored fields, including the backend configuration, the beacon outbox and the
// ad-tracking ledger, but not the shared vendor object, so two instances that own distinct vendor
// objects can still compare equal.
bool operator==(const ORVPlayerConfiguration& a, const ORVPlayerConfiguration& b) {
    return a.isMuted_ == b.isMuted_ && a.isAutoplayEnabled_ == b.isAutoplayEnabled_ &&
           a.isBackgroundPlaybackEnabled_ == b.isBackgroundPlaybackEnabled_ &&
           a.isTimeShiftEnabled_ == b.isTimeShiftEnabled_ &&
           a.isPictureInPictureEnabled_ == b.isPictureInPictureEnabled_ &&
           a.isCustomHlsLoadingEnabled_ == b.isCustomHlsLoadingEnabled_ &&
           a.isNativeHlsParsingEnabled_ == b.isNativeHlsParsingEnabled_ &&
           a.timeChangedInterval_ == b.timeChangedInterval_ &&
           a.disableSubtitleTracksWhileSeeking_ == b.disableSubtitleTracksWhileSeeking_ &&
           a.maxSelectableBitrate_ == b.maxSelectableBitrate_ &&
           a.audioAndVideoForwardBufferDuration_ == b.audioAndVideoForwardBufferDuration_ &&
           a.isUiEnabled_ == b.isUiEnabled_ && a.backendConfiguration_ == b.backendConfiguration_ &&
           a.beaconOutbox_ == b.beaconOutbox_ && a.adTrackingLedger_ == b.adTrackingLedger_;
}
