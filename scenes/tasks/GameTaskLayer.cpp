/*
 * Draws three task slots from GameData and keeps them current through timers, events and server
 * replies. A slot's relation id selects its row: "-1" is locked, "0" is waiting for a task, and
 * other values name an entry in the task list. Rows are not edited in place, apart from the
 * countdown text; they are removed by node name and built again. Server replies first change
 * GameData in callbacks that do not use the board, then a second callback refreshes the screen.
 * The one-second task timer stops when a fetch starts and is scheduled again after its reply.
 */
#include "scenes/tasks/GameTaskLayer.h"

#include <algorithm>

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "net/BackendRequest.h"
#include "scenes/items/GameGetBoxLayer.h"
#include "scenes/items/InventoryRefresh.h"
#include "scenes/items/ItemRecord.h"
#include "scenes/items/NewShopNotEnoughLayer.h"
#include "scenes/tasks/GameGetTaskBoxLayer.h"
#include "scenes/tasks/GameTask2Layer.h"
#include "scenes/tasks/TaskCommon.h"
#include "scenes/tasks/TaskReply.h"
#include "scenes/tasks/TaskSlot.h"

namespace {

// The same key is used to schedule and to unschedule the task timer, which is how a fetch can stop
// it without touching the gift timer.
constexpr const char* kUpdateTaskTimeKey = "updateTaskTime";
constexpr const char* kGiftTimeKey = "gameUpdateGiftTime";
constexpr const char* kUpdateGameTaskList = "UpdateGameTaskList";
constexpr float kRowGap = 78.0f;
// The smallest distance from the title's x to the progress text; buildRow widens it for long
// titles.
constexpr float kProgressOffset = 140.0f;
constexpr float kRowScale = 0.9f;
constexpr float kProgressGap = 12.0f;
// The highest part number buildRow gives a node. It must grow with any new part, or removeRow
// would leave that node behind.
constexpr int kRowNodes = 5;
// A line of 24-point text needs 30 units of height, and "10/10" needs 60 of width.
const vd::Size kTitleSize(220, 30);
const vd::Size kProgressSize(60, 30);
// The shortfall notice's scene flag for the task board.
constexpr int kShortfallSceneFlag = 7;

constexpr const char* kCircle = "Images/GameTask/GameTaskCircleSmall.png";
constexpr const char* kQuestionTip = "Images/GameTask/questionTip.png";
constexpr const char* kRightTip = "Images/GameTask/rightTip.png";

// Part and slot are single digits, so the names stay distinct: part 1 of slot 2 is "name12".
// removeRow and showCountdown find the nodes by these names.
std::string rowName(int part, int slot) {
    return "name" + std::to_string(part) + std::to_string(slot);
}

int toInt(const std::string& text) { return vd::Value(text).asInt(); }

std::string boxPicture(const std::string& difficulty) {
    if (difficulty == "1" || difficulty == "2" || difficulty == "3") {
        return "Images/GameTask/TaskBox" + difficulty + ".png";
    }
    return "";
}

// For an unknown difficulty the colour is left untouched and false is returned, so the caller
// keeps the label's own colour.
bool difficultyColour(const std::string& difficulty, vd::Color3B& colour) {
    if (difficulty == "1")
        colour = vd::Color3B(145, 171, 192);
    else if (difficulty == "2")
        colour = vd::Color3B(203, 124, 208);
    else if (difficulty == "3")
        colour = vd::Color3B(251, 139, 16);
    else
        return false;
    return true;
}

// "h:mm" as minutes since midnight.
int clockMinutes(const std::string& text) {
    // "9:30" gives 9 * 60 + 30 = 570. Text without a colon gives -1, which no valid time can
    // produce and gameUpdateGiftTime skips.
    const vd::ValueVector pieces = StringFormat::split(text, ":");
    if (pieces.size() < 2) return -1;
    return pieces[0].asInt() * 60 + pieces[1].asInt();
}

// While this holds, finished task boxes and daily gifts cannot be claimed; refreshing and
// unlocking tasks do not check it.
bool onlineLimited() {
    return vd::UserDefault::getInstance()->getIntegerForKey("OnLineFlag", 0) > 0;
}

}  // namespace

