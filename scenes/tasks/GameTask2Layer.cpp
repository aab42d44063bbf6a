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

void GameTask2Layer::sendOpenTask() {
    setButtonsEnabled(false);
    BackendRequest("opentask", kKeyServerUrlTask)
        .add("smoney", m_costMoney)
        .add("userid", m_gameData->getUserID())
        .add("relation", m_strAt)
        .send(owner(),
              [this](const BackendReply& reply) { onOpenTaskHttpRequestCompleted(reply); });
}

void GameTask2Layer::sendGetTask() {
    setButtonsEnabled(false);
    BackendRequest("gettask", kKeyServerUrlTask)
        .add("userid", m_gameData->getUserID())
        .add("relation", m_strAt)
        .send(owner(), [this](const BackendReply& reply) { onGetTaskHttpRequestCompleted(reply); });
}

void GameTask2Layer::sendRendTask() {
    setButtonsEnabled(false);
    BackendRequest("rendtask", kKeyServerUrlTask)
        .add("smoney", m_costMoney)
        .add("userid", m_gameData->getUserID())
        .add("relationid", m_relId)
        .send(owner(),
              [this](const BackendReply& reply) { onRendTaskHttpRequestCompleted(reply); });
}

void GameTask2Layer::spendDiamonds() {
    const int left =
        vd::Value(m_gameData->getUserDiamond()).asInt() - vd::Value(m_costMoney).asInt();
    m_gameData->setUserDiamond(std::to_string(left));
    GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
}

void GameTask2Layer::finish() {
    GameEvents::dispatch(GameEvents::kUpdateSingleGameTaskList, m_strAt);
    removeFromParent();
}

void GameTask2Layer::onOpenTaskHttpRequestCompleted(const BackendReply& reply) {
    setButtonsEnabled(true);
    if (!TaskReply::isSuccess(reply)) return;
    spendDiamonds();
    sendGetTask();
}

void GameTask2Layer::onGetTaskHttpRequestCompleted(const BackendReply& reply) {
    setButtonsEnabled(true);
    if (!TaskReply::isSuccess(reply) || !reply.json.HasMember("task")) return;
    const rapidjson::Value& task = reply.json["task"];
    if (task.IsObject()) {
        vd::ValueMap record;
        TaskReply::fillRecord(record, task, m_strAt);
        const std::string relationId = TaskReply::text(task, "relationid");
        record["relationid"] = vd::Value(relationId);
        vd::ValueVector tasks = m_gameData->getTaskList();
        tasks.push_back(vd::Value(record));
        m_gameData->setTaskList(tasks);
        // The unlock's fetch keeps the slot's task date: the slot never waited.
        TaskSlot::setRelationId(TaskSlot::parse(m_strAt), relationId);
    }
    finish();
}

void GameTask2Layer::onRendTaskHttpRequestCompleted(const BackendReply& reply) {
    setButtonsEnabled(true);
    if (!TaskReply::isSuccess(reply) || !reply.json.HasMember("task")) return;
    spendDiamonds();
    const rapidjson::Value& task = reply.json["task"];
    if (task.IsObject()) {
        vd::ValueVector tasks = m_gameData->getTaskList();
        for (auto& entry : tasks) {
            vd::ValueMap record = entry.asValueMap();
            if (TaskReply::field(record, "relationid") != m_relId) continue;
            TaskReply::fillRecord(record, task, m_strAt);
            entry = vd::Value(record);
            break;
        }
        m_gameData->setTaskList(tasks);
    }
    finish();
}
