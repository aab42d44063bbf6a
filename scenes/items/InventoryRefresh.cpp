/*
 * Fetches the player's owned items from the server and swaps them into GameData. updateSelfPack
 * closes the button gate and sends the request with two callbacks: storeOwned, which needs no
 * screen, and onUpdateSelfPackRequest, which reopens the gate and runs the screen's follow-up.
 * Three texts per item are taken from the reply, and rebuildOwned fills in names, images and the
 * rest from the shop catalogue held in GameData. That catalogue therefore has to be loaded before
 * a refresh for the records to be complete.
 */
#include "scenes/items/InventoryRefresh.h"

#include <cstdio>
#include <string>

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "engine/ui/Widget.h"
#include "net/BackendRequest.h"
#include "scenes/items/ItemRecord.h"

namespace {

// An absent key leaves no entry in `out`, which ItemRecord::get later reads as "". A number 3 in
// place of the text "3" is logged and left out too.
void copyText(const rapidjson::Value& object, const char* key, vd::ValueMap& out) {
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd()) return;
    if (!it->value.IsString()) {
        std::fprintf(stderr, "inventory reply: \"%s\" is not a text; left out\n", key);
        return;
    }
    out[key] = vd::Value(std::string(it->value.GetString(), it->value.GetStringLength()));
}

void setEnabled(const std::vector<vd::Widget*>& buttons, bool enabled) {
    for (auto* button : buttons) {
        if (button) button->setEnabled(enabled);
    }
}

}  // namespace

const std::vector<const char*>& InventoryRefresh::catalogueKeys() {
    static const std::vector<const char*> s_keys = {"propname", "proptype", "text",  "imgurl",
                                                    "date",     "prop",     "synthesis",
                                                    "fmoney",   "pid",      "maxnum", "quality"};
    return s_keys;
}

void InventoryRefresh::updateSelfPack(std::weak_ptr<void> owner, std::vector<vd::Widget*> buttons,
                                      FollowUp followUp) {
    updateSelfPack(
        std::move(owner), [buttons = std::move(buttons)](bool enabled) { setEnabled(buttons, enabled); },
        std::move(followUp));
}

void InventoryRefresh::updateSelfPack(std::weak_ptr<void> owner, ButtonGate gate, FollowUp followUp) {
    if (gate) gate(false);
    BackendRequest("getthispro", kKeyServerUrlBuy)
        .add("userid", GameData::getInstance()->getUserID())
        .sendUpdatingPlayer(
            std::move(owner), [](const BackendReply& reply) { storeOwned(reply); },
            [gate = std::move(gate), followUp = std::move(followUp)](const BackendReply& reply) {
                onUpdateSelfPackRequest(reply, gate, followUp);
            });
}

void InventoryRefresh::onUpdateSelfPackRequest(const BackendReply& reply, const ButtonGate& gate,
                                               const FollowUp& followUp) {
    if (gate) gate(true);
    // The gate is already open at this point, so a request that failed still gives the buttons
    // back; it just runs no follow-up.
    if (reply.failure == BackendFailure::NoResponse || reply.failure == BackendFailure::Failed) {
        return;
    }
    const bool hadThispro = reply.ok() && reply.json.HasMember("thispro");
    if (followUp) followUp(hadThispro);
}

void InventoryRefresh::storeOwned(const BackendReply& reply) {
    if (reply.ok()) storeOwned(reply.json);
}

void InventoryRefresh::storeOwned(const rapidjson::Value& document) {
    auto* data = GameData::getInstance();
    vd::ValueVector owned;
    // Building into a local list first means a malformed reply leaves the player's items alone. An
    // empty "thispro" array is a valid reply and does empty the list.
    if (rebuildOwned(document, data->getShopProAll(), owned)) {
        data->clearProAll();
        data->setProAll(owned);
    }
}

bool InventoryRefresh::rebuildOwned(const rapidjson::Value& document,
                                    const vd::ValueVector& catalogue, vd::ValueVector& owned) {
    if (!document.IsObject()) return false;
    const auto list = document.FindMember("thispro");
    if (list == document.MemberEnd() || !list->value.IsArray()) return false;
    vd::ValueVector rebuilt;
    for (const auto& element : list->value.GetArray()) {
        if (!element.IsObject()) {
            std::fprintf(stderr, "inventory reply: an element of \"thispro\" is not an object; "
                                 "skipped\n");
            continue;
        }
        vd::ValueMap record;
        copyText(element, "propid", record);
        copyText(element, "proptouserid", record);
        copyText(element, "number", record);
        const std::string propid = ItemRecord::get(record, "propid");
        if (!propid.empty()) {
            // An item whose propid has no catalogue entry is still kept, with just the texts from
            // the reply. None of the catalogue keys is one of those texts, so the join cannot
            // overwrite the holding's own id or count.
            if (const vd::ValueMap* entry = ItemRecord::findInCatalogue(catalogue, propid)) {
                for (const char* key : catalogueKeys()) {
                    const auto it = entry->find(key);
                    if (it != entry->end()) record[key] = vd::Value(it->second.asString());
                }
            }
        }
        rebuilt.emplace_back(std::move(record));
    }
    owned = std::move(rebuilt);
    return true;
}
