/*
 * Offers two share buttons and turns the host's share report into a reward request. The two jobs
 * run on different objects: a visible pop-up prepared by init, and a handler made by
 * onShareResponse that has no widgets. The handler sends the request, credits the coins and
 * dispatches an event, and a pop-up that is open at that moment shows the toast. shareResult must
 * run before onHttpRequestCompleted, because it records whether coins were asked for.
 */
#include "scenes/social/GameShareLayer.h"

#include <iostream>

#include "app/GameEvents.h"
#include "app/host/HostActivity.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/base/CompositeActions.h"
#include "engine/base/Director.h"
#include "engine/base/InstantActions.h"
#include "engine/base/IntervalActions.h"
#include "engine/network/HttpClient.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"
#include "net/BackendRequest.h"

namespace {

constexpr int kReplyTimeoutSeconds = 5;
constexpr const char* kShareDateKey = "ShareDate";
// The same toast as every screen's, except that it cleans up after itself.
constexpr int kToastZ = 800;
constexpr float kToastRise = 150.0f;

// A stored date with too few parts gives empty pieces instead of a read past the end, and an empty
// piece simply differs from a real month or day.
std::string piece(const vd::ValueVector& pieces, size_t index) {
    return index < pieces.size() ? pieces[index].asString() : std::string();
}

}  // namespace

// Created without init, so it binds no buttons and hears no events. Shared ownership is required,
// since shareResult calls shared_from_this; the local pointer ends here and the reply callback
// holds the object from then on.
void GameShareLayer::onShareResponse(const std::string& result) {
    auto handler = std::make_shared<GameShareLayer>();
    handler->shareResult(result);
}

bool GameShareLayer::init() {
    if (!initScreen("GameShareLayer")) return false;
    makeModal();
    bindButton(bindWidget<vd::Button>("btnClose"), Press::Ended, [this] { onCloseClick(); });
    bindButton(bindWidget<vd::Button>("btnShareFriend"), Press::Ended,
               [this] { onShareFriendClick(); });
    bindButton(bindWidget<vd::Button>("btnShareCircle"), Press::Ended,
               [this] { onShareCircleClick(); });
    listenEvent(GameEvents::kShareSuccessNoMoney, 1, [this](vd::EventCustom*) {
        alertMessage(StringFormat::getJsonString(kKeyShareSuccess));
    });
    listenEvent(GameEvents::kShareSuccessMoney, 2, [this](vd::EventCustom*) {
        // The amount shown is the same kKeyShareAddMoney text that is sent in the request and
        // added to the balance, so the three cannot drift apart.
        alertMessage(StringFormat::getJsonString(kKeyShareSuccess) +
                     StringFormat::getJsonString(kKeyAddTip) +
                     StringFormat::getJsonString(kKeyShareAddMoney) +
                     StringFormat::getJsonString(kKeyTongqian));
    });
    return true;
}

void GameShareLayer::onShareFriendClick() {
    // "()V" is the JNI signature for no arguments and no result, so this call says nothing about
    // whether the player really shared. That arrives later through onShareResponse.
    if (!HostActivity::current().callStaticVoidMethod("WXShareMsgToFriends", "()V")) {
        std::cerr << "jni:WXShareMsgToFriends is null" << std::endl;
    }
}

void GameShareLayer::onShareCircleClick() {
    if (!HostActivity::current().callStaticVoidMethod("WXShareMsgToFriendsCircle", "()V")) {
        std::cerr << "111" << std::endl;
    }
}

void GameShareLayer::onCloseClick() { removeFromParent(); }

