/*
 * Exercises ORVProgramEventDispatcher, which forwards each program event to its registered
 * listeners. The first test covers the fan-out: registration order is kept, a listener added twice
 * is called twice, and a null listener is not stored. It also checks that every listener gets the
 * same arguments, down to the same error object. The second test shows that a listener added
 * during a dispatch is reached only by later events.
 */
#include "Events/ORVProgramEventDispatcher.h"
#include "support/RecordingProgramEventListener.h"

#include <orlevo/Client/ORVCustomError.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono;
using orlevo::testing::RecordingProgramEventListener;
using ::testing::ElementsAre;

// Appends another recorder to the dispatcher when it hears "loaded".
class GrowingListener final : public ORVProgramEventListener {
public:
    // Holds the dispatcher by reference, so the dispatcher must outlive it. Every loaded event
    // adds added_ again.
    GrowingListener(ORVProgramEventDispatcher& dispatcher,
                    std::shared_ptr<ORVProgramEventListener> added)
        : dispatcher_(dispatcher), added_(std::move(added)) {}
    void onProgramLoaded() override { dispatcher_.addListener(added_); }

private:
    ORVProgramEventDispatcher& dispatcher_;
    std::shared_ptr<ORVProgramEventListener> added_;
};

// Keeps the error pointers themselves, so the test can compare object identity instead of
// formatted text.
class SeenError final : public ORVProgramEventListener {
public:
    void onProgramError(const ORVErrorPtr& error) override { errors.push_back(error); }
    std::vector<ORVErrorPtr> errors;
};

TEST(ProgramEventDispatcherTest, EveryCallReachesEveryListenerInOrderWithTheSameArguments) {
    ORVProgramEventDispatcher dispatcher;
    auto first = std::make_shared<RecordingProgramEventListener>();
    auto second = std::make_shared<SeenError>();
    auto third = std::make_shared<RecordingProgramEventListener>();
    dispatcher.addListener(first);
    dispatcher.addListener(second);
    dispatcher.addListener(first);  // no duplicate check: called twice
    // listeners() has four entries after five adds, so the null one is dropped.
    dispatcher.addListener(nullptr);
    dispatcher.addListener(third);

    const ORVErrorPtr error = makeORVError(ORVCustomError(ORVCustomError::invalidMediaId));
    const auto start = sys_days{2024y / March / 1} + 18h;
    dispatcher.onProgramRestrictions(
        {ORVProgramRestriction::pause, ORVProgramRestriction::airplay});
    dispatcher.onProgramError(error);
    dispatcher.onProgramTimeChanged(start, start + 30min);
    dispatcher.onProgramLoaded();

    // first sits at positions one and three, so each event appears twice in its record before the
    // next event. Restrictions are recorded as their raw values.
    const auto expected = ElementsAre(
        "onProgramRestrictions:202,301", "onProgramRestrictions:202,301", "onProgramError:128",
        "onProgramError:128", "onProgramTimeChanged:2024-03-01 18:00:00-2024-03-01 18:30:00",
        "onProgramTimeChanged:2024-03-01 18:00:00-2024-03-01 18:30:00", "onProgramLoaded",
        "onProgramLoaded");
    EXPECT_THAT(first->calls(), expected);
    EXPECT_THAT(third->calls(), ElementsAre("onProgramRestrictions:202,301", "onProgramError:128",
                                            "onProgramTimeChanged:2024-03-01 18:00:00-2024-03-01 "
                                            "18:30:00",
                                            "onProgramLoaded"));
    ASSERT_EQ(second->errors.size(), 1U);
    EXPECT_EQ(second->errors.front().get(), error.get());  // the same object, not a copy
    EXPECT_EQ(dispatcher.listeners().size(), 4U);
}

TEST(ProgramEventDispatcherTest, AListenerAddedDuringACallHearsOnlyLaterCalls) {
    ORVProgramEventDispatcher dispatcher;
    auto late = std::make_shared<RecordingProgramEventListener>();
    dispatcher.addListener(std::make_shared<GrowingListener>(dispatcher, late));

    // GrowingListener registers late while this event is being sent, and this event does not reach
    // it.
    dispatcher.onProgramLoaded();
    EXPECT_TRUE(late->calls().empty());
    dispatcher.onProgramError(makeORVError(ORVCustomError(ORVCustomError::httpError)));
    EXPECT_THAT(late->calls(), ElementsAre("onProgramError:125"));
}

}  // namespace
