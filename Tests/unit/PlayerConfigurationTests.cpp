/*
 * Checks ORVPlayerConfiguration against the vendor configuration object it holds. The tests cover
 * its defaults and the twelve vendor settings writeAllSettings writes in a fixed order. They also
 * check that each setter stores its value and writes only its own vendor setting, and that setter
 * calls after a player is created reach that player's configuration. PlayerConfigurationAccess
 * gives the tests the held vendor object and the full write. Equality, the backend configuration's
 * accessors and its usability check come last.
 */
#include "Configuration/BackendConfigurationUsability.h"
#include "Configuration/PlayerConfigurationAccess.h"
#include "support/FakeVendorPlayer.h"

#include <orlevo/Configuration/ORVPlayerConfiguration.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace orlevo;

namespace {

using orlevo::detail::PlayerConfigurationAccess;
using ::testing::ElementsAre;

// Returns the held vendor object by reference, so vendorConfig must not return null here.
const VendorPlayerConfig& vendorOf(const ORVPlayerConfiguration& configuration) {
    return *PlayerConfigurationAccess::vendorConfig(configuration);
}

/// Records the names of the settings written into `config`.
std::vector<std::string>& recordWrites(VendorPlayerConfig& config,
                                       std::vector<std::string>& writes) {
    (void)config.addChangeHandler([&writes](VendorPlayerSetting setting) {
        // VendorPlayerSettingName gives the dotted names, such as playbackConfig.isMuted, that the
        // expectations compare; the handler keeps a reference, so writes must outlive config.
        writes.emplace_back(VendorPlayerSettingName(setting));
    });
    return writes;
}

// Every boolean default is false except time shift and custom HLS loading; the interval defaults
// to 1.0 and the bitrate cap and forward buffer to 0.
TEST(PlayerConfiguration, DefaultsReachTheVendorObject) {
    const ORVPlayerConfiguration configuration;
    EXPECT_FALSE(configuration.isAutoplayEnabled() || configuration.isUiEnabled() ||
                 configuration.isLoggingEnabled() || configuration.isMuted() ||
                 configuration.isBackgroundPlaybackEnabled() ||
                 configuration.isPictureInPictureEnabled() ||
                 configuration.isNativeHlsParsingEnabled() ||
                 configuration.disableSubtitleTracksWhileSeeking());
    EXPECT_TRUE(configuration.isTimeShiftEnabled());
    EXPECT_TRUE(configuration.isCustomHlsLoadingEnabled());
    EXPECT_EQ(configuration.timeChangedInterval(), 1.0);
    EXPECT_EQ(configuration.maxSelectableBitrate(), 0U);
    EXPECT_EQ(configuration.audioAndVideoForwardBufferDuration(), 0.0);
    EXPECT_FALSE(configuration.backendConfiguration().has_value());

    // A fresh vendor object starts from its own defaults; those that differ from ours
    // (custom HLS loading, interval, UI) show that the constructor wrote them.
    const VendorPlayerConfig fresh;
    EXPECT_FALSE(fresh.tweaksConfig().isCustomHlsLoadingEnabled());
    EXPECT_NE(fresh.tweaksConfig().timeChangedInterval(), 1.0);
    EXPECT_TRUE(fresh.styleConfig().isUiEnabled());

    // The held object shows our values, not the vendor's own defaults checked just above.
    const auto& vendor = vendorOf(configuration);
    EXPECT_TRUE(vendor.tweaksConfig().isCustomHlsLoadingEnabled());
    EXPECT_EQ(vendor.tweaksConfig().timeChangedInterval(), 1.0);
    EXPECT_FALSE(vendor.styleConfig().isUiEnabled());
    EXPECT_TRUE(vendor.playbackConfig().isTimeShiftEnabled());
    EXPECT_FALSE(vendor.playbackConfig().isMuted());
}

// Writes into a fresh target with the recorder attached first, so every write is seen; the list
// has twelve names, playback settings first and the UI switch last, and none for logging or the
// backend, which have no vendor setting.
TEST(PlayerConfiguration, ConstructionWritesEverySettingInOrder) {
    const ORVPlayerConfiguration configuration;
    VendorPlayerConfig target;
    std::vector<std::string> writes;
    recordWrites(target, writes);
    PlayerConfigurationAccess::writeAllSettings(configuration, target);
    EXPECT_THAT(
        writes,
        ElementsAre("playbackConfig.isMuted", "playbackConfig.isAutoplayEnabled",
                    "playbackConfig.isBackgroundPlaybackEnabled",
                    "playbackConfig.isTimeShiftEnabled", "playbackConfig.isPictureInPictureEnabled",
                    "tweaksConfig.isCustomHlsLoadingEnabled",
                    "tweaksConfig.isNativeHlsParsingEnabled", "tweaksConfig.timeChangedInterval",
                    "tweaksConfig.disableSubtitleTracksWhileSeeking",
                    "adaptationConfig.maxSelectableBitrate",
                    "bufferConfig.audioAndVideo.forwardDuration", "styleConfig.isUiEnabled"));
}

// One setter case: set applies a non-default value, readBack and vendorHolds confirm it on each
// side, and vendorSetting names the single write expected.
struct SetterCase {
    const char* name;
    std::function<void(ORVPlayerConfiguration&)> set;
    std::function<bool(const ORVPlayerConfiguration&)> readBack;
    std::function<bool(const VendorPlayerConfig&)> vendorHolds;
    const char* vendorSetting;  // nullptr: the setter writes nothing to the vendor object
};

class PlayerConfigurationSetter : public ::testing::TestWithParam<SetterCase> {};

// The recorder is attached after construction, so the constructor's own writes are not in the list
// and only the setter's remain.
TEST_P(PlayerConfigurationSetter, StoresTheValueAndWritesOnlyItsVendorSetting) {
    const auto& param = GetParam();
    ORVPlayerConfiguration configuration;
    std::vector<std::string> writes;
    recordWrites(*PlayerConfigurationAccess::vendorConfig(configuration), writes);

    param.set(configuration);

    EXPECT_TRUE(param.readBack(configuration));
    EXPECT_TRUE(param.vendorHolds(vendorOf(configuration)));
    if (param.vendorSetting != nullptr) {
        EXPECT_THAT(writes, ElementsAre(param.vendorSetting));
    } else {
        EXPECT_TRUE(writes.empty());
    }
}

// Each case sets a value other than the default, which is why time shift and custom HLS loading
// are set to false, so no vendor check passes on defaults alone; logging and the backend have no
// vendor setting, so their vendor check is always true.
INSTANTIATE_TEST_SUITE_P(
    Settings, PlayerConfigurationSetter,
    ::testing::Values(
        SetterCase{"Autoplay", [](auto& c) { c.setIsAutoplayEnabled(true); },
                   [](const auto& c) { return c.isAutoplayEnabled(); },
                   [](const auto& v) { return v.playbackConfig().isAutoplayEnabled(); },
                   "playbackConfig.isAutoplayEnabled"},
        SetterCase{"Ui", [](auto& c) { c.setIsUiEnabled(true); },
                   [](const auto& c) { return c.isUiEnabled(); },
                   [](const auto& v) { return v.styleConfig().isUiEnabled(); },
                   "styleConfig.isUiEnabled"},
        SetterCase{"Logging", [](auto& c) { c.setIsLoggingEnabled(true); },
                   [](const auto& c) { return c.isLoggingEnabled(); },
                   [](const auto&) { return true; }, nullptr},
        SetterCase{
            "Muted", [](auto& c) { c.setIsMuted(true); }, [](const auto& c) { return c.isMuted(); },
            [](const auto& v) { return v.playbackConfig().isMuted(); }, "playbackConfig.isMuted"},
        SetterCase{"TimeShift", [](auto& c) { c.setIsTimeShiftEnabled(false); },
                   [](const auto& c) { return !c.isTimeShiftEnabled(); },
                   [](const auto& v) { return !v.playbackConfig().isTimeShiftEnabled(); },
                   "playbackConfig.isTimeShiftEnabled"},
        SetterCase{"BackgroundPlayback", [](auto& c) { c.setIsBackgroundPlaybackEnabled(true); },
                   [](const auto& c) { return c.isBackgroundPlaybackEnabled(); },
                   [](const auto& v) { return v.playbackConfig().isBackgroundPlaybackEnabled(); },
                   "playbackConfig.isBackgroundPlaybackEnabled"},
        SetterCase{"PictureInPicture", [](auto& c) { c.setIsPictureInPictureEnabled(true); },
                   [](const auto& c) { return c.isPictureInPictureEnabled(); },
                   [](const auto& v) { return v.playbackConfig().isPictureInPictureEnabled(); },
                   "playbackConfig.isPictureInPictureEnabled"},
        SetterCase{"NativeHlsParsing", [](auto& c) { c.setIsNativeHlsParsingEnabled(true); },
                   [](const auto& c) { return c.isNativeHlsParsingEnabled(); },
                   [](const auto& v) { return v.tweaksConfig().isNativeHlsParsingEnabled(); },
                   "tweaksConfig.isNativeHlsParsingEnabled"},
        SetterCase{"CustomHlsLoading", [](auto& c) { c.setIsCustomHlsLoadingEnabled(false); },
                   [](const auto& c) { return !c.isCustomHlsLoadingEnabled(); },
                   [](const auto& v) { return !v.tweaksConfig().isCustomHlsLoadingEnabled(); },
                   "tweaksConfig.isCustomHlsLoadingEnabled"},
        SetterCase{"TimeChangedInterval", [](auto& c) { c.setTimeChangedInterval(0.25); },
                   [](const auto& c) { return c.timeChangedInterval() == 0.25; },
                   [](const auto& v) { return v.tweaksConfig().timeChangedInterval() == 0.25; },
                   "tweaksConfig.timeChangedInterval"},
        SetterCase{
            "SubtitlesWhileSeeking", [](auto& c) { c.setDisableSubtitleTracksWhileSeeking(true); },
            [](const auto& c) { return c.disableSubtitleTracksWhileSeeking(); },
            [](const auto& v) { return v.tweaksConfig().disableSubtitleTracksWhileSeeking(); },
            "tweaksConfig.disableSubtitleTracksWhileSeeking"},
        SetterCase{
            "MaxSelectableBitrate", [](auto& c) { c.setMaxSelectableBitrate(4'000'000); },
            [](const auto& c) { return c.maxSelectableBitrate() == 4'000'000U; },
            [](const auto& v) { return v.adaptationConfig().maxSelectableBitrate() == 4'000'000U; },
            "adaptationConfig.maxSelectableBitrate"},
        SetterCase{
            "ForwardBuffer", [](auto& c) { c.setAudioAndVideoForwardBufferDuration(40); },
            [](const auto& c) { return c.audioAndVideoForwardBufferDuration() == 40; },
            [](const auto& v) { return v.bufferConfig().audioAndVideo().forwardDuration() == 40; },
            "bufferConfig.audioAndVideo.forwardDuration"},
        SetterCase{
            "Backend",
            [](auto& c) { c.setBackendConfiguration(ORVBackendConfiguration("s", "t", "a", "o")); },
            [](const auto& c) { return c.backendConfiguration()->ownerUid() == "o"; },
            [](const auto&) { return true; }, nullptr}),
    [](const ::testing::TestParamInfo<SetterCase>& caseInfo) { return caseInfo.param.name; });

// createPlayer receives the configuration's vendor object; the two setter calls made afterwards
// then show in the config the fake player holds.
TEST(PlayerConfiguration, ChangesAfterThePlayerExistsReachTheEnginesObject) {
    const auto configuration = std::make_shared<ORVPlayerConfiguration>();
    orlevo::testing::FakeVendorPlayerFactory factory;
    (void)factory.createPlayer(PlayerConfigurationAccess::vendorConfig(*configuration));
    const auto& engineConfig = factory.player()->config();

    configuration->setMaxSelectableBitrate(2'500'000);
    configuration->setIsMuted(true);

    EXPECT_EQ(engineConfig->adaptationConfig().maxSelectableBitrate(), 2'500'000U);
    EXPECT_TRUE(engineConfig->playbackConfig().isMuted());
}

TEST(PlayerConfigurationEquality, ComparesTheListedSettingsAndTheBackend) {
    ORVPlayerConfiguration a;
    ORVPlayerConfiguration b;
    EXPECT_EQ(a, b);

    b.setIsLoggingEnabled(true);
    EXPECT_EQ(a, b) << "the logging switch takes no part";

    // One change per compared setting, thirteen in all; each must break equality in both argument
    // orders, so a comparison that skips a setting on either side is caught.
    const std::vector<std::function<void(ORVPlayerConfiguration&)>> changes = {
        [](auto& c) { c.setIsMuted(true); },
        [](auto& c) { c.setIsAutoplayEnabled(true); },
        [](auto& c) { c.setIsBackgroundPlaybackEnabled(true); },
        [](auto& c) { c.setIsTimeShiftEnabled(false); },
        [](auto& c) { c.setIsPictureInPictureEnabled(true); },
        [](auto& c) { c.setIsCustomHlsLoadingEnabled(false); },
        [](auto& c) { c.setIsNativeHlsParsingEnabled(true); },
        [](auto& c) { c.setTimeChangedInterval(2); },
        [](auto& c) { c.setDisableSubtitleTracksWhileSeeking(true); },
        [](auto& c) { c.setMaxSelectableBitrate(1); },
        [](auto& c) { c.setAudioAndVideoForwardBufferDuration(5); },
        [](auto& c) { c.setIsUiEnabled(true); },
        [](auto& c) { c.setBackendConfiguration(ORVBackendConfiguration("s", "t", "a", "o")); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ORVPlayerConfiguration changed;
        changes[i](changed);
        EXPECT_NE(a, changed) << "change " << i;
        EXPECT_NE(changed, a) << "change " << i;
    }

    // Backends compare by value: equal fields give equal configurations, and a different owner
    // alone makes them unequal.
    ORVPlayerConfiguration withBackend1;
    ORVPlayerConfiguration withBackend2;
    withBackend1.setBackendConfiguration(ORVBackendConfiguration("s", "t", "a", "o"));
    withBackend2.setBackendConfiguration(ORVBackendConfiguration("s", "t", "a", "o"));
    EXPECT_EQ(withBackend1, withBackend2);
    withBackend2.setBackendConfiguration(ORVBackendConfiguration("s", "t", "a", "other"));
    EXPECT_NE(withBackend1, withBackend2);
}

// The constructor takes server URL, token, account and owner in that order; swapping the last two
// gives an unequal configuration.
TEST(BackendConfiguration, StoresAccountAndOwnerDespiteTheArgumentOrder) {
    const ORVBackendConfiguration configuration("https://backend", "token", "account", "owner");
    EXPECT_EQ(configuration.serverUrl(), "https://backend");
    EXPECT_EQ(configuration.authToken(), "token");
    EXPECT_EQ(configuration.accountId(), "account");
    EXPECT_EQ(configuration.ownerUid(), "owner");
    EXPECT_NE(configuration,
              ORVBackendConfiguration("https://backend", "token", "owner", "account"));
}

// A usable configuration must be present with a non-empty server URL, token and owner; an empty
// account is accepted.
TEST(BackendConfiguration, IsUsableWithServerTokenAndOwner) {
    using orlevo::detail::isUsable;
    EXPECT_TRUE(isUsable(ORVBackendConfiguration("s", "t", "", "o")));
    EXPECT_FALSE(isUsable(std::nullopt));
    EXPECT_FALSE(isUsable(ORVBackendConfiguration("", "t", "a", "o")));
    EXPECT_FALSE(isUsable(ORVBackendConfiguration("s", "", "a", "o")));
    EXPECT_FALSE(isUsable(ORVBackendConfiguration("s", "t", "a", "")));
}

}  // namespace
