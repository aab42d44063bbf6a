/*
 * Drives the director's scheduler frame by frame and checks which callbacks ran, how often and in
 * what order. Tests register timers under a key and a target address, or update steps under a
 * priority, then call tick to let frames pass. A plain tick is a frame of a sixtieth of a second;
 * a second argument sets another length. The later tests cover changes made from inside a running
 * callback and timers that belong to a node, which depend on the node being in the scene.
 */
#include "EngineFixture.h"

#include "engine/base/Scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vd;

namespace {

class SchedulerTest : public EngineFixture {
protected:
    Scheduler& scheduler() { return *Director::getInstance()->getScheduler(); }
    int m_target = 0;  // any address serves as a service target
};

struct RepeatCase {
    const char* name;
    float interval;
    // Counts the calls after the first one, so 2 means three calls in all.
    unsigned int repeat;
    float delay;
    int frames;
    int expectedCalls;
};

TEST_F(SchedulerTest, RepeatDelayAndCatchUpCountCalls) {
    // A delay replaces the first interval instead of adding to it. With a delay of 2 s and an
    // interval of 1 s, the 240 frames last 4 s and the calls fall at 2, 3 and 4 s, which makes 3.
    const std::vector<RepeatCase> cases = {
        {"repeat 0 is one call", 1.0f, 0, 0.0f, 600, 1},
        {"repeat n is n + 1 calls", 1.0f, 2, 0.0f, 600, 3},
        {"forever, exact at 60 frames per second", 1.0f, kRepeatForever, 0.0f, 600, 10},
        {"one frame short of a second", 1.0f, kRepeatForever, 0.0f, 59, 0},
        {"delay first, then the interval", 1.0f, kRepeatForever, 2.0f, 240, 3},
        {"interval 0 runs every frame", 0.0f, kRepeatForever, 0.0f, 10, 10},
        {"interval 0 with a delay", 0.0f, 4, 0.5f, 60, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        scheduler().schedule([&calls](float) { ++calls; }, &m_target, c.interval, c.repeat, c.delay, false, "t");
        tick(c.frames);
        EXPECT_EQ(calls, c.expectedCalls);
        // Endless timers would otherwise run on into the next case and write to a counter that has
        // gone out of scope.
        scheduler().unschedule("t", &m_target);
    }
}

TEST_F(SchedulerTest, LongFrameCatchesUpWithIntervalAsDt) {
    std::vector<float> dts;
    scheduler().schedule([&](float dt) { dts.push_back(dt); }, &m_target, 0.1f, false, "t");
    // A frame of 0.65 s holds six whole intervals of 0.1 s, so six calls come in one tick, each
    // given the interval and not the frame's length.
    tick(1, 0.65f);
    EXPECT_EQ(dts.size(), 6u);
    EXPECT_FLOAT_EQ(dts.front(), 0.1f);
    tick(1, 0.05f);  // the 0.05 s left over plus this frame make the seventh
    EXPECT_EQ(dts.size(), 7u);
}

TEST_F(SchedulerTest, CallbacksMayUnscheduleThemselvesOthersAndAddTimers) {
    std::vector<std::string> log;
    int other = 0, third = 0;
    scheduler().schedule(
        [&](float) {
            log.push_back("self");
            // The callback goes on using its captures after removing its own timer, so the
            // scheduler must keep the function alive until it returns.
            scheduler().unschedule("self", &m_target);
            scheduler().unschedule("other", &other);
            scheduler().schedule([&](float) { log.push_back("new"); }, &third, 0.0f, false, "new");
        },
        &m_target, 0.0f, false, "self");
    scheduler().schedule([&](float) { log.push_back("other"); }, &other, 0.0f, false, "other");

    tick();
    EXPECT_EQ(log, std::vector<std::string>{"self"});  // "other" was removed before its turn; "new" waits
    tick();
    EXPECT_EQ(log, (std::vector<std::string>{"self", "new"}));
    EXPECT_FALSE(scheduler().isScheduled("self", &m_target));
    EXPECT_TRUE(scheduler().isScheduled("new", &third));
}

TEST_F(SchedulerTest, ReschedulingTheRunningTimerReplacesIt) {
    int calls = 0;
    // Captured by reference because the function has to name itself when it schedules the next
    // run.
    std::function<void(float)> again = [&](float) {
        ++calls;
        scheduler().schedule(again, &m_target, 0.5f, false, "k");
    };
    scheduler().schedule(again, &m_target, 0.0f, false, "k");
    tick();
    EXPECT_EQ(calls, 1);
    // The new interval of 0.5 s is 30 frames long: 29 frames are one short, and the tick after
    // them makes the second call.
    tick(29);
    EXPECT_EQ(calls, 1);
    tick();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(scheduler().timerCount(), 1u);
}

TEST_F(SchedulerTest, UpdateStepsRunByPriorityAndPauseHoldsThem) {
    std::string order;
    int a = 0, b = 0, c = 0;
    scheduler().scheduleUpdate(&a, 5, [&](float) { order += "a"; });
    scheduler().scheduleUpdate(&b, -1, [&](float) { order += "b"; });
    scheduler().scheduleUpdate(&c, 5, [&](float) { order += "c"; });
    tick();
    // The lower priority runs first; "a" and "c" share 5 and keep the order in which they were
    // registered.
    EXPECT_EQ(order, "bac");

    order.clear();
    scheduler().pauseTarget(&a);
    int calls = 0;
    scheduler().schedule([&](float) { ++calls; }, &a, 0.0f, false, "late");  // starts paused
    tick();
    EXPECT_EQ(order, "bc");
    EXPECT_EQ(calls, 0);
    scheduler().resumeTarget(&a);
    tick();
    EXPECT_EQ(calls, 1);
    // The string still starts with "bc" from the paused frame. After resuming, "a" is back in its
    // old place ahead of "c".
    EXPECT_EQ(order, "bcbac");
}

TEST_F(SchedulerTest, NodeTimersWaitForOnEnterAndEndWithTheNode) {
    int calls = 0;
    auto node = Node::create();
    node->schedule([&](float) { ++calls; }, 0.5f, "poll");
    tick(60);
    EXPECT_EQ(calls, 0);  // not running yet
    m_scene->addChild(node);
    tick(60);
    // One second at an interval of 0.5 s gives two calls; the second spent outside the scene is
    // not made up.
    EXPECT_EQ(calls, 2);

    // Held elsewhere but removed with cleanup: the timer is gone for good.
    m_scene->removeChild(node.get(), true);
    m_scene->addChild(node);
    tick(60);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(node->isScheduled("poll"));

    node->scheduleOnce([&](float) { ++calls; }, 1.0f, "once");
    m_scene->removeChild(node.get());
    // Drops the last reference, so the pending one-shot timer must not outlive the node.
    node.reset();
    EXPECT_EQ(scheduler().timerCount(), 0u);
    tick(120);
    EXPECT_EQ(calls, 2);
}

TEST_F(SchedulerTest, NodeDestroyedByItsOwnTimerIsSafe) {
    int calls = 0;
    std::weak_ptr<Node> weak;
    {
        auto node = addNode();
        weak = node;
        // Capturing the shared pointer instead would let the timer keep its own node alive, and
        // the weak pointer might never expire.
        Node* raw = node.get();
        node->schedule(
            [&calls, raw](float) {
                ++calls;
                raw->removeFromParent();  // the last owner lets go inside the callback
            },
            0.0f, "die");
    }
    tick();
    EXPECT_TRUE(weak.expired());
    tick(3);
    EXPECT_EQ(calls, 1);
}

TEST_F(SchedulerTest, ScheduleUpdateCallsTheNodeUpdate) {
    struct Counter : Node {
        void update(float dt) override { total += dt; }
        float total = 0;
    };
    auto node = makeNode<Counter>();
    m_scene->addChild(node);
    node->scheduleUpdate();
    tick(30);
    // Thirty frames of a sixtieth of a second add up to 0.5.
    EXPECT_NEAR(node->total, 0.5f, 1e-4);
    node->unscheduleUpdate();
    tick(30);
    EXPECT_NEAR(node->total, 0.5f, 1e-4);
}

}  // namespace
