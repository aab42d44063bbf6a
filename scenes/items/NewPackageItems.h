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

    /// The owned-items request and its reply, for screens that refresh without buttons.
    static void requestOwnedItems(std::weak_ptr<void> owner,
                                  std::function<void(const BackendReply&)> handler);
    /// Replaces the owned list from a "getthispro" reply holding the array "thispro".
    /// True when the request itself succeeded, whatever the body.
    static bool applyOwnedItems(const BackendReply& reply);
};
