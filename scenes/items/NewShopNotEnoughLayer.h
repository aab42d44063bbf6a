#pragma once

#include <memory>

#include "app/GameScreen.h"

namespace vd {
class Sprite;
class Text;
}  // namespace vd

/// The notice that coins (buy flag 1) or diamonds (buy flag 2) are short, leading to the
/// top-up list.
class NewShopNotEnoughLayer : public GameScreen {
public:
    static std::shared_ptr<NewShopNotEnoughLayer> create() {
        return vd::makeNode<NewShopNotEnoughLayer>();
    }

    bool init() override;

    int getBuyFlag() const { return m_buyFlag; }
    void setBuyFlag(int flag) { m_buyFlag = flag; }
    int getSceneFlag() const { return m_sceneFlag; }
    void setSceneFlag(int flag) { m_sceneFlag = flag; }

    void onSend();
    void onBuyClick();
    void onCloseClick();

private:
    int m_buyFlag = 0;
    int m_sceneFlag = 0;
    vd::Sprite* m_spTop = nullptr;
    vd::Text* m_textMid = nullptr;
};
