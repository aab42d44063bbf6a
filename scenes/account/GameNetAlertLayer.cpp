/*
 * Modal alert whose confirm button, when its press ends, switches to the login scene; init fails
 * if initScreen does.
 */
#include "scenes/account/GameNetAlertLayer.h"

#include "scenes/account/LoginScene.h"

bool GameNetAlertLayer::init() {
    if (!initScreen("GameNetAlertLayer")) return false;
    makeModal();
    bindButton(bindWidget<vd::Button>("btnConfirm"), Press::Ended, [this] { onConfirmClick(); });
    return true;
}

void GameNetAlertLayer::onConfirmClick() { changeScene(LoginScene::createScene()); }
