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
    explicit VendorConfigGroup(VendorPlayerConfig& owner) : owner_(owner) {}
    ~VendorConfigGroup() = default;
    void changed(VendorPlayerSetting setting);

private:
    VendorPlayerConfig& owner_;
};

class VendorPlaybackConfig final : public VendorConfigGroup {
public:
    [[nodiscard]] bool isAutoplayEnabled() const { return isAutoplayEnabled_; }
    void setIsAutoplayEnabled(bool value);
    [[nodiscard]] bool isMuted() const { return isMuted_; }
    void setIsMuted(bool value);
    [[nodiscard]] bool isTimeShiftEnabled() const { return isTimeShiftEnabled_; }
    void setIsTimeShiftEnabled(bool value);
    [[nodiscard]] bool isBackgroundPlaybackEnabled() const { return isBackgroundPlaybackEnabled_; }
    void setIsBackgroundPlaybackEnabled(bool value);
    [[nodiscard]] bool isPictureInPictureEnabled() const { return isPictureInPictureEnabled_; }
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

class VendorTweaksConfig final : public VendorConfigGroup {
public:
    [[nodiscard]] bool isNativeHlsParsingEnabled() const { return isNativeHlsParsingEnabled_; }
    void setIsNativeHlsParsingEnabled(bool value);
    [[nodiscard]] bool isCustomHlsLoadingEnabled() const { return isCustomHlsLoadingEnabled_; }
    void setIsCustomHlsLoadingEnabled(bool value);
    /// Seconds between two time-changed callbacks.
    [[nodiscard]] double timeChangedInterval() const { return timeChangedInterval_; }
    void setTimeChangedInterval(double seconds);
    [[nodiscard]] bool disableSubtitleTracksWhileSeeking() const {
        return disableSubtitleTracksWhileSeeking_;
    }
    void setDisableSubtitleTracksWhileSeeking(bool value);

private:
    friend class VendorPlayerConfig;
    explicit VendorTweaksConfig(VendorPlayerConfig& owner) : VendorConfigGroup(owner) {}

    bool isNativeHlsParsingEnabled_ = false;
    bool isCustomHlsLoadingEnabled_ = false;
    double timeChangedInterval_ = 0.2;
    bool disableSubtitleTracksWhileSeeking_ = false;
};

class VendorAdaptationConfig final : public VendorConfigGroup {
public:
    /// Highest bitrate (bits per second) the engine may choose; 0 means no limit.
    [[nodiscard]] std::uint64_t maxSelectableBitrate() const { return maxSelectableBitrate_; }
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
    void setForwardDuration(double seconds);

private:
    friend class VendorBufferConfig;
    explicit VendorBufferMediaTypeConfig(VendorPlayerConfig& owner) : VendorConfigGroup(owner) {}

    double forwardDuration_ = 0.0;
};

class VendorBufferConfig {
public:
    VendorBufferConfig(const VendorBufferConfig&) = delete;
    VendorBufferConfig& operator=(const VendorBufferConfig&) = delete;

    [[nodiscard]] VendorBufferMediaTypeConfig& audioAndVideo() { return audioAndVideo_; }
    [[nodiscard]] const VendorBufferMediaTypeConfig& audioAndVideo() const {
        return audioAndVideo_;
    }

private:
    friend class VendorPlayerConfig;
    explicit VendorBufferConfig(VendorPlayerConfig& owner) : audioAndVideo_(owner) {}

    VendorBufferMediaTypeConfig audioAndVideo_;
};

class VendorStyleConfig final : public VendorConfigGroup {
public:
    /// Whether the engine shows its own playback controls.
    [[nodiscard]] bool isUiEnabled() const { return isUiEnabled_; }
    void setIsUiEnabled(bool value);
    /// Which of the engine's control sets to show (an engine-defined raw value).
    [[nodiscard]] std::int32_t userInterfaceType() const { return userInterfaceType_; }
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
    using ChangeHandler = std::function<void(VendorPlayerSetting setting)>;
    using HandlerToken = std::uint64_t;

    VendorPlayerConfig() = default;
    VendorPlayerConfig(const VendorPlayerConfig&) = delete;
    VendorPlayerConfig& operator=(const VendorPlayerConfig&) = delete;

    [[nodiscard]] VendorPlaybackConfig& playbackConfig() { return playbackConfig_; }
    [[nodiscard]] const VendorPlaybackConfig& playbackConfig() const { return playbackConfig_; }
    [[nodiscard]] VendorTweaksConfig& tweaksConfig() { return tweaksConfig_; }
    [[nodiscard]] const VendorTweaksConfig& tweaksConfig() const { return tweaksConfig_; }
    [[nodiscard]] VendorAdaptationConfig& adaptationConfig() { return adaptationConfig_; }
    [[nodiscard]] const VendorAdaptationConfig& adaptationConfig() const {
        return adaptationConfig_;
    }
    [[nodiscard]] VendorBufferConfig& bufferConfig() { return bufferConfig_; }
    [[nodiscard]] const VendorBufferConfig& bufferConfig() const { return bufferConfig_; }
    [[nodiscard]] VendorStyleConfig& styleConfig() { return styleConfig_; }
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
