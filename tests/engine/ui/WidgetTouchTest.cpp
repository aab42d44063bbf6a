/*
 * Drives buttons, sliders and scroll views with simulated touches and checks which events reach
 * their listeners. The touches go through the engine's dispatcher, so draw order, visibility,
 * ancestor transforms and clipping all take part in who gets them. WidgetTouchTest records one
 * button's events in a vector that the tests compare with an expected list. ScrollViewTest sets up
 * a view whose position on screen is known, so container positions can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/EventListener.h"
#include "engine/ui/Button.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Sprite.h"
#include "tests/engine/ui/UiTestSupport.h"

namespace {

using vd::TouchPhase;
using Type = vd::Widget::TouchEventType;

class WidgetTouchTest : public uitest::SceneTest {
protected:
    // A 100 x 60 button centred at (200, 300) inside a group node, recording its events.
    void SetUp() override {
        SceneTest::SetUp();
        group = vd::Panel::create();
        scene->addChild(group);
        // The images are written before the button is created, because it takes its size from the
        // normal image: 100 x 60.
        button = vd::Button::create(image("btn.png", 100, 60), image("btnSel.png", 100, 60),
                                    image("btnDis.png", 100, 60));
        button->setPosition(200, 300);
        // This listener compares the sender with the fixture's pointer, so a test that resets
        // `button` has to install a listener of its own first.
        button->addTouchEventListener([this](vd::Node* sender, Type t) {
            EXPECT_EQ(sender, button.get());
            events.push_back(t);
        });
        group->addChild(button);
    }

public:
    // Public because the case lambdas in TouchSequences reach these through a WidgetTouchTest
    // reference, which protected access would not allow from the test's derived class.
    std::shared_ptr<vd::Panel> group;
    std::shared_ptr<vd::Button> button;
    std::vector<Type> events;
};

// Runs every case on the same button. A sequence belongs to the button only if it began on it: a
// release inside gives Ended, a release outside gives Cancelled, and moves are reported even when
// the finger has left the rectangle.
TEST_F(WidgetTouchTest, TouchSequences) {
    struct Step {
        TouchPhase phase;
        float x, y;
    };
    struct Case {
        const char* name;
        std::function<void(WidgetTouchTest&)> setup;
        std::vector<Step> steps;
        std::vector<Type> expected;
    };
    const auto none = [](WidgetTouchTest&) {};
    // Unscaled, the button covers x 150..250 and y 270..330, so (240, 320) is inside while (260,
    // 300) is 10 past the right edge. With the group scaled by 2 about the origin the centre moves
    // to (400, 600) and the rectangle to x 300..500, y 540..660. The first tap at (200, 300) then
    // misses and only the second is heard.
    const Case cases[] = {
        {"tap inside",
         none,
         {{TouchPhase::Began, 200, 300}, {TouchPhase::Ended, 210, 310}},
         {Type::Began, Type::Ended}},
        {"dragged off and released outside",
         none,
         {{TouchPhase::Began, 200, 300},
          {TouchPhase::Moved, 400, 300},
          {TouchPhase::Ended, 400, 300}},
         {Type::Began, Type::Moved, Type::Cancelled}},
        {"dragged off and back",
         none,
         {{TouchPhase::Began, 200, 300},
          {TouchPhase::Moved, 400, 300},
          {TouchPhase::Moved, 240, 320},
          {TouchPhase::Ended, 240, 320}},
         {Type::Began, Type::Moved, Type::Moved, Type::Ended}},
        {"system cancel",
         none,
         {{TouchPhase::Began, 200, 300}, {TouchPhase::Cancelled, 200, 300}},
         {Type::Began, Type::Cancelled}},
        {"press outside", none, {{TouchPhase::Began, 260, 300}, {TouchPhase::Ended, 200, 300}}, {}},
        {"disabled",
         [](WidgetTouchTest& t) { t.button->setEnabled(false); },
         {{TouchPhase::Began, 200, 300}, {TouchPhase::Ended, 200, 300}},
         {}},
        {"hidden",
         [](WidgetTouchTest& t) { t.button->setVisible(false); },
         {{TouchPhase::Began, 200, 300}, {TouchPhase::Ended, 200, 300}},
         {}},
        {"touch off",
         [](WidgetTouchTest& t) { t.button->setTouchEnabled(false); },
         {{TouchPhase::Began, 200, 300}, {TouchPhase::Ended, 200, 300}},
         {}},
        {"hidden ancestor",
         [](WidgetTouchTest& t) { t.group->setVisible(false); },
         {{TouchPhase::Began, 200, 300}, {TouchPhase::Ended, 200, 300}},
         {}},
        {"scaled ancestor moves the rectangle",
         [](WidgetTouchTest& t) { t.group->setScale(2.0f); },
         {{TouchPhase::Began, 200, 300},
          {TouchPhase::Ended, 200, 300},
          {TouchPhase::Began, 400, 600},
          {TouchPhase::Ended, 400, 600}},
         {Type::Began, Type::Ended}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The button and group are shared between cases, so each switch a setup may flip is put
        // back before the next setup runs.
        button->setEnabled(true);
        button->setVisible(true);
        button->setTouchEnabled(true);
        group->setVisible(true);
        group->setScale(1.0f);
        events.clear();
        c.setup(*this);
        for (const Step& s : c.steps) touch(s.phase, s.x, s.y);
        EXPECT_EQ(events, c.expected);
        // However the sequence ended, and even if the button never took it, no pressed look may be
        // left behind.
        EXPECT_FALSE(button->isHighlighted());
    }
}

// The selected image shows only while the finger is on the button: dragging to x = 500, past the
// edge at 250, brings the normal image back before the release. The disabled image follows the
// enabled flag without any touch.
TEST_F(WidgetTouchTest, ButtonShowsTheImageOfItsState) {
    EXPECT_EQ(button->getContentSize(), vd::Size(100, 60));
    EXPECT_EQ(button->getCurrentTexture(), "btn.png");
    touch(TouchPhase::Began, 200, 300);
    EXPECT_EQ(button->getCurrentTexture(), "btnSel.png");
    touch(TouchPhase::Moved, 500, 300);
    EXPECT_EQ(button->getCurrentTexture(), "btn.png");
    touch(TouchPhase::Ended, 500, 300);
    button->setEnabled(false);
    EXPECT_EQ(button->getCurrentTexture(), "btnDis.png");
    button->setEnabled(true);
    EXPECT_EQ(button->getCurrentTexture(), "btn.png");

    // A size set from outside sticks through a texture change; one without images has its title's
    // size.
    button->setContentSize(vd::Size(60, 40));
    // Without the explicit size above, this image would make the button 300 x 200.
    button->loadTextureNormal(image("big.png", 300, 200));
    EXPECT_EQ(button->getContentSize(), vd::Size(60, 40));
    auto plain = vd::Button::create();
    plain->setTitleFontName("simhei.ttf");
    plain->setTitleFontSize(24);
    plain->setTitleText("北京");
    // Two full-width characters at size 24 come to about 48, so 40 is a lower bound that does not
    // depend on exact font metrics.
    EXPECT_GT(plain->getContentSize().width, 40.0f);
    EXPECT_EQ(plain->getContentSize(), plain->getTitleSize());
}

// The popup's listener does no bounds test and claims every touch, so nothing under it may react
// while it is in the scene.
TEST_F(WidgetTouchTest, SwallowingPopupBlocksTheScreenBelow) {
    auto popup = vd::Node::create();
    auto listener = vd::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    int popupTouches = 0;
    listener->onTouchBegan = [&](vd::Touch*, vd::Event*) {
        ++popupTouches;
        // Returning true claims the touch, and together with the swallow flag this keeps it from
        // listeners further down.
        return true;
    };
    // Registered while the popup has no parent yet. Its place in the order comes from the z of 100
    // it is given when it is added afterwards.
    vd::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        listener, popup.get());
    scene->addChild(popup, 100);
    tap(200, 300);
    // One tap is one Began, and the listener counts nothing else, hence 1 and not 2.
    EXPECT_EQ(popupTouches, 1);
    EXPECT_TRUE(events.empty());

    // The listener is still held by this scope, so it is the node's removal that has to stop it
    // from taking touches.
    popup->removeFromParent();
    popup.reset();
    tap(200, 300);
    EXPECT_EQ(events, (std::vector<Type>{Type::Began, Type::Ended}));
}

// Both buttons have the same image and centre, so only the z order of 5 decides. The upper one
// hears Began and Ended, which makes 2, and the lower one hears nothing.
TEST_F(WidgetTouchTest, TopmostOfOverlappingButtonsTakesTheTouch) {
    auto above = vd::Button::create("btn.png");
    above->setPosition(200, 300);
    int aboveEvents = 0;
    above->addTouchEventListener([&](vd::Node*, Type) { ++aboveEvents; });
    group->addChild(above, 5);
    tap(200, 300);
    EXPECT_EQ(aboveEvents, 2);
    EXPECT_TRUE(events.empty());
}

TEST_F(WidgetTouchTest, ListenerMayRemoveTheButton) {
    // This takes the place of the listener from SetUp; if both were kept, `events` would hold four
    // entries after one tap.
    button->addTouchEventListener([this](vd::Node* sender, Type t) {
        // The tree is the last owner, so this drops the button in the middle of its own callback.
        // The dispatch has to keep it alive until the listener returns, and `sender` is not used
        // after this line.
        if (t == Type::Ended) sender->removeFromParent();
        events.push_back(t);
    });
    vd::Button* raw = button.get();
    button.reset();  // only the tree holds it now
    tap(200, 300);
    EXPECT_EQ(events, (std::vector<Type>{Type::Began, Type::Ended}));
    EXPECT_EQ(group->getChildrenCount(), 0u);
    (void)raw;
}

// The percent is the finger's place along the 200-wide bar: (270 - 220) / 200 gives 25. The
// listener is called only when the value changes, so six touches leave three entries.
TEST_F(WidgetTouchTest, SliderFollowsTheFinger) {
    auto slider = vd::Slider::create(image("bar.png", 200, 20), image("ball.png", 30, 30));
    slider->setPosition(320, 100);  // spans x 220..420
    std::vector<int> heard;
    slider->addEventListener([&](vd::Node* s, vd::Slider::EventType) {
        heard.push_back(static_cast<vd::Slider*>(s)->getPercent());
    });
    scene->addChild(slider);
    touch(TouchPhase::Began, 270, 100);
    touch(TouchPhase::Moved, 270, 100);  // no change, no event
    touch(TouchPhase::Moved, 420, 105);
    touch(TouchPhase::Moved, 900, 105);  // beyond the end stays at 100
    touch(TouchPhase::Moved, 200, 105);  // before the start is 0
    touch(TouchPhase::Ended, 200, 105);
    EXPECT_EQ(heard, (std::vector<int>{25, 100, 0}));

    heard.clear();
    // Setting the value in code clamps it to 0..100 like a drag does, but the listener is not
    // told.
    slider->setPercent(150);
    EXPECT_EQ(slider->getPercent(), 100);
    slider->setPercent(-3);
    EXPECT_EQ(slider->getPercent(), 0);
    EXPECT_TRUE(heard.empty());
}

class ScrollViewTest : public uitest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        view = vd::ScrollView::create();
        view->setContentSize(vd::Size(400, 650));
        view->setPosition(100, 200);  // view covers x 100..500, y 200..850
        scene->addChild(view);
    }
    std::shared_ptr<vd::ScrollView> view;
};

TEST_F(ScrollViewTest, InnerSizeNeverBelowTheView) {
    struct Case {
        vd::Size asked;
        vd::Size expected;
    };
    // Each axis is raised to the view's 400 x 650 on its own: 570 x 220 keeps its width and gets
    // the height 650.
    for (const Case& c : {Case{{570, 220}, {570, 650}}, Case{{300, 660}, {400, 660}},
                          Case{{10, 10}, {400, 650}}, Case{{440, 960}, {440, 960}}}) {
        view->setInnerContainerSize(c.asked);
        EXPECT_EQ(view->getInnerContainerSize(), c.expected)
            << c.asked.width << "x" << c.asked.height;
    }
    // Growing the view grows a smaller container with it.
    view->setInnerContainerSize(vd::Size(400, 700));
    // A height of 700 was enough for the old view but not for 800, so the container is raised
    // along with it.
    view->setContentSize(vd::Size(400, 800));
    EXPECT_EQ(view->getInnerContainerSize(), vd::Size(400, 800));
}

// addChild, getChildren and the lookups by name on the view act on the inner container, so callers
// never see the container counted among the children.
TEST_F(ScrollViewTest, ChildrenLiveInTheInnerContainer) {
    auto row = vd::Sprite::create(image("row.png", 100, 50));
    view->addChild(row, 100, "name1");
    EXPECT_EQ(row->getParent(), view->getInnerContainer());
    EXPECT_EQ(view->getChildByName("name1"), row.get());
    EXPECT_EQ(view->getChildren().size(), 1u);
    view->removeChildByName("name1");
    EXPECT_EQ(view->getInnerContainer()->getChildrenCount(), 0u);
    EXPECT_EQ(view->getInnerContainer()->getParent(), view.get()) << "the container itself stays";
}

// The container's y runs from 650 - 1000 = -350 at the top of the content to 0 at its bottom. The
// percent runs the other way from what the sign suggests: -350 is 0 and 0 is 100.
TEST_F(ScrollViewTest, DragScrollsWithinTheEdges) {
    view->setInnerContainerSize(vd::Size(400, 1000));
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -350.0f) << "starts at the top";
    EXPECT_FLOAT_EQ(view->getScrolledPercentVertical(), 0.0f);
    touch(TouchPhase::Began, 300, 400);
    touch(TouchPhase::Moved, 350, 500);  // vertical view: x is ignored
    EXPECT_EQ(view->getInnerContainerPosition(), vd::Vec2(0, -250));
    // From the press at 400 this is 1100 upwards, which would put the container at 750; it stops
    // at 0.
    touch(TouchPhase::Moved, 350, 1500);
    EXPECT_EQ(view->getInnerContainerPosition(), vd::Vec2(0, 0)) << "clamped at the bottom";
    touch(TouchPhase::Ended, 350, 1500);
    EXPECT_FLOAT_EQ(view->getScrolledPercentVertical(), 100.0f);
    view->jumpToPercentVertical(50);
    // Halfway between -350 and 0.
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -175.0f);
    view->jumpToTop();
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -350.0f);
}

TEST_F(ScrollViewTest, DragStartingOnAButtonScrollsAndCancelsIt) {
    view->setInnerContainerSize(vd::Size(400, 1000));
    auto button = vd::Button::create(image("cell.png", 120, 120));
    // On screen that is 100 + 200 across and 200 - 350 + 700 up.
    button->setPosition(200, 700);  // in the container; on screen (300, 550)
    std::vector<Type> events;
    button->addTouchEventListener([&](vd::Node*, Type t) { events.push_back(t); });
    view->addChild(button);

    tap(300, 550);
    EXPECT_EQ(events, (std::vector<Type>{Type::Began, Type::Ended}))
        << "a tap still reaches the button";

    events.clear();
    touch(TouchPhase::Began, 300, 550);
    touch(TouchPhase::Moved, 300, 554);  // below the drag threshold: still the button's
    // 30 from the press, past the threshold, so the view takes the drag over and the button gets
    // Cancelled. The button covers y 490..610, so it is the scrolling that cancels it and not the
    // finger leaving it.
    touch(TouchPhase::Moved, 300, 580);
    touch(TouchPhase::Moved, 300, 600);
    touch(TouchPhase::Ended, 300, 600);
    EXPECT_EQ(events, (std::vector<Type>{Type::Began, Type::Moved, Type::Cancelled}));
    // 600 - 550 = 50, counted from the press and not from where the threshold was passed.
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -350.0f + 50.0f)
        << "the content follows the finger from where it was pressed";

    // Content scrolled out of the view is clipped and takes no touch.
    events.clear();
    button->setPosition(200, 100);  // on screen y = 200 - 300 + 100 = 0, below the view
    // The button itself reaches from y -60 to 60 and would be hit here, but the view begins at y
    // 200.
    tap(300, 0);
    EXPECT_TRUE(events.empty());
}

}  // namespace
