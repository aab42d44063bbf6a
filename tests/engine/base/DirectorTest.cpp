/*
 * Checks what the Director does in a tick and when it swaps scenes, and how window pixels map to
 * design units. The scene tests watch the old scene through a weak pointer after giving up
 * m_scene, so its lifetime depends on the engine alone. A requested scene change waits for the end
 * of the next tick, after timers and actions, which is why the tests tick once before they look at
 * the new scene. Tests that replace the scene put the new one into m_scene, where addNode() and
 * the fixture expect the running scene.
 */
#include "EngineFixture.h"

#include "engine/base/Actions.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Layer.h"
#include "engine/base/Scheduler.h"
#include "engine/base/TransitionScene.h"
#include "engine/base/View.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vd;

namespace {

class DirectorTest : public EngineFixture {
protected:
    Director& director() { return *Director::getInstance(); }
};

// wrap puts the incoming scene into its transition. It is a function because the scene is created
// afresh inside the loop.
struct TransitionCase {
    const char* name;
    std::function<std::shared_ptr<Scene>(std::shared_ptr<Scene>)> wrap;
    int frames;  // the duration at 60 fps
};

TEST_F(DirectorTest, TransitionDestroysTheOldSceneWhenItEndsAndNotBefore) {
    const std::vector<TransitionCase> cases = {
        {"fade 0.3 s", [](auto s) { return TransitionFade::create(0.3f, s); }, 18},
        {"flip 0.5 s", [](auto s) { return TransitionFlipX::create(0.5f, s); }, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::weak_ptr<Scene> oldScene = m_scene;
        m_scene.reset();  // only the director holds it now
        auto next = Scene::create();
        // A raw pointer lets the test inspect the new scene without holding it, so a missing
        // reference in the engine is not hidden by one in the test.
        Scene* nextRaw = next.get();
        director().replaceScene(c.wrap(next));
        next.reset();

        tick();  // the change is applied at the end of this tick; the new scene enters
        ASSERT_TRUE(director().isInTransition());
        EXPECT_TRUE(nextRaw->isRunning());
        // The tick that applied the change adds nothing to the transition's time. The 0.3 s fade
        // therefore needs 18 more ticks: after 17 both the transition and the old scene must still
        // be there, and the next one ends both.
        tick(c.frames - 1);
        EXPECT_FALSE(oldScene.expired());
        EXPECT_TRUE(director().isInTransition());
        tick();
        EXPECT_TRUE(oldScene.expired());
        EXPECT_FALSE(director().isInTransition());
        EXPECT_EQ(director().getRunningScene(), nextRaw);
        // The flip leaves the new scene as it was.
        EXPECT_EQ(nextRaw->getFlipYAngle(), 0.0f);
        EXPECT_EQ(nextRaw->getPosition(), Vec2(0, 0));
        EXPECT_TRUE(nextRaw->isVisible());
        // The next case uses this scene as its old one. The Director still holds it, so the raw
        // pointer is valid here.
        m_scene = std::static_pointer_cast<Scene>(nextRaw->shared_from_this());
    }
}

TEST_F(DirectorTest, ReplaceWithoutTransitionHappensAtTheEndOfTheTick) {
    std::weak_ptr<Scene> oldScene = m_scene;
    auto oldNode = addNode();
    int oldTimer = 0;
    oldNode->schedule([&](float) { ++oldTimer; }, 0.0f, "t");
    m_scene.reset();

    auto next = Scene::create();
    director().replaceScene(next);
    // replaceScene() must only note the request. Until the tick, the old scene is still the
    // running one, so code that asks for a change in the middle of a callback goes on in a live
    // scene.
    EXPECT_EQ(director().getRunningScene(), oldScene.lock().get());
    tick();
    EXPECT_EQ(oldTimer, 1);  // timers of this tick ran before the change
    EXPECT_EQ(director().getRunningScene(), next.get());
    // Holding a child does not keep its parent: the scene is gone, the child detached.
    EXPECT_TRUE(oldScene.expired());
    EXPECT_FALSE(oldNode->isRunning());
    EXPECT_EQ(oldNode->getParent(), nullptr);
    // The test still holds the detached node, yet its timer must stay silent: a timer needs a node
    // that is running, not just one that exists.
    tick(5);
    EXPECT_EQ(oldTimer, 1);
    m_scene = next;
}

TEST_F(DirectorTest, NoSceneTakesTouchesDuringATransition) {
    int began = 0, cancelled = 0;
    // Covers a whole 640 x 1136 scene with a node that claims any touch. Both scenes add to the
    // same counters, so an unchanged began count shows that neither of them took the touch.
    auto makeTouchable = [&](Scene* scene) {
        auto n = Node::create();
        n->setContentSize(Size(640, 1136));
        scene->addChild(n);
        auto l = EventListenerTouchOneByOne::create();
        l->onTouchBegan = [&](Touch*, Event*) { ++began; return true; };
        l->onTouchCancelled = [&](Touch*, Event*) { ++cancelled; };
        director().getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, n.get());
    };
    makeTouchable(m_scene.get());
    auto next = Scene::create();
    makeTouchable(next.get());

    auto* events = director().getEventDispatcher();
    events->dispatchTouch(TouchPhase::Began, 1, {100, 100});  // held while the change starts
    EXPECT_EQ(began, 1);
    director().replaceScene(TransitionFade::create(0.3f, next));
    tick();
    EXPECT_EQ(cancelled, 1);  // the held touch is cancelled, so a pressed button lets go
    events->dispatchTouch(TouchPhase::Began, 2, {100, 100});
    EXPECT_EQ(began, 1);
    // The 18 ticks finish the 0.3 s fade, and the third touch must then reach the new scene, which
    // shows that input is given back.
    tick(18);
    events->dispatchTouch(TouchPhase::Began, 3, {100, 100});
    EXPECT_EQ(began, 2);
    events->dispatchTouch(TouchPhase::Ended, 3, {100, 100});
    m_scene = next;
}

TEST_F(DirectorTest, TickRunsTimersThenActionsThenSceneChange) {
    auto node = addNode();
    std::string order;
    node->schedule([&](float) { order += "T"; }, 0.0f, "t");
    // CallFunc takes no time, so this also checks that an endless loop around it runs once per
    // tick instead of spinning forever within one.
    node->runAction(RepeatForever::create(CallFunc::create([&] { order += "A"; })));
    tick(2);
    EXPECT_EQ(order, "TATA");
}

TEST_F(DirectorTest, StoppedAnimationFreezesEverything) {
    auto node = addNode();
    int calls = 0;
    node->schedule([&](float) { ++calls; }, 0.0f, "t");
    node->runAction(MoveBy::create(1.0f, Vec2(60, 0)));
    director().stopAnimation();
    // Two seconds of ticks while stopped must leave no trace, not even in the frame count. After
    // the restart the 30 ticks count from zero: 0.5 s in total and half of the 60 unit move.
    tick(120);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(node->getPositionX(), 0.0f);
    EXPECT_EQ(director().getTotalFrames(), 0u);
    director().startAnimation();
    tick(30);
    EXPECT_EQ(calls, 30);
    EXPECT_NEAR(node->getPositionX(), 30.0f, 1e-3);
    EXPECT_EQ(director().getTotalFrames(), 30u);
    EXPECT_NEAR(director().getTotalTime(), 0.5, 1e-5);
}

// reset() must drop the running scene, engine-wide timers and custom listeners, and must undo
// stopAnimation(), as the fixture relies on it to give the next test a fresh engine.
TEST_F(DirectorTest, ResetReleasesTheSceneAndClearsEverything) {
    std::weak_ptr<Scene> scene = m_scene;
    m_scene.reset();
    int service = 0;
    director().getScheduler()->schedule([&](float) { ++service; }, &service, 0.0f, false, "s");
    director().getEventDispatcher()->addCustomEventListener("Ev", [&](EventCustom*) { ++service; });
    director().stopAnimation();
    director().reset();
    EXPECT_TRUE(scene.expired());
    EXPECT_EQ(director().getRunningScene(), nullptr);
    EXPECT_TRUE(director().isAnimating());
    // With no scene set, a tick and an event must still pass without trouble. Both callbacks add
    // to service, so 0 proves that the timer and the listener are gone.
    director().tick(1.0f / 60);
    director().getEventDispatcher()->dispatchCustomEvent("Ev");
    EXPECT_EQ(service, 0);
    // Puts a running scene back, since the fixture's state was taken apart above.
    SetUp();
}

// A window point and the design point it must map to. Window y grows downwards and design y
// upwards, so the top-left corner (0, 0) becomes (0, 1136).
struct ViewCase {
    const char* name;
    Size frame;
    Vec2 window;  // top-left origin
    Vec2 design;
};

// ShowAll uses the smaller of the two axis scales and centres the picture. A 1280 x 1136 frame has
// scales 2 and 1, so it takes 1 and leaves (1280 - 640) / 2 = 320 at either side: window x 320 is
// design x 0. In the 1336 high frame the borders are 100 at the top and bottom.
TEST(View, ShowAllScalesUniformlyWithLetterboxes) {
    const std::vector<ViewCase> cases = {
        {"same size flips y", {640, 1136}, {0, 0}, {0, 1136}},
        {"half size", {320, 568}, {160, 284}, {320, 568}},
        {"wide frame: side borders", {1280, 1136}, {320, 1136}, {0, 0}},
        {"tall frame: top and bottom borders", {640, 1336}, {320, 100}, {320, 1136}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View view("test", c.frame, 1.0f);
        view.setDesignResolutionSize(640, 1136, ResolutionPolicy::ShowAll);
        const Vec2 d = view.convertToDesign(c.window);
        EXPECT_NEAR(d.x, c.design.x, 1e-3);
        EXPECT_NEAR(d.y, c.design.y, 1e-3);
        // The way back must return to the starting point, so the two conversions have to use the
        // same scale and borders.
        const Vec2 back = view.convertToWindow(d);
        EXPECT_NEAR(back.x, c.window.x, 1e-3);
        EXPECT_NEAR(back.y, c.window.y, 1e-3);
    }
    View wide("test", {1280, 1136}, 1.0f);
    wide.setDesignResolutionSize(640, 1136, ResolutionPolicy::ShowAll);
    EXPECT_FLOAT_EQ(wide.getScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(wide.getViewportRect().getMinX(), 320.0f);
}

TEST_F(DirectorTest, LayersAndScenesTakeTheDesignSize) {
    auto view = View::create("test", Size(1080, 1920), 1.0f);
    view->setDesignResolutionSize(640, 1136, ResolutionPolicy::ShowAll);
    director().setView(view);
    EXPECT_EQ(Layer::create()->getContentSize(), Size(640, 1136));
    EXPECT_EQ(Scene::create()->getContentSize(), Size(640, 1136));

    // A tap in phone pixels reaches a node placed in design units.
    auto node = addNode(100, 100);
    node->setPosition(Vec2(270, 518));
    int hits = 0;
    auto l = EventListenerTouchOneByOne::create();
    l->onTouchBegan = [&](Touch* t, Event*) { return node->hitTest(t->getLocation()) && ++hits; };
    director().getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, node.get());
    // On this 1080 x 1920 window the scale is 1.6875, and the design centre (320, 568) falls on
    // pixel (540, 960). Used unconverted, that pixel would miss the 100 x 100 node, so a hit
    // proves that handleTouch() converts the point.
    const Vec2 centre = view->convertToWindow(Vec2(320, 568));
    director().handleTouch(TouchPhase::Began, 1, centre);
    EXPECT_EQ(hits, 1);
}

}  // namespace
