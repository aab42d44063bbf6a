#include "scenes/match/GameExpressionLayer.h"

#include "app/GameEvents.h"
#include "engine/base/Director.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Sprite.h"

namespace {

constexpr const char* kButtonImage = "Images/Expression/exptest.png";
constexpr int kColumns = 5;
// The buttons are invisible; without art they would have no size to be touched by.
const vd::Size kButtonSize(64, 64);
// The faces are drawn at 100 units; on the picker's 67.5-unit grid they must shrink to fit.
constexpr float kFaceScale = 0.6f;

}  // namespace

std::string GameExpressionLayer::picture(int n) { return "Images/Expression/Exp" + std::to_string(n) + ".png"; }

bool GameExpressionLayer::init() {
    if (!initScreen("GameExpressionLayer")) return false;
    m_spRef = bindWidget<vd::Sprite>("spRef");
    m_imgShade = bindWidget<vd::ImageView>("imgShade");
    // A tap the expression buttons do not take closes the picker.
    makeModal([this] { removeFromParent(); });
    return true;
}

void GameExpressionLayer::onEnter() {
    GameScreen::onEnter();
    // The picker sits beside the avatar; its shade is laid out for a pop-up at the origin.
    const vd::Size win = vd::Director::getInstance()->getWinSize();
    m_imgShade->setPosition(m_root->convertToNodeSpace(vd::Vec2(win.width / 2, win.height / 2)));
}

void GameExpressionLayer::onLoadData() {
    const vd::Vec2 ref = m_spRef->getPosition();
    for (int i = 0; i < kExpressionCount; ++i) {
        const int n = i + 1;
        auto button = vd::Button::create(kButtonImage, kButtonImage, kButtonImage);
        button->setContentSize(kButtonSize);
        button->setOpacity(0);
        button->setName("btnExpression" + std::to_string(n));
        button->setPosition(ref.x + 72.0f * (i % kColumns), ref.y - 76.0f * (i / kColumns));
        m_root->addChild(button, 100);
        bindButton(button.get(), Press::Ended, [this, n] { onExpressionClick(n); });

        auto sprite = vd::Sprite::create(picture(n));
        sprite->setPosition(ref.x + 67.5f * (i % kColumns), ref.y - 71.2f * (i / kColumns));
        sprite->setScale(kFaceScale);
        m_root->addChild(sprite, 101);
    }
}

void GameExpressionLayer::onExpressionClick(int n) {
    GameEvents::dispatch(GameEvents::kSendExpressionMsg, std::to_string(n));
    removeFromParent();
}
