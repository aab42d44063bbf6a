/*
 * Shows what a reward box contains and lets the player open it once enough activity is collected.
 * onSend requests the contents, and the reply fills m_boxProps, from which loadData builds the
 * texts using the shop catalogue in GameData. Confirming sends a second request with two
 * callbacks: one updates GameData and works without the pop-up, the other refreshes the owned
 * items and may close it.
 */
#include "scenes/items/GameGetBoxLayer.h"

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/Text.h"
#include "scenes/items/InventoryRefresh.h"
#include "scenes/items/ItemRecord.h"

namespace {

int toInt(const std::string& decimal) { return vd::Value(decimal).asInt(); }

// FindMember may only be called on an object, so other JSON types are turned away first. Callers
// can pass any reply value and just test for null.
const rapidjson::Value* find(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// Only JSON strings are read; a number such as 5 gives "", the same as a missing key.
std::string member(const rapidjson::Value& object, const char* key) {
    const rapidjson::Value* value = find(object, key);
    if (!value || !value->IsString()) return "";
    return std::string(value->GetString(), value->GetStringLength());
}

}  // namespace

bool GameGetBoxLayer::init() {
    // Stops before any widget is bound if the base screen could not be set up.
    if (!initScreen("GameGetBoxLayer")) return false;
    makeModal();
    m_textBoxName = bindWidget<vd::Text>("TextBoxName");
    m_textInfo = bindWidget<vd::Text>("TextInfo");
    m_btnClose = bindWidget<vd::Button>("btnClose");
    m_btnConfirm = bindWidget<vd::Button>("btnConfirm");
    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });
    bindButton(m_btnConfirm, Press::Ended, [this] { onConfirmClick(); });
    return true;
}

// Compares as numbers because the values are kept as text: "9" against "10" is still locked,
// although it sorts later as a string.
bool GameGetBoxLayer::isUnlocked() const {
    return toInt(m_gameData->getActivity()) >= toInt(m_gameData->getMaxActivity());
}

void GameGetBoxLayer::setButtonsEnabled(bool enabled) {
    m_btnConfirm->setEnabled(enabled);
    m_btnClose->setEnabled(enabled);
}

// The button is hidden right away, while the texts move only when the reply reaches loadData.
void GameGetBoxLayer::onSend() {
    sendSeeActBox();
    if (!isUnlocked()) m_btnConfirm->setVisible(false);
}

void GameGetBoxLayer::sendSeeActBox() {
    BackendRequest("selboxprop", kKeyServerUrlBuy)
        .add("boxid", m_gameData->getBoxPropId())
        .add("boxtype", "1")
        .send(owner(),
              [this](const BackendReply& reply) { onSeeActBoxHttpRequestCompleted(reply); });
}

// Counts on one reply per pop-up, since records are appended and loadData moves the texts relative
// to where they stand. A failed reply changes nothing; one without a "boxprops" array still leads
// to loadData, so the box name can be shown.
void GameGetBoxLayer::onSeeActBoxHttpRequestCompleted(const BackendReply& reply) {
    if (!reply.ok()) return;
    const rapidjson::Value* props = find(reply.json, "boxprops");
    if (props && props->IsArray()) {
        for (const auto& element : props->GetArray()) {
            vd::ValueMap record;
            if (element.IsObject()) {
                record["propid"] = vd::Value(member(element, "propid"));
                record["number"] = vd::Value(member(element, "number"));
            }
            m_boxProps.emplace_back(std::move(record));
        }
    }
    loadData();
}

