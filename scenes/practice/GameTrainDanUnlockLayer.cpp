/*
 * Asks the player to confirm a level unlock, checks the coins and sends the payment to the
 * backend. The opener sets the level and the price first and then calls loadData, which writes the
 * price into the text. On an accepted reply applyUnlock updates GameData and announces the change,
 * while onUnlockHttpRequestCompleted decides whether the dialog closes.
 */
#include "scenes/practice/GameTrainDanUnlockLayer.h"

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Text.h"
#include "scenes/items/NewShopNotEnoughLayer.h"

namespace {
// Who opened the shortfall notice: the training unlock.
constexpr int kSceneFlagTrainUnlock = 3;
constexpr int kBuyFlagCoins = 1;
}  // namespace

bool GameTrainDanUnlockLayer::init() {
    if (!initScreen("GameTrainDanUnlockLayer")) return false;
    makeModal();
    m_textTip = bindWidget<vd::Text>("TextTip");
    m_btnConfirm = bindWidget<vd::Button>("btnConfirm");
    bindButton(m_btnConfirm, Press::Ended, [this] { onConfirmClick(); });
    bindButton(bindWidget<vd::Button>("btnCancel"), Press::Ended, [this] { onCancelClick(); });
    return true;
}

void GameTrainDanUnlockLayer::loadData() {
    m_textTip->setString(StringFormat::getJsonString(kKeyUnlockDanTip1) + std::to_string(m_money) +
                         StringFormat::getJsonString(kKeyUnlockDanTip2));
}

void GameTrainDanUnlockLayer::onConfirmClick() {
    // The balance is stored as text and converted for the comparison. Having exactly the price is
    // enough: 200 coins pay for a level of 200, 199 open the notice, and this dialog stays open
    // behind it.
    if (vd::Value(m_gameData->getUserMoney()).asInt() < m_money) {
        auto notice = NewShopNotEnoughLayer::create();
        if (!notice) return;
        notice->setBuyFlag(kBuyFlagCoins);
        notice->setSceneFlag(kSceneFlagTrainUnlock);
        notice->onSend();
        addPopup(notice, 100);
        return;
    }
    sendUnlockHttp();
}

void GameTrainDanUnlockLayer::sendUnlockHttp() {
    // One payment in flight: a second tap would only be refused by the server.
    m_btnConfirm->setEnabled(false);
    BackendRequest("unlock", kKeyServerUrlSub)
        .add("userid", m_gameData->getUserID())
        .add("dan", m_unlockDan)
        .add("money", m_money)
        .sendUpdatingPlayer(
            owner(),
            [dan = m_unlockDan, money = m_money](const BackendReply& reply) {
                // Works on copies of the level and price that were sent and does not use the
                // layer, so later setter calls cannot change what is booked.
                applyUnlock(reply, dan, money);
            },
            [this](const BackendReply& reply) { onUnlockHttpRequestCompleted(reply); });
}

bool GameTrainDanUnlockLayer::isUnlocked(const BackendReply& reply) {
    if (!reply.ok()) return false;
    auto state = reply.json.FindMember("state");
    // A missing state, one that is not a boolean, and false all count as refused.
    return state != reply.json.MemberEnd() && state->value.IsBool() && state->value.GetBool();
}

void GameTrainDanUnlockLayer::applyUnlock(const BackendReply& reply, const std::string& dan,
                                          int money) {
    if (!isUnlocked(reply)) return;
    auto* data = GameData::getInstance();
    // Read again when the reply arrives, so coins gained or spent meanwhile are kept: 500 at the
    // tap, 450 now and a price of 200 leave 250.
    const int balance = vd::Value(data->getUserMoney()).asInt();
    data->setUserMoney(std::to_string(balance - money));
    data->setUnlockDan(dan);
    // Sent after the balance and level are stored, so that listeners read the new values.
    GameEvents::dispatch(GameEvents::kUpdateTrainList);
}

void GameTrainDanUnlockLayer::onUnlockHttpRequestCompleted(const BackendReply& reply) {
    // A lost reply or one without a state lets the player try again; any answer closes.
    if (!reply.ok() || !reply.json.HasMember("state")) {
        m_btnConfirm->setEnabled(true);
        return;
    }
    removeFromParent();
}

void GameTrainDanUnlockLayer::onCancelClick() { removeFromParent(); }
