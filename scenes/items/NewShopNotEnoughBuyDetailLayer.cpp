/*
 * Confirms and carries out the exchange of diamonds for one coin pack. The opener sets the pack
 * number and the scene flag; a tap on confirm reads the pack's two figures from its text, checks
 * the diamonds and leaves the figures in m_price and m_amount for sendBuyHttp. A successful reply
 * changes both balances in GameData and sends the events chosen by the scene flag, independently
 * of whether the panel is still open.
 */
#include "scenes/items/NewShopNotEnoughBuyDetailLayer.h"

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/CoreLog.h"
#include "core/GameData.h"
#include "core/StringFormat.h"

namespace {

int toInt(const std::string& decimal) { return vd::Value(decimal).asInt(); }

}  // namespace

bool NewShopNotEnoughBuyDetailLayer::init() {
    if (!initScreen("NewShopNotEnoughBuyDetailLayer")) return false;
    makeModal();
    m_btnConfirm = bindWidget<vd::Button>("btnConfirm");
    bindButton(bindWidget<vd::Button>("btnClose"), Press::Ended, [this] { onCloseClick(); });
    bindButton(m_btnConfirm, Press::Ended, [this] { onConfirmClick(); });
    return true;
}

void NewShopNotEnoughBuyDetailLayer::onConfirmClick() {
    // Pack numbers start at 1; 0 is the initial value and means that no pack was chosen.
    if (m_choiceType <= 0) return;
    const std::string key = kKeyDiaMoneyPrefix + std::to_string(m_choiceType);
    const vd::ValueVector parts = StringFormat::split(StringFormat::getJsonString(key), "-");
    if (parts.size() < 2) {
        // Without both figures there is no exchange to ask for.
        coreLog("coin pack \"%s\" is not \"<diamonds>-<coins>\"; nothing sent", key.c_str());
        return;
    }
    // The diamonds come first: "10-1000" costs 10 and gives 1000 coins. A player holding exactly
    // 10 passes the test below.
    const int price = parts[0].asInt();
    const int amount = parts[1].asInt();
    if (toInt(m_gameData->getUserDiamond()) < price) {
        alertMessage(StringFormat::getJsonString(kKeyTip2));
        return;
    }
    m_price = price;
    m_amount = amount;
    sendBuyHttp();
}

void NewShopNotEnoughBuyDetailLayer::sendBuyHttp() {
    // Stays disabled until the reply, so a second tap cannot send the same exchange again.
    m_btnConfirm->setEnabled(false);
    // Here "money" carries the coins gained and "smoney" the diamonds spent. The first callback
    // captures the figures by value and not the panel, so it books exactly what was sent.
    BackendRequest("diamoney", kKeyServerUrlBuy)
        .add("userid", m_gameData->getUserID())
        .add("money", m_amount)
        .add("smoney", m_price)
        .sendUpdatingPlayer(
            owner(),
            [price = m_price, amount = m_amount, sceneFlag = m_sceneFlag](const BackendReply& reply) {
                if (!isExchanged(reply)) return;
                auto* data = GameData::getInstance();
                // With 50 diamonds and 200 coins, the pack "10-1000" leaves 40 and 1200. Both are
                // stored before the events go out, since listeners read them back from GameData.
                data->setUserDiamond(std::to_string(toInt(data->getUserDiamond()) - price));
                data->setUserMoney(std::to_string(toInt(data->getUserMoney()) + amount));
                dispatchSceneEvents(sceneFlag);
                GameEvents::dispatch(GameEvents::kNEAlertMes);
            },
            [this](const BackendReply& reply) { onBuyHttpRequestCompleted(reply); });
}

// A missing or non-string state counts as no exchange; the type is tested before GetString, which
// requires a string.
bool NewShopNotEnoughBuyDetailLayer::isExchanged(const BackendReply& reply) {
    if (!reply.ok()) return false;
    auto state = reply.json.FindMember("state");
    return state != reply.json.MemberEnd() && state->value.IsString() &&
           std::string(state->value.GetString()) == "success";
}

// Each listed flag refreshes the menu's balance; 2 adds the shop's balances and 6 one further
// layer.
void NewShopNotEnoughBuyDetailLayer::dispatchSceneEvents(int sceneFlag) {
    switch (sceneFlag) {
        case 1:
        case 4:
        case 5:
        case 7:
            GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
            break;
        case 2:
            GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
            GameEvents::dispatch(GameEvents::kUpdateNewShopMoney);
            break;
        case 6:
            GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
            GameEvents::dispatch(GameEvents::kUpdateGuoziUserLayer);
            break;
        default:
            // The training unlock and the shop detail's second buy button redraw nothing.
            break;
    }
}

// A reply without a state leaves the panel open with the button enabled again. Any state closes
// it, as the balances are handled in the other callback.
void NewShopNotEnoughBuyDetailLayer::onBuyHttpRequestCompleted(const BackendReply& reply) {
    m_btnConfirm->setEnabled(true);
    if (!reply.ok() || !reply.json.HasMember("state")) return;
    removeFromParent();
}

void NewShopNotEnoughBuyDetailLayer::onCloseClick() { removeFromParent(); }
