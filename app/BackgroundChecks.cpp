/*
 * Timer callbacks that each move a stored counter one step or poll the network once. The tool and
 * gift counters live in UserDefault and the task counters in GameData, so a tick reads its value,
 * steps it and writes it back, keeping nothing here. A callback is handed the timer that runs it,
 * and uses that to close the timer when a tool expires or to pause it once the network alert is
 * up.
 */
#include "app/BackgroundChecks.h"

#include "app/host/HostActivity.h"
#include "core/GameData.h"
#include "core/GlobalTimer.h"
#include "engine/base/Director.h"
#include "engine/base/Scene.h"
#include "engine/storage/UserDefault.h"

namespace {

// Seconds taken off per tick; must equal the interval that GameApplication's startCheckToolTime1
// and startCheckToolTime2 pass to Open.
constexpr int kToolTick = 10;
constexpr int kNetAlertZ = 800;
std::function<std::shared_ptr<vd::Node>()> s_networkAlert;

// A record without "propid" counts as id 0, so it matches only an item id of 0.
int propIdOf(const vd::Value& record) {
    const auto& map = record.asValueMap();
    auto it = map.find("propid");
    return it == map.end() ? 0 : it->second.asInt();
}

void checkToolTime(GlobalTimer* timer, intptr_t itemId, const char* key) {
    auto* store = vd::UserDefault::getInstance();
    auto* data = GameData::getInstance();
    // Expiry needs a value below zero: a stored 25 goes to 15, then 5, and the third tick gives -5
    // and removes the tool. A stored 10 becomes 0 and lasts one tick more.
    const int left = store->getIntegerForKey(key, 0) - kToolTick;
    vd::ValueVector worn = data->getDressSelf();
    if (left < 0) {
        store->setIntegerForKey(key, 0);
        for (auto it = worn.begin(); it != worn.end(); ++it) {
            if (propIdOf(*it) == itemId) {
                // erase invalidates the iterator, so the loop must leave at once; one record is
                // removed per expiry.
                worn.erase(it);
                break;
            }
        }
        data->setDressSelf(worn);
        timer->Close();
    } else {
        store->setIntegerForKey(key, left);
    }
    // Copies the new remaining seconds into the worn record as text. The list is a local copy, so
    // the change reaches GameData only through setDressSelf.
    for (auto& record : worn) {
        if (propIdOf(record) == itemId) {
            record.asValueMap()["date"] = vd::Value(std::to_string(store->getIntegerForKey(key, 0)));
            break;
        }
    }
    data->setDressSelf(worn);
}

}  // namespace

namespace BackgroundChecks {

void checkToolTime1(GlobalTimer* timer, intptr_t itemId, float) {
    checkToolTime(timer, itemId, "ToolTime1");
}

void checkToolTime2(GlobalTimer* timer, intptr_t itemId, float) {
    checkToolTime(timer, itemId, "ToolTime2");
}

void checkGetTaskTime(GlobalTimer*, intptr_t, float) {
    auto* data = GameData::getInstance();
    // Member pointers let one loop apply the same rule to the three numbered sets of accessors.
    struct Slot {
        std::string (GameData::*relation)() const;
        std::string (GameData::*emptied)() const;
        int (GameData::*get)() const;
        void (GameData::*set)(int);
    };
    const Slot slots[] = {
        {&GameData::getRelationId1, &GameData::getTaskDate1, &GameData::getCalTime1,
         &GameData::setCalTime1},
        {&GameData::getRelationId2, &GameData::getTaskDate2, &GameData::getCalTime2,
         &GameData::setCalTime2},
        {&GameData::getRelationId3, &GameData::getTaskDate3, &GameData::getCalTime3,
         &GameData::setCalTime3},
    };
    for (const Slot& slot : slots) {
        // A slot counts only while its relation id is "0" and its task date is something other
        // than "0".
        if ((data->*slot.relation)() != "0" || (data->*slot.emptied)() == "0") continue;
        const int left = (data->*slot.get)();
        // A counter at 1 goes to 0, then -1, and from there stays put.
        if (left >= 0) (data->*slot.set)(left - 1);
    }
}

void checkGiftTime(GlobalTimer*, intptr_t, float) {
    auto* store = vd::UserDefault::getInstance();
    const int minutes = store->getIntegerForKey("GiftTime", 0);
    store->setIntegerForKey("GiftTime", minutes >= 1440 ? 0 : minutes + 1);
}

void onCheckNetwork1(GlobalTimer* timer, intptr_t, float) {
    // Starts as connected, and a host that lacks the method ends the check on the next line, so no
    // alert appears.
    int type = 1;
    if (!HostActivity::current().callStaticIntMethod("getNetType", "()I", type)) return;
    if (type == 1) return;
    // Not the running scene: during a fade that one is about to go, and the alert with it.
    auto* scene = vd::Director::getInstance()->getStayingScene();
    if (!scene) return;
    auto alert = s_networkAlert ? s_networkAlert() : nullptr;
    if (!alert) return;
    scene->addChild(alert, kNetAlertZ);
    // Without the pause each later tick would add another alert;
    // GameApplication::resumeCheckNetWork starts the check again.
    timer->Pause();
}

void setNetworkAlert(std::function<std::shared_ptr<vd::Node>()> factory) { s_networkAlert = std::move(factory); }

}  // namespace BackgroundChecks
