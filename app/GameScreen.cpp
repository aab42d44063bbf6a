/*
 * Builds a screen from its layout and supplies the behaviour screens share. initScreen comes
 * first, because widget lookup and toasts work on the root it loads. Callbacks for buttons,
 * touches, events and guarded calls hold only a weak handle to the screen, and do nothing once it
 * has expired. Listeners for one event name are stacked across screens in a table shared by the
 * process, and the newest live one handles the event.
 */
#include "app/GameScreen.h"

#include <algorithm>
#include <map>
#include <vector>

#include "app/AudioCommon.h"
#include "core/GameData.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/base/CompositeActions.h"
#include "engine/base/IntervalActions.h"
#include "engine/base/TransitionScene.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/layout/LayoutPass.h"
#include "engine/render/ResourceWarmup.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"

namespace {
constexpr const char* kClickSound = "Music/btnVoice.mp3";
constexpr const char* kToastBackground = "Images/AlertBg.png";
// The toast text sits here and its background one below, so the text is drawn on top.
constexpr int kToastZ = 800;
constexpr float kToastRise = 150.0f;
constexpr float kFadeSeconds = 0.3f;
constexpr float kFlipSeconds = 0.5f;
}  // namespace

// Returns early on failure, leaving m_gameData null; a screen must stop its own build when this is
// false.
bool GameScreen::initScreen(const std::string& layoutName) {
    if (!vd::Layer::init()) return false;
    m_root = vd::LayoutLoader::load(layoutName);
    if (!m_root) return false;
    const vd::Size win = vd::Director::getInstance()->getWinSize();
    // The size must be set before the layout pass, which places the children within it.
    m_root->setContentSize(win);
    vd::LayoutPass::apply(m_root.get());
    addChild(m_root);
    m_gameData = GameData::getInstance();
    return true;
}

void GameScreen::onEnter() {
    vd::Layer::onEnter();
    // Done on entering, not in initScreen, so that nodes a screen adds after the common build step
    // are covered too.
    vd::ResourceWarmup::warm(this);
}

void GameScreen::changeScene(const std::shared_ptr<vd::Scene>& scene, SceneChange change) {
    // makeScene gives nullptr when a build fails, so its result can be passed straight in and the
    // current screen stays.
    if (!scene) return;
    auto* director = vd::Director::getInstance();
    switch (change) {
        case SceneChange::Fade:
            director->replaceScene(vd::TransitionFade::create(kFadeSeconds, scene));
            break;
        case SceneChange::FlipX:
            director->replaceScene(vd::TransitionFlipX::create(kFlipSeconds, scene));
            break;
        case SceneChange::None:
            director->replaceScene(scene);
            break;
    }
}

// Text and background are separate nodes given the same start, duration and movement, so they
// travel as one. With the default values the toast starts at y 380 and fades out while rising to
// 530 over 2.5 seconds. Needs the root, so initScreen must have succeeded.
void GameScreen::alertMessage(const std::string& text) {
    const vd::Size win = vd::Director::getInstance()->getWinSize();
    const vd::Vec2 start(win.width / 2, toastY());
    const float seconds = toastDuration();

    auto label = vd::Label::createWithTTF(text, "simhei.ttf", 26, vd::Size(),
                                          vd::TextHAlignment::Center);
    label->setTextColor(vd::Color3B::white());
    // A toast is meant to hide what it passes over for a moment.
    label->setOverlay(true);
    label->setPosition(start);
    m_root->addChild(label, kToastZ);
    label->runAction(vd::Spawn::create(vd::FadeOut::create(seconds),
                                       vd::MoveBy::create(seconds, vd::Vec2(0, kToastRise))));

    auto background = vd::Sprite::create(kToastBackground);
    background->setOverlay(true);
    background->setPosition(start);
    m_root->addChild(background, kToastZ - 1);
    background->runAction(vd::Spawn::create(vd::FadeOut::create(seconds),
                                            vd::MoveBy::create(seconds, vd::Vec2(0, kToastRise))));
}

void GameScreen::pressFeedback(vd::Node* sender, vd::Widget::TouchEventType type) {
    using T = vd::Widget::TouchEventType;
    if (!sender) return;
    if (type == T::Began) {
        sender->setScale(0.95f);
    } else if (type == T::Cancelled || type == T::Ended) {
        // Cancel restores the size as well, or a finger sliding off would leave the button
        // shrunken.
        sender->setScale(1.0f);
    }
}

