// VendorPlayerConfig: the engine's configuration object, grouped as the engine reads it
// (playbackConfig, tweaksConfig, adaptationConfig, bufferConfig, styleConfig).
//
// ORVPlayerConfiguration creates one, writes every playback setting into it and hands it
// to VendorPlayerFactory, so the library's configuration and the engine share the object
// (std::shared_ptr) for the player's whole life. Every write, also one that keeps the old
// value, is announced to the change handlers after it is stored, so an engine can apply a
// setting changed while it runs. Not copyable: the groups belong to their object.
// Main loop only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace orlevo {

/// One writable setting of VendorPlayerConfig.
enum class VendorPlayerSetting {
    playbackIsAutoplayEnabled,
    playbackIsMuted,
    playbackIsTimeShiftEnabled,
    playbackIsBackgroundPlaybackEnabled,
    playbackIsPictureInPictureEnabled,
    tweaksIsNativeHlsParsingEnabled,
    tweaksIsCustomHlsLoadingEnabled,
    tweaksTimeChangedInterval,
    tweaksDisableSubtitleTracksWhileSeeking,
    adaptationMaxSelectableBitrate,
    bufferAudioAndVideoForwardDuration,
    styleIsUiEnabled,
    styleUserInterfaceType,
};

/// The setting's path in the configuration, e.g. "playbackConfig.isMuted".
[[nodiscard]] std::string_view VendorPlayerSettingName(VendorPlayerSetting setting) noexcept;

class VendorPlayerConfig;

/// Base of the groups: not copyable, bound to the configuration that owns it.
class VendorConfigGroup {
public:
    VendorConfigGroup(const VendorConfigGroup&) = delete;
    VendorConfigGroup& operator=(const VendorConfigGroup&) = delete;

protected:
    /// Binds the group to the configuration that owns it.
    explicit VendorConfigGroup(VendorPlayerConfig& owner) : owner_(owner) {}
    ~VendorConfigGroup() = default;
    /// Tells the owner's change handlers that `setting` was written.
    void changed(VendorPlayerSetting setting);

private:
    VendorPlayerConfig& owner_;
};

/// Playback settings of the engine (playbackConfig). Every setter tells the configuration's change
/// handlers, even when the value is unchanged.
class VendorPlaybackConfig final : public VendorConfigGroup {
public:
    /// Whether playback starts once a source has loaded.
    [[nodiscard]] bool isAutoplayEnabled() const { return isAutoplayEnabled_; }
    /// Sets isAutoplayEnabled().
    void setIsAutoplayEnabled(bool value);
    /// Whether playback starts muted.
    [[nodiscard]] bool isMuted() const { return isMuted_; }
    /// Sets isMuted().
    void setIsMuted(bool value);
    /// Whether live streams may be time-shifted.
    [[nodiscard]] bool isTimeShiftEnabled() const { return isTimeShiftEnabled_; }
    /// Sets isTimeShiftEnabled().
    void setIsTimeShiftEnabled(bool value);
    /// Whether playback continues in the background.
    [[nodiscard]] bool isBackgroundPlaybackEnabled() const { return isBackgroundPlaybackEnabled_; }
    /// Sets isBackgroundPlaybackEnabled().
    void setIsBackgroundPlaybackEnabled(bool value);
    /// Whether picture-in-picture is allowed.
    [[nodiscard]] bool isPictureInPictureEnabled() const { return isPictureInPictureEnabled_; }
    /// Sets isPictureInPictureEnabled().
    void setIsPictureInPictureEnabled(bool value);

private:
    friend class VendorPlayerConfig;
    explicit VendorPlaybackConfig(VendorPlayerConfig& owner) : VendorConfigGroup(owner) {}

    bool isAutoplayEnabled_ = false;
    bool isMuted_ = false;
    bool isTimeShiftEnabled_ = true;
    bool isBackgroundPlaybackEnabled_ = false;
    bool isPictureInPictureEnabled_ = false;
};

/// Loading and timing settings of the engine (tweaksConfig). Every setter tells the change
/// handlers.
class VendorTweaksConfig final : public VendorConfigGroup {
public:
    /// Whether the platform's HLS parser is used instead of the engine's.
    [[nodiscard]] bool isNativeHlsParsingEnabled() const { return isNativeHlsParsingEnabled_; }
    /// Sets isNativeHlsParsingEnabled().
    void setIsNativeHlsParsingEnabled(bool value);
    /// Whether the engine loads HLS playlists and segments itself.
    [[nodiscard]] bool isCustomHlsLoadingEnabled() const { return isCustomHlsLoadingEnabled_; }
    /// Sets isCustomHlsLoadingEnabled().
    void setIsCustomHlsLoadingEnabled(bool value);
    /// Seconds between two time-changed callbacks.
    [[nodiscard]] double timeChangedInterval() const { return timeChangedInterval_; }
    /// Sets timeChangedInterval(), in seconds.
    void setTimeChangedInterval(double seconds);
    /// Whether subtitles are hidden during a seek.
    [[nodiscard]] bool disableSubtitleTracksWhileSeeking() const {
        return disableSubtitleTracksWhileSeeking_;
    }
    /// Sets disableSubtitleTracksWhileSeeking().
    void setDisableSubtitleTracksWhileSeeking(bool value);

private:
    friend class VendorPlayerConfig;
    explicit VendorTweaksConfig(VendorPlayerConfig& owner) : VendorConfigGroup(owner) {}

    bool isNativeHlsParsingEnabled_ = false;
    bool isCustomHlsLoadingEnabled_ = false;
    double timeChangedInterval_ = 0.2;
    bool disableSubtitleTracksWhileSeeking_ = false;
};

