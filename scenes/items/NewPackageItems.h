#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/base/Value.h"

struct BackendReply;

/// What the package, its detail, synthesis and the skills screens share beyond the item
/// record and the inventory refresh: the panel frame and the task report.
class NewPackageItems {
public:
    /// Frame of a detail panel: "" for a quality other than "1" to "3" (the layout's stays).
    static std::string panelFrame(const std::string& quality);
    /// Reports one performed action of task function `code` to the task service.
    static void reportTask(int code);

    // NOTE: the four below only forward to ItemRecord and InventoryRefresh; they stay
    // while other item screens still call them.
    static std::string field(const vd::ValueMap& record, const std::string& key);
    static std::string gridFrame(const std::string& quality);
    static std::string iconPath(const std::string& imgurl);
    static void requestOwnedItems(std::weak_ptr<void> owner,
                                  std::function<void(const BackendReply&)> handler);
    /// Replaces the owned list from a "getthispro" reply holding the array "thispro".
    /// True when the request itself succeeded, whatever the body.
    static bool applyOwnedItems(const BackendReply& reply);
};