bool GameTaskLayer::init() {
    if (!initScreen("GameTaskLayer")) return false;
    makeModal();
    m_btnClose = bindWidget<vd::Button>("btnClose");
    m_textCurAct = bindWidget<vd::Text>("TextCurAct");
    m_textActivity = bindWidget<vd::Text>("TextActivity");
    m_btnGet = bindWidget<vd::Button>("btnGet");
    for (int n = 1; n <= 3; ++n) {
        m_btnGetGift[n - 1] = bindWidget<vd::Button>("btnGetGift" + std::to_string(n));
        // n is captured by value, so each button keeps its own number, from 1 to 3, after the loop
        // has moved on.
        bindButton(m_btnGetGift[n - 1], Press::Ended, [this, n] { onGetGiftClick(n); });
    }
    m_btn1Ref = bindWidget<vd::Button>("btn1Ref");
    m_text1Ref = bindWidget<vd::Text>("Text1Ref");
    m_btn2Ref = bindWidget<vd::Button>("btn2Ref");
    m_spBtn2Ref = bindWidget<vd::Sprite>("spBtn2Ref");
    // The templates only give the rows their columns.
    for (vd::Node* ref : {static_cast<vd::Node*>(m_btn1Ref), static_cast<vd::Node*>(m_text1Ref),
                          static_cast<vd::Node*>(m_btn2Ref), static_cast<vd::Node*>(m_spBtn2Ref)}) {
        ref->setVisible(false);
    }
    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });
    bindButton(m_btnGet, Press::Ended, [this] { onGetClick(); });

    // Must follow the binding of m_btnClose, which it disables when it sends a request. init
    // builds no rows itself; they appear with the first loadData.
    getFirstTask();

    listenEvent(kUpdateGameTaskList, 1, [this](vd::EventCustom*) { loadData(); });
    listenEvent(GameEvents::kUpdateGameTaskGetTaskTime, 2,
                [this](vd::EventCustom* event) { showCountdown(event->getUserData()); });
    // GameTask2Layer dispatches this event after storing a dealt or refreshed task, with the slot
    // number as its text.
    listenEvent(GameEvents::kUpdateSingleGameTaskList, 3,
                [this](vd::EventCustom* event) { loadSingleData(event->getUserData()); });
    listenEvent(GameEvents::kUpdateAct, 4, [this](vd::EventCustom*) { updateActivityTexts(); });
    return true;
}

// The old rows are removed before new ones are built, because both use the same node names and a
// later lookup by name could otherwise reach a stale node.
void GameTaskLayer::loadData() {
    schedule([this](float dt) { gameUpdateGiftTime(dt); }, 1.0f, kGiftTimeKey);
    updateBoxPicture();
    for (int n = 1; n <= 3; ++n) removeRow(n);
    updateActivityTexts();
    const std::string unlock = unlockPrice();
    m_lockedPrice = unlock;
    const std::string refresh = StringFormat::getJsonString(kKeyTaskRefreshMoney);
    for (int n = 1; n <= 3; ++n) buildRow(n, unlock, refresh);
    schedule([this](float dt) { updateTaskTime(dt); }, 1.0f, kUpdateTaskTimeKey);
}

