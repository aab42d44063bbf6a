/*
 * Maps a slot number onto the separately named GameData accessors for relation id, task date and
 * cal time. The class keeps no state: each call fetches the GameData instance and switches on the
 * slot, so a write is seen by the next read. parse turns a slot text into the number the other
 * methods take.
 */
#include "scenes/tasks/TaskSlot.h"

#include "core/GameData.h"

std::string TaskSlot::relationId(int slot) {
    auto* data = GameData::getInstance();
    switch (slot) {
        case 1:
            return data->getRelationId1();
        case 2:
            return data->getRelationId2();
        case 3:
            return data->getRelationId3();
        default:
            return "";
    }
}

// A slot outside 1 to 3 is dropped silently; the caller gets no sign that nothing was stored.
void TaskSlot::setRelationId(int slot, const std::string& value) {
    auto* data = GameData::getInstance();
    switch (slot) {
        case 1:
            data->setRelationId1(value);
            break;
        case 2:
            data->setRelationId2(value);
            break;
        case 3:
            data->setRelationId3(value);
            break;
        default:
            break;
    }
}

std::string TaskSlot::taskDate(int slot) {
    auto* data = GameData::getInstance();
    switch (slot) {
        case 1:
            return data->getTaskDate1();
        case 2:
            return data->getTaskDate2();
        case 3:
            return data->getTaskDate3();
        default:
            return "";
    }
}

void TaskSlot::setTaskDate(int slot, const std::string& value) {
    auto* data = GameData::getInstance();
    switch (slot) {
        case 1:
            data->setTaskDate1(value);
            break;
        case 2:
            data->setTaskDate2(value);
            break;
        case 3:
            data->setTaskDate3(value);
            break;
        default:
            break;
    }
}

// The 0 for an unknown slot looks the same as a stored 0, so callers who must tell them apart
// check the slot first.
int TaskSlot::calTime(int slot) {
    auto* data = GameData::getInstance();
    switch (slot) {
        case 1:
            return data->getCalTime1();
        case 2:
            return data->getCalTime2();
        case 3:
            return data->getCalTime3();
        default:
            return 0;
    }
}

void TaskSlot::setCalTime(int slot, int value) {
    auto* data = GameData::getInstance();
    switch (slot) {
        case 1:
            data->setCalTime1(value);
            break;
        case 2:
            data->setCalTime2(value);
            break;
        case 3:
            data->setCalTime3(value);
            break;
        default:
            break;
    }
}

// Only the exact texts match: "01" or " 1" gives 0. That 0 can be passed on as it is, since the
// accessors treat it as no slot.
int TaskSlot::parse(const std::string& slot) {
    if (slot == "1") return 1;
    if (slot == "2") return 2;
    if (slot == "3") return 3;
    return 0;
}
