#include "app/host/HostCallbacks.h"

#include <iostream>

#include "scenes/account/LoginScene.h"

void onHostLoginResponse(const std::string& code) { LoginScene::startWeChatExchange(code); }

void onHostShareResponse(const std::string& result) {
    // NOTE: the share pop-up takes this over when it exists; until then the result is only logged.
    std::cout << "host: share result " << result << std::endl;
}
