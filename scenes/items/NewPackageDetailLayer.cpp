/*
 * Shows one owned item and carries out its use. The caller sets the record with setVmPro and then
 * calls onSend; a tap on use goes through sendUse, whose reply is handled twice: applyUse updates
 * the coins or the worn list in GameData without the panel, and onHttpRequestCompleted then moves
 * the panel on. A credit or a wear leads straight to updateSelfPack, while a box first opens its
 * popup and refreshes when that closes. The refresh ends in onUpdateSelfPackRequest, which either
 * shows the item again or closes the panel.
 */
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
    // The box popup dispatches this event from either of its buttons, which is how a box use
    // reaches its refresh.
    listenEvent(GameEvents::kUpdatePacUseBox, 1, [this](vd::EventCustom*) { updateSelfPack(); });
    return true;
}

// Needs init to have bound the widgets and setVmPro to have set the record. It runs again after a
// refresh to show the lowered count.
void NewPackageDetailLayer::onSend() {
    m_textName->setString(ItemRecord::get(m_vmPro, "propname"));
    m_spDetail->setTexture(ItemRecord::iconImage(ItemRecord::get(m_vmPro, "imgurl")));
    m_textCount->setString(ItemRecord::get(m_vmPro, "number"));
    m_textIntro->setString(ItemRecord::get(m_vmPro, "text"));
    const std::string proptype = ItemRecord::get(m_vmPro, "proptype");
    // Materials and skill books are not used from here. A later onSend does not show the button
    // again, so one panel should serve a single item.
    if (proptype == "4" || proptype == "5" || proptype == "6") m_btnUse->setVisible(false);
    const std::string frame = Items::panelFrame(ItemRecord::get(m_vmPro, "quality"));
    if (!frame.empty()) m_topDetailBg->setTexture(frame);
}

void NewPackageDetailLayer::setButtonsEnabled(bool enabled) {
    m_btnUse->setEnabled(enabled);
    m_btnClose->setEnabled(enabled);
}

void NewPackageDetailLayer::onUseClick() {
    // Disabled before sending so that a second tap cannot spend another piece while the first
    // reply is pending; onHttpRequestCompleted enables them again.
    setButtonsEnabled(false);
    sendUse();
}

// Picks one of three request forms by proptype: "9" names the holding, "10" names the box and the
// player's dan, and the rest send "prop" 0 with the rtype and number worked out below.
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
            // With a first holding of "3" pieces rtype is "1"; with "1" piece, or with no holding
            // found, it stays "0".
            if (toInt(ItemRecord::get(held, "number")) > 1) rtype = "1";
            break;
        }
        // A counted item with a "prop" of "5" sends number "5"; a timed one sends "0".
        const bool counted = ItemRecord::get(m_vmPro, "date") == "-1";
        request.add("userid", userId)
            .add("propid", propid)
            .add("proptouserid", ItemRecord::get(m_vmPro, "proptouserid"))
            .add("prop", "0")
            .add("rtype", rtype)
            .add("number", counted ? ItemRecord::get(m_vmPro, "prop") : std::string("0"));
    }
    // Captured by value, because the panel may be gone or its record changed by the time the reply
    // arrives.
    Used sent{ItemRecord::get(m_vmPro, "propid"), ItemRecord::get(m_vmPro, "proptype"), m_shopProAll};
    request.sendUpdatingPlayer(
        owner(),
        [sent, panel = owner()](const BackendReply& reply) {
            if (!applyUse(reply, sent)) return;
            // With the panel gone nobody else refreshes the owned list.
            if (panel.expired()) InventoryRefresh::updateSelfPack({}, InventoryRefresh::ButtonGate(), nullptr);
        },
        [this](const BackendReply& reply) { onHttpRequestCompleted(reply); });
}

// Failed replies and a missing or non-text "type" all read as "", which matches none of the types
// the callers test for.
std::string NewPackageDetailLayer::replyType(const BackendReply& reply) {
    if (!reply.ok()) return "";
    auto typeIt = reply.json.FindMember("type");
    if (typeIt == reply.json.MemberEnd() || !typeIt->value.IsString()) return "";
    return typeIt->value.GetString();
}

bool NewPackageDetailLayer::isCredited(const BackendReply& reply) {
    if (replyType(reply) != "upmoney") return false;
    auto state = reply.json.FindMember("state");
    return state != reply.json.MemberEnd() && state->value.IsString() &&
           std::string(state->value.GetString()) == "success";
}

