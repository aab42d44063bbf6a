/*
 * Picks the detail panel's frame, reusing ItemRecord's file names for qualities "1" to "3", and
 * runs a task report by its code.
 */
#include "scenes/items/NewPackageItems.h"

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
