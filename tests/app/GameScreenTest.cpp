/*
 * Tests what GameScreen gives every screen, using two small screens built from fixture layouts.
 * PatternScreen counts button actions and received events, so a test can tell whether input or a
 * dispatch reached it; PatternPopup only covers it as a modal. The tests simulate touches, advance
 * the clock or replace scenes, then compare those counters, the recorded audio calls and the toast
 * labels. Scene changes and popups need an advance(0) before their effect is checked.
 */
#include "app/GameApplication.h"
#include "app/GameEvents.h"
#include "app/GameScreen.h"
#include "engine/base/EventDispatcher.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Label.h"
#include "tests/support/Harness.h"

namespace {

class PatternScreen : public GameScreen {
public:
    bool init() override {
        // Without its layout there is no button to bind, so init gives up before touching any
        // widget.
        if (!initScreen("PatternScreen")) return false;
        bindButton(bindWidget<vd::Button>("btnAction"), Press::Scaled, [this] { ++actions; });
        listenEvent(GameEvents::kUpdateGameMenuMoney, 1, [this](vd::EventCustom*) { ++events; });
        playMusic("Music/MusicMenu.mp3");
        return true;
    }
    // Defined after PatternPopup, whose create() it needs.
    void openModalPopup();
    int actions = 0;
    int events = 0;
};

class PatternPopup : public GameScreen {
public:
    static std::shared_ptr<PatternPopup> create() { return vd::makeNode<PatternPopup>(); }
    bool init() override {
        if (!initScreen("PatternPopup")) return false;
        makeModal();
        return true;
    }
};

void PatternScreen::openModalPopup() { addPopup(PatternPopup::create()); }

class GameScreenTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        // The layouts of both pattern screens are looked up here, so the path has to be in place
        // before a test starts one.
        vd::FileUtils::getInstance()->addSearchPath(VD_SOURCE_DIR "/tests/app/fixtures");
    }

    // Counts the effects played from exactly this path since the recorded calls were last cleared.
    int sounds(const std::string& path) {
        int n = 0;
        for (const auto& call : audio().calls()) {
            if (call.op == "playEffect" && call.path == path) ++n;
        }
        return n;
    }

    // Looks at the root's direct children only and keeps their order, so index 0 is the older
    // toast. A label placed directly under the root by the layout would be counted too.
    std::vector<vd::Label*> toastLabels() {
        std::vector<vd::Label*> out;
        for (const auto& child : screen<PatternScreen>()->getRoot()->getChildren()) {
            if (auto* label = dynamic_cast<vd::Label*>(child.get())) out.push_back(label);
        }
        return out;
    }
};

TEST_F(GameScreenTest, ButtonActsOnReleaseOnlyAndACancelledPressDoesNothing) {
    auto* s = start<PatternScreen>();
    auto* button = find<vd::Button>("btnAction");
    const std::string click = "Music/btnVoice.mp3";

    // Touch-down alone only shrinks the button; the action and the click wait for the release.
    press("btnAction");
    EXPECT_FLOAT_EQ(button->getScale(), 0.95f);
    EXPECT_EQ(s->actions, 0);
    EXPECT_EQ(sounds(click), 0) << "the click sounds on release, not on touch-down";
    release("btnAction");
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f);
    EXPECT_EQ(s->actions, 1);
    EXPECT_EQ(sounds(click), 1);

    // Cancelled by the system, or dragged off and lifted elsewhere: the press undoes itself
    // with neither action nor sound.
    cancel("btnAction");
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f);
    EXPECT_EQ(s->actions, 1);
    EXPECT_EQ(sounds(click), 1);
    dragOff("btnAction");
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f);
    EXPECT_EQ(s->actions, 1);
    EXPECT_EQ(sounds(click), 1);
}