// The worn record's id, 0 when the reply wore nothing, -1 when it is no wear reply.
long long NewPackageDetailLayer::wornId(const BackendReply& reply) {
    if (replyType(reply) != "dressup") return -1;
    auto id = reply.json.FindMember("dressupid");
    if (id == reply.json.MemberEnd()) return -1;
    if (!id->value.IsNumber()) {
        std::fprintf(stderr, "useProp: dressupid is not a number\n");
        return -1;
    }
    // 12 gives 12, while 0, 0.5 or a negative number gives 0. The caller treats 0 as a wear that
    // put nothing on, and -1 as no usable wear reply.
    return id->value.GetDouble() < 1 ? 0 : static_cast<long long>(id->value.GetDouble());
}

// Static and fed from `sent`, so it works after the panel has died. False covers box openings,
// failed replies and wears that put nothing on, none of which calls for a refresh here.
bool NewPackageDetailLayer::applyUse(const BackendReply& reply, const Used& sent) {
    auto* data = GameData::getInstance();
    if (isCredited(reply)) {
        for (const auto& entry : sent.catalogue) {
            const vd::ValueMap& kind = entry.asValueMap();
            if (ItemRecord::get(kind, "propid") != sent.propid) continue;
            // Coins of "120" and a catalogue "money" of "50" give "170". The first matching entry
            // counts; the break keeps a duplicate from crediting twice.
            data->setUserMoney(std::to_string(toInt(data->getUserMoney()) + toInt(ItemRecord::get(kind, "money"))));
            break;
        }
        Items::reportTask(kTaskUpMoney);
        return true;
    }
    const long long dressupid = wornId(reply);
    if (dressupid < 1) return false;
    Items::reportTask(sent.proptype == "1" ? kTaskWearKind1
                                           : (sent.proptype == "8" ? kTaskWearKind8 : kTaskWearOther));
    saveSelfPro(dressupid, sent);
    return true;
}

void NewPackageDetailLayer::onHttpRequestCompleted(const BackendReply& reply) {
    // Comes first so that no branch leaves the panel locked; updateSelfPack below disables the
    // buttons again for the time of its own request.
    setButtonsEnabled(true);
    const std::string type = replyType(reply);
    if (isCredited(reply) || wornId(reply) >= 1) {
        updateSelfPack();
    } else if (type == "dressup" && wornId(reply) == 0) {
        removeFromParent();
    } else if (type == "openbox") {
        auto props = reply.json.FindMember("props");
        // Missing "props" still opens the popup, with an empty list, and closing that popup starts
        // the refresh.
        openBoxResult(props == reply.json.MemberEnd() ? nullptr : &props->value);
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

// Extends the worn record with this id or adds a new one. For a counted item, a "number" of "3"
// and a "prop" of "5" give "8"; for a timed one the catalogue's hours are turned into seconds, so
// a "date" of "24" adds 86400.
void NewPackageDetailLayer::saveSelfPro(long long dressupid, const Used& sent) {
    const std::string& propid = sent.propid;
    std::string effect, prop, date, proptype;
    // The last catalogue entry of the kind supplies the wear values.
    for (const auto& entry : sent.catalogue) {
        const vd::ValueMap& kind = entry.asValueMap();
        if (ItemRecord::get(kind, "propid") != propid) continue;
        effect = ItemRecord::get(kind, "effect");
        prop = ItemRecord::get(kind, "prop");
        date = ItemRecord::get(kind, "date");
        proptype = ItemRecord::get(kind, "proptype");
    }
    const bool counted = date == "-1";

    auto* data = GameData::getInstance();
    vd::ValueVector worn = data->getDressSelf();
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
    data->setDressSelf(worn);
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
        // The count shown drops by one from the record's own text, "3" to "2"; the refreshed list
        // just tells whether the kind is still held.
        std::snprintf(number, sizeof number, "%d", vd::Value(ItemRecord::get(m_vmPro, "number")).asInt() - 1);
        m_vmPro["number"] = std::string(number);
        onSend();
        alertMessage(StringFormat::getJsonString(kKeyTip10));
        return;
    }
    // Nothing of this kind is left. The message goes out as an event because this panel is about
    // to be removed; the package shows it.
    GameEvents::dispatch(GameEvents::kNewPackageAlertMes);
    removeFromParent();
}

void NewPackageDetailLayer::onCloseClick() { removeFromParent(); }
