#include "scenes/items/NewPackageDetailLayer.h"

#include <cstdio>

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "net/BackendRequest.h"
#include "scenes/items/NewPackageDetailUseBoxLayer.h"
#include "scenes/items/InventoryRefresh.h"
#include "scenes/items/ItemRecord.h"
#include "scenes/items/NewPackageItems.h"

namespace {

using Items = NewPackageItems;

constexpr int kTaskUpMoney = 7;
constexpr int kTaskWearKind1 = 8;
constexpr int kTaskWearKind8 = 9;
constexpr int kTaskWearOther = 0;
constexpr long long kSecondsPerHour = 3600;

long long toInt(const std::string& text) { return vd::Value(text).asInt64(); }

}  // namespace

bool NewPackageDetailLayer::init() {
    if (!initScreen("NewPackageDetailLayer")) return false;
    makeModal();
    m_btnClose = bindWidget<vd::Button>("btnClose");
    m_btnUse = bindWidget<vd::Button>("btnUse");
    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });
    bindButton(m_btnUse, Press::Ended, [this] { onUseClick(); });
    m_textName = bindWidget<vd::Text>("TextName");
    m_textCount = bindWidget<vd::Text>("TextCount");
    m_textIntro = bindWidget<vd::Text>("TextIntro");
    m_spDetail = bindWidget<vd::Sprite>("spDetail");
    m_topDetailBg = bindWidget<vd::Sprite>("TopDetailBg");
    m_shopProAll = m_gameData->getShopProAll();
    listenEvent(GameEvents::kUpdatePacUseBox, 1, [this](vd::EventCustom*) { updateSelfPack(); });
    return true;
}

void NewPackageDetailLayer::onSend() {
    m_textName->setString(ItemRecord::get(m_vmPro, "propname"));
    m_spDetail->setTexture(ItemRecord::iconImage(ItemRecord::get(m_vmPro, "imgurl")));
    m_textCount->setString(ItemRecord::get(m_vmPro, "number"));
    m_textIntro->setString(ItemRecord::get(m_vmPro, "text"));
    const std::string proptype = ItemRecord::get(m_vmPro, "proptype");
    if (proptype == "4" || proptype == "5" || proptype == "6") m_btnUse->setVisible(false);
    const std::string frame = Items::panelFrame(ItemRecord::get(m_vmPro, "quality"));
    if (!frame.empty()) m_topDetailBg->setTexture(frame);
}

void NewPackageDetailLayer::setButtonsEnabled(bool enabled) {
    m_btnUse->setEnabled(enabled);
    m_btnClose->setEnabled(enabled);
}

void NewPackageDetailLayer::onUseClick() {
    setButtonsEnabled(false);
    sendUse();
}

void NewPackageDetailLayer::sendUse() {
    const std::string proptype = ItemRecord::get(m_vmPro, "proptype");
    const std::string userId = m_gameData->getUserID();
    BackendRequest request("useProp", kKeyServerUrlBuy);
    if (proptype == "9") {
        request.add("prop", "9").add("userid", userId).add("proptouserid",
                                                           ItemRecord::get(m_vmPro, "proptouserid"));
    } else if (proptype == "10") {
        request.add("prop", "10")
            .add("boxid", ItemRecord::get(m_vmPro, "propid"))
            .add("userid", userId)
            .add("dan", m_gameData->getUserDan());
    } else {
        const std::string propid = ItemRecord::get(m_vmPro, "propid");
        // The first holding of the same kind decides whether more than one piece is left.
        std::string rtype = "0";
        for (const auto& entry : m_gameData->getProAll()) {
            const vd::ValueMap& held = entry.asValueMap();
            if (ItemRecord::get(held, "propid") != propid) continue;
            if (toInt(ItemRecord::get(held, "number")) > 1) rtype = "1";
            break;
        }
        const bool counted = ItemRecord::get(m_vmPro, "date") == "-1";
        request.add("userid", userId)
            .add("propid", propid)
            .add("proptouserid", ItemRecord::get(m_vmPro, "proptouserid"))
            .add("prop", "0")
            .add("rtype", rtype)
            .add("number", counted ? ItemRecord::get(m_vmPro, "prop") : std::string("0"));
    }
    request.send(owner(), [this](const BackendReply& reply) { onHttpRequestCompleted(reply); });
}

