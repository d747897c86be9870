/*
 * Exercises the fake vendor player used by other tests: it records each command as a line of text
 * while keeping the resulting state, delivers callbacks to weakly held listeners in registration
 * order over a snapshot taken before delivery, and removes one registration per removal call. The
 * factory keeps the player and view it created, and the view records its own commands and asks a
 * weakly held fullscreen handler. VendorPlayerConfig announces each write to its change handlers
 * until their token is removed.
 */
#include "support/FakeVendorPlayer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace orlevo;

namespace {

using orlevo::testing::FakeVendorPlayer;
using orlevo::testing::FakeVendorPlayerFactory;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// Logs the callbacks it receives as text; may run an action inside onSeek.
class RecordingVendorListener final : public VendorPlayerListener {
public:
    // log_ is a reference, so the vector must outlive the listener; several listeners share one
    // vector so their relative order shows.
    RecordingVendorListener(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}

    void onSeek(const VendorSeekEvent& event, VendorPlayer& /*player*/) override {
        // Times are cut to whole numbers, so a seek from 10 to 95 logs as 10->95.
        log_.push_back(name_ + ":onSeek:" + std::to_string(static_cast<int>(event.from.time)) +
                       "->" + std::to_string(static_cast<int>(event.to.time)));
        // duringSeek runs after the line is logged, letting a test change registrations in the
        // middle of a delivery.
        if (duringSeek) {
            duringSeek();
        }
    }
    void onSourceLoaded(const VendorSourceLoadedEvent& /*event*/, VendorPlayer& player) override {
        log_.push_back(name_ + ":onSourceLoaded:duration=" +
                       std::to_string(static_cast<int>(player.duration())));
    }

