/*
 * Checks who hears custom events and touches, in what order, and what happens when listeners or
 * nodes disappear, even in the middle of a dispatch. Listeners add short marks to one string,
 * m_log, so a single comparison covers order, count and silence together. Custom listeners are
 * ordered by a fixed priority, touch listeners by the place of their node in the scene tree. Tests
 * clear the log between their stages, since a new stage would otherwise start with the marks of
 * the last.
 */
#include "EngineFixture.h"

#include "engine/base/Event.h"
#include "engine/base/EventDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vd;

namespace {

class EventTest : public EngineFixture {
protected:
    EventDispatcher& dispatcher() { return *Director::getInstance()->getEventDispatcher(); }

    // Logs mark when the event arrives, followed by its text in brackets if it carries any. The
    // mark is captured by value because the listener outlives this call. With an owner, the
    // listener's life is tied to that node.
    void addCustom(const std::string& name, int priority, const std::string& mark, Node* owner = nullptr) {
        auto l = EventListenerCustom::create(name, [this, mark](EventCustom* e) {
            m_log += mark;
            if (e->hasUserData()) {
                m_log += "(" + e->getUserData() + ")";
            }
        });
        dispatcher().addEventListenerWithFixedPriority(l, priority, owner);
    }

    std::string m_log;
};

// A lower number runs earlier, and equal numbers keep the order in which they were added: a and b
// (both 1) come before c (5), although c was added first.
TEST_F(EventTest, CustomListenersRunByPriorityThenRegistrationAndCarryText) {
    addCustom("Ev", 5, "c");
    addCustom("Ev", 1, "a");
    addCustom("Other", 0, "x");
    addCustom("Ev", 1, "b");
    dispatcher().dispatchCustomEvent("Ev");
    EXPECT_EQ(m_log, "abc");

    m_log.clear();
    const std::string payload = "3";
    dispatcher().dispatchCustomEvent("Other", &payload);
    EXPECT_EQ(m_log, "x(3)");

    m_log.clear();
    dispatcher().dispatchCustomEvent("Nobody");
    EXPECT_EQ(m_log, "");
}

// After three rounds just the listener of screen 3 is left, so an event updates one screen and not
// three. Removal goes by name, so the listener of another event must survive it.
TEST_F(EventTest, RemoveByNameLeavesExactlyTheNewestScreensListener) {
    // The screen pattern: remove every listener of the name, then add one's own.
    for (const char* screen : {"1", "2", "3"}) {
        dispatcher().removeCustomEventListeners("UpdateGameMenuMoney");
        addCustom("UpdateGameMenuMoney", 1, screen);
    }
    addCustom("UpdateSound", 1, "s");
    EXPECT_EQ(dispatcher().countCustomEventListeners("UpdateGameMenuMoney"), 1u);
    dispatcher().dispatchCustomEvent("UpdateGameMenuMoney");
    dispatcher().dispatchCustomEvent("UpdateSound");
    EXPECT_EQ(m_log, "3s");
}

TEST_F(EventTest, ListenersChangedDuringDispatch) {
    std::shared_ptr<EventListenerCustom> second;
    // The lambda reads second by reference, as that listener is not created until after this one.
    // It changes the list while the dispatcher is walking it, once by removing and once by adding.
    auto first = dispatcher().addCustomEventListener("Ev", [&](EventCustom*) {
        m_log += "1";
        dispatcher().removeEventListener(second);  // not reached yet: must not run
        addCustom("Ev", 9, "n");                   // hears the next event only
    });
    second = dispatcher().addCustomEventListener("Ev", [&](EventCustom*) { m_log += "2"; });
    dispatcher().dispatchCustomEvent("Ev");
    EXPECT_EQ(m_log, "1");
    dispatcher().removeEventListener(first);
    // The first listener is gone by now, so this event reaches only the n that was added during
    // the previous one.
    dispatcher().dispatchCustomEvent("Ev");
    EXPECT_EQ(m_log, "1n");

    // Removing every listener of the name from inside one of them: "n" (priority 9) comes
    // later in the same dispatch and must not run.
    m_log.clear();
    // The listener removes itself as well while it is running. The second dispatch then finds
    // nobody, and the log stays at a single r.
    dispatcher().addCustomEventListener("Ev", [&](EventCustom*) {
        m_log += "r";
        dispatcher().removeCustomEventListeners("Ev");
    });
    dispatcher().dispatchCustomEvent("Ev");
    dispatcher().dispatchCustomEvent("Ev");
    EXPECT_EQ(m_log, "r");
    EXPECT_EQ(dispatcher().countCustomEventListeners("Ev"), 0u);
}

TEST_F(EventTest, OwnedListenerDiesWithItsNode) {
    auto screen = Node::create();
    addCustom("Ev", 1, "s", screen.get());
    // Nobody removes the listener by hand: the death of its owner must be enough, both for the
    // call and for the count.
    screen.reset();
    dispatcher().dispatchCustomEvent("Ev");
    EXPECT_EQ(m_log, "");
    EXPECT_EQ(dispatcher().countCustomEventListeners("Ev"), 0u);
}

class TouchTest : public EventTest {
protected:
    /// A 100 x 100 node at `pos` in `parent` whose listener logs `mark` + phase letter.
    std::shared_ptr<Node> touchable(Node* parent, const Vec2& pos, int z, const std::string& mark, bool swallow,
                                    bool claim = true) {
        auto n = Node::create();
        n->setContentSize(Size(100, 100));
        n->setPosition(pos);
        parent->addChild(n, z);
        auto l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallow);
        // The listener captures a raw pointer, as a shared one would keep the node alive through
        // its own listener. This relies on the dispatcher not calling a listener whose node is
        // gone.
        Node* raw = n.get();
        l->onTouchBegan = [this, raw, mark, claim](Touch* t, Event*) {
            // A miss returns before anything is logged, so a b in the log means that the touch was
            // inside. claim is separate, to allow a node that is hit but declines the touch.
            if (!raw->hitTest(t->getLocation())) {
                return false;
            }
            m_log += mark + "b";
            return claim;
        };
        l->onTouchMoved = [this, mark](Touch*, Event*) { m_log += mark + "m"; };
        l->onTouchEnded = [this, mark](Touch*, Event*) { m_log += mark + "e"; };
        l->onTouchCancelled = [this, mark](Touch*, Event*) { m_log += mark + "c"; };
        dispatcher().addEventListenerWithSceneGraphPriority(l, raw);
        return n;
    }