void GameShareLayer::shareResult(const std::string& result) {
    m_rewardFlag = false;
    const std::string stored = vd::UserDefault::getInstance()->getStringForKey(kShareDateKey, "");
    // The date is written only after coins have been credited, so an empty one means that no
    // reward has been recorded here yet.
    if (stored.empty()) {
        m_rewardFlag = true;
    } else {
        const vd::ValueVector today = StringFormat::split(StringFormat::getCurDate(), "-");
        const vd::ValueVector last = StringFormat::split(stored, "-");
        // Both the month and the day must differ; the backend keeps the real once-a-day rule.
        m_rewardFlag = piece(today, 1) != piece(last, 1) && piece(today, 2) != piece(last, 2);
    }
    // Kept for the reply handler, which credits coins only if this request asked for them.
    m_askedReward = result == "1" && m_rewardFlag;

    BackendRequest request("diamoney", kKeyServerUrlBuy, BackendRequest::Token::ShareReward);
    request.add("userid", GameData::getInstance()->getUserID());
    // A share with a reward due sends the amount, a share without one sends "0", and any other
    // report leaves "money" out altogether.
    if (result == "1")
        request.add("money", m_rewardFlag ? StringFormat::getJsonString(kKeyShareAddMoney) : "0");
    request.add("smoney", "0");
    // The handler keeps itself alive until its reply has been handled.
    auto self = std::static_pointer_cast<GameShareLayer>(shared_from_this());
    request.send(owner(),
                 [self](const BackendReply& reply) { self->onHttpRequestCompleted(reply); });
}

void GameShareLayer::onHttpRequestCompleted(const BackendReply& reply) {
    if (reply.response) {
        auto* client = vd::HttpClient::getInstance();
        client->setTimeoutForConnect(kReplyTimeoutSeconds);
        client->setTimeoutForRead(kReplyTimeoutSeconds);
    }
    if (!reply.ok()) return;
    auto state = reply.json.FindMember("state");
    // Here "state" must be the text "success". With anything else the balance and the stored date
    // stay untouched.
    if (state == reply.json.MemberEnd() || !state->value.IsString() ||
        std::string(state->value.GetString()) != "success") {
        GameEvents::dispatch(GameEvents::kShareSuccessNoMoney);
        return;
    }
    // Without this check, a confirmed request that carried "0" or no "money" would still credit
    // the coins.
    if (!m_askedReward) return;
    auto* data = GameData::getInstance();
    // The balance is kept as text, so both parts are turned into numbers first: "500" and "100"
    // give "600".
    const int money = vd::Value(data->getUserMoney()).asInt() +
                      vd::Value(StringFormat::getJsonString(kKeyShareAddMoney)).asInt();
    data->setUserMoney(std::to_string(money));
    // Saved only now, so that an unsuccessful claim does not use up the day and a later share can
    // ask again.
    vd::UserDefault::getInstance()->setStringForKey(kShareDateKey, StringFormat::getCurDate());
    GameEvents::dispatch(GameEvents::kShareSuccessMoney);
}

// Label and background start at the same point and run the same fade and rise for the same time,
// so they move as one. Both hang on m_root, so this needs an object that went through init.
void GameShareLayer::alertMessage(const std::string& text) {
    const vd::Size win = vd::Director::getInstance()->getWinSize();
    const vd::Vec2 start(win.width / 2, toastY());
    const float seconds = toastDuration();

    auto label =
        vd::Label::createWithTTF(text, "simhei.ttf", 26, vd::Size(), vd::TextHAlignment::Center);
    label->setTextColor(vd::Color3B::white());
    label->setOverlay(true);
    label->setPosition(start);
    m_root->addChild(label, kToastZ);
    // RemoveSelf has to be the last step of the sequence; inside the Spawn it would cut the
    // animation short.
    label->runAction(vd::Sequence::create(
        vd::Spawn::create(vd::FadeOut::create(seconds),
                          vd::MoveBy::create(seconds, vd::Vec2(0, kToastRise))),
        vd::RemoveSelf::create()));

    auto background = vd::Sprite::create("Images/AlertBg.png");
    background->setOverlay(true);
    background->setPosition(start);
    // One level below the label, 799 against 800, so the text stays readable on top.
    m_root->addChild(background, kToastZ - 1);
    background->runAction(vd::Sequence::create(
        vd::Spawn::create(vd::FadeOut::create(seconds),
                          vd::MoveBy::create(seconds, vd::Vec2(0, kToastRise))),
        vd::RemoveSelf::create()));
}
