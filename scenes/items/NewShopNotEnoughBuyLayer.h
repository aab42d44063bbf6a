#pragma once

#include <array>
#include <memory>

#include "app/GameScreen.h"

namespace vd {
class Sprite;
}

/// The top-up list: six coin packs paid with diamonds (buy flag 1) or six diamond packs
/// (buy flag 2). The diamond packs only click: diamonds are not sold in the game.
class NewShopNotEnoughBuyLayer : public GameScreen {
public:
    static constexpr int kPacks = 6;

    static std::shared_ptr<NewShopNotEnoughBuyLayer> create() {
        return vd::makeNode<NewShopNotEnoughBuyLayer>();
    }

    bool init() override;

    int getBuyFlag() const { return m_buyFlag; }
    void setBuyFlag(int flag) { m_buyFlag = flag; }
    int getSceneFlag() const { return m_sceneFlag; }
    void setSceneFlag(int flag) { m_sceneFlag = flag; }

    /// Shows the tier of the buy flag.
    void onSend();
    void onM1Click(vd::Node* sender, vd::Widget::TouchEventType type, int pack);
    void onM2Click(vd::Node* sender, vd::Widget::TouchEventType type, int pack);
    void onCloseClick();

private:
    void showTier(int tier);
    void showPackTexts();

    int m_buyFlag = 0;
    int m_sceneFlag = 0;
    vd::Sprite* m_spBg1 = nullptr;
    vd::Sprite* m_spBg2 = nullptr;
    std::array<vd::Button*, kPacks> m_coinPacks{};
    std::array<vd::Button*, kPacks> m_diamondPacks{};
};