// Stopping the task timer first and scheduling it at the end also restarts it after updateTaskTime
// has stopped it for a fetch. A slot text that parses to 0 refreshes the box picture and the texts
// but no row.
void GameTaskLayer::loadSingleData(const std::string& slot) {
    const int n = TaskSlot::parse(slot);
    unschedule(kUpdateTaskTimeKey);
    updateBoxPicture();
    updateActivityTexts();
    if (n != 0) {
        // An unlock changes the price of the slots still locked: their rows follow.
        const std::string unlock = unlockPrice();
        const bool repriced = unlock != m_lockedPrice;
        m_lockedPrice = unlock;
        for (int other = 1; other <= 3; ++other) {
            // Say slots 2 and 3 are locked and slot 2 is unlocked: the price switches, so slot 2
            // is rebuilt as the changed slot and slot 3 as a locked one, while slot 1 is left
            // alone. Without this, the button in row 3 would still pass on the old price, which
            // its handler captured when the row was built.
            if (other != n && !(repriced && TaskSlot::relationId(other) == "-1")) continue;
            removeRow(other);
            buildRow(other, unlock, StringFormat::getJsonString(kKeyTaskRefreshMoney));
        }
    }
    schedule([this](float dt) { updateTaskTime(dt); }, 1.0f, kUpdateTaskTimeKey);
}

// The price depends on how many of slots 2 and 3 are locked: one text applies while both are, the
// other as soon as either is open. Slot 1 plays no part.
std::string GameTaskLayer::unlockPrice() const {
    const bool bothLocked =
        m_gameData->getRelationId2() == "-1" && m_gameData->getRelationId3() == "-1";
    return StringFormat::getJsonString(bothLocked ? kKeyTaskMoney2 : kKeyTaskMoney1);
}

void GameTaskLayer::updateBoxPicture() {
    const vd::ValueVector catalogue = m_gameData->getShopProAll();
    const vd::ValueMap* box = ItemRecord::findInCatalogue(catalogue, m_gameData->getBoxPropId());
    // The lookup gives null when the catalogue has no entry for the box's prop id, and the picture
    // name is then empty.
    const std::string picture = box ? ItemRecord::iconImage(ItemRecord::get(*box, "imgurl")) : "";
    m_btnGet->loadTextures(picture, picture, picture);
}

void GameTaskLayer::updateActivityTexts() {
    m_textCurAct->setString(m_gameData->getActivity());
    m_textActivity->setString(m_gameData->getMaxActivity() +
                              StringFormat::getJsonString(kKeyTaskTip2));
}

// Goes through all part numbers because the kinds of row differ: a locked row uses parts 1 and 3,
// a waiting row 1 to 3, and a task row 1 to 5.
void GameTaskLayer::removeRow(int slot) {
    for (int part = 1; part <= kRowNodes; ++part)
        m_root->removeChildByName(rowName(part, slot), true);
}

