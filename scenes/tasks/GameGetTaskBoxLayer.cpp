/*
 * Shows what a reward box holds and, in mode 2, ends the task that earns it. The setters come
 * first, then onSend fetches the contents and loadData writes them into the texts. Confirming
 * sends the end request; on success storeEnded updates the task list, activity and slot, and the
 * owned items are refreshed. The box announces its slot and closes only when that refresh reports
 * the expected result. The player state is updated even if the box has gone before the reply.
 */
#include "scenes/tasks/GameGetTaskBoxLayer.h"

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Text.h"
#include "net/BackendRequest.h"
#include "scenes/items/InventoryRefresh.h"
#include "scenes/items/ItemRecord.h"
#include "scenes/tasks/TaskReply.h"
#include "scenes/tasks/TaskSlot.h"

namespace {

// found tells an item missing from the catalogue apart from one without a name, since both return
// "".
std::string propName(const vd::ValueVector& catalogue, const std::string& propid, bool& found) {
    const vd::ValueMap* item = ItemRecord::findInCatalogue(catalogue, propid);
    found = item != nullptr;
    return item ? ItemRecord::get(*item, "propname") : "";
}

}  // namespace

bool GameGetTaskBoxLayer::init() {
    if (!initScreen("GameGetTaskBoxLayer")) return false;
    makeModal();
    m_textBoxName = bindWidget<vd::Text>("TextBoxName");
    m_textInfo = bindWidget<vd::Text>("TextInfo");
    m_btnClose = bindWidget<vd::Button>("btnClose");
    m_btnConfirm = bindWidget<vd::Button>("btnConfirm");
    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });
    bindButton(m_btnConfirm, Press::Ended, [this] { onConfirmClick(); });
    return true;
}

void GameGetTaskBoxLayer::setButtonsEnabled(bool enabled) {
    m_btnConfirm->setEnabled(enabled);
    m_btnClose->setEnabled(enabled);
}

void GameGetTaskBoxLayer::onSend() {
    // Mode 1 only shows the contents, so there is nothing to confirm.
    if (m_flagCom == 1) m_btnConfirm->setVisible(false);
    // The reply handler enables this button again before it looks at the result, so a failed
    // request cannot leave the box stuck open.
    m_btnClose->setEnabled(false);
    BackendRequest("selboxprop", kKeyServerUrlBuy)
        .add("boxid", m_boxPropId)
        .add("boxtype", "2")
        .send(owner(), [this](const BackendReply& reply) { onSendHttpRequestCompleted(reply); });
}

void GameGetTaskBoxLayer::onSendHttpRequestCompleted(const BackendReply& reply) {
    m_btnClose->setEnabled(true);
    if (!reply.ok()) return;
    auto props = reply.json.FindMember("boxprops");
    // Without a "boxprops" array the list stays empty, and loadData still writes the surrounding
    // texts. An element that is not an object adds an empty record, so there is one record per
    // element.
    if (props != reply.json.MemberEnd() && props->value.IsArray()) {
        for (const auto& element : props->value.GetArray()) {
            vd::ValueMap record;
            if (element.IsObject()) {
                record["propid"] = vd::Value(TaskReply::text(element, "propid"));
                record["number"] = vd::Value(TaskReply::text(element, "number"));
            }
            m_boxProps.push_back(vd::Value(record));
        }
    }
    loadData();
}

void GameGetTaskBoxLayer::loadData() {
    const vd::ValueVector catalogue = m_gameData->getShopProAll();
    bool found = false;
    m_textBoxName->setLocalZOrder(101);
    // A box id of "0" means no box and leaves the title blank. Whether the item was found does not
    // matter here.
    m_textBoxName->setString(m_boxPropId == "0" ? "" : propName(catalogue, m_boxPropId, found));

    std::string info = StringFormat::getJsonString(kKeyGetBoxInfo);
    const std::string separator = StringFormat::getJsonString(kKeyDun);
    // Three known items give name, separator, name, separator, name, placed between the opening
    // and the closing text.
    for (size_t i = 0; i < m_boxProps.size(); ++i) {
        const std::string name =
            propName(catalogue, ItemRecord::get(m_boxProps[i], "propid"), found);
        if (!found) continue;
        info += name;
        // A missing last item therefore leaves the separator of the one before it.
        if (i + 1 < m_boxProps.size()) info += separator;
    }
    info += StringFormat::getJsonString(kKeyTipShopTool);
    m_textInfo->setString(info);

    if (m_flagCom == 1) {
        // These shifts are relative to the current positions, so a second loadData in mode 1 would
        // move the texts by another 20 and 30.
        m_textBoxName->setPositionY(m_textBoxName->getPositionY() - 20);
        m_textInfo->setPositionY(m_textInfo->getPositionY() - 30);
    }
}

