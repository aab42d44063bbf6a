#include "scenes/match/GameMenuLayer.h"

#include "core/GameData.h"
#include "engine/ui/Text.h"

// NOTE: a stand-in that shows the player; the whole menu replaces it.
bool GameMenuLayer::init() {
    if (!initScreen("GameMenuLayer")) return false;
    bindWidget<vd::Text>("TextUserName")->setString(m_gameData->getUserName());
    bindWidget<vd::Text>("TextMoney1")->setString(m_gameData->getUserMoney());
    bindWidget<vd::Text>("TextMoney2")->setString(m_gameData->getUserDiamond());
    return true;
}
