#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <rapidjson/document.h>

#include "engine/base/Value.h"

namespace vd {
class Widget;
}
struct BackendReply;

/// The inventory refresh every screen that changes the owned items shares: the
/// "getthispro" request, the rebuilding of the owned list from its reply by joining each
/// returned item with its first catalogue entry, and the re-enabling of the screen's
/// buttons. What a screen does afterwards is its follow-up. Main thread only.
class InventoryRefresh {
public:
    /// The follow-up runs once the request itself succeeded (whatever the body held);
    /// `hadThispro` tells whether the reply was an object with the member "thispro".
    using FollowUp = std::function<void(bool hadThispro)>;
    /// Disables (false) and enables again (true) what the screen blocks during the refresh.
    using ButtonGate = std::function<void(bool enabled)>;

    /// The eleven catalogue keys copied into a refreshed owned record.
    static const std::vector<const char*>& catalogueKeys();

    /// Disables `buttons`, sends the request and, on the reply, enables them again,
    /// replaces the owned list when the reply carries the array "thispro" and runs
    /// `followUp`. Only the owned list is replaced once `owner` (the screen) has died.
    static void updateSelfPack(std::weak_ptr<void> owner, std::vector<vd::Widget*> buttons,
                               FollowUp followUp);
    /// The same, for a screen that decides itself which buttons come back.
    static void updateSelfPack(std::weak_ptr<void> owner, ButtonGate gate, FollowUp followUp);

    /// The screen's reply step: buttons enabled, follow-up run. The owned list is replaced
    /// before it, by storeOwned, whether or not the screen is still there.
    static void onUpdateSelfPackRequest(const BackendReply& reply, const ButtonGate& gate,
                                        const FollowUp& followUp);

    /// Replaces the owned list in the player state from a reply holding "thispro"; a reply
    /// without a usable list leaves it as it was.
    static void storeOwned(const rapidjson::Value& document);
    static void storeOwned(const BackendReply& reply);
    /// The owned list rebuilt from a reply document. False, with `owned` untouched, unless
    /// the document is an object whose "thispro" is an array.
    static bool rebuildOwned(const rapidjson::Value& document, const vd::ValueVector& catalogue,
                             vd::ValueVector& owned);
};