// Builds one of three layouts from the slot's relation id, taking the columns from the hidden
// template widgets. Any earlier row for the slot must already be removed. The button handlers
// capture prices and ids by value, so a later change in GameData reaches them only through a
// rebuild.
void GameTaskLayer::buildRow(int slot, const std::string& unlockPrice,
                             const std::string& refreshPrice) {
    const std::string r = TaskSlot::relationId(slot);
    m_relationIds[slot - 1] = r;
    const vd::Vec2 origin = m_text1Ref->getPosition();
    // Slot 1 sits at the template's height and each further slot 78 units lower, so slot 3 is 156
    // below it.
    const float y = origin.y - kRowGap * static_cast<float>(slot - 1);
    const float actionX = m_btn1Ref->getPositionX();
    const float circleX = m_spBtn2Ref->getPositionX();
    const float boxX = m_btn2Ref->getPositionX();
    const std::string slotText = std::to_string(slot);

    auto addNode = [this, slot](const std::shared_ptr<vd::Node>& node, int part, float x,
                                float yPos) {
        node->setPosition(x, yPos);
        node->setScale(kRowScale);
        m_root->addChild(node, 0, rowName(part, slot));
    };
    auto makeLabel = [this](const std::string& text, const vd::Size& size) {
        auto label =
            vd::Label::createWithTTF(text, "simhei.ttf", 24, size, vd::TextHAlignment::Left);
        label->setAnchorPoint(m_text1Ref->getAnchorPoint());
        return label;
    };
    auto makeButton = [](const std::string& normal, const std::string& pressed) {
        return vd::Button::create(normal, pressed);
    };

    // A locked slot has no task yet, so its handler passes empty task and relation ids; the slot
    // number alone tells the server what to unlock.
    if (r == "-1") {
        auto title = makeLabel(StringFormat::getJsonString(kKeyTaskTip1), kTitleSize);
        title->setTextColor(vd::Color3B::white());
        addNode(title, 1, origin.x, y);
        auto unlock = makeButton("Images/GameTask/btnGameTaskUnlock.png",
                                 "Images/GameTask/btnGameTaskUnlockSel.png");
        bindButton(unlock.get(), Press::Ended, [this, unlockPrice, slotText] {
            onBtnClick("3", "", "", unlockPrice, slotText, "");
        });
        addNode(unlock, 3, actionX, y);
        return;
    }
    if (r == "0") {
        // The title starts empty and is part 1, the node showCountdown writes the remaining time
        // into on each tick.
        auto title = makeLabel("", kTitleSize);
        title->setTextColor(vd::Color3B::white());
        addNode(title, 1, origin.x, y);
        addNode(vd::Sprite::create(kCircle), 2, circleX, y);
        addNode(vd::Sprite::create(kQuestionTip), 3, circleX, y);
        return;
    }

    // found is overwritten by each entry, so after a search without a match it still holds the
    // last task in the list. held is what tells a real match from that leftover.
    vd::ValueMap found;
    bool held = false;
    for (const auto& entry : m_gameData->getTaskList()) {
        found = entry.asValueMap();
        if (TaskReply::field(found, "relationid") == r) {
            held = true;
            break;
        }
    }
    // A slot naming a task the list does not hold shows no row.
    if (!held) return;

    const std::string difficulty = TaskReply::field(found, "difficulty");
    const std::string done = TaskReply::field(found, "dnumber");
    const std::string target = TaskReply::field(found, "number");
    const std::string taskId = TaskReply::field(found, "taskid");
    const std::string propId = TaskReply::field(found, "propid");
    vd::Color3B colour;
    const bool coloured = difficultyColour(difficulty, colour);

    auto title = makeLabel(TaskReply::field(found, "title"), kTitleSize);
    auto progress = makeLabel(done + "/" + target, kProgressSize);
    if (coloured) {
        title->setTextColor(colour);
        progress->setTextColor(colour);
    }
    addNode(title, 1, origin.x, y);
    // A long title pushes the progress to its right instead of running under it.
    const float titleWidth = title->getTextBlock().width * kRowScale;
    addNode(progress, 2, origin.x + std::max(kProgressOffset, titleWidth + kProgressGap), y);

    const std::string box = boxPicture(difficulty);
    auto boxButton = makeButton(box, box);
    boxButton->loadTextureDisabled(box);
    // An unfinished task such as 3/10 gets a refresh button and a box that only previews its
    // content. At 10/10 or above the tick replaces the refresh button and the box claims the
    // reward.
    if (vd::Value(done).asInt() < vd::Value(target).asInt()) {
        auto refresh = makeButton("Images/GameTask/btnGameTaskRefresh.png",
                                  "Images/GameTask/btnGameTaskRefreshSel.png");
        bindButton(refresh.get(), Press::Ended, [this, taskId, r, refreshPrice, slotText] {
            onBtnClick("1", taskId, r, refreshPrice, slotText, "");
        });
        addNode(refresh, 3, actionX, y);
        addNode(vd::Sprite::create(kCircle), 4, circleX, y);
        bindButton(boxButton.get(), Press::Ended,
                   [this, taskId, propId] { onSeeBoxBtnClick(taskId, propId); });
        addNode(boxButton, 5, boxX, y);
    } else {
        addNode(vd::Sprite::create(kRightTip), 3, actionX, y);
        addNode(vd::Sprite::create(kCircle), 4, circleX, y);
        const std::string money = TaskReply::field(found, "money");
        bindButton(boxButton.get(), Press::Ended, [this, taskId, r, money, slotText, propId] {
            onBtnClick("2", taskId, r, money, slotText, propId);
        });
        addNode(boxButton, 5, boxX, y);
    }
}

