/*
 * Wires five layout buttons to scene changes: back to the match menu, or on to submitting a
 * question, the player's own submissions, checking and training. The target scene is built on the
 * press, not in advance, and the callbacks capture nothing, so this screen passes no state to the
 * next.
 */
#include "scenes/library/GameSubLibLayer.h"

#include "scenes/library/GameAddSub1Layer.h"
#include "scenes/library/GameCheckSubLayer.h"
#include "scenes/library/GameMySubListLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "scenes/practice/GameTrain1Layer.h"

bool GameSubLibLayer::init() {
    if (!initScreen("GameSubLibLayer")) return false;
    bindButton(bindWidget<vd::Button>("btnBack"), Press::Scaled,
               [] { changeScene(GameMenuLayer::createScene()); });
    bindButton(bindWidget<vd::Button>("btnAddSub"), Press::Scaled,
               [] { changeScene(GameAddSub1Layer::createScene()); });
    bindButton(bindWidget<vd::Button>("btnMySub"), Press::Scaled,
               [] { changeScene(GameMySubListLayer::createScene()); });
    bindButton(bindWidget<vd::Button>("btnCheckSub"), Press::Scaled,
               [] { changeScene(GameCheckSubLayer::createScene()); });
    bindButton(bindWidget<vd::Button>("btnTrain"), Press::Scaled,
               [] { changeScene(GameTrain1Layer::createScene()); });
    return true;
}