void GameGetTaskBoxLayer::onCloseClick() { removeFromParent(); }

void GameGetTaskBoxLayer::onConfirmClick() {
    if (m_flagCom == 2) sendEndTask();
}

// The first callback uses only captured copies and the static storeEnded, so it can run after the
// box has been removed. The second needs the live box for its buttons.
void GameGetTaskBoxLayer::sendEndTask() {
    setButtonsEnabled(false);
    BackendRequest("endtask", kKeyServerUrlTask)
        .add("userid", m_gameData->getUserID())
        .add("taskid", m_taskId)
        .add("relationid", m_relationId)
        .sendUpdatingPlayer(
            owner(),
            [relationId = m_relationId, slot = m_strAt, box = owner()](const BackendReply& reply) {
                if (!TaskReply::isSuccess(reply)) return;
                storeEnded(reply, relationId, slot);
                // With the box gone nobody else refreshes the owned list and the board.
                if (box.expired()) {
                    // There are no buttons to gate and nobody to call back, so the board event
                    // follows directly instead of waiting for the refresh to finish.
                    InventoryRefresh::updateSelfPack({}, InventoryRefresh::ButtonGate(), nullptr);
                    GameEvents::dispatch(GameEvents::kUpdateSingleGameTaskList, slot);
                }
            },
            [this](const BackendReply& reply) { onEndTaskHttpRequestCompleted(reply); });
}

void GameGetTaskBoxLayer::storeEnded(const BackendReply& reply, const std::string& relationId,
                                     const std::string& strAt) {
    auto* data = GameData::getInstance();
    // This is a local copy, so the erase below reaches the player state only through setTaskList.
    vd::ValueVector tasks = data->getTaskList();
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
        if (ItemRecord::get(*it, "relationid") != relationId) continue;
        // The points are read before the record is erased. Both values are text, so "30" and "10"
        // are added as numbers and stored as "40". If no task matches, the activity stays as it
        // was.
        const int activity = vd::Value(data->getActivity()).asInt() +
                             vd::Value(ItemRecord::get(*it, "activity")).asInt();
        data->setActivity(std::to_string(activity));
        tasks.erase(it);
        // The loop must end here, since erasing has made the iterator invalid.
        break;
    }
    data->setTaskList(tasks);

    // The slot is reset whether or not the task was still in the list. Relation id "0" stands for
    // no task, and the server's "tasktime" and the configured wait are stored beside it.
    const int slot = TaskSlot::parse(strAt);
    TaskSlot::setRelationId(slot, "0");
    TaskSlot::setTaskDate(slot, TaskReply::text(reply.json, "tasktime"));
    TaskSlot::setCalTime(slot, vd::Value(StringFormat::getJsonString(kKeyTaskCalTime)).asInt());
}

void GameGetTaskBoxLayer::onEndTaskHttpRequestCompleted(const BackendReply& reply) {
    // Comes first so that a refused or failed request leaves the box usable for another try.
    setButtonsEnabled(true);
    if (TaskReply::isSuccess(reply)) updateSelfPack();
}

void GameGetTaskBoxLayer::updateSelfPack() {
    // The board event and the closing wait for the refresh. If it reports false, the box stays
    // open and the board is not told.
    InventoryRefresh::updateSelfPack(owner(), {m_btnConfirm, m_btnClose}, [this](bool hadThispro) {
        if (!hadThispro) return;
        GameEvents::dispatch(GameEvents::kUpdateSingleGameTaskList, m_strAt);
        removeFromParent();
    });
}
