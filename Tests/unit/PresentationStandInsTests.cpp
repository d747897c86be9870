#include "Platform/Headless/HeadlessPictureInPictureController.h"
#include "Platform/Headless/RecordingAnalyticsCollector.h"
#include "support/ManualScheduler.h"
#include "support/RecordingCollectorFactory.h"

#include <orlevo/Platform/PlatformView.h>
#include <orlevo/Platform/VideoLayer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace orlevo;

namespace orlevo {
// Readable failures for rectangles (found by argument-dependent lookup).
static void PrintTo(const ViewRect& rect, std::ostream* out) {
    *out << "{" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << "}";
}
}  // namespace orlevo

namespace {

using orlevo::detail::AnalyticsCollectorCall;
using orlevo::detail::AnalyticsCollectorConfig;
using orlevo::detail::HeadlessPictureInPictureController;
using orlevo::detail::PictureInPictureController;
using orlevo::detail::PictureInPictureControllerDelegate;
using orlevo::detail::RecordingAnalyticsCollector;
using orlevo::testing::ManualScheduler;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ViewPtr = std::shared_ptr<PlatformView>;

// Views are made shared because addSubview refuses a parent that has no shared owner, as
// RefusesSubviewsThatWouldBreakTheTree shows.
ViewPtr makeView(ViewRect frame = {}) {
    return std::make_shared<PlatformView>(frame);
}

// ---- View hierarchy ------------------------------------------------------------

TEST(PlatformViewTest, SubviewsKeepOrderAndMoveBetweenParents) {
    auto parent = makeView();
    auto other = makeView();
    auto a = makeView();
    auto b = makeView();
    auto c = makeView();

    EXPECT_TRUE(parent->addSubview(a));
    EXPECT_TRUE(parent->addSubview(b));
    EXPECT_TRUE(parent->addSubview(c));
    EXPECT_THAT(parent->subviews(), ElementsAre(a, b, c));
    EXPECT_EQ(a->superview(), parent);

    // Subviews are ordered back to front, so bringing a to the front moves it to the end of the
    // list.
    parent->bringSubviewToFront(a);
    EXPECT_THAT(parent->subviews(), ElementsAre(b, c, a));
    parent->bringSubviewToFront(other);  // not a subview: nothing
    EXPECT_THAT(parent->subviews(), ElementsAre(b, c, a));

    // Re-adding a view that is already a subview does not duplicate it; it moves to the end, like
    // bringSubviewToFront.
    EXPECT_TRUE(parent->addSubview(b));  // adding again moves it to the top, once
    EXPECT_THAT(parent->subviews(), ElementsAre(c, a, b));

    // Adding c to other removes it from parent first, so c is never listed under two superviews.
    EXPECT_TRUE(other->addSubview(c));  // a view has one superview
    EXPECT_THAT(parent->subviews(), ElementsAre(a, b));
    EXPECT_THAT(other->subviews(), ElementsAre(c));
    EXPECT_EQ(c->superview(), other);

    a->removeFromSuperview();
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_THAT(parent->subviews(), ElementsAre(b));
    a->removeFromSuperview();  // already out: nothing
    EXPECT_THAT(parent->subviews(), ElementsAre(b));
}

TEST(PlatformViewTest, RefusesSubviewsThatWouldBreakTheTree) {
    auto root = makeView();
    auto child = makeView();
    auto grandchild = makeView();
    ASSERT_TRUE(root->addSubview(child));
    ASSERT_TRUE(child->addSubview(grandchild));

    // Null, the view itself, an ancestor (root) and the view's own parent (child) are all refused,
    // and every list stays unchanged.
    EXPECT_FALSE(child->addSubview(nullptr));
    EXPECT_FALSE(child->addSubview(child));
    EXPECT_FALSE(grandchild->addSubview(root));
    EXPECT_FALSE(grandchild->addSubview(child));
    EXPECT_THAT(root->subviews(), ElementsAre(child));
    EXPECT_THAT(child->subviews(), ElementsAre(grandchild));
    EXPECT_THAT(grandchild->subviews(), IsEmpty());

    // A stack-allocated view has no shared owner to be held weakly as a superview, so addSubview
    // returns false and adds nothing.
    PlatformView notShared;  // cannot be anyone's weakly held parent
    EXPECT_FALSE(notShared.addSubview(makeView()));
    EXPECT_THAT(notShared.subviews(), IsEmpty());
}

TEST(PlatformViewTest, LifetimesFollowOwnership) {
    auto parent = makeView();
    std::weak_ptr<PlatformView> onlyOwnedByParent;
    {
        auto child = makeView();
        onlyOwnedByParent = child;
        ASSERT_TRUE(parent->addSubview(child));
    }
    // Once the inner scope ends, parent is the child's only owner.
    ASSERT_FALSE(onlyOwnedByParent.expired());
    // The parent holds the last reference while the view removes itself.
    onlyOwnedByParent.lock()->removeFromSuperview();
    // The lock() temporary keeps the view alive through its own removeFromSuperview; once that
    // statement ends, nothing owns it.
    EXPECT_TRUE(onlyOwnedByParent.expired());
    EXPECT_THAT(parent->subviews(), IsEmpty());

    auto survivor = makeView();
    ASSERT_TRUE(parent->addSubview(survivor));
    parent.reset();
    // The superview is held weakly, so once parent is destroyed the survivor reports no superview
    // instead of a dangling one.
    EXPECT_EQ(survivor->superview(), nullptr);
}

TEST(PlatformViewTest, BoundsShareTheFrameSize) {
    auto view = makeView({10, 20, 300, 200});
    EXPECT_EQ(view->bounds(), (ViewRect{0, 0, 300, 200}));
    // Bounds carry an origin of their own but share the size with the frame. Here frame {10, 20,
    // 300, 200} plus bounds {5, 5, 100, 50} gives frame {10, 20, 100, 50}.
    view->setBounds({5, 5, 100, 50});
    EXPECT_EQ(view->frame(), (ViewRect{10, 20, 100, 50}));
    EXPECT_EQ(view->bounds(), (ViewRect{5, 5, 100, 50}));
}

struct AutoresizingCase {
    std::string name;
    ViewAutoresizing mask;
    // The parent grows by 100 in width and 60 in height, and each case's after is where that
    // growth leaves the child.
    ViewRect before;  // in a 100 x 100 superview that grows to 200 x 160
    ViewRect after;
};

void PrintTo(const AutoresizingCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class AutoresizingTest : public ::testing::TestWithParam<AutoresizingCase> {};

TEST_P(AutoresizingTest, SubviewFollowsSuperviewResize) {
    const auto& param = GetParam();
    auto parent = makeView({0, 0, 100, 100});
    auto child = makeView(param.before);
    // The mask is set before adding, and only the parent's later setFrame triggers the resize.
    child->setAutoresizingMask(param.mask);
    ASSERT_TRUE(parent->addSubview(child));

    parent->setFrame({0, 0, 200, 160});
    EXPECT_EQ(child->frame(), param.after);
}

// Growth goes to the flexible parts in proportion to their current lengths. With both leading
// margins flexible, x becomes 10 + 100 = 110 and y becomes 10 + 60 = 70. With left 20 and right 60
// flexible, the 100 splits 25 and 75, so x = 45. With left 25, width 50 and right 25, the split is
// 25, 50 and 25, giving x = 50 and width = 100.
INSTANTIATE_TEST_SUITE_P(
    Masks, AutoresizingTest,
    ::testing::Values(
        AutoresizingCase{"None", ViewAutoresizing::none, {10, 10, 50, 50}, {10, 10, 50, 50}},
        AutoresizingCase{"FlexibleSizeFillsParent",
                         ViewAutoresizing::flexibleWidth | ViewAutoresizing::flexibleHeight,
                         {0, 0, 100, 100},
                         {0, 0, 200, 160}},
        AutoresizingCase{"FlexibleLeadingMargins",
                         ViewAutoresizing::flexibleLeftMargin | ViewAutoresizing::flexibleTopMargin,
                         {10, 10, 50, 50},
                         {110, 70, 50, 50}},
        AutoresizingCase{
            "FlexibleMarginsSplitByLength",
            ViewAutoresizing::flexibleLeftMargin | ViewAutoresizing::flexibleRightMargin,
            {20, 0, 20, 100},
            {45, 0, 20, 100}},
        AutoresizingCase{"AllFlexibleShareProportionally",
                         ViewAutoresizing::flexibleLeftMargin | ViewAutoresizing::flexibleWidth |
                             ViewAutoresizing::flexibleRightMargin,
                         {25, 0, 50, 100},
                         {50, 0, 100, 100}}),
    [](const ::testing::TestParamInfo<AutoresizingCase>& testCase) { return testCase.param.name; });

TEST(PlatformViewTest, ResizingReachesNestedViews) {
    const auto fill = ViewAutoresizing::flexibleWidth | ViewAutoresizing::flexibleHeight;
    // Pins the combined mask's raw value, so the numeric encoding of the flags cannot change
    // unnoticed.
    EXPECT_EQ(static_cast<std::uint32_t>(fill), 18U);

    auto host = makeView({0, 0, 320, 180});
    // Both children start at the host's bounds, so full-size flexible masks keep them filling
    // their parent.
    auto playerView = makeView(host->bounds());
    auto overlay = makeView(host->bounds());
    playerView->setAutoresizingMask(fill);
    overlay->setAutoresizingMask(fill);
    ASSERT_TRUE(host->addSubview(playerView));
    ASSERT_TRUE(playerView->addSubview(overlay));

    // Changing bounds, not only frame, triggers autoresizing, and the change reaches overlay two
    // levels down through playerView's own resize.
    host->setBounds({0, 0, 1280, 720});
    EXPECT_EQ(playerView->frame(), (ViewRect{0, 0, 1280, 720}));
    EXPECT_EQ(overlay->frame(), (ViewRect{0, 0, 1280, 720}));
}

TEST(PlatformViewTest, CarriesTheVideoLayerItWasGiven) {
    auto layer = std::make_shared<VideoLayer>();
    // The layer is passed at construction; views made without one report a null videoLayer.
    PlatformView withVideo({}, layer);
    EXPECT_EQ(withVideo.videoLayer(), layer);
    EXPECT_EQ(makeView()->videoLayer(), nullptr);
}

// The X11 setter and getter keep their meaning beside the handle that names the window
// system: a Wayland handle is no X11 window, and 0 clears whichever handle was set.
TEST(PlatformViewTest, NativeWindowHandlesKeepTheX11AccessorsMeaning) {
    PlatformView view;
    EXPECT_EQ(view.nativeWindowHandle().system, WindowSystem::none);
    // Setting an X11 window both returns that id from nativeWindow and records an X11 handle.
    view.setNativeWindow(0x2a00001);
    EXPECT_EQ(view.nativeWindow(), 0x2a00001U);
    EXPECT_EQ(view.nativeWindowHandle(), NativeWindowHandle::x11(0x2a00001));
    EXPECT_EQ(view.nativeWindowHandle().system, WindowSystem::x11);

    // These pointers are made from plain addresses and in this test are only stored and compared.
    auto* display = reinterpret_cast<wl_display*>(0x1000);
    auto* surface = reinterpret_cast<wl_surface*>(0x2000);
    view.setNativeWindowHandle(NativeWindowHandle::wayland(display, surface));
    // nativeWindow reports 0 while the current handle is not X11.
    EXPECT_EQ(view.nativeWindow(), 0U);
    EXPECT_EQ(view.nativeWindowHandle().system, WindowSystem::wayland);
    EXPECT_EQ(view.nativeWindowHandle().waylandDisplay, display);
    EXPECT_EQ(view.nativeWindowHandle().waylandSurface, surface);

    // Setting window 0 resets the handle to the default, whose system is none.
    view.setNativeWindow(0);
    EXPECT_EQ(view.nativeWindowHandle(), NativeWindowHandle{});
}

// ---- Video gravity observation -------------------------------------------------

using Gravity = VideoGravity;

// Formats a change as keyPath:old>new, with each gravity as its integer and "-" for an absent
// value, such as "videoGravity:0>1".
std::string describe(const VideoLayerChange& change) {
    auto text = [](const std::optional<Gravity>& gravity) {
        return gravity ? std::to_string(static_cast<int>(*gravity)) : std::string("-");
    };
    return change.keyPath + ":" + text(change.oldValue) + ">" + text(change.newValue);
}

TEST(VideoLayerTest, ObserversSeeEverySetWithTheValuesTheyAskedFor) {
    VideoLayer layer;
    EXPECT_EQ(layer.videoGravity(), Gravity::resizeAspect);
    std::vector<std::string> both;
    std::vector<std::string> newOnly;
    std::vector<std::string> none;
    // The three observers ask for both values, only the new one, and neither; each change carries
    // just the values its observer asked for.
    auto a =
        layer.observeVideoGravity({.oldValue = true, .newValue = true},
                                  [&](const auto& change) { both.push_back(describe(change)); });
    auto b = layer.observeVideoGravity(
        {.newValue = true}, [&](const auto& change) { newOnly.push_back(describe(change)); });
    auto c = layer.observeVideoGravity(
        {}, [&](const auto& change) { none.push_back(describe(change)); });

    layer.setVideoGravity(Gravity::resizeAspectFill);
    layer.setVideoGravity(Gravity::resizeAspectFill);  // unchanged: still a notification
    layer.setVideoGravity(Gravity::resize);

    EXPECT_EQ(layer.videoGravity(), Gravity::resize);
    // Each of the three sets notifies, and the old value is the gravity stored before that set.
    EXPECT_THAT(both, ElementsAre("videoGravity:0>1", "videoGravity:1>1", "videoGravity:1>2"));
    EXPECT_THAT(newOnly, ElementsAre("videoGravity:->1", "videoGravity:->1", "videoGravity:->2"));
    EXPECT_THAT(none, ElementsAre("videoGravity:->-", "videoGravity:->-", "videoGravity:->-"));
}

TEST(VideoLayerTest, PostedChangesArriveAsGiven) {
    VideoLayer layer;
    std::vector<std::string> seen;
    auto observation =
        layer.observeVideoGravity({.oldValue = true, .newValue = true},
                                  [&](const auto& change) { seen.push_back(describe(change)); });

    // postChange hands the given change to observers as it is, even for another key path, so a
    // videoGravity observer also receives the bounds change.
    layer.postChange({"videoGravity", std::nullopt, Gravity::resize});
    layer.postChange({"bounds", std::nullopt, std::nullopt});

    EXPECT_THAT(seen, ElementsAre("videoGravity:->2", "bounds:->-"));
    EXPECT_EQ(layer.videoGravity(), Gravity::resizeAspect);  // posting stores nothing
}

TEST(VideoLayerTest, ObserversRemovedDuringANotificationAreNotCalled) {
    VideoLayer layer;
    std::vector<std::string> calls;
    // The tokens are declared ahead so the first closure can refer to all of them, and to late, by
    // reference.
    VideoLayer::Observation first;
    VideoLayer::Observation second;
    VideoLayer::Observation third;
    VideoLayer::Observation late;
    first = layer.observeVideoGravity({}, [&](const auto&) {
        calls.push_back("first");
        first.invalidate();   // itself
        second.invalidate();  // one not yet called
        // An observer registered during a notification is kept, but is called only from the next
        // notification on.
        late = layer.observeVideoGravity({}, [&](const auto&) { calls.push_back("late"); });
    });
    second = layer.observeVideoGravity({}, [&](const auto&) { calls.push_back("second"); });
    third = layer.observeVideoGravity({}, [&](const auto&) { calls.push_back("third"); });

    layer.setVideoGravity(Gravity::resize);
    EXPECT_THAT(calls, ElementsAre("first", "third"));  // added during it: not this time
    EXPECT_FALSE(first.isValid());
    EXPECT_FALSE(second.isValid());
    // third and late remain; the two invalidated observations were removed.
    EXPECT_EQ(layer.observerCount(), 2U);

    calls.clear();
    layer.setVideoGravity(Gravity::resizeAspect);
    // Remaining observers are called in registration order, so late comes after third.
    EXPECT_THAT(calls, ElementsAre("third", "late"));
}

TEST(VideoLayerTest, ObservationEndsWithItsTokenAndOutlivesTheLayer) {
    auto layer = std::make_shared<VideoLayer>();
    int calls = 0;
    {
        auto scoped = layer->observeVideoGravity({}, [&](const auto&) { ++calls; });
        // Moving the token carries the observation over and leaves the source invalid.
        auto moved = std::move(scoped);
        EXPECT_FALSE(scoped.isValid());
        EXPECT_TRUE(moved.isValid());
        layer->setVideoGravity(Gravity::resize);
    }
    layer->setVideoGravity(Gravity::resize);
    // moved was destroyed at the end of the scope, ending the observation, so only the first set
    // is counted.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(layer->observerCount(), 0U);

    auto outliving = layer->observeVideoGravity({}, [&](const auto&) { ++calls; });
    // The token reports invalid once its layer is destroyed, instead of keeping the layer alive.
    layer.reset();
    EXPECT_FALSE(outliving.isValid());
    outliving.invalidate();  // harmless once the layer is gone
}

TEST(VideoLayerTest, AnObserverMayReleaseTheLayer) {
    auto layer = std::make_shared<VideoLayer>();
    std::vector<std::string> calls;
    auto releasing = layer->observeVideoGravity({}, [&](const auto&) {
        calls.push_back("releasing");
        // The observer destroys the layer during a notification; the following observer is not
        // called, and the call returns without further notifications.
        layer.reset();
    });
    auto after = layer->observeVideoGravity({}, [&](const auto&) { calls.push_back("after"); });

    layer->setVideoGravity(Gravity::resize);
    EXPECT_EQ(layer, nullptr);
    EXPECT_THAT(calls, ElementsAre("releasing"));
}

// ---- Picture-in-picture controller ---------------------------------------------

// Restores the process-wide support answer after each test.
class PictureInPictureTest : public ::testing::Test {
protected:
    // Puts back the support flag read at construction, so a test's setPictureInPictureSupported
    // does not leak into later tests.
    ~PictureInPictureTest() override {
        PictureInPictureController::setPictureInPictureSupported(supportedBefore_);
    }

    std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
    std::shared_ptr<VideoLayer> layer_ = std::make_shared<VideoLayer>();

private:
    // Initialized when the fixture is built, before the test body changes the flag.
    bool supportedBefore_ = PictureInPictureController::isPictureInPictureSupported();
};

// Logs each delegate callback with whether the controller reported active at that moment, which
// pins when the state flips relative to the callbacks.
class RecordingDelegate : public PictureInPictureControllerDelegate {
public:
    void pictureInPictureControllerWillStart(PictureInPictureController& controller) override {
        record("willStart", controller);
    }
    void pictureInPictureControllerDidStart(PictureInPictureController& controller) override {
        record("didStart", controller);
    }
    void pictureInPictureControllerWillStop(PictureInPictureController& controller) override {
        record("willStop", controller);
    }
    void pictureInPictureControllerDidStop(PictureInPictureController& controller) override {
        record("didStop", controller);
    }

    std::vector<std::string> calls;
    std::function<void()> onWillStart;

private:
    void record(const char* name, PictureInPictureController& controller) {
        calls.push_back(std::string(name) +
                        (controller.isPictureInPictureActive() ? " active" : " inactive"));
        // The hook runs after willStart is recorded, so the log keeps that entry even if the hook
        // destroys the controller.
        if (onWillStart && std::string(name) == "willStart") {
            onWillStart();
        }
    }
};

TEST_F(PictureInPictureTest, ControllersExistOnlyWhereSupported) {
    PictureInPictureController::setPictureInPictureSupported(false);
    EXPECT_FALSE(PictureInPictureController::isPictureInPictureSupported());
    // create and factory both return null when picture-in-picture is unsupported.
    EXPECT_EQ(HeadlessPictureInPictureController::create(layer_, scheduler_), nullptr);
    EXPECT_EQ(HeadlessPictureInPictureController::factory(scheduler_)(layer_), nullptr);

    PictureInPictureController::setPictureInPictureSupported(true);
    // Even when supported, a null layer or a null scheduler makes create return null.
    EXPECT_EQ(HeadlessPictureInPictureController::create(nullptr, scheduler_), nullptr);
    EXPECT_EQ(HeadlessPictureInPictureController::create(layer_, nullptr), nullptr);
    // factory binds the scheduler and returns a callable that takes the layer.
    auto controller = HeadlessPictureInPictureController::factory(scheduler_)(layer_);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->playerLayer(), layer_);
    EXPECT_FALSE(controller->isPictureInPictureActive());
}

TEST_F(PictureInPictureTest, DelegateHearsTransitionsInOrderAfterTheRequestReturns) {
    PictureInPictureController::setPictureInPictureSupported(true);
    auto controller = HeadlessPictureInPictureController::create(layer_, scheduler_);
    ASSERT_NE(controller, nullptr);
    auto delegate = std::make_shared<RecordingDelegate>();
    controller->setDelegate(delegate);
    EXPECT_EQ(controller->delegate(), delegate);

    // A stop while inactive does nothing; the start only queues work, so no callback runs and the
    // controller is not active until the scheduler runs.
    controller->stopPictureInPicture();  // not active: nothing
    controller->startPictureInPicture();
    EXPECT_THAT(delegate->calls, IsEmpty());
    EXPECT_FALSE(controller->isPictureInPictureActive());
    // A second start while one is pending adds no second start. The stop queued after it runs once
    // the start has finished.
    controller->startPictureInPicture();  // already on its way: one start only
    controller->stopPictureInPicture();
    scheduler_->runUntilIdle();

    // Active flips between will and did in each direction: inactive during willStart, active from
    // didStart until didStop.
    EXPECT_THAT(delegate->calls, ElementsAre("willStart inactive", "didStart active",
                                             "willStop active", "didStop inactive"));
    EXPECT_FALSE(controller->isPictureInPictureActive());

    delegate->calls.clear();
    controller->startPictureInPicture();
    scheduler_->runUntilIdle();
    EXPECT_TRUE(controller->isPictureInPictureActive());
    EXPECT_THAT(delegate->calls, ElementsAre("willStart inactive", "didStart active"));
}

TEST_F(PictureInPictureTest, DelegateIsHeldWeakly) {
    PictureInPictureController::setPictureInPictureSupported(true);
    auto controller = HeadlessPictureInPictureController::create(layer_, scheduler_);
    ASSERT_NE(controller, nullptr);
    auto delegate = std::make_shared<RecordingDelegate>();
    controller->setDelegate(delegate);
    delegate.reset();
    // The delegate is held weakly, so dropping the test's reference leaves the controller with
    // none.
    EXPECT_EQ(controller->delegate(), nullptr);

    controller->startPictureInPicture();
    scheduler_->runUntilIdle();
    // Transitions complete without a delegate; only the notifications are skipped.
    EXPECT_TRUE(controller->isPictureInPictureActive());

    // An empty delegate clears it; stopping still works with none set.
    controller->setDelegate({});
    controller->stopPictureInPicture();
    scheduler_->runUntilIdle();
    EXPECT_FALSE(controller->isPictureInPictureActive());
}

TEST_F(PictureInPictureTest, DestroyedControllerStopsCleanly) {
    PictureInPictureController::setPictureInPictureSupported(true);
    auto delegate = std::make_shared<RecordingDelegate>();

    // Destroyed before its request ran.
    auto early = HeadlessPictureInPictureController::create(layer_, scheduler_);
    ASSERT_NE(early, nullptr);
    early->setDelegate(delegate);
    early->startPictureInPicture();
    // The controller is destroyed before its queued start runs, and draining the scheduler
    // afterwards calls nothing.
    early.reset();
    scheduler_->runUntilIdle();
    EXPECT_THAT(delegate->calls, IsEmpty());

    // Destroyed by its delegate in the middle of a start.
    std::unique_ptr<PictureInPictureController> doomed =
        HeadlessPictureInPictureController::create(layer_, scheduler_);
    ASSERT_NE(doomed, nullptr);
    doomed->setDelegate(delegate);
    // The delegate destroys the controller from inside willStart, in the middle of the start.
    delegate->onWillStart = [&] { doomed.reset(); };
    doomed->startPictureInPicture();
    scheduler_->runUntilIdle();
    EXPECT_EQ(doomed, nullptr);
    // After that, the rest of the start is dropped: didStart never arrives, and only willStart is
    // logged.
    EXPECT_THAT(delegate->calls, ElementsAre("willStart inactive"));
}

// ---- Analytics collector -------------------------------------------------------

TEST(RecordingAnalyticsCollectorTest, RecordsItsValuesAndEveryAttachAndDetach) {
    AnalyticsCollectorConfig config;
    config.title = "Evening News";
    config.videoId = "media-42";
    config.cdnProvider = "edge-a";
    config.customerUserId = "user-7";
    config.customData5 = "five";
    RecordingAnalyticsCollector collector(config);
    // The collector keeps the config it was built with, compared field by field.
    EXPECT_EQ(collector.config(), config);
    EXPECT_FALSE(collector.isAttached());

    int first = 0;
    int second = 0;
    // A null player is ignored and leaves no record in calls.
    collector.attachPlayer(nullptr);  // nothing to watch: ignored
    collector.attachPlayer(&first);
    // Attaching while already attached is recorded as a plain attach, with no detach of the first
    // player in between.
    collector.attachPlayer(&second);
    EXPECT_EQ(collector.attachedPlayer(), &second);
    collector.detachPlayer();
    // A second detach with nothing attached is still recorded, with a null player.
    collector.detachPlayer();
    EXPECT_FALSE(collector.isAttached());

    using Kind = AnalyticsCollectorCall::Kind;
    EXPECT_THAT(collector.calls(), ElementsAre(AnalyticsCollectorCall{Kind::attach, &first},
                                               AnalyticsCollectorCall{Kind::attach, &second},
                                               AnalyticsCollectorCall{Kind::detach, &second},
                                               AnalyticsCollectorCall{Kind::detach, nullptr}));
}

TEST(RecordingAnalyticsCollectorTest, TestFactoryKeepsEveryCollectorItMade) {
    orlevo::testing::RecordingCollectorFactory recorder;
    auto make = recorder.factory();
    int player = 0;

    auto first = make(AnalyticsCollectorConfig{.title = "One"});
    first->attachPlayer(&player);
    // The recorder keeps its own reference, so the released collector survives and still reports
    // itself attached.
    first.reset();  // released without a detach, as a player replacing it would
    make(AnalyticsCollectorConfig{.title = "Two"})->attachPlayer(&player);

    ASSERT_EQ(recorder.collectors().size(), 2U);
    EXPECT_EQ(recorder.collectors()[0]->config().title, "One");
    EXPECT_TRUE(recorder.collectors()[0]->isAttached());
    EXPECT_EQ(recorder.collectors()[1]->config().title, "Two");

    // The static factory needs no recorder and builds a collector that keeps its config.
    auto plain = RecordingAnalyticsCollector::factory()(AnalyticsCollectorConfig{.videoId = "v"});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->config().videoId, "v");
}

}  // namespace
