#pragma once

#include <string>

#include "engine/base/Value.h"

/// What the package, its detail, synthesis and the skills screens share beyond the item
/// record and the inventory refresh: the panel frame and the task report.
class NewPackageItems {
public:
    /// Frame of a detail panel: "" for a quality other than "1" to "3" (the layout's stays).
    static std::string panelFrame(const std::string& quality);
    /// Reports one performed action of task function `code` to the task service.
    static void reportTask(int code);
};
