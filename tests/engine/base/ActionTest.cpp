/*
 * Runs actions on nodes in virtual time and checks when they end, in what order their steps run
 * and what happens when their node goes away. A test starts an action on a node, moves the engine
 * on with tick(), then reads the node, a counter or a log. The wall clock plays no part, so a
 * result depends just on the number of ticks and their length. The fixture resets the shared
 * Director before and after a test, which keeps running actions and timers from leaking into the
 * next one.
 */
#include "EngineFixture.h"

#include "engine/base/Actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vd;

namespace {

class ActionTest : public EngineFixture {};

// One row of the timing table. The action is built by a function so that it is created fresh for
// its node, and read picks a property that must still differ from endValue one tick before the
// end.
struct TimingCase {
    const char* name;
    float duration;
    std::function<std::shared_ptr<Action>()> make;
    std::function<float(const Node&)> read;
    float endValue;
};

// Each action must be unfinished one tick before its duration and exact on the tick that
// reaches it (150 ticks for 2.5 s at 60 fps).
TEST_F(ActionTest, EachActionEndsExactlyAtItsDuration) {
    // The end values assume the start state set in the loop below: position (0, 10), scale 5,
    // rotation 10. MoveBy therefore ends at y = 10 + 150 = 160, RotateBy at 10 - 30 = -20, and
    // three repeats of 10 degrees at 40. Changing the start state means changing these numbers
    // too.
    const std::vector<TimingCase> cases = {
        {"MoveTo", 0.5f, [] { return MoveTo::create(0.5f, Vec2(30.3f, -7.1f)); },
         [](const Node& n) { return n.getPositionX(); }, 30.3f},
        {"MoveBy", 2.5f, [] { return MoveBy::create(2.5f, Vec2(0.1f, 150)); },
         [](const Node& n) { return n.getPositionY(); }, 160.0f},
        {"ScaleTo", 0.2f, [] { return ScaleTo::create(0.2f, 1.0f); },
         [](const Node& n) { return n.getScaleX(); }, 1.0f},
        {"ScaleBy", 0.3f, [] { return ScaleBy::create(0.3f, 0.3f); },
         [](const Node& n) { return n.getScaleY(); }, 5.0f * 0.3f},
        {"FadeOut", 2.5f, [] { return FadeOut::create(2.5f); },
         [](const Node& n) { return float(n.getOpacity()); }, 0.0f},
        {"FadeIn", 0.3f, [] { return FadeIn::create(0.3f); },
         [](const Node& n) { return float(n.getOpacity()); }, 255.0f},
        {"FadeTo", 1.0f, [] { return FadeTo::create(1.0f, 77); },
         [](const Node& n) { return float(n.getOpacity()); }, 77.0f},
        {"RotateBy", 0.2f, [] { return RotateBy::create(0.2f, -30.0f); },
         [](const Node& n) { return n.getRotation(); }, -20.0f},
        {"FlipY3D", 0.5f, [] { return FlipY3D::create(0.5f, 0.0f, 360.0f); },
         [](const Node& n) { return n.getFlipYAngle(); }, 360.0f},
        {"Sequence", 1.5f,
         [] { return Sequence::create(MoveBy::create(1.0f, Vec2(0, 60)), FadeOut::create(0.5f)); },
         [](const Node& n) { return float(n.getOpacity()); }, 0.0f},
        {"SpawnLongest", 2.5f,
         [] { return Spawn::create(FadeOut::create(2.5f), MoveBy::create(1.0f, Vec2(0, 150))); },
         [](const Node& n) { return float(n.getOpacity()); }, 0.0f},
        {"Repeat", 1.2f, [] { return Repeat::create(RotateBy::create(0.4f, 10.0f), 3); },
         [](const Node& n) { return n.getRotation(); }, 40.0f},
        {"EaseSineIn", 0.2f, [] { return EaseSineIn::create(MoveTo::create(0.2f, Vec2(320, 568))); },
         [](const Node& n) { return n.getPositionY(); }, 568.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = addNode();
        node->setPosition(Vec2(0, 10));
        node->setScale(5.0f);
        node->setRotation(10.0f);
        // A fade up to 255 has to start from 0, or the value would already match before the last
        // tick and the EXPECT_NE below would fail.
        node->setOpacity(c.endValue == 255.0f ? 0 : 255);
        node->runAction(c.make());
        // Adding 0.5 rounds to the nearest whole frame, as a float product just under a whole
        // number would otherwise be cut down by one. For 0.3 s this gives 18 frames: 17 ticks
        // unfinished, done on the 18th.
        const int frames = static_cast<int>(c.duration * 60.0f + 0.5f);
        tick(frames - 1);
        EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
        EXPECT_NE(c.read(*node), c.endValue);
        tick();
        EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
        // The comparison is exact on purpose: the last tick must land on the end value itself, not
        // on a sum of small steps that comes close to it.
        EXPECT_EQ(c.read(*node), c.endValue);
    }
}

// Three 0.1f ticks add up to a hair less than 0.3f; the action must still end on the third.
TEST_F(ActionTest, TicksSummingJustShortOfTheDurationStillEndIt) {
    // Three users of the same 0.3f duration are compared: a plain action, a delay inside a
    // sequence, and a node timer. They must agree on the third tick, so code that mixes timers and
    // actions of equal length stays in step.
    auto node = addNode();
    node->setOpacity(0);
    int called = 0;
    node->runAction(FadeIn::create(0.3f));
    node->runAction(Sequence::create(DelayTime::create(0.3f), CallFunc::create([&] { ++called; })));
    int timerCalls = 0;
    node->schedule([&](float) { ++timerCalls; }, 0.3f, "t");
    tick(2, 0.1f);
    EXPECT_LT(node->getOpacity(), 255);
    tick(1, 0.1f);
    EXPECT_EQ(node->getOpacity(), 255);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(timerCalls, 1);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

// Time that one step does not use must pass on to the next within the same tick. The second tick
// ends at 0.4 s, which is 0.15 s into a 0.25 s move: 60 % of 100, so x = 60. If the move began
// only on the following tick, x would still be 0 here.
TEST_F(ActionTest, SequenceRunsStepsInOrderAndCarriesLeftoverTime) {
    auto node = addNode();
    std::vector<std::string> log;
    node->runAction(Sequence::create(DelayTime::create(0.25f), CallFunc::create([&] { log.push_back("a"); }),
                                     MoveBy::create(0.25f, Vec2(100, 0)),
                                     CallFunc::create([&] { log.push_back("b"); })));
    tick(1, 0.2f);
    EXPECT_TRUE(log.empty());
    tick(1, 0.2f);  // 0.4 s: past the delay, 0.15 s into the move
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    EXPECT_NEAR(node->getPositionX(), 60.0f, 1e-3);
    // The total reaches 0.6 s, beyond the 0.5 s the sequence lasts, so the move must stop at
    // exactly 100 and the final call must run in this same tick.
    tick(1, 0.2f);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(node->getPositionX(), 100.0f);
}

TEST_F(ActionTest, SpawnRunsSideBySideLikeTheToast) {
    auto node = addNode();
    node->setPosition(Vec2(320, 380));
    node->runAction(Spawn::create(FadeOut::create(2.5f), MoveBy::create(2.5f, Vec2(0, 150))));
    // 75 ticks are 1.25 s, half of both actions: y = 380 + 75 = 455, and opacity is 127.5, which
    // explains the tolerance of 1 for a whole-number opacity.
    tick(75);
    EXPECT_NEAR(node->getPositionY(), 455.0f, 0.01);
    EXPECT_NEAR(node->getOpacity(), 128, 1);
    tick(75);
    EXPECT_EQ(node->getPositionY(), 530.0f);
    EXPECT_EQ(node->getOpacity(), 0);
}

// Loops of 0.5 s give 20 calls in 10 s, with no drift over 600 ticks. The 1.25 s frame then covers
// two more loops, and both must make their call although they fall into one tick.
TEST_F(ActionTest, RepeatForeverKeepsRunningAndCatchesUp) {
    auto node = addNode();
    int calls = 0;
    node->runAction(RepeatForever::create(
        Sequence::create(DelayTime::create(0.5f), CallFunc::create([&] { ++calls; }))));
    tick(600);  // 10 s
    EXPECT_EQ(calls, 20);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    tick(1, 1.25f);  // a long frame passes two whole loops
    EXPECT_EQ(calls, 22);
}

TEST_F(ActionTest, AnimateShowsEachFrameForItsDelay) {
    // Records the frames it is told to show. The exact lists below also prove that a frame is set
    // once when it changes, not again on each tick.
    struct FrameNode : Node {
        void setDisplayFrame(const std::string& path) override { shown.push_back(path); }
        std::vector<std::string> shown;
    };
    auto node = makeNode<FrameNode>();
    m_scene->addChild(node);
    node->runAction(Animate::create({"f1.png", "f2.png", "f3.png"}, 0.1f));
    tick(1, 0.05f);
    EXPECT_EQ(node->shown, std::vector<std::string>{"f1.png"});
    tick(1, 0.05f);  // exactly 0.1 s: the second frame
    EXPECT_EQ(node->shown, (std::vector<std::string>{"f1.png", "f2.png"}));
    // Jumps from 0.1 s to 0.6 s, past the 0.3 s end: the third frame must still be set, and it
    // stays the last one shown.
    tick(1, 0.5f);
    EXPECT_EQ(node->shown, (std::vector<std::string>{"f1.png", "f2.png", "f3.png"}));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, ActionsWaitUntilTheNodeRunsAndStopWhenItDies) {
    auto node = Node::create();
    node->runAction(MoveBy::create(1.0f, Vec2(60, 0)));
    tick(30);
    EXPECT_EQ(node->getPositionX(), 0.0f);  // not in the scene yet
    m_scene->addChild(node);
    // The half second spent outside the scene did not count, so the move is now at 30 of 60, not
    // finished.
    tick(30);
    EXPECT_NEAR(node->getPositionX(), 30.0f, 1e-3);

    int calls = 0;
    node->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] { ++calls; })));
    // The move is half done and the new sequence has not started when the node goes. The weak
    // pointer shows that neither action keeps the node alive, and the manager must drop both.
    std::weak_ptr<Node> weak = node;
    m_scene->removeChild(node.get());
    node.reset();
    EXPECT_TRUE(weak.expired());
    tick(60);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Director::getInstance()->getActionManager()->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, GuardedCallFuncIsDroppedOnceTheScreenIsGone) {
    auto screen = addNode();
    auto timerHost = addNode();
    int calls = 0;
    // The action runs on another node, so only the guard protects the screen.
    timerHost->runAction(Sequence::create(DelayTime::create(0.5f),
                                          CallFunc::create(screen->weakHandle(), [&calls] { ++calls; })));
    m_scene->removeChild(screen.get());
    screen.reset();
    // One second is well past the 0.5 s delay. The sequence still ends normally on its host; just
    // the guarded call is skipped.
    tick(60);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(timerHost->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, RemoveSelfInsideASequenceFreesTheNodeSafely) {
    std::weak_ptr<Node> weak;
    int after = 0;
    {
        // The inner scope gives up the test's own pointer, so the node can be freed as soon as the
        // action takes it out of the scene.
        auto node = addNode();
        weak = node;
        node->runAction(Sequence::create(FadeOut::create(0.1f), RemoveSelf::create(),
                                         CallFunc::create([&] { ++after; })));
    }
    // The 0.1 s fade takes six ticks. After five the node must still exist, and on the sixth the
    // fade ends and the node is removed and freed while its own sequence is being stepped.
    tick(5);
    EXPECT_FALSE(weak.expired());
    tick(1);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(m_scene->getChildrenCount(), 0u);
    tick(10);
    // The rest of the sequence that falls in the same tick still runs, once.
    EXPECT_EQ(after, 1);
}

TEST_F(ActionTest, StopAndTagsAndDoubleRunAreHandled) {
    auto node = addNode();
    auto move = MoveBy::create(1.0f, Vec2(100, 0));
    move->setTag(3);
    node->runAction(move);
    node->runAction(move);  // refused: already running
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    EXPECT_EQ(node->getActionByTag(3), move.get());
    // Half of the 1 s move gives x = 50. The 30 ticks after the stop must leave it there, neither
    // finishing the move nor taking it back.
    tick(30);
    node->stopActionByTag(3);
    tick(30);
    EXPECT_NEAR(node->getPositionX(), 50.0f, 1e-3);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

}  // namespace