/// Adaptive-bitrate settings of the engine (adaptationConfig).
class VendorAdaptationConfig final : public VendorConfigGroup {
public:
    /// Highest bitrate (bits per second) the engine may choose; 0 means no limit.
    [[nodiscard]] std::uint64_t maxSelectableBitrate() const { return maxSelectableBitrate_; }
    /// Sets maxSelectableBitrate(), in bits per second; tells the change handlers.
    void setMaxSelectableBitrate(std::uint64_t bitsPerSecond);

private:
    friend class VendorPlayerConfig;
    explicit VendorAdaptationConfig(VendorPlayerConfig& owner) : VendorConfigGroup(owner) {}

    std::uint64_t maxSelectableBitrate_ = 0;
};

/// Buffer settings of one media type.
class VendorBufferMediaTypeConfig final : public VendorConfigGroup {
public:
    /// Seconds of media to buffer ahead of the playback position; 0 lets the engine choose.
    [[nodiscard]] double forwardDuration() const { return forwardDuration_; }
    /// Sets forwardDuration(), in seconds; tells the change handlers.
    void setForwardDuration(double seconds);

private:
    friend class VendorBufferConfig;
    explicit VendorBufferMediaTypeConfig(VendorPlayerConfig& owner) : VendorConfigGroup(owner) {}

    double forwardDuration_ = 0.0;
};

/// Buffer settings of the engine (bufferConfig), per media type.
class VendorBufferConfig {
public:
    VendorBufferConfig(const VendorBufferConfig&) = delete;
    VendorBufferConfig& operator=(const VendorBufferConfig&) = delete;

    /// The settings for audio and video together.
    [[nodiscard]] VendorBufferMediaTypeConfig& audioAndVideo() { return audioAndVideo_; }
    /// The settings for audio and video together.
    [[nodiscard]] const VendorBufferMediaTypeConfig& audioAndVideo() const {
        return audioAndVideo_;
    }

private:
    friend class VendorPlayerConfig;
    explicit VendorBufferConfig(VendorPlayerConfig& owner) : audioAndVideo_(owner) {}

    VendorBufferMediaTypeConfig audioAndVideo_;
};

/// Presentation settings of the engine (styleConfig).
class VendorStyleConfig final : public VendorConfigGroup {
public:
    /// Whether the engine shows its own playback controls.
    [[nodiscard]] bool isUiEnabled() const { return isUiEnabled_; }
    /// Sets isUiEnabled(); tells the change handlers.
    void setIsUiEnabled(bool value);
    /// Which of the engine's control sets to show (an engine-defined raw value).
    [[nodiscard]] std::int32_t userInterfaceType() const { return userInterfaceType_; }
    /// Sets userInterfaceType(); tells the change handlers.
    void setUserInterfaceType(std::int32_t rawValue);

private:
    friend class VendorPlayerConfig;
    explicit VendorStyleConfig(VendorPlayerConfig& owner) : VendorConfigGroup(owner) {}

    bool isUiEnabled_ = true;
    std::int32_t userInterfaceType_ = 0;
};

/// The engine's configuration object, grouped as the engine reads it (playbackConfig, tweaksConfig,
/// adaptationConfig, bufferConfig, styleConfig).
class VendorPlayerConfig {
public:
    /// Called with the setting just written.
    using ChangeHandler = std::function<void(VendorPlayerSetting setting)>;
    /// Identifies a registered change handler; never 0.
    using HandlerToken = std::uint64_t;

    VendorPlayerConfig() = default;
    VendorPlayerConfig(const VendorPlayerConfig&) = delete;
    VendorPlayerConfig& operator=(const VendorPlayerConfig&) = delete;

    /// Playback settings.
    [[nodiscard]] VendorPlaybackConfig& playbackConfig() { return playbackConfig_; }
    /// Playback settings.
    [[nodiscard]] const VendorPlaybackConfig& playbackConfig() const { return playbackConfig_; }
    /// Loading and timing settings.
    [[nodiscard]] VendorTweaksConfig& tweaksConfig() { return tweaksConfig_; }
    /// Loading and timing settings.
    [[nodiscard]] const VendorTweaksConfig& tweaksConfig() const { return tweaksConfig_; }
    /// Adaptive-bitrate settings.
    [[nodiscard]] VendorAdaptationConfig& adaptationConfig() { return adaptationConfig_; }
    /// Adaptive-bitrate settings.
    [[nodiscard]] const VendorAdaptationConfig& adaptationConfig() const {
        return adaptationConfig_;
    }
    /// Buffer settings.
    [[nodiscard]] VendorBufferConfig& bufferConfig() { return bufferConfig_; }
    /// Buffer settings.
    [[nodiscard]] const VendorBufferConfig& bufferConfig() const { return bufferConfig_; }
    /// Presentation settings.
    [[nodiscard]] VendorStyleConfig& styleConfig() { return styleConfig_; }
    /// Presentation settings.
    [[nodiscard]] const VendorStyleConfig& styleConfig() const { return styleConfig_; }

    /// Calls `handler` after every later write, in registration order. A handler may add
    /// or remove handlers; the change affects the next write.
    [[nodiscard]] HandlerToken addChangeHandler(ChangeHandler handler);
    /// Removes the handler; unknown tokens are ignored.
    void removeChangeHandler(HandlerToken token);

private:
    friend class VendorConfigGroup;
    void notifyChanged(VendorPlayerSetting setting);

    VendorPlaybackConfig playbackConfig_{*this};
    VendorTweaksConfig tweaksConfig_{*this};
    VendorAdaptationConfig adaptationConfig_{*this};
    VendorBufferConfig bufferConfig_{*this};
    VendorStyleConfig styleConfig_{*this};
    std::vector<std::pair<HandlerToken, std::shared_ptr<const ChangeHandler>>> handlers_;
    HandlerToken nextToken_ = 1;
};

}  // namespace orlevo
