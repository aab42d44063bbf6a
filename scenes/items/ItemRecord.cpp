/*
 * Reads item records and derives from their texts what the item screens show: category, status
 * icon, image paths and frame. The get overloads turn an absent key into "", so the rules on those
 * texts also settle what happens to an incomplete record. findInCatalogue is the link from an
 * owned item to its shop entry.
 */
#include "scenes/items/ItemRecord.h"

namespace {
constexpr const char* kToolFolder = "Images/NewShop/Tool/";
}

std::string ItemRecord::get(const vd::ValueMap& record, const std::string& key) {
    const auto it = record.find(key);
    return it == record.end() ? std::string() : it->second.asString();
}

std::string ItemRecord::get(const vd::Value& record, const std::string& key) {
    if (record.getType() != vd::Value::Type::Map) return "";
    return get(record.asValueMap(), key);
}

// Compares exact texts, so "3", "01" and "" all fall to General.
ItemCategory ItemRecord::categoryOf(const std::string& proptype) {
    if (proptype == "1") return ItemCategory::Wearable;
    if (proptype == "2") return ItemCategory::StatusItem;
    if (proptype == "4") return ItemCategory::MaterialFirst;
    if (proptype == "5") return ItemCategory::MaterialSecond;
    if (proptype == "6") return ItemCategory::BookThird;
    if (proptype == "7") return ItemCategory::SynthesisSource;
    if (proptype == "8") return ItemCategory::WearableSecond;
    if (proptype == "9") return ItemCategory::HoldingUse;
    if (proptype == "10") return ItemCategory::Box;
    return ItemCategory::General;
}

bool ItemRecord::showsStatusIcon(const std::string& proptype) {
    const ItemCategory category = categoryOf(proptype);
    return category == ItemCategory::Wearable || category == ItemCategory::StatusItem ||
           category == ItemCategory::WearableSecond;
}

// A record without "date" reads as "" and so counts as timed.
bool ItemRecord::isCounted(const vd::ValueMap& record) { return get(record, "date") == "-1"; }

std::string ItemRecord::iconImage(const std::string& imgurl) {
    return kToolFolder + imgurl + ".png";
}

std::string ItemRecord::statusImageActive(const std::string& imgurl) {
    return kToolFolder + imgurl + "_status.png";
}

std::string ItemRecord::statusImageInactive(const std::string& imgurl) {
    return kToolFolder + imgurl + "_status_g.png";
}

std::string ItemRecord::qualityFrame(const std::string& quality) {
    const std::string n = (quality == "2" || quality == "3") ? quality : "1";
    return "Images/NewShop/NewShop_SmallFrame" + n + ".png";
}

// An empty `propid` would match the first entry that lacks the key, since get reads that as ""
// too; rebuildOwned tests for this before calling. The returned pointer holds as long as the
// catalogue is neither changed nor destroyed.
const vd::ValueMap* ItemRecord::findInCatalogue(const vd::ValueVector& catalogue,
                                                const std::string& propid) {
    for (const auto& entry : catalogue) {
        if (entry.getType() != vd::Value::Type::Map) continue;
        const vd::ValueMap& map = entry.asValueMap();
        if (get(map, "propid") == propid) return &map;
    }
    return nullptr;
}
