/*
 * Tests two presentation dispatchers. The picture-in-picture dispatcher turns four controller
 * notifications into enter, entered, exit and exited events. It builds one event per notification
 * and shares it with every registered entry in registration order, calls duplicate entries twice
 * and drops null listeners. A listener added during a delivery hears only later notifications. The
 * fullscreen dispatcher acts as the view's fullscreen handler: it forwards state queries and
 * requests to a host delegate it holds weakly, and answers not-fullscreen and drops requests while
 * no delegate is alive.
 */
#include <orlevo/Events/ORVFullscreenEventDispatcher.h>
#include <orlevo/Events/ORVPictureInPictureEventDispatcher.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace orlevo;

namespace {

using ::testing::ElementsAre;

// Records each callback's short name and event pointer, so tests can compare event identity across
// listeners and registrations.
class RecordingPictureInPictureListener final : public ORVPictureInPictureListener {
public:
    struct Call {
        std::string operation;
        std::shared_ptr<ORVEvent> event;
    };
    std::vector<Call> calls;

    void onPictureInPictureEnter(
        const std::shared_ptr<ORVPictureInPictureEnterEvent>& event) override {
        calls.push_back({"enter", event});
    }
    void onPictureInPictureEntered(
        const std::shared_ptr<ORVPictureInPictureEnteredEvent>& event) override {
        calls.push_back({"entered", event});
    }
    void onPictureInPictureExit(
        const std::shared_ptr<ORVPictureInPictureExitEvent>& event) override {
        calls.push_back({"exit", event});
    }
    void onPictureInPictureExited(
        const std::shared_ptr<ORVPictureInPictureExitedEvent>& event) override {
        calls.push_back({"exited", event});
    }
};

TEST(ORVPictureInPictureEventDispatcherTest, OneSharedEventPerCallbackInRegistrationOrder) {
    struct Silent : ORVPictureInPictureListener {};
    ORVPictureInPictureEventDispatcher dispatcher;
    auto a = std::make_shared<RecordingPictureInPictureListener>();
    auto b = std::make_shared<RecordingPictureInPictureListener>();
    dispatcher.addListener(a);
    // Silent between a and b checks that a listener relying on default methods does not interrupt
    // delivery to the ones after it.
    dispatcher.addListener(std::make_shared<Silent>());
    dispatcher.addListener(b);
    dispatcher.addListener(a);  // twice: called twice
    dispatcher.addListener(nullptr);
    // Four entries, a, Silent, b and a again, show that the duplicate was kept and the nullptr was
    // not added.
    EXPECT_EQ(dispatcher.listeners()->size(), 4U);

    dispatcher.pictureInPictureWillStart();
    dispatcher.pictureInPictureDidStart();
    dispatcher.pictureInPictureWillStop();
    dispatcher.pictureInPictureDidStop();

    std::vector<std::string> order;
    for (const auto& call : a->calls) {
        order.push_back(call.operation);
    }
    // Each notification reaches every entry before the next notification starts, so a's two
    // registrations produce adjacent pairs.
    EXPECT_THAT(order, ElementsAre("enter", "enter", "entered", "entered", "exit", "exit", "exited",
                                   "exited"));
    ASSERT_EQ(b->calls.size(), 4U);
    const std::vector<std::string> types = {
        "ORVPicturePictureEnterEvent", "ORVPictureInPictureEnteredEvent",
        "ORVPictureInPictureExitEvent", "ORVPictureInPictureExitedEvent"};
    // For notification i, a's calls 2i and 2i+1 must hold the same pointer as b's call i: one
    // event object per notification, shared by all.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b->calls[i].event->eventType(), types[i]);
        EXPECT_EQ(a->calls[2 * i].event, b->calls[i].event);
        EXPECT_EQ(a->calls[2 * i + 1].event, b->calls[i].event);
    }
}

TEST(ORVPictureInPictureEventDispatcherTest, ListenerAddedDuringDeliveryHearsTheNextOne) {
    // A listener that runs an action from inside onPictureInPictureEnter, used here to register
    // another listener mid-delivery.
    struct Adding : ORVPictureInPictureListener {
        std::function<void()> action;
        void onPictureInPictureEnter(
            const std::shared_ptr<ORVPictureInPictureEnterEvent>& /*event*/) override {
            action();
        }
    };
    ORVPictureInPictureEventDispatcher dispatcher;
    auto late = std::make_shared<RecordingPictureInPictureListener>();
    auto adding = std::make_shared<Adding>();
    // Captured by reference; the dispatcher and late both outlive every call made in this test.
    adding->action = [&] { dispatcher.addListener(late); };
    dispatcher.addListener(adding);

    dispatcher.pictureInPictureWillStart();
    // late was registered during willStart but is not called for it; it is called from the
    // following didStart on.
    EXPECT_TRUE(late->calls.empty());
    dispatcher.pictureInPictureDidStart();
    ASSERT_EQ(late->calls.size(), 1U);
    EXPECT_EQ(late->calls[0].operation, "entered");
}

// isFull is what fullscreen() reports, and requests keeps the order of enter and exit requests.
class FakeFullscreenHandler final : public ORVFullscreenHandler {
public:
    bool isFull = false;
    std::vector<std::string> requests;

    [[nodiscard]] bool fullscreen() const override { return isFull; }
    void onFullscreenRequested() override { requests.emplace_back("enter"); }
    void onFullscreenExitRequested() override { requests.emplace_back("exit"); }
};

TEST(ORVFullscreenEventDispatcherTest, ForwardsToTheHandlerWhileItLives) {
    ORVFullscreenEventDispatcher dispatcher;
    // Going through the VendorFullscreenHandler base calls the dispatcher the way the view would.
    VendorFullscreenHandler& asViewHandler = dispatcher;

    // No handler: not fullscreen, requests go nowhere.
    EXPECT_FALSE(asViewHandler.isFullscreen());
    asViewHandler.onFullscreenRequested();
    asViewHandler.onFullscreenExitRequested();
    EXPECT_EQ(dispatcher.fullscreenHandlerDelegate(), nullptr);

    // The host keeps the only strong reference; the dispatcher is given the handler but does not
    // own it.
    auto handler = std::make_shared<FakeFullscreenHandler>();
    dispatcher.setFullscreenHandlerDelegate(handler);
    EXPECT_EQ(dispatcher.fullscreenHandlerDelegate(), handler);
    handler->isFull = true;
    // isFullscreen reads the handler's current answer at each call, so flipping isFull changes the
    // result at once.
    EXPECT_TRUE(asViewHandler.isFullscreen());
    asViewHandler.onFullscreenRequested();
    asViewHandler.onFullscreenExitRequested();
    EXPECT_THAT(handler->requests, ElementsAre("enter", "exit"));

    // The dispatcher does not keep the host's handler alive.
    std::weak_ptr<FakeFullscreenHandler> watch = handler;
    handler.reset();
    EXPECT_TRUE(watch.expired());
    // With the handler destroyed, the dispatcher reports not fullscreen, drops the request and
    // returns a null delegate.
    EXPECT_FALSE(asViewHandler.isFullscreen());
    asViewHandler.onFullscreenRequested();
    EXPECT_EQ(dispatcher.fullscreenHandlerDelegate(), nullptr);
}

}  // namespace
