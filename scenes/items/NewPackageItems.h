#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/base/Value.h"

struct BackendReply;

/// The item-record reading shared by the package, its detail, synthesis and the skills
/// screens: text fields, quality frames, icons and the owned-list refresh.
/// NOTE: the refresh belongs with the inventory model; these screens call it only
/// through here so that it can move there without touching them.
class NewPackageItems {
public:
    /// The text of `key`, or "" when the record does not carry it.
    static std::string field(const vd::ValueMap& record, const std::string& key);
    /// Frame behind a grid tile: quality "1" to "3", anything else frame 1.
    static std::string gridFrame(const std::string& quality);
    /// Frame of a detail panel: "" for a quality other than "1" to "3" (the layout's stays).
    static std::string panelFrame(const std::string& quality);
    static std::string iconPath(const std::string& imgurl);

    /// Sends "getthispro" for the player; `handler` runs on the main thread while `owner` lives.
    static void requestOwnedItems(std::weak_ptr<void> owner,
                                  std::function<void(const BackendReply&)> handler);
    /// Rebuilds the owned list from a "getthispro" reply when it holds the array "thispro".
    /// True when the request itself succeeded, whatever the body: the follow-ups then run.
    static bool applyOwnedItems(const BackendReply& reply);
};
