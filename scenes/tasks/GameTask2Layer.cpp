/*
 * Shows one paid task offer and carries its outcome into the player's data. The opener sets the
 * flag, cost, slot and relation id, then calls loadData; confirming sends "opentask" followed by
 * "gettask" for flag "3", or "rendtask" for flag "1". Replies are handled in two halves: one
 * updates GameData from copies of what was sent and needs no living pop-up, the other re-enables
 * the buttons and closes the layer. The board learns of a stored task through a
 * kUpdateSingleGameTaskList event carrying the slot.
 */
#include "scenes/tasks/GameTask2Layer.h"

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "net/BackendRequest.h"
#include "scenes/tasks/TaskReply.h"
#include "scenes/tasks/TaskSlot.h"

bool GameTask2Layer::init() {
    if (!initScreen("GameTask2Layer")) return false;
    makeModal();
    m_btnClose = bindWidget<vd::Button>("btnClose");
    m_btnConfirm = bindWidget<vd::Button>("btnConfirm");
    m_textContent = bindWidget<vd::Text>("TextContent");
    m_spTop = bindWidget<vd::Sprite>("spTop");
    m_gameTask2MBg = bindWidget<vd::Sprite>("GameTask2MBg");
    m_spSmallBg = bindWidget<vd::Sprite>("spSmallBg");
    m_spTool = bindWidget<vd::ImageView>("spTool");
    m_spSmallBg->setVisible(false);
    m_spTool->setVisible(false);
    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });
    bindButton(m_btnConfirm, Press::Ended, [this] { onConfirmClick(); });
    return true;
}

// Reads m_flag and m_costMoney at once, so both setters must come first; a cost set later leaves
// the text unchanged. A flag other than "1" or "3" changes neither picture nor text.
void GameTask2Layer::loadData() {
    const std::string tip1 = StringFormat::getJsonString(kKeyTask2Tip1);
    if (m_flag == "1") {
        m_spTop->setTexture("Images/GameTask/GameTask2/GameTask2TopTip1.png");
        m_textContent->setString(tip1 + m_costMoney + StringFormat::getJsonString(kKeyTask2Tip3));
    } else if (m_flag == "3") {
        m_spTop->setTexture("Images/GameTask/GameTask2/GameTask2TopTip3.png");
        m_textContent->setString(tip1 + m_costMoney + StringFormat::getJsonString(kKeyTask2Tip2));
        m_btnConfirm->setContentSize(vd::Size(79, 49));
        m_btnConfirm->loadTextures("Images/NewShop/Detail/NewShop_DetailBtnBuy2.png",
                                   "Images/NewShop/Detail/NewShop_DetailBtnBuy2Sel.png",
                                   "Images/NewShop/Detail/NewShop_DetailBtnBuy2Sel.png");
    }
    m_spTop->setVisible(true);
}

// Turning off close together with confirm keeps the player from dismissing the pop-up or paying
// twice while a request runs.
void GameTask2Layer::setButtonsEnabled(bool enabled) {
    m_btnConfirm->setEnabled(enabled);
    m_btnClose->setEnabled(enabled);
}

void GameTask2Layer::onCloseClick() { removeFromParent(); }

void GameTask2Layer::onConfirmClick() {
    if (m_flag == "1") {
        sendRendTask();
    } else if (m_flag == "3") {
        sendOpenTask();
    }
}

// Unlocking takes two requests: the slot is paid for first, and its task is fetched from inside
// the first reply. The callback holds the pop-up weakly, so a pending request does not keep a
// closed layer alive.
void GameTask2Layer::sendOpenTask() {
    setButtonsEnabled(false);
    const std::string slot = m_strAt;
    const std::string cost = m_costMoney;
    BackendRequest("opentask", kKeyServerUrlTask)
        .add("smoney", cost)
        .add("userid", m_gameData->getUserID())
        .add("relation", slot)
        .sendUpdatingPlayer(
            owner(),
            [slot, cost, popup = std::weak_ptr<GameTask2Layer>(
                             std::static_pointer_cast<GameTask2Layer>(shared_from_this()))](
                const BackendReply& reply) {
                if (!TaskReply::isSuccess(reply)) return;
                spendDiamonds(cost);
                // Unlocked and empty until its task arrives; the board fetches for such
                // a slot if this fetch is lost.
                TaskSlot::setRelationId(TaskSlot::parse(slot), "0");
                // With both values at "0" the slot matches the test in
                // GameTaskLayer::getFirstTask; any other date would make updateTaskTime count it
                // down instead.
                TaskSlot::setTaskDate(TaskSlot::parse(slot), "0");
                sendGetTask(popup, slot);
            },
            [this](const BackendReply& reply) {
                // After a success the buttons stay off, because the task fetch is still running
                // and onGetTaskHttpRequestCompleted will enable them.
                if (!TaskReply::isSuccess(reply)) setButtonsEnabled(true);
            });
}