// Routes a row's button by flag: "1" refreshes a task, "3" unlocks a slot, and "2" opens the box
// of a finished task. Other flags do nothing.
void GameTaskLayer::onBtnClick(const std::string& flag, const std::string& taskId,
                               const std::string& relationId, const std::string& cost,
                               const std::string& slot, const std::string& boxPropId) {
    if (flag == "1" || flag == "3") {
        // A balance equal to the cost is enough: 50 diamonds pay for a price of 50, while 49 bring
        // up the shortfall notice and the detail is not opened.
        if (toInt(m_gameData->getUserDiamond()) < toInt(cost)) {
            auto notice = NewShopNotEnoughLayer::create();
            if (!notice) return;
            notice->setBuyFlag(2);
            notice->setSceneFlag(kShortfallSceneFlag);
            notice->onSend();
            addPopup(notice, 100);
            return;
        }
        auto detail = GameTask2Layer::create();
        if (!detail) return;
        detail->setRelId(relationId);
        detail->setFlag(flag);
        detail->setTaskId(taskId);
        detail->setCostMoney(cost);
        detail->setStrAt(slot);
        // Comes after the setters because it reads the flag and the cost to choose its picture and
        // text.
        detail->loadData();
        addPopup(detail, 100);
    } else if (flag == "2") {
        if (onlineLimited()) {
            alertMessage(StringFormat::getJsonString(kKeyTaskIndelgeTip));
            return;
        }
        // The countdown runs on: the box may close without ending the task.
        auto box = GameGetTaskBoxLayer::create();
        if (!box) return;
        box->setTaskId(taskId);
        box->setBoxPropId(boxPropId);
        box->setRelationId(relationId);
        box->setStrAt(slot);
        box->setFlagCom(2);
        box->onSend();
        addPopup(box, 100);
    }
}

// The preview uses the same pop-up as a claim but sets setFlagCom to 1 instead of 2, and passes no
// relation id or slot.
void GameTaskLayer::onSeeBoxBtnClick(const std::string& taskId, const std::string& boxPropId) {
    auto box = GameGetTaskBoxLayer::create();
    if (!box) return;
    box->setTaskId(taskId);
    box->setBoxPropId(boxPropId);
    box->setFlagCom(1);
    box->onSend();
    addPopup(box, 100);
}

void GameTaskLayer::onGetClick() {
    auto box = GameGetBoxLayer::create();
    if (!box) return;
    box->onSend();
    addPopup(box, 100);
}

void GameTaskLayer::onCloseClick() { removeFromParent(); }

// Runs once a second while scheduled. It counts down slots that have relation id "0" and a task
// date other than "0"; a date of "0" means the slot waits for no time, and getFirstTask handles
// it.
void GameTaskLayer::updateTaskTime(float) {
    for (int n = 1; n <= 3; ++n) {
        if (TaskSlot::relationId(n) != "0" || TaskSlot::taskDate(n) == "0") continue;
        const int left = TaskSlot::calTime(n);
        if (left > 0) {
            // The payload joins seconds and slot, so "3725-2" means 3725 seconds left for slot 2.
            // The time is above zero here, so the dash can only be the separator.
            GameEvents::dispatch(GameEvents::kUpdateGameTaskGetTaskTime,
                                 std::to_string(left) + "-" + std::to_string(n));
        } else {
            // Without stopping the timer, the next tick would find the slot still expired and send
            // a second "gettask". onFetchReply schedules it again, whether the fetch succeeded or
            // failed.
            unschedule(kUpdateTaskTimeKey);
            sendHttpGetTask(n);
        }
    }
}

