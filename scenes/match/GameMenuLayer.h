#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/GameScreen.h"

namespace vd {
class Button;
class Label;
class Sprite;
class Text;
}  // namespace vd

/// The main menu, the hub every other screen returns to: the player's card, both
/// currencies, the entry cost, the status row of worn items with the time left on the
/// two timed tools, the buttons to every other part of the game, and the rejoin check
/// 2 s after it is built.
class GameMenuLayer : public GameScreen {
public:
    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GameMenuLayer>(); }

    bool init() override;

    /// Forgets the previous match, the last opponent's cached avatar included.
    void clearInfo();
    void loadInfo();
    void loadStatus();
    void costMoney();
    void updateToolTime(float dt);
    /// The pop-up opening animation: up to "LayerAniScale" and back over "LayerAniTime" each.
    void openAni(vd::Node* node);

    void onMatchClick();
    void onPoetryClick();
    void onGuoziClick() { openSkills(); }
    void onShopClick() { openShop(); }
    void onPackClick() { openPackage(); }
    void onSubClick() { openSubLib(); }
    void onRankClick() { openRankings(); }
    void onTaskClick() { openTasks(); }
    void onActClick();
    void onAdd1Click() { openTopUp(1, 1); }
    void onAdd2Click() { openTopUp(2, 1); }
    void onSettingClick() { openSettings(); }
    void onStatusClick(const std::string& text, const vd::Vec2& position);

    void delayRecon();
    void reCon();

    void saveHeadImg(const std::string& size);
    void clipHead();

    bool isToolShown1() const { return m_toolShown1; }
    bool isToolShown2() const { return m_toolShown2; }

private:
    // Openers of the screens the menu buttons lead to.
    void openPopup(const std::shared_ptr<vd::Node>& popup, bool animate);
    void openShop();
    void openPackage();
    void openSkills();
    void openSubLib();
    void openRankings();
    void openTasks();
    void openSettings();
    void openTopUp(int buyFlag, int sceneFlag);
    void openLoading(int gameType, bool animate);
    void waitToOpen();

    void placeUnder(vd::Node* label, vd::Node* icon);
    void onUpdateSound();

    vd::Sprite* m_spHeadRef = nullptr;
    vd::Text* m_textUserName = nullptr;
    vd::Text* m_textUserDan = nullptr;
    vd::Sprite* m_spUserDan = nullptr;
    vd::Text* m_textUserStar = nullptr;
    vd::Text* m_textUserLevel = nullptr;
    vd::Text* m_textMoney1 = nullptr;
    vd::Text* m_textMoney2 = nullptr;
    vd::Button* m_btnStatusRef = nullptr;
    vd::Text* m_textCost = nullptr;

    std::shared_ptr<vd::Label> m_toolLabel1;
    std::shared_ptr<vd::Label> m_toolLabel2;
    bool m_toolShown1 = false;
    bool m_toolShown2 = false;
    std::vector<std::string> m_statusPropIds;
};
