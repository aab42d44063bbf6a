/*
 * Shows a message whose two buttons act alike, and lets the success flag decide where they lead.
 * The caller sets the text and the flag first and then calls onSend, since the text reaches the
 * widget only there.
 */
#include "scenes/library/GameAddSub2AlertLayer.h"

#include "engine/ui/Text.h"
#include "scenes/library/GameAddSub1Layer.h"

bool GameAddSub2AlertLayer::init() {
    if (!initScreen("GameAddSub2AlertLayer")) return false;
    makeModal();
    m_text1 = bindWidget<vd::Text>("Text1");
    bindButton(bindWidget<vd::Button>("btnConfirm"), Press::Ended, [this] { onCloseClick(); });
    bindButton(bindWidget<vd::Button>("btnClose"), Press::Ended, [this] { onCloseClick(); });
    return true;
}

void GameAddSub2AlertLayer::onSend() { m_text1->setString(m_textContent); }

void GameAddSub2AlertLayer::onCloseClick() {
    if (m_isSuccess) {
        changeScene(GameAddSub1Layer::createScene());
        return;
    }
    // The form stays as it was, texts included.
    removeFromParent();
}