TEST_F(GameScreenTest, OverlappingToastsMoveAndFadeIndependently) {
    auto* s = start<PatternScreen>();
    s->alertMessage("first");
    advance(1.0);
    s->alertMessage("second");
    auto labels = toastLabels();
    ASSERT_EQ(labels.size(), 2u);
    // A toast starts at 380 and rises 60 a second: after 1 s the first is at 440, while the second
    // has not moved yet.
    EXPECT_NEAR(labels[0]->getPositionY(), 380 + 60, 1.0);
    EXPECT_FLOAT_EQ(labels[1]->getPositionY(), 380);
    EXPECT_EQ(labels[0]->getLocalZOrder(), 800);
    EXPECT_EQ(toasts(), (std::vector<std::string>{"first", "second"}));

    // Now the first is 2.5 s old and has stopped at 380 + 2.5 × 60 = 530; the second is 1.5 s old
    // and still partly visible.
    advance(1.5);  // the first has run its 2.5 s
    EXPECT_EQ(labels[0]->getOpacity(), 0);
    EXPECT_NEAR(labels[0]->getPositionY(), 530, 0.01);
    EXPECT_GT(labels[1]->getOpacity(), 0);
    // Brings the second to its own 2.5 s. Had the toasts shared one animation, the two would not
    // end a second apart.
    advance(1.0);
    EXPECT_EQ(labels[1]->getOpacity(), 0);
    // Nothing removes them: they stay, transparent, until the screen goes.
    EXPECT_EQ(toastLabels().size(), 2u);
}

TEST_F(GameScreenTest, ModalPopupBlocksTheScreenBelow) {
    auto* s = start<PatternScreen>();
    s->openModalPopup();
    // Lets a frame pass with the popup in place before the tap is aimed at the button beneath it.
    advance(0);
    tap("btnAction");
    EXPECT_EQ(s->actions, 0);
}

TEST_F(GameScreenTest, RebuiltScreenTakesTheEventOverAndADeadOneHearsNothing) {
    auto* first = start<PatternScreen>();
    // The second screen is built while the first is still alive, so for a moment both listen to
    // the same event.
    auto secondScene = GameScreen::makeScene<PatternScreen>();
    auto* second = find<PatternScreen>(secondScene.get());
    // The swap takes effect in the following frame, which destroys the first scene and its
    // listener with it.
    vd::Director::getInstance()->replaceScene(secondScene);
    advance(0);

    GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
    // One dispatch raises the counter once, and the single listener left shows that the first
    // screen's is gone, not merely silent.
    EXPECT_EQ(second->events, 1);
    EXPECT_EQ(vd::Director::getInstance()->getEventDispatcher()->countCustomEventListeners(
                  GameEvents::kUpdateGameMenuMoney),
              1u);
    (void)first;  // destroyed with its scene; it must not be called

    // Taking the second scene off the director does not destroy it yet, because this test still
    // holds a reference.
    vd::Director::getInstance()->replaceScene(vd::Scene::create());
    advance(0);
    // Dropping that last reference destroys the screen and its listener; without it the count
    // below would not be 0. The pointer second dangles from here on.
    secondScene.reset();
    // No listener left: the event has no effect and nothing crashes.
    GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
    EXPECT_EQ(vd::Director::getInstance()->getEventDispatcher()->countCustomEventListeners(
                  GameEvents::kUpdateGameMenuMoney),
              0u);
}

TEST_F(GameScreenTest, BackgroundStopsTheClockAndForegroundResumesTheSameScreen) {
    auto* s = start<PatternScreen>();
    s->alertMessage("toast");
    auto* label = toastLabels()[0];
    // Forgets the calls made while the screen started, so the loop below judges only the trip to
    // the background and back.
    audio().clearCalls();
    GameApplication app;
    app.applicationDidEnterBackground();
    // With the clock running, these 2 s would lift the toast by 120.
    advance(2.0);
    EXPECT_FLOAT_EQ(label->getPositionY(), 380);  // frozen
    app.applicationWillEnterForeground();
    advance(1.0);
    // The same pointer shows that returning did not rebuild the screen.
    EXPECT_EQ(screen<PatternScreen>(), s);
    EXPECT_GT(label->getPositionY(), 380);
    // The music must play on through both transitions, so neither a stop nor a pause may have been
    // recorded, even one undone afterwards.
    for (const auto& call : audio().calls()) {
        EXPECT_NE(call.op, "stopBackgroundMusic");
        EXPECT_NE(call.op, "pauseBackgroundMusic");
    }
    EXPECT_TRUE(audio().isBackgroundMusicPlaying());
}

}  // namespace
