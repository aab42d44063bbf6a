#include "scenes/match/GameMenuTipLayer.h"

#include "engine/ui/Text.h"

bool GameMenuTipLayer::init() {
    if (!initScreen("GameMenuTipLayer")) return false;
    m_text1 = bindWidget<vd::Text>("Text1");
    makeModal([this] {
        // Keep this tip alive until the touch handling returns.
        auto self = shared_from_this();
        removeFromParent();
    });
    return true;
}

void GameMenuTipLayer::onSend() { m_text1->setString(m_strText); }
