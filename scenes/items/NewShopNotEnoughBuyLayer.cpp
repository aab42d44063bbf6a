/*
 * Offers two sets of packs, of which one is shown at a time: coin packs paid with diamonds, and
 * diamond packs marked with a fixed text. init binds both sets and writes their texts; the opener
 * then sets the buy flag and calls onSend to choose the set. A tap on a coin pack leads to the
 * confirmation panel, or to a second instance of this layer showing the diamond packs when the
 * diamonds fall short. The scene flag is handed on along either path.
 */
#include "scenes/items/NewShopNotEnoughBuyLayer.h"

#include "app/AudioCommon.h"
#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/items/NewShopNotEnoughBuyDetailLayer.h"

namespace {

// The handlers capture a raw layer pointer, so the weak owner is tested before each call. Every
// touch phase is passed on, and the handler has to pick the one it wants.
void bindPack(vd::Button* button, std::weak_ptr<vd::Node> owner,
              std::function<void(vd::Node*, vd::Widget::TouchEventType)> handler) {
    button->addTouchEventListener([owner = std::move(owner), handler = std::move(handler)](
                                      vd::Node* sender, vd::Widget::TouchEventType type) {
        if (!owner.expired()) handler(sender, type);
    });
}

// The cast gives null both for a missing child and for one that is not a Text, and in either case
// nothing is written.
void setChildText(vd::Node* button, const char* name, const std::string& text) {
    if (auto* label = dynamic_cast<vd::Text*>(button->getChildByName(name))) label->setString(text);
}

}  // namespace

bool NewShopNotEnoughBuyLayer::init() {
    if (!initScreen("NewShopNotEnoughBuyLayer")) return false;
    makeModal();
    m_spBg1 = bindWidget<vd::Sprite>("spBg1");
    m_spBg2 = bindWidget<vd::Sprite>("spBg2");
    bindButton(bindWidget<vd::Button>("btnClose"), Press::Ended, [this] { onCloseClick(); });
    // Widget names and pack numbers count from 1, array slots from 0: "btn_1_1" goes into slot 0
    // but reports pack 1, the number its text key is built with.
    for (int k = 1; k <= kPacks; ++k) {
        m_coinPacks[k - 1] = bindWidget<vd::Button>("btn_1_" + std::to_string(k));
        m_diamondPacks[k - 1] = bindWidget<vd::Button>("btn_2_" + std::to_string(k));
        bindPack(m_coinPacks[k - 1], weakHandle(),
                 [this, k](vd::Node* sender, vd::Widget::TouchEventType type) {
                     onM1Click(sender, type, k);
                 });
        bindPack(m_diamondPacks[k - 1], weakHandle(),
                 [this, k](vd::Node* sender, vd::Widget::TouchEventType type) {
                     onM2Click(sender, type, k);
                 });
    }
    showPackTexts();
    // A successful exchange sends this event. The message is shown here because the confirmation
    // panel closes itself on the reply.
    listenEvent(GameEvents::kNEAlertMes, 10,
                [this](vd::EventCustom*) { alertMessage(StringFormat::getJsonString(kKeyTip7)); });
    return true;
}

// A coin pack says what it gives and what it costs, both read from its "DiaMoney" text, so
// the tile can never disagree with the exchange the confirmation sends.
void NewShopNotEnoughBuyLayer::showPackTexts() {
    const std::string coins = StringFormat::getJsonString(kKeyTongqian);
    const std::string diamonds = StringFormat::getJsonString(kKeyDiamondUnit);
    for (int k = 1; k <= kPacks; ++k) {
        const vd::ValueVector parts = StringFormat::split(
            StringFormat::getJsonString(std::string(kKeyDiaMoneyPrefix) + std::to_string(k)), "-");
        // Both figures or none: "10-1000" shows 1000 with the coin word as the amount and 10 with
        // the diamond word as the price, while a text without both parts leaves the two labels
        // empty.
        const bool whole = parts.size() >= 2;
        setChildText(m_coinPacks[k - 1], "TextAmount", whole ? parts[1].asString() + " " + coins : "");
        setChildText(m_coinPacks[k - 1], "TextPrice", whole ? parts[0].asString() + " " + diamonds : "");
        setChildText(m_diamondPacks[k - 1], "TextPrice", StringFormat::getJsonString(kKeyPackClosed));
    }
}

// Shows one set together with its background and hides the other, so tier 2 leaves just spBg2 and
// the diamond packs visible.
void NewShopNotEnoughBuyLayer::showTier(int tier) {
    m_spBg1->setVisible(tier == 1);
    m_spBg2->setVisible(tier == 2);
    for (auto* button : m_coinPacks) button->setVisible(tier == 1);
    for (auto* button : m_diamondPacks) button->setVisible(tier == 2);
}

void NewShopNotEnoughBuyLayer::onSend() {
    // Any other flag leaves the visibility as it was.
    if (m_buyFlag == 1 || m_buyFlag == 2) showTier(m_buyFlag);
}

void NewShopNotEnoughBuyLayer::onM1Click(vd::Node*, vd::Widget::TouchEventType type, int pack) {
    if (type != vd::Widget::TouchEventType::Ended) return;
    AudioCommon::playSound("Music/btnVoice.mp3");
    const vd::ValueVector parts = StringFormat::split(
        StringFormat::getJsonString(std::string(kKeyDiaMoneyPrefix) + std::to_string(pack)), "-");
    if (parts.empty()) return;
    const int price = parts[0].asInt();
    // Having exactly the price is enough. When short, the new instance opens with flag 2, and this
    // one stays open beneath it.
    if (vd::Value(m_gameData->getUserDiamond()).asInt() < price) {
        auto diamonds = NewShopNotEnoughBuyLayer::create();
        if (!diamonds) return;
        diamonds->setBuyFlag(2);
        diamonds->setSceneFlag(m_sceneFlag);
        diamonds->onSend();
        addPopup(diamonds, 100);
        return;
    }
    auto confirm = NewShopNotEnoughBuyDetailLayer::create();
    if (!confirm) return;
    // The pack number must be above 0 here, or the confirmation ignores its confirm button. That
    // panel reads the pack's text and checks the diamonds again when confirmed.
    confirm->setChoiceType(pack);
    confirm->setSceneFlag(m_sceneFlag);
    confirm->onLoadData();
    addPopup(confirm, 100);
}

void NewShopNotEnoughBuyLayer::onM2Click(vd::Node*, vd::Widget::TouchEventType type, int) {
    if (type != vd::Widget::TouchEventType::Ended) return;
    AudioCommon::playSound("Music/btnVoice.mp3");
}

void NewShopNotEnoughBuyLayer::onCloseClick() { removeFromParent(); }