void GameTaskLayer::showCountdown(const std::string& payload) {
    if (payload.empty()) return;
    const vd::ValueVector pieces = StringFormat::split(payload, "-");
    if (pieces.size() < 2) return;
    // 3725 seconds split into 3725 / 3600 = 1 hour, 125 / 60 = 2 minutes and 5 seconds.
    const int s = pieces[0].asInt();
    const std::string text = std::to_string(s / 3600) + StringFormat::getJsonString(kKeyTipHour) +
                             std::to_string(s % 3600 / 60) +
                             StringFormat::getJsonString(kKeyTipMinute) + std::to_string(s % 60) +
                             StringFormat::getJsonString(kKeyTipSecond);
    // dynamic_cast passes a null pointer through, so a tick for a row that is not on the board is
    // dropped.
    if (auto* label =
            dynamic_cast<vd::Text*>(m_root->getChildByName("name1" + pieces[1].asString()))) {
        label->setString(text);
    }
}

void GameTaskLayer::getFirstTask() {
    // Every unlocked slot that holds no task and waits for none is dealt one: a paid slot
    // whose first fetch was lost gets its task here.
    for (int n = 1; n <= 3; ++n) {
        // A slot with a date other than "0" is skipped here because its countdown will fetch the
        // task when the time runs out.
        if (TaskSlot::relationId(n) != "0" || TaskSlot::taskDate(n) != "0") continue;
        m_btnClose->setEnabled(false);
        BackendRequest("gettask", kKeyServerUrlTask)
            .add("userid", m_gameData->getUserID())
            .add("relation", n)
            .sendUpdatingPlayer(
                owner(), [n](const BackendReply& reply) { storeFetched(reply, n); },
                [this, n](const BackendReply& reply) { onFetchReply(reply, n, true); });
    }
}

// Static, and given only the reply and the slot, so the task is saved without using the board. A
// reply that lacks a task changes nothing.
void GameTaskLayer::storeFetched(const BackendReply& reply, int slot) {
    if (!TaskReply::isSuccess(reply) || !reply.json.HasMember("task")) return;
    TaskCommon::saveDataGetTask(reply.json, std::to_string(slot));
}

// Fetches for a slot whose countdown has ended. Unlike getFirstTask it passes false to
// onFetchReply, so a failure is retried and a success rebuilds through loadSingleData instead of
// loadData.
void GameTaskLayer::sendHttpGetTask(int slot) {
    m_btnClose->setEnabled(false);
    BackendRequest("gettask", kKeyServerUrlTask)
        .add("userid", m_gameData->getUserID())
        .add("relation", slot)
        .sendUpdatingPlayer(
            owner(), [slot](const BackendReply& reply) { storeFetched(reply, slot); },
            [this, slot](const BackendReply& reply) { onFetchReply(reply, slot, false); });
}

void GameTaskLayer::onFetchReply(const BackendReply& reply, int slot, bool firstTask) {
    // Comes before the checks, so a failed fetch does not leave the board without a working close
    // button.
    m_btnClose->setEnabled(true);
    if (!TaskReply::isSuccess(reply) || !reply.json.HasMember("task")) {
        // A failed fetch of a waiting slot tries again on the countdown's next tick.
        if (!firstTask) schedule([this](float dt) { updateTaskTime(dt); }, 1.0f, kUpdateTaskTimeKey);
        return;
    }
    if (firstTask) {
        loadData();
    } else {
        loadSingleData(std::to_string(slot));
    }
}

