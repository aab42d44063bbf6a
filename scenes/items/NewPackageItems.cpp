#include "scenes/items/NewPackageItems.h"

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "net/BackendRequest.h"

namespace {

const char* const kCatalogueKeys[] = {"propname", "proptype", "text",    "imgurl",
                                      "date",     "prop",     "synthesis", "fmoney",
                                      "pid",      "maxnum",   "quality"};

std::string member(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString()) return "";
    return it->value.GetString();
}

}  // namespace

std::string NewPackageItems::field(const vd::ValueMap& record, const std::string& key) {
    auto it = record.find(key);
    return it == record.end() ? std::string() : it->second.asString();
}

std::string NewPackageItems::gridFrame(const std::string& quality) {
    const std::string frame = panelFrame(quality);
    return frame.empty() ? panelFrame("1") : frame;
}

std::string NewPackageItems::panelFrame(const std::string& quality) {
    if (quality != "1" && quality != "2" && quality != "3") return "";
    return "Images/NewShop/NewShop_SmallFrame" + quality + ".png";
}

std::string NewPackageItems::iconPath(const std::string& imgurl) {
    return "Images/NewShop/Tool/" + imgurl + ".png";
}

void NewPackageItems::requestOwnedItems(std::weak_ptr<void> owner,
                                        std::function<void(const BackendReply&)> handler) {
    BackendRequest("getthispro", kKeyServerUrlBuy)
        .add("userid", GameData::getInstance()->getUserID())
        .send(std::move(owner), std::move(handler));
}

bool NewPackageItems::applyOwnedItems(const BackendReply& reply) {
    if (reply.failure == BackendFailure::NoResponse || reply.failure == BackendFailure::Failed)
        return false;
    if (!reply.ok()) return true;
    auto list = reply.json.FindMember("thispro");
    if (list == reply.json.MemberEnd() || !list->value.IsArray()) return true;

    auto* data = GameData::getInstance();
    const vd::ValueVector catalogue = data->getShopProAll();
    vd::ValueVector owned;
    for (const auto& element : list->value.GetArray()) {
        vd::ValueMap record;
        if (element.IsObject()) {
            for (const char* key : {"propid", "proptouserid", "number"}) {
                auto it = element.FindMember(key);
                if (it != element.MemberEnd() && it->value.IsString()) record[key] = member(element, key);
            }
        }
        const std::string propid = field(record, "propid");
        if (!propid.empty()) {
            for (const auto& entry : catalogue) {
                const vd::ValueMap& kind = entry.asValueMap();
                if (field(kind, "propid") != propid) continue;
                for (const char* key : kCatalogueKeys) record[key] = field(kind, key);
                break;
            }
        }
        owned.emplace_back(std::move(record));
    }
    data->clearProAll();
    data->setProAll(owned);
    return true;
}
