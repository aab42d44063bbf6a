/*
 * Turns a press on one of four category buttons into a stored choice and a scene change. The
 * category goes into the game data before the form's scene is created, because the form reads it
 * while it initialises.
 */
#include "scenes/library/GameAddSub1Layer.h"

#include <string>

#include "core/GameData.h"
#include "scenes/library/GameAddSub2Layer.h"
#include "scenes/library/GameSubLibLayer.h"

bool GameAddSub1Layer::init() {
    if (!initScreen("GameAddSub1Layer")) return false;
    bindButton(bindWidget<vd::Button>("btnBack"), Press::Scaled,
               [] { changeScene(GameSubLibLayer::createScene()); });
    // Each handler captures its own copy of the number, so btnCat3 stores "3".
    for (int category = 1; category <= 4; ++category) {
        bindButton(bindWidget<vd::Button>("btnCat" + std::to_string(category)), Press::Scaled,
                   [this, category] { onCatClick(category); });
    }
    return true;
}

void GameAddSub1Layer::onCatClick(int category) {
    m_gameData->setLibSubCat(std::to_string(category));
    changeScene(GameAddSub2Layer::createScene());
}