// The name takes two lookups: the box's own entry gives a pid, and the entry whose propid equals
// that pid gives the name. If box "31" has pid "7", the name of entry "7" is shown. A pid of "0"
// leaves the name empty.
void GameGetBoxLayer::loadData() {
    m_textBoxName->setVisible(true);
    const vd::ValueVector catalogue = m_gameData->getShopProAll();
    auto fieldOf = [](const vd::Value& entry, const char* key) {
        // Entries that are not maps read as "", so asValueMap is not called on them.
        return entry.getType() == vd::Value::Type::Map
                   ? ItemRecord::get(entry.asValueMap(), key)
                   : std::string();
    };

    const std::string boxPropId = m_gameData->getBoxPropId();
    std::string pid;
    for (const auto& entry : catalogue) {
        if (fieldOf(entry, "propid") == boxPropId) pid = fieldOf(entry, "pid");
    }
    std::string boxName;
    if (pid != "0") {
        for (const auto& entry : catalogue) {
            if (fieldOf(entry, "propid") != pid) continue;
            boxName = fieldOf(entry, "propname");
            break;
        }
    }
    m_textBoxName->setLocalZOrder(101);
    m_textBoxName->setString(boxName);

    const std::string separator = StringFormat::getJsonString(kKeyDun);
    std::string contents;
    for (size_t i = 0; i < m_boxProps.size(); ++i) {
        const std::string propid = fieldOf(m_boxProps[i], "propid");
        const bool last = i + 1 == m_boxProps.size();
        for (const auto& entry : catalogue) {
            if (fieldOf(entry, "propid") != propid) continue;
            contents += fieldOf(entry, "propname");
            // The separator follows each name except that of the last record, so three items read
            // like "x/y/z" if the separator is "/".
            if (!last) contents += separator;
        }
    }
    m_textInfo->setString(StringFormat::getJsonString(kKeyGetBoxInfo) + contents +
                          StringFormat::getJsonString(kKeyTipShopTool));

    if (!isUnlocked()) {
        // Without the confirm button the texts move down into the space it leaves.
        m_textBoxName->setPositionY(m_textBoxName->getPositionY() - 20);
        m_textInfo->setPositionY(m_textInfo->getPositionY() - 30);
    }
}

void GameGetBoxLayer::onConfirmClick() {
    if (!isUnlocked()) return;
    if (vd::UserDefault::getInstance()->getIntegerForKey("OnLineFlag", 0) >= 1) {
        alertMessage(StringFormat::getJsonString(kKeyTaskIndelgeTip));
        return;
    }
    // Both buttons are blocked until the reply, so a second tap cannot send another request for
    // the same box.
    setButtonsEnabled(false);
    sendOpenBox();
}

void GameGetBoxLayer::sendOpenBox() {
    BackendRequest("openbox", kKeyServerUrlTask)
        .add("boxid", m_gameData->getBoxPropId())
        .add("userid", m_gameData->getUserID())
        .add("dan", m_gameData->getUserDan())
        .sendUpdatingPlayer(
            owner(),
            [popup = owner()](const BackendReply& reply) {
                // This callback captures no this pointer, because it may run after the pop-up is
                // gone; it therefore works through the GameData singleton.
                if (!isOpened(reply)) return;
                auto* data = GameData::getInstance();
                data->setActivity("0");
                if (const rapidjson::Value* box = find(reply.json, "boxmap")) {
                    // Only fields present in the reply are replaced, so a partial "boxmap" keeps
                    // the other stored values.
                    if (find(*box, "maxactivity")) data->setMaxActivity(member(*box, "maxactivity"));
                    if (find(*box, "propid")) data->setBoxPropId(member(*box, "propid"));
                    if (find(*box, "boxid")) data->setBoxId(member(*box, "boxid"));
                }
                // Sent after the values are stored, so that listeners read the new state.
                GameEvents::dispatch(GameEvents::kUpdateAct);
                // With the pop-up gone nobody else refreshes the owned list.
                if (popup.expired()) InventoryRefresh::updateSelfPack({}, InventoryRefresh::ButtonGate(), nullptr);
            },
            [this](const BackendReply& reply) { onOpenBoxHttpRequestCompleted(reply); });
}

// Both callbacks share this test, so they agree on what counts as opened: a good reply whose
// "state" is "success".
bool GameGetBoxLayer::isOpened(const BackendReply& reply) {
    return reply.ok() && member(reply.json, "state") == "success";
}

void GameGetBoxLayer::onOpenBoxHttpRequestCompleted(const BackendReply& reply) {
    // Done for failed replies too, otherwise the player could neither retry nor close the pop-up.
    setButtonsEnabled(true);
    if (isOpened(reply)) updateSelfPack();
}

// The pop-up closes only when the refresh reports hadThispro as true; otherwise it stays open.
void GameGetBoxLayer::updateSelfPack() {
    InventoryRefresh::updateSelfPack(owner(), {m_btnConfirm, m_btnClose}, [this](bool hadThispro) {
        if (hadThispro) removeFromParent();
    });
}

void GameGetBoxLayer::onCloseClick() { removeFromParent(); }
