/*
 * Shows a modal notice about a shortage and hands the same two flags on to the top-up list. The
 * buy flag must be set before onSend, which picks the header picture from it; flag 2 also replaces
 * the middle text, and values other than 1 and 2 leave the layout as it is.
 */
#include "scenes/items/NewShopNotEnoughLayer.h"

#include "core/ContentKeys.h"
#include "core/StringFormat.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/items/NewShopNotEnoughBuyLayer.h"

bool NewShopNotEnoughLayer::init() {
    if (!initScreen("NewShopNotEnoughLayer")) return false;
    makeModal();
    m_spTop = bindWidget<vd::Sprite>("spTop");
    m_textMid = bindWidget<vd::Text>("TextMid");
    bindButton(bindWidget<vd::Button>("btnClose"), Press::Ended, [this] { onCloseClick(); });
    bindButton(bindWidget<vd::Button>("btnBuy"), Press::Ended, [this] { onBuyClick(); });
    return true;
}

void NewShopNotEnoughLayer::onSend() {
    if (m_buyFlag == 1) {
        m_spTop->setTexture("Images/NewShop/NotEnough/NE_Top1.png");
    } else if (m_buyFlag == 2) {
        m_spTop->setTexture("Images/NewShop/NotEnough/NE_Top2.png");
        m_textMid->setString(StringFormat::getJsonString(kKeyNEMoney));
    }
}

void NewShopNotEnoughLayer::onBuyClick() {
    auto list = NewShopNotEnoughBuyLayer::create();
    if (!list) return;
    list->setBuyFlag(m_buyFlag);
    list->setSceneFlag(m_sceneFlag);
    // Comes after both setters, because the list chooses its tier from the buy flag.
    list->onSend();
    addPopup(list, 100);
}

void NewShopNotEnoughLayer::onCloseClick() { removeFromParent(); }