void NewPackageDetailLayer::onHttpRequestCompleted(const BackendReply& reply) {
    setButtonsEnabled(true);
    if (!reply.ok()) return;
    const rapidjson::Document& doc = reply.json;
    auto typeIt = doc.FindMember("type");
    if (typeIt == doc.MemberEnd() || !typeIt->value.IsString()) return;
    const std::string type = typeIt->value.GetString();

    if (type == "upmoney") {
        auto state = doc.FindMember("state");
        if (state == doc.MemberEnd() || !state->value.IsString() ||
            std::string(state->value.GetString()) != "success")
            return;
        const std::string propid = ItemRecord::get(m_vmPro, "propid");
        for (const auto& entry : m_shopProAll) {
            const vd::ValueMap& kind = entry.asValueMap();
            if (ItemRecord::get(kind, "propid") != propid) continue;
            const long long coins = toInt(m_gameData->getUserMoney()) + toInt(ItemRecord::get(kind, "money"));
            m_gameData->setUserMoney(std::to_string(coins));
            break;
        }
        Items::reportTask(kTaskUpMoney);
        updateSelfPack();
    } else if (type == "dressup") {
        auto id = doc.FindMember("dressupid");
        if (id == doc.MemberEnd()) return;
        if (!id->value.IsNumber()) {
            std::fprintf(stderr, "useProp: dressupid is not a number\n");
            return;
        }
        if (id->value.GetDouble() < 1) {
            removeFromParent();
            return;
        }
        const std::string proptype = ItemRecord::get(m_vmPro, "proptype");
        Items::reportTask(proptype == "1" ? kTaskWearKind1
                                          : (proptype == "8" ? kTaskWearKind8 : kTaskWearOther));
        saveSelfPro(doc);
    } else if (type == "openbox") {
        auto props = doc.FindMember("props");
        openBoxResult(props == doc.MemberEnd() ? nullptr : &props->value);
    }
}

void NewPackageDetailLayer::openBoxResult(const rapidjson::Value* props) {
    vd::ValueVector got;
    if (props && props->IsArray()) {
        for (const auto& element : props->GetArray()) {
            vd::ValueMap record;
            if (element.IsObject()) {
                for (const char* key : {"propid", "number"}) {
                    auto it = element.FindMember(key);
                    if (it != element.MemberEnd() && it->value.IsString())
                        record[key] = std::string(it->value.GetString());
                }
            }
            got.emplace_back(std::move(record));
        }
    }
    auto box = NewPackageDetailUseBoxLayer::create();
    if (!box) return;
    box->setValGetTools(got);
    box->loadData();
    addPopup(box, 100);
}

void NewPackageDetailLayer::saveSelfPro(const rapidjson::Document& document) {
    const long long dressupid = static_cast<long long>(document["dressupid"].GetDouble());
    const std::string propid = ItemRecord::get(m_vmPro, "propid");
    std::string effect, prop, date, proptype;
    // The last catalogue entry of the kind supplies the wear values.
    for (const auto& entry : m_shopProAll) {
        const vd::ValueMap& kind = entry.asValueMap();
        if (ItemRecord::get(kind, "propid") != propid) continue;
        effect = ItemRecord::get(kind, "effect");
        prop = ItemRecord::get(kind, "prop");
        date = ItemRecord::get(kind, "date");
        proptype = ItemRecord::get(kind, "proptype");
    }
    const bool counted = date == "-1";

    vd::ValueVector worn = m_gameData->getDressSelf();
    bool matched = false;
    for (auto& entry : worn) {
        vd::ValueMap& record = entry.asValueMap();
        if (toInt(ItemRecord::get(record, "dressupid")) != dressupid) continue;
        if (counted) {
            record["number"] = std::to_string(toInt(ItemRecord::get(record, "number")) + toInt(prop));
        } else {
            record["date"] = std::to_string(toInt(ItemRecord::get(record, "date")) +
                                            toInt(date) * kSecondsPerHour);
        }
        matched = true;
        break;
    }
    if (!matched) {
        vd::ValueMap record;
        record["dressupid"] = std::to_string(dressupid);
        record["proptype"] = proptype;
        record["effect"] = effect;
        record["propid"] = propid;
        if (counted) {
            record["number"] = prop;
            record["date"] = std::string("-1");
        } else {
            record["date"] = std::to_string(toInt(date) * kSecondsPerHour);
        }
        worn.emplace_back(std::move(record));
    }
    m_gameData->setDressSelf(worn);
    updateSelfPack();
}

void NewPackageDetailLayer::saveSelfProForUseBox(const rapidjson::Document&) { updateSelfPack(); }

void NewPackageDetailLayer::updateSelfPack() {
    InventoryRefresh::updateSelfPack(owner(), {m_btnUse, m_btnClose},
                                     [this](bool hadThispro) { onUpdateSelfPackRequest(hadThispro); });
}

void NewPackageDetailLayer::onUpdateSelfPackRequest(bool) {
    // The package redraws on the first event and may rebuild itself; keep this panel alive.
    auto self = shared_from_this();
    GameEvents::dispatch(GameEvents::kUpdatePackageList);
    GameEvents::dispatch(GameEvents::kUpdateGameStatus);
    GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);

    const std::string propid = ItemRecord::get(m_vmPro, "propid");
    for (const auto& entry : m_gameData->getProAll()) {
        if (ItemRecord::get(entry.asValueMap(), "propid") != propid) continue;
        char number[24];
        std::snprintf(number, sizeof number, "%d", vd::Value(ItemRecord::get(m_vmPro, "number")).asInt() - 1);
        m_vmPro["number"] = std::string(number);
        onSend();
        alertMessage(StringFormat::getJsonString(kKeyTip10));
        return;
    }
    GameEvents::dispatch(GameEvents::kNewPackageAlertMes);
    removeFromParent();
}

void NewPackageDetailLayer::onCloseClick() { removeFromParent(); }
