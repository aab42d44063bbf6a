/*
 * Shows the nine practice levels as a three-by-three grid and acts on a tap according to each
 * level's state. loadData works out the states from GameData and builds the buttons; an event
 * after an unlock makes resetData remove them and build them anew. An open level leads to the next
 * practice screen, the one after it offers a paid unlock, and the rest show a tip.
 */
#include "scenes/practice/GameTrain1Layer.h"

#include <algorithm>

#include "app/AudioCommon.h"
#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Sprite.h"
#include "scenes/library/GameSubLibLayer.h"
#include "scenes/practice/GameTrain2Layer.h"
#include "scenes/practice/GameTrainDanUnlockLayer.h"

namespace {

constexpr int kLevels = 9;
constexpr float kGridStep = 200.0f;
constexpr int kButtonZ = 100;
constexpr int kLockZ = 101;
constexpr const char* kLockName = "name2";
// One above the buttons, so the lock is drawn over the level it belongs to.
constexpr const char* kLockImage = "Images/Train/TrainLock.png";

int toInt(const std::string& text) { return vd::Value(text).asInt(); }

}  // namespace

bool GameTrain1Layer::init() {
    if (!initScreen("GameTrain1Layer")) return false;
    bindButton(bindWidget<vd::Button>("btnBack"), Press::Scaled, [this] { onBackClick(); });
    m_imageRef = bindWidget<vd::ImageView>("ImageRef");
    loadData();
    listenEvent(GameEvents::kUpdateTrainList, 2, [this](vd::EventCustom*) { resetData(); });
    return true;
}

void GameTrain1Layer::onBackClick() { changeScene(GameSubLibLayer::createScene()); }

// Prices exist for levels 2 to 9, each under its own key in the text table; a level outside that
// range costs 0.
int GameTrain1Layer::calUnlockMoney(const std::string& level) {
    const int dan = toInt(level);
    if (dan < 2 || dan > 9) return 0;
    return toInt(StringFormat::getJsonString(kKeyUnlockDanMoneyPrefix + std::to_string(dan)));
}

void GameTrain1Layer::loadData() {
    // A level is open through the player's own dan or through an unlock, whichever reaches
    // further. With dan 3 and unlock 5, levels 1 to 5 are open, 6 can be unlocked and 7 to 9 are
    // locked.
    const int open = std::max(toInt(m_gameData->getUserDan()), toInt(m_gameData->getUnlockDan()));
    const vd::Vec2 origin = m_imageRef->getPosition();
    for (int i = 1; i <= kLevels; ++i) {
        // Fills rows from the left and goes down: level 5 has column 1 and row 1, so it sits 200
        // right of and 200 below the reference image.
        const float x = origin.x + kGridStep * static_cast<float>((i - 1) % 3);
        const float y = origin.y - kGridStep * static_cast<float>((i - 1) / 3);
        const std::string level = std::to_string(i);
        DanState state = DanState::Locked;
        std::string image = "Images/Train/TDanGray" + level + ".png";
        if (i <= open) {
            state = DanState::Open;
            image = "Images/Train/TDan" + level + ".png";
        } else if (i == open + 1) {
            // At most one level is in this state, so there is at most one lock, and none once all
            // nine are open.
            state = DanState::Next;
            auto lock = vd::Sprite::create(kLockImage);
            lock->setPosition(x - 40, y + 40);
            m_root->addChild(lock, kLockZ, kLockName);
        }

        auto button = vd::Button::create(image, image, image);
        button->setPosition(x, y);
        auto weakSelf = weakHandle();
        // The state is captured when the button is built, so a change in GameData takes effect
        // only after the grid is rebuilt. The weak handle is tested before the captured this is
        // used.
        button->addTouchEventListener(
            [weakSelf, this, level, state](vd::Node* sender, vd::Widget::TouchEventType type) {
                if (!weakSelf.expired()) onDanClick(sender, type, level, state);
            });
        m_root->addChild(button, kButtonZ, "name1" + level);
    }
    bindWidget<vd::Sprite>("spTop")->setPositionX(320);
}

void GameTrain1Layer::resetData() {
    alertMessage(StringFormat::getJsonString(kKeyUnlockDanTip3));
    // The old buttons and lock must go before loadData, which adds new ones under the same names
    // without looking for existing ones.
    for (int i = 1; i <= kLevels; ++i) m_root->removeChildByName("name1" + std::to_string(i));
    m_root->removeChildByName(kLockName);
    loadData();
}

void GameTrain1Layer::onDanClick(vd::Node*, vd::Widget::TouchEventType type, const std::string& level,
                                 DanState state) {
    if (type != vd::Widget::TouchEventType::Ended) return;
    AudioCommon::playSound("Music/btnVoice.mp3");
    switch (state) {
        case DanState::Open:
            // Stored before the next scene is created, so the chosen level is already in GameData
            // while that scene is built.
            m_gameData->setTrainDan(level);
            changeScene(GameTrain2Layer::createScene());
            break;
        case DanState::Next: {
            auto unlock = GameTrainDanUnlockLayer::create();
            if (!unlock) return;
            // The level and the price are set before the popup's loadData call, and the popup is
            // shown after it.
            unlock->setUnlockDan(level);
            unlock->setMoney(calUnlockMoney(level));
            unlock->loadData();
            addPopup(unlock, 100);
            break;
        }
        case DanState::Locked:
            alertMessage(StringFormat::getJsonString(kKeyTip9));
            break;
    }
}
