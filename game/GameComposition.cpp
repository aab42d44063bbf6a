/*
 * Installs callbacks that let the application, the background checks and the host reach screens
 * without depending on them. Nothing is created here: the scene and the alert are built when their
 * callback runs.
 */
#include "game/GameComposition.h"

#include "app/BackgroundChecks.h"
#include "app/GameApplication.h"
#include "app/host/HostCallbacks.h"
#include "scenes/account/GameNetAlertLayer.h"
#include "scenes/account/LoginScene.h"
#include "scenes/social/GameShareLayer.h"

void composeGame() {
    GameApplication::setFirstScene([] { return LoginScene::createScene(); });
    BackgroundChecks::setNetworkAlert([]() -> std::shared_ptr<vd::Node> {
        auto alert = GameNetAlertLayer::create();
        // A failed creation is passed on as null, so the caller has to expect it.
        if (alert) alert->setNetSceneFlag(2);
        return alert;
    });
    HostCallbacks::setLoginResponseHandler([](const std::string& code) { LoginScene::startWeChatExchange(code); });
    HostCallbacks::setShareResponseHandler([](const std::string& result) { GameShareLayer::onShareResponse(result); });
}
