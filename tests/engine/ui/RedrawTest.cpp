// The window draws only when the director was asked for a frame: every change of what is shown
// must ask, and ticks that change nothing must not.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Actions.h"
#include "engine/base/Director.h"
#include "engine/base/TransitionScene.h"
#include "engine/ui/Button.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "tests/engine/ui/UiTestSupport.h"

namespace {

// Holds a scene with one widget of each kind under test. A check first settles the scene, then
// makes a change or ticks, and then asks due() whether a frame was requested. No window runs here,
// so the tests themselves play its part in taking the requests.
class RedrawTest : public uitest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        sprite = vd::Sprite::create(image("a.png", 20, 20));
        sprite->setPosition(vd::Vec2(100, 100));
        scene->addChild(sprite);
        text = vd::Text::create("月", "simhei.ttf", 24);
        scene->addChild(text);
        button = vd::Button::create(image("b.png", 80, 40));
        button->setPosition(vd::Vec2(300, 300));
        scene->addChild(button);
        bar = vd::LoadingBar::create(image("c.png", 100, 10), 50);
        scene->addChild(bar);
        box = vd::EditBox::create(vd::Size(200, 40), image("d.png", 20, 20));
        scene->addChild(box);
        // Building the scene asks for frames too; they are dropped here so that each test starts
        // with none pending.
        settle();
    }
    // Reading the request also clears it, so a second call in a row returns false unless something
    // asked again in between. Call it once for each check.
    static bool due() { return vd::Director::getInstance()->takeNeedsRedraw(); }
    static void tick(int frames = 1) {
        for (int i = 0; i < frames; ++i) vd::Director::getInstance()->tick(1.0f / 60.0f);
    }
    // Ticks and drops the redraw request, as a window that just drew would.
    static void settle() {
        // The tick comes first, so that requests raised by work still waiting for a tick are
        // dropped as well.
        tick();
        due();
    }

    std::shared_ptr<vd::Sprite> sprite;
    std::shared_ptr<vd::Text> text;
    std::shared_ptr<vd::Button> button;
    std::shared_ptr<vd::LoadingBar> bar;
    std::shared_ptr<vd::EditBox> box;
};

TEST_F(RedrawTest, EachChangeOfWhatIsShownAsksForAFrameAndASameValueDoesNot) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool redraw;
    };
    // The cases run in order on the same widgets and build on each other. The "same" cases write
    // back whatever value is current, and the sprite stays hidden from the "hidden" case on, so
    // changes of its z-order and texture must ask even then. The text is removed last because
    // earlier cases still use it.
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"position", [&] { sprite->setPosition(vd::Vec2(101, 100)); }, true},
        {"same position", [&] { sprite->setPosition(sprite->getPosition()); }, false},
        {"scale", [&] { sprite->setScale(2.0f); }, true},
        {"opacity", [&] { sprite->setOpacity(10); }, true},
        {"same opacity", [&] { sprite->setOpacity(sprite->getOpacity()); }, false},
        {"colour", [&] { sprite->setColor(vd::Color3B(1, 2, 3)); }, true},
        {"hidden", [&] { sprite->setVisible(false); }, true},
        {"same visibility", [&] { sprite->setVisible(sprite->isVisible()); }, false},
        {"z-order", [&] { sprite->setLocalZOrder(5); }, true},
        {"texture", [&] { sprite->setTexture(image("e.png", 20, 20)); }, true},
        {"text", [&] { text->setString("花"); }, true},
        {"same text", [&] { text->setString(text->getString()); }, false},
        {"text colour", [&] { text->setTextColor(vd::Color3B(9, 9, 9)); }, true},
        {"button disabled", [&] { button->setEnabled(false); }, true},
        {"button title", [&] { button->setTitleText("开始"); }, true},
        {"bar percent", [&] { bar->setPercent(80); }, true},
        {"typed text", [&] { box->setText("诗"); }, true},
        {"child added", [&] { scene->addChild(vd::Node::create()); }, true},
        {"child removed", [&] { scene->removeChild(text.get()); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        c.change();
        // Tested before any tick: the setter itself has to ask. The call also clears the request,
        // so the check after the tick sees only what that tick asked for.
        EXPECT_EQ(due(), c.redraw);
        tick();
        EXPECT_FALSE(due()) << "a tick after the change asked again";
    }
}

TEST_F(RedrawTest, AnActionAsksForAFrameWhileItMovesAndNotAfter) {
    sprite->runAction(vd::MoveBy::create(0.5f, vd::Vec2(60, 0)));
    // Half a second at 60 ticks a second is 30 frames, and the sprite moves 60 / 30 = 2 units in
    // each of them, so every one has to ask.
    for (int frame = 0; frame < 30; ++frame) {
        tick();
        ASSERT_TRUE(due()) << "frame " << frame;
    }
    // The last moving frame's request was already taken in the loop, so anything found after these
    // two ticks would come from an action that should be over.
    tick(2);
    EXPECT_FALSE(due());

    // Waiting alone shows nothing new; what the wait leads to does.
    sprite->runAction(vd::Sequence::create(vd::DelayTime::create(0.5f),
                                           vd::CallFunc::create(sprite->weakHandle(), [this] {
                                               sprite->setVisible(false);
                                           })));
    // 29 ticks are about 0.483 s, still inside the wait of 0.5 s. Two more reach about 0.517 s, so
    // the callback has run and hidden the sprite.
    tick(29);
    EXPECT_FALSE(due());
    tick(2);
    EXPECT_TRUE(due());
}

TEST_F(RedrawTest, TouchesTransitionsAndSceneChangesAskForFrames) {
    vd::Director::getInstance()->handleTouch(vd::TouchPhase::Began, 1, vd::Vec2(5, 5));
    vd::Director::getInstance()->handleTouch(vd::TouchPhase::Ended, 1, vd::Vec2(5, 5));
    EXPECT_TRUE(due());

    auto next = vd::Scene::create();
    vd::Director::getInstance()->replaceScene(vd::TransitionFade::create(0.3f, next));
    tick();  // the change starts at the end of this tick
    ASSERT_TRUE(vd::Director::getInstance()->isInTransition());
    // Drops the request raised by starting the transition, so that the first pass of the loop
    // tests the transition's own frames.
    due();
    // 0.3 s takes about 18 ticks. The bound of 30 only keeps a transition that never ends from
    // hanging the test, and the check after the loop tells the two ways out apart.
    for (int frame = 0; frame < 30 && vd::Director::getInstance()->isInTransition(); ++frame) {
        tick();
        ASSERT_TRUE(due()) << "frame " << frame;
    }
    ASSERT_FALSE(vd::Director::getInstance()->isInTransition());
    tick();
    EXPECT_FALSE(due());

    vd::Director::getInstance()->replaceScene(vd::Scene::create());
    // A replaced scene takes over during a tick and not in the call itself, so the request is
    // looked for after one.
    tick();
    EXPECT_TRUE(due());
}

}  // namespace
