#include "app/host/HostCallbacks.h"

#include "scenes/account/LoginScene.h"
#include "scenes/social/GameShareLayer.h"

void onHostLoginResponse(const std::string& code) { LoginScene::startWeChatExchange(code); }

void onHostShareResponse(const std::string& result) { GameShareLayer::onShareResponse(result); }