void GameTask2Layer::sendGetTask(const std::weak_ptr<GameTask2Layer>& popup,
                                 const std::string& slot) {
    BackendRequest("gettask", kKeyServerUrlTask)
        .add("userid", GameData::getInstance()->getUserID())
        .add("relation", slot)
        .sendUpdatingPlayer(
            popup, [slot](const BackendReply& reply) { storeDealtTask(reply, slot); },
            [popup](const BackendReply& reply) {
                if (auto shown = popup.lock()) shown->onGetTaskHttpRequestCompleted(reply);
            });
}

void GameTask2Layer::sendRendTask() {
    setButtonsEnabled(false);
    const std::string slot = m_strAt;
    const std::string cost = m_costMoney;
    const std::string relationId = m_relId;
    BackendRequest("rendtask", kKeyServerUrlTask)
        .add("smoney", cost)
        .add("userid", m_gameData->getUserID())
        .add("relationid", relationId)
        .sendUpdatingPlayer(
            owner(),
            [slot, cost, relationId](const BackendReply& reply) {
                storeRefreshedTask(reply, slot, cost, relationId);
            },
            [this](const BackendReply& reply) { onRendTaskHttpRequestCompleted(reply); });
}

// Amounts are kept as text, so a balance of "120" and a cost of "30" are subtracted as integers
// and stored as "90". The balance is compared with the cost earlier, in GameTaskLayer::onBtnClick.
void GameTask2Layer::spendDiamonds(const std::string& cost) {
    auto* data = GameData::getInstance();
    const int left = vd::Value(data->getUserDiamond()).asInt() - vd::Value(cost).asInt();
    data->setUserDiamond(std::to_string(left));
    GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
}

// RapidJSON's operator[] requires the member to exist, so both store functions call this before
// reading reply.json["task"].
bool GameTask2Layer::hasTask(const BackendReply& reply) {
    return TaskReply::isSuccess(reply) && reply.json.HasMember("task");
}

void GameTask2Layer::storeDealtTask(const BackendReply& reply, const std::string& slot) {
    if (!hasTask(reply)) return;
    const rapidjson::Value& task = reply.json["task"];
    if (task.IsObject()) {
        auto* data = GameData::getInstance();
        vd::ValueMap record;
        TaskReply::fillRecord(record, task, slot);
        const std::string relationId = TaskReply::text(task, "relationid");
        // GameTaskLayer::buildRow finds a slot's task by comparing this field with the slot's
        // relation id, so both must get the same text.
        record["relationid"] = vd::Value(relationId);
        vd::ValueVector tasks = data->getTaskList();
        tasks.push_back(vd::Value(record));
        data->setTaskList(tasks);
        // The unlock's fetch keeps the slot's task date: the slot never waited.
        TaskSlot::setRelationId(TaskSlot::parse(slot), relationId);
    }
    // Sent after the data is stored, because the board rebuilds the row from GameData.
    GameEvents::dispatch(GameEvents::kUpdateSingleGameTaskList, slot);
}

void GameTask2Layer::storeRefreshedTask(const BackendReply& reply, const std::string& slot,
                                        const std::string& cost, const std::string& relationId) {
    if (!hasTask(reply)) return;
    spendDiamonds(cost);
    const rapidjson::Value& task = reply.json["task"];
    if (task.IsObject()) {
        auto* data = GameData::getInstance();
        vd::ValueVector tasks = data->getTaskList();
        for (auto& entry : tasks) {
            // This is a copy, so the edited record has to be written back to entry. Matching uses
            // the relation id that was sent; when no entry has it, the list is saved unchanged.
            vd::ValueMap record = entry.asValueMap();
            if (TaskReply::field(record, "relationid") != relationId) continue;
            TaskReply::fillRecord(record, task, slot);
            entry = vd::Value(record);
            break;
        }
        data->setTaskList(tasks);
    }
    GameEvents::dispatch(GameEvents::kUpdateSingleGameTaskList, slot);
}

void GameTask2Layer::onGetTaskHttpRequestCompleted(const BackendReply& reply) {
    setButtonsEnabled(true);
    if (hasTask(reply)) removeFromParent();
}

// A failed refresh leaves the pop-up open with working buttons, so the player can confirm again.
void GameTask2Layer::onRendTaskHttpRequestCompleted(const BackendReply& reply) {
    setButtonsEnabled(true);
    if (hasTask(reply)) removeFromParent();
}