// The button stores the closure, so it captures the screen weakly: a strong handle would let the
// screen own itself through its own button. A null button is ignored.
void GameScreen::bindButton(vd::Button* button, Press press, std::function<void()> action) {
    if (!button) return;
    auto weakSelf = weakHandle();
    button->addTouchEventListener([weakSelf, press, action = std::move(action)](
                                      vd::Node* sender, vd::Widget::TouchEventType type) {
        using T = vd::Widget::TouchEventType;
        if (weakSelf.expired()) return;
        // Runs before the filter on Ended below, because scaling also needs the began and
        // cancelled events.
        if (press == Press::Scaled) pressFeedback(sender, type);
        if (press == Press::Began) {
            if (type == T::Began && action) action();
            // Began fires on touch down; returning here keeps the release from playing the sound
            // or running the action again.
            return;
        }
        if (type != T::Ended) return;
        if (press != Press::EndedSilent) AudioCommon::playSound(kClickSound);
        // Comes last, as the action may change scenes and bring this screen to its end.
        if (action) action();
    });
}

void GameScreen::centrePopup(vd::Node* popup) {
    const vd::Size win = vd::Director::getInstance()->getWinSize();
    // Half of 640 x 1136 is taken off the window's centre, giving the pop-up's lower left corner.
    // A 720 x 1280 window gives (40, 72), and one of the design size gives (0, 0).
    popup->setPosition(win.width / 2 - 320, win.height / 2 - 568);
}

void GameScreen::addPopup(const std::shared_ptr<vd::Node>& popup, int zOrder) {
    if (!popup) return;
    centrePopup(popup.get());
    addChild(popup, zOrder);
}

void GameScreen::makeModal(std::function<void()> onTouchEnded) {
    auto listener = vd::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // Returning true claims the touch, and the swallow flag then keeps it from listeners further
    // down.
    listener->onTouchBegan = [](vd::Touch*, vd::Event*) { return true; };
    // Without a callback touches are still swallowed; the release just has no effect.
    if (onTouchEnded) {
        auto weakSelf = weakHandle();
        listener->onTouchEnded = [weakSelf, onTouchEnded](vd::Touch*, vd::Event*) {
            if (!weakSelf.expired()) onTouchEnded();
        };
    }
    vd::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        listener, this);
}

namespace {

// Per event name, the screens' listeners in the order they took the name. Only the newest
// live one hears the event; when its screen dies the one before takes the name back.
std::map<std::string, std::vector<std::weak_ptr<vd::EventListenerCustom>>>& takenNames() {
    static std::map<std::string, std::vector<std::weak_ptr<vd::EventListenerCustom>>> s_taken;
    return s_taken;
}

// Drops dead or unregistered entries from the top until a live one is found, then tells whether
// that is the asker. With A, B and C stacked and C gone, C is popped, B gets true and A gets
// false. Entries below the live top are not examined.
bool holdsName(const std::string& name, const vd::EventListenerCustom* listener) {
    auto& stack = takenNames()[name];
    while (!stack.empty()) {
        auto top = stack.back().lock();
        if (top && top->isRegistered()) return top.get() == listener;
        stack.pop_back();
    }
    return false;
}

}  // namespace

// The dispatcher still calls every registered listener for the name; the holdsName test inside the
// closure silences all but one. Registering later therefore takes the name over, whatever the
// priority.
void GameScreen::listenEvent(const std::string& name, int priority,
                             std::function<void(vd::EventCustom*)> handler) {
    auto* dispatcher = vd::Director::getInstance()->getEventDispatcher();
    auto weakSelf = weakHandle();
    // The closure must know its own listener, which exists only after create returns, so it shares
    // a slot that is filled in afterwards. The slot holds a raw pointer, used only for comparison;
    // a shared one would make the listener keep itself alive.
    auto self = std::make_shared<const vd::EventListenerCustom*>(nullptr);
    auto listener = vd::EventListenerCustom::create(
        name, [weakSelf, name, self, handler = std::move(handler)](vd::EventCustom* event) {
            if (!weakSelf.expired() && holdsName(name, *self)) handler(event);
        });
    *self = listener.get();
    dispatcher->addEventListenerWithFixedPriority(listener, priority, this);
    // Forget the dead ones now too, or a name that is never dispatched again would keep them.
    auto& stack = takenNames()[name];
    stack.erase(std::remove_if(stack.begin(), stack.end(),
                               [](const std::weak_ptr<vd::EventListenerCustom>& held) {
                                   auto alive = held.lock();
                                   return !alive || !alive->isRegistered();
                               }),
                stack.end());
    // Pushed as a weak pointer, so the table does not extend the listener's life.
    stack.push_back(listener);
}

void GameScreen::playMusic(const std::string& path) {
    auto* audio = vd::AudioEngine::getInstance();
    // There is no test for the same path, so a track that is already playing is stopped and
    // requested again.
    audio->stopBackgroundMusic();
    audio->playBackgroundMusic(path, true);
}

// Whether the screen is alive is decided when the result is called, not when it is made. The
// wrapper does not keep the screen alive, which suits answers that may arrive late. An empty fn
// gives a call that does nothing.
std::function<void()> GameScreen::guarded(std::function<void()> fn) {
    auto weakSelf = weakHandle();
    return [weakSelf, fn = std::move(fn)] {
        if (!weakSelf.expired() && fn) fn();
    };
}
