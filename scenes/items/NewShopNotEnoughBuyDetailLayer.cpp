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
    if (m_choiceType <= 0) return;
    const std::string key = kKeyDiaMoneyPrefix + std::to_string(m_choiceType);
    const vd::ValueVector parts = StringFormat::split(StringFormat::getJsonString(key), "-");
    if (parts.size() < 2) {
        // Without both figures there is no exchange to ask for.
        coreLog("coin pack \"%s\" is not \"<diamonds>-<coins>\"; nothing sent", key.c_str());
        return;
    }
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
    m_btnConfirm->setEnabled(false);
    BackendRequest("diamoney", kKeyServerUrlBuy)
        .add("userid", m_gameData->getUserID())
        .add("money", m_amount)
        .add("smoney", m_price)
        .send(owner(), [this](const BackendReply& reply) { onBuyHttpRequestCompleted(reply); });
}

void NewShopNotEnoughBuyDetailLayer::dispatchSceneEvents() const {
    switch (m_sceneFlag) {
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

void NewShopNotEnoughBuyDetailLayer::onBuyHttpRequestCompleted(const BackendReply& reply) {
    m_btnConfirm->setEnabled(true);
    if (!reply.ok()) return;
    auto state = reply.json.FindMember("state");
    if (state == reply.json.MemberEnd()) return;
    if (state->value.IsString() && std::string(state->value.GetString()) == "success") {
        m_gameData->setUserDiamond(std::to_string(toInt(m_gameData->getUserDiamond()) - m_price));
        m_gameData->setUserMoney(std::to_string(toInt(m_gameData->getUserMoney()) + m_amount));
        dispatchSceneEvents();
        GameEvents::dispatch(GameEvents::kNEAlertMes);
    }
    removeFromParent();
}

void NewShopNotEnoughBuyDetailLayer::onCloseClick() { removeFromParent(); }
