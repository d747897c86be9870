/*
 * Names each player setting by its dotted configuration path, and holds the setting groups' values
 * so that each change reaches the owning config's handlers. Every group setter stores the new
 * value and then calls changed(), which forwards the setting to owner_'s notifyChanged, so a
 * handler already sees the new value. The config keeps its handlers as pairs of token and shared
 * function, in registration order, and calls them over a copy of that list.
 */
#include <orlevo/Vendor/VendorPlayerConfig.h>

namespace orlevo {

// An enumerator that no case names, such as a value cast from an out-of-range integer, falls
// through to the empty name at the end.
std::string_view VendorPlayerSettingName(VendorPlayerSetting setting) noexcept {
    switch (setting) {
        case VendorPlayerSetting::playbackIsAutoplayEnabled:
            return "playbackConfig.isAutoplayEnabled";
        case VendorPlayerSetting::playbackIsMuted:
            return "playbackConfig.isMuted";
        case VendorPlayerSetting::playbackIsTimeShiftEnabled:
            return "playbackConfig.isTimeShiftEnabled";
        case VendorPlayerSetting::playbackIsBackgroundPlaybackEnabled:
            return "playbackConfig.isBackgroundPlaybackEnabled";
        case VendorPlayerSetting::playbackIsPictureInPictureEnabled:
            return "playbackConfig.isPictureInPictureEnabled";
        case VendorPlayerSetting::tweaksIsNativeHlsParsingEnabled:
            return "tweaksConfig.isNativeHlsParsingEnabled";
        case VendorPlayerSetting::tweaksIsCustomHlsLoadingEnabled:
            return "tweaksConfig.isCustomHlsLoadingEnabled";
        case VendorPlayerSetting::tweaksTimeChangedInterval:
            return "tweaksConfig.timeChangedInterval";
        case VendorPlayerSetting::tweaksDisableSubtitleTracksWhileSeeking:
            return "tweaksConfig.disableSubtitleTracksWhileSeeking";
        case VendorPlayerSetting::adaptationMaxSelectableBitrate:
            return "adaptationConfig.maxSelectableBitrate";
        case VendorPlayerSetting::bufferAudioAndVideoForwardDuration:
            return "bufferConfig.audioAndVideo.forwardDuration";
        case VendorPlayerSetting::styleIsUiEnabled:
            return "styleConfig.isUiEnabled";
        case VendorPlayerSetting::styleUserInterfaceType:
            return "styleConfig.userInterfaceType";
    }
    return "";
}

void VendorConfigGroup::changed(VendorPlayerSetting setting) {
    owner_.notifyChanged(setting);
}

// Setters notify even when the value is unchanged, so two calls with the same value deliver two
// notifications.
void VendorPlaybackConfig::setIsAutoplayEnabled(bool value) {
    isAutoplayEnabled_ = value;
    changed(VendorPlayerSetting::playbackIsAutoplayEnabled);
}

void VendorPlaybackConfig::setIsMuted(bool value) {
    isMuted_ = value;
    changed(VendorPlayerSetting::playbackIsMuted);
}

void VendorPlaybackConfig::setIsTimeShiftEnabled(bool value) {
    isTimeShiftEnabled_ = value;
    changed(VendorPlayerSetting::playbackIsTimeShiftEnabled);
}

void VendorPlaybackConfig::setIsBackgroundPlaybackEnabled(bool value) {
    isBackgroundPlaybackEnabled_ = value;
    changed(VendorPlayerSetting::playbackIsBackgroundPlaybackEnabled);
}

void VendorPlaybackConfig::setIsPictureInPictureEnabled(bool value) {
    isPictureInPictureEnabled_ = value;
    changed(VendorPlayerSetting::playbackIsPictureInPictureEnabled);
}

void VendorTweaksConfig::setIsNativeHlsParsingEnabled(bool value) {
    isNativeHlsParsingEnabled_ = value;
    changed(VendorPlayerSetting::tweaksIsNativeHlsParsingEnabled);
}

void VendorTweaksConfig::setIsCustomHlsLoadingEnabled(bool value) {
    isCustomHlsLoadingEnabled_ = value;
    changed(VendorPlayerSetting::tweaksIsCustomHlsLoadingEnabled);
}

// The interval is stored in seconds exactly as given; nothing here limits its range before
// handlers are told.
void VendorTweaksConfig::setTimeChangedInterval(double seconds) {
    timeChangedInterval_ = seconds;
    changed(VendorPlayerSetting::tweaksTimeChangedInterval);
}

void VendorTweaksConfig::setDisableSubtitleTracksWhileSeeking(bool value) {
    disableSubtitleTracksWhileSeeking_ = value;
    changed(VendorPlayerSetting::tweaksDisableSubtitleTracksWhileSeeking);
}

void VendorAdaptationConfig::setMaxSelectableBitrate(std::uint64_t bitsPerSecond) {
    maxSelectableBitrate_ = bitsPerSecond;
    changed(VendorPlayerSetting::adaptationMaxSelectableBitrate);
}

void VendorBufferMediaTypeConfig::setForwardDuration(double seconds) {
    forwardDuration_ = seconds;
    changed(VendorPlayerSetting::bufferAudioAndVideoForwardDuration);
}

void VendorStyleConfig::setIsUiEnabled(bool value) {
    isUiEnabled_ = value;
    changed(VendorPlayerSetting::styleIsUiEnabled);
}

// The raw integer is kept as given; handlers receive only which setting changed, not the value.
void VendorStyleConfig::setUserInterfaceType(std::int32_t rawValue) {
    userInterfaceType_ = rawValue;
    changed(VendorPlayerSetting::styleUserInterfaceType);
}

// Tokens come from a post-incremented counter, so each call gets a new one. The shared pointer
// lets a snapshot taken by notifyChanged keep a handler alive even when it is removed during
// delivery.
VendorPlayerConfig::HandlerToken VendorPlayerConfig::addChangeHandler(ChangeHandler handler) {
    const HandlerToken token = nextToken_++;
    handlers_.emplace_back(token, std::make_shared<const ChangeHandler>(std::move(handler)));
    return token;
}

// An unknown or already removed token changes nothing. A handler removed during a delivery is
// still called for that delivery, because the walk runs over a snapshot.
void VendorPlayerConfig::removeChangeHandler(HandlerToken token) {
    std::erase_if(handlers_, [token](const auto& entry) { return entry.first == token; });
}

void VendorPlayerConfig::notifyChanged(VendorPlayerSetting setting) {
    // Skipping the copy when there are no handlers keeps setters cheap.
    if (handlers_.empty()) {
        return;
    }
    // A handler may add or remove handlers while we walk: deliver over a snapshot.
    const auto snapshot = handlers_;
    for (const auto& [token, handler] : snapshot) {
        // An empty std::function is stored like any other handler but never called.
        if (*handler) {
            (*handler)(setting);
        }
    }
}

}  // namespace orlevo
