#include "scenes/items/NewPackageItems.h"

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "net/BackendRequest.h"
#include "scenes/items/InventoryRefresh.h"
#include "scenes/items/ItemRecord.h"
#include "scenes/tasks/TaskCommon.h"

std::string NewPackageItems::panelFrame(const std::string& quality) {
    if (quality != "1" && quality != "2" && quality != "3") return "";
    return ItemRecord::qualityFrame(quality);
}

void NewPackageItems::reportTask(int code) {
    auto task = TaskCommon::create();
    task->setTaskType(code);
    task->executeTask();
}

void NewPackageItems::requestOwnedItems(std::weak_ptr<void> owner,
                                        std::function<void(const BackendReply&)> handler) {
    BackendRequest("getthispro", kKeyServerUrlBuy)
        .add("userid", GameData::getInstance()->getUserID())
        .send(std::move(owner), std::move(handler));
}

bool NewPackageItems::applyOwnedItems(const BackendReply& reply) {
    if (reply.failure == BackendFailure::NoResponse || reply.failure == BackendFailure::Failed)
        return false;
    if (reply.ok()) InventoryRefresh::storeOwned(reply.json);
    return true;
}