// Marks the gift window that contains the stored time, which is compared as minutes since
// midnight.
void GameTaskLayer::gameUpdateGiftTime(float) {
    const int t = vd::UserDefault::getInstance()->getIntegerForKey("GiftTime", 0);
    for (int w = 0; w < 3; ++w) {
        const std::string prefix = kKeyGetGiftTimePrefix;
        // Each window uses two consecutive keys, start then end: w = 1 reads numbers 3 and 4.
        const int from =
            clockMinutes(StringFormat::getJsonString(prefix + std::to_string(2 * w + 1)));
        const int to =
            clockMinutes(StringFormat::getJsonString(prefix + std::to_string(2 * w + 2)));
        // Both ends belong to the window: from 570 to 660, the minutes 570 and 660 still count.
        if (from < 0 || to < 0 || t < from || t > to) continue;
        // Clearing all three first drops the flag of the previous window, so no more than one gift
        // is open at a time.
        m_giftFlags = {0, 0, 0};
        m_giftFlags[static_cast<size_t>(w)] = 1;
    }
}

// The window is checked before the online limit, so a player outside it sees the window's message
// even when both apply. n counts from 1, the flags from 0.
void GameTaskLayer::onGetGiftClick(int n) {
    if (m_giftFlags[static_cast<size_t>(n - 1)] == 0) {
        alertMessage(StringFormat::getJsonString(kKeyTip20));
        return;
    }
    if (onlineLimited()) {
        alertMessage(StringFormat::getJsonString(kKeyTaskIndelgeTip));
        return;
    }
    sendGetGift(n);
}

void GameTaskLayer::setGiftButtonsEnabled(bool enabled) {
    for (auto* button : m_btnGetGift) button->setEnabled(enabled);
    m_btnClose->setEnabled(enabled);
}

void GameTaskLayer::sendGetGift(int n) {
    // Prevents a second tap from asking for another gift before the reply; onGiftReply turns the
    // buttons on again.
    setGiftButtonsEnabled(false);
    BackendRequest("getgift", kKeyServerUrlTask)
        .add("userid", m_gameData->getUserID())
        .add("count", n)
        .sendUpdatingPlayer(
            owner(),
            [](const BackendReply& reply) {
                // This callback captures nothing and goes through GameData alone. An empty amount
                // marks a reply that grants no coins; otherwise 1000 coins and an amount of "200"
                // are stored as "1200".
                const std::string amount = giftAmount(reply);
                if (amount.empty()) return;
                auto* data = GameData::getInstance();
                data->setUserMoney(std::to_string(toInt(data->getUserMoney()) + toInt(amount)));
                GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
            },
            [this](const BackendReply& reply) { onGiftReply(reply); });
}

std::string GameTaskLayer::giftAmount(const BackendReply& reply) {
    if (!reply.ok() || TaskReply::text(reply.json, "state") != "success") return "";
    auto money = reply.json.FindMember("money");
    // The amount must arrive as a JSON string; a missing member or a bare number counts as no
    // gift.
    if (money == reply.json.MemberEnd() || !money->value.IsString()) return "";
    return money->value.GetString();
}

// Only reports the result, since the coins are added in sendGetGift's first callback. A request
// that failed or has no "state" ends silently, while a state other than "success" shows a message.
void GameTaskLayer::onGiftReply(const BackendReply& reply) {
    setGiftButtonsEnabled(true);
    if (!reply.ok() || !reply.json.HasMember("state")) return;
    if (TaskReply::text(reply.json, "state") != "success") {
        alertMessage(StringFormat::getJsonString(kKeyTip18));
        return;
    }
    const std::string amount = giftAmount(reply);
    if (amount.empty()) return;
    alertMessage(StringFormat::getJsonString(kKeyTipGet) + amount +
                 StringFormat::getJsonString(kKeyTongqian));
}

void GameTaskLayer::updateSelfPack(const std::string&, const std::string& slot) {
    // The callback ignores its bool argument, so the row is rebuilt whatever that says.
    InventoryRefresh::updateSelfPack(owner(), {m_btnClose}, [this, slot](bool) {
        if (slot != "-1") loadSingleData(slot);
    });
}