    // The shared id ties the two phases together: the end goes to the listeners that claimed the
    // beginning.
    void tap(const Vec2& p, int id = 1) {
        dispatcher().dispatchTouch(TouchPhase::Began, id, p);
        dispatcher().dispatchTouch(TouchPhase::Ended, id, p);
    }
};

// The point (50, 50) lies inside all three nodes, so z order alone decides: the button (1) is
// above the screen, and the child at -1 is below its own parent. None of them swallows, so the
// three claim the touch, and the ends follow in the same order. The pop-up at z 100 swallows, and
// the nodes below it hear nothing.
TEST_F(TouchTest, TopmostFirstAndSwallowingPopupBlocksTheScreen) {
    auto screen = touchable(m_scene.get(), {0, 0}, 0, "S", false);
    auto child = touchable(screen.get(), {10, 10}, -1, "N", false);  // drawn under its parent
    auto button = touchable(screen.get(), {20, 20}, 1, "B", false);
    tap({50, 50});
    EXPECT_EQ(m_log, "BbSbNbBeSeNe");

    m_log.clear();
    auto popup = touchable(m_scene.get(), {0, 0}, 100, "P", true);
    tap({50, 50});
    EXPECT_EQ(m_log, "PbPe");

    // Closing the pop-up gives the screen its touches back.
    m_log.clear();
    popup->removeFromParent();
    popup.reset();
    tap({50, 50});
    EXPECT_EQ(m_log, "BbSbNbBeSeNe");
}

// H is on top and hears the beginning first, but its refusal passes the touch on to L. From then
// on L gets the phases without a new hit test, until the cancel ends the touch.
TEST_F(TouchTest, OnlyClaimantsHearMovesAndEnds) {
    auto low = touchable(m_scene.get(), {0, 0}, 0, "L", false);
    auto high = touchable(m_scene.get(), {0, 0}, 1, "H", false, /*claim=*/false);
    dispatcher().dispatchTouch(TouchPhase::Began, 1, {50, 50});
    dispatcher().dispatchTouch(TouchPhase::Moved, 1, {500, 500});  // dragged off: still the claimant's
    dispatcher().dispatchTouch(TouchPhase::Cancelled, 1, {500, 500});
    dispatcher().dispatchTouch(TouchPhase::Ended, 1, {500, 500});  // already over
    EXPECT_EQ(m_log, "HbLbLmLc");
}

TEST_F(TouchTest, HiddenOrDetachedNodesTakeNoTouches) {
    auto parent = Node::create();
    m_scene->addChild(parent);
    // The node itself stays visible; it is the hidden parent that must silence it.
    auto inside = touchable(parent.get(), {0, 0}, 0, "I", true);
    parent->setVisible(false);
    tap({50, 50});
    EXPECT_EQ(m_log, "");

    parent->setVisible(true);
    // The test still holds parent, so the detached branch lives on. Its listener must be quiet
    // meanwhile and work again once the branch is back, without being registered anew.
    m_scene->removeChild(parent.get(), false);
    tap({50, 50});
    EXPECT_EQ(m_log, "");

    m_scene->addChild(parent);
    tap({50, 50});
    EXPECT_EQ(m_log, "IbIe");
}

TEST_F(TouchTest, ListenerRemovedInsideBeganIsNotCalledAgain) {
    auto popup = touchable(m_scene.get(), {0, 0}, 0, "P", true);
    auto l = EventListenerTouchOneByOne::create();
    Node* raw = popup.get();
    // Runs while the dispatcher still has the pop-up's own listener ahead of it. Had that one been
    // called as well, a Pb would follow the x.
    l->onTouchBegan = [&](Touch*, Event*) {
        m_log += "x";
        raw->removeFromParent();  // a pop-up closing itself on touch
        return true;
    };
    auto closer = Node::create();
    closer->setContentSize(Size(100, 100));
    popup->addChild(closer, 5);
    dispatcher().addEventListenerWithSceneGraphPriority(l, closer.get());
    // With both local pointers given up, the scene holds the branch, so removeFromParent()
    // destroys both nodes in the middle of the touch. The dispatcher must cope with that, and the
    // second tap must find nothing left.
    closer.reset();
    popup.reset();
    tap({50, 50});
    EXPECT_EQ(m_log, "x");
    tap({50, 50});
    EXPECT_EQ(m_log, "x");
}

}  // namespace
