#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "engine/base/Value.h"

namespace vd {
class Panel;
class ScrollView;
class Sprite;
class Text;
}  // namespace vd

/// The shop pop-up: a three-column grid of every catalogue item on offer, the player's two
/// balances and the two top-up buttons. A tap on an item opens its detail panel.
class NewShopLayer : public GameScreen {
public:
    static std::shared_ptr<NewShopLayer> create() { return vd::makeNode<NewShopLayer>(); }

    bool init() override;

    void loadScrollView1();
    void onCloseClick();
    void onAdd1Click();
    void onAdd2Click();
    void onBuyClick(vd::Node* sender, vd::Widget::TouchEventType type, const vd::ValueMap& item);

    int getSceneFlag() const { return m_sceneFlag; }
    void setSceneFlag(int flag) { m_sceneFlag = flag; }

private:
    void showBalances();
    void openTopUp(int buyFlag);

    vd::Panel* m_panel1 = nullptr;
    vd::ScrollView* m_scrollView1 = nullptr;
    vd::Text* m_textMoney1 = nullptr;
    vd::Text* m_textMoney2 = nullptr;
    vd::Sprite* m_spBgRef = nullptr;
    vd::Sprite* m_spBuyRef = nullptr;
    vd::Text* m_textRef = nullptr;
    vd::Sprite* m_spMoneyRef = nullptr;
    int m_sceneFlag = 0;
};