    std::function<void()> duringSeek;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

TEST(FakeVendorPlayer, RecordsCommandsInOrderAndKeepsTheirState) {
    FakeVendorPlayer player;
    auto source = std::make_shared<VendorSourceConfig>("https://cdn/x.m3u8", VendorSourceType::hls);
    source->setOptions({30.0, VendorTimelineReferencePoint::start});

    player.load(source);
    player.play();
    player.seek(95);
    player.setVolume(30);
    player.buffer().setTargetLevel(10);
    // Clearing the subtitle is logged as setSubtitle:none, and the time shift below keeps its
    // fraction in the log as -60.5.
    player.setSubtitle(std::nullopt);
    player.setSubtitle("en");
    player.setTimeShift(-60.5);
    player.mute();
    player.unload();

    EXPECT_THAT(player.commands(),
                ElementsAre("load:https://cdn/x.m3u8", "play", "seek:95", "setVolume:30",
                            "setTargetLevel:10", "setSubtitle:none", "setSubtitle:en",
                            "setTimeShift:-60.5", "mute", "unload"));
    // This compares pointers, so the fake keeps the very source object passed to load.
    EXPECT_EQ(player.lastSource(), source);
    // unload is logged but leaves playing, volume, mute and time shift as they were, as the checks
    // from here on show.
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.volume(), 30);
    EXPECT_TRUE(player.isMuted());
    EXPECT_EQ(player.timeShift(), -60.5);
    EXPECT_EQ(player.buffer().getLevel(VendorBufferType::forwardDuration).targetLevel, 10);
}

TEST(FakeVendorPlayer, RaisesCallbacksInRegistrationOrderOverASnapshot) {
    FakeVendorPlayer player;
    player.state().duration = 600;
    std::vector<std::string> log;
    auto first = std::make_shared<RecordingVendorListener>("first", log);
    auto second = std::make_shared<RecordingVendorListener>("second", log);
    auto gone = std::make_shared<RecordingVendorListener>("gone", log);
    player.addPlayerListener(first);
    player.addPlayerListener(gone);
    player.addPlayerListener(second);
    gone.reset();  // the player holds listeners weakly

    // The first listener removes itself and the second during delivery: both still hear
    // this callback, neither hears the next.
    first->duringSeek = [&] {
        player.removePlayerListener(first.get());
        player.removePlayerListener(second.get());
    };
    // The snapshot lets second hear onSeek after being removed, and the expired gone entry is
    // skipped, so exactly two lines appear, in registration order.
    player.raise(&VendorPlayerListener::onSeek, VendorSeekEvent{{10}, {95}});
    player.raise(&VendorPlayerListener::onSourceLoaded, VendorSourceLoadedEvent{});

    EXPECT_THAT(log, ElementsAre("first:onSeek:10->95", "second:onSeek:10->95"));
    // The expired registration is not listed either, so nothing is left after both removals.
    EXPECT_THAT(player.listeners(), IsEmpty());

    player.addPlayerListener(second);
    player.raise(&VendorPlayerListener::onSourceLoaded, VendorSourceLoadedEvent{});
    // The listener reads the duration through the player it is handed, which gives the 600 set on
    // the fake's state.
    EXPECT_EQ(log.back(), "second:onSourceLoaded:duration=600");
}

TEST(FakeVendorPlayer, RemovalTakesOnlyTheFirstOfDuplicateRegistrations) {
    FakeVendorPlayer player;
    std::vector<std::string> log;
    auto listener = std::make_shared<RecordingVendorListener>("l", log);
    player.addPlayerListener(listener);
    player.addPlayerListener(listener);
    // Two registrations of one listener and one removal leave exactly one, so the callback fires
    // once.
    player.removePlayerListener(listener.get());
    RecordingVendorListener unknown("u", log);
    // Removing a listener that was never added changes nothing.
    player.removePlayerListener(&unknown);

    player.raise(&VendorPlayerListener::onSeek, VendorSeekEvent{{1}, {2}});
    EXPECT_THAT(log, ElementsAre("l:onSeek:1->2"));
}

class FakeFullscreenHandler final : public VendorFullscreenHandler {
public:
    // Always true, so a true answer from the view can only come from this handler.
    [[nodiscard]] bool isFullscreen() const override { return true; }
    void onFullscreenRequested() override {}
    void onFullscreenExitRequested() override {}
};

TEST(FakeVendorPlayerFactory, CreatesAViewWhoseFullscreenAnswerFollowsItsHandler) {
    FakeVendorPlayerFactory factory;
    const auto config = std::make_shared<VendorPlayerConfig>();
    const auto player = factory.createPlayer(config);
    const auto view = factory.createPlayerView(player);
    EXPECT_EQ(factory.player()->config(), config);
    EXPECT_EQ(factory.view()->player(), player);

    EXPECT_FALSE(view->isFullscreen());
    auto handler = std::make_shared<FakeFullscreenHandler>();
    view->setFullscreenHandler(handler);
    EXPECT_TRUE(view->isFullscreen());
    // The view does not keep the handler alive: once the last shared pointer is gone, the view
    // answers false.
    handler.reset();
    EXPECT_FALSE(view->isFullscreen()) << "a released handler answers nothing";
    view->enterFullscreen();
    // The isFullscreen queries are not recorded as commands, only the two calls that change the
    // view.
    EXPECT_THAT(factory.view()->commands(), ElementsAre("setFullscreenHandler", "enterFullscreen"));
}

TEST(VendorPlayerConfig, AnnouncesEveryWriteToTheHandlersUntilRemoved) {
    VendorPlayerConfig config;
    std::vector<std::string> writes;
    const auto token = config.addChangeHandler([&writes](VendorPlayerSetting setting) {
        writes.emplace_back(VendorPlayerSettingName(setting));
    });

    config.adaptationConfig().setMaxSelectableBitrate(800'000);
    config.styleConfig().setUserInterfaceType(2);
    // The same value written twice is announced twice; handlers get no deduplication.
    config.styleConfig().setUserInterfaceType(2);
    config.removeChangeHandler(token);
    // After removal the write is stored but no longer announced, as the last check shows.
    config.playbackConfig().setIsMuted(true);

    EXPECT_THAT(writes,
                ElementsAre("adaptationConfig.maxSelectableBitrate",
                            "styleConfig.userInterfaceType", "styleConfig.userInterfaceType"));
    EXPECT_EQ(config.adaptationConfig().maxSelectableBitrate(), 800'000U);
    EXPECT_TRUE(config.playbackConfig().isMuted());
}

}  // namespace
