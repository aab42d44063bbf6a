/*
 * Turns held pieces of a material into pieces of another item for a coin fee. The material record
 * and the mode must be set before onSend, which loads the pieces needed, the fee, the held counts
 * and the limit. The count buttons move within those bounds, and onHeClick checks them again
 * together with the coins before it freezes the buttons and sends "useProp". When the pieces are
 * made, one callback takes the fee and sends the events, while the other handles the panel.
 */
#include "scenes/items/GameSynthesisLayer.h"

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "net/BackendRequest.h"
#include "scenes/items/ItemRecord.h"
#include "scenes/items/NewPackageItems.h"
#include "scenes/items/NewShopNotEnoughLayer.h"

namespace {

using Items = NewPackageItems;

constexpr int kTaskSynthesisMode1 = 6;
constexpr int kTaskSynthesisMode2 = 10;
constexpr int kBuyCoins = 1;
constexpr int kSceneSynthesis = 4;

int toInt(const std::string& text) { return vd::Value(text).asInt(); }

void setFrame(vd::Sprite* sprite, const std::string& quality) {
    const std::string frame = Items::panelFrame(quality);
    // A quality without a frame leaves the sprite's present texture in place.
    if (!frame.empty()) sprite->setTexture(frame);
}

}  // namespace

bool GameSynthesisLayer::init() {
    if (!initScreen("GameSynthesisLayer")) return false;
    makeModal();
    m_textName1 = bindWidget<vd::Text>("TextName1");
    m_textName2 = bindWidget<vd::Text>("TextName2");
    m_textCount1 = bindWidget<vd::Text>("TextCount1");
    m_textCount2 = bindWidget<vd::Text>("TextCount2");
    m_textTop = bindWidget<vd::Text>("TextTop");
    m_textCurCount = bindWidget<vd::Text>("TextCurCount");
    m_textConsume = bindWidget<vd::Text>("TextConsume");
    m_spImage1 = bindWidget<vd::Sprite>("spImage1");
    m_spImage2 = bindWidget<vd::Sprite>("spImage2");
    m_detailBg1 = bindWidget<vd::Sprite>("DetailBg1");
    m_detailBg2 = bindWidget<vd::Sprite>("DetailBg2");
    m_btnClose = bindWidget<vd::Button>("btnClose");
    m_btnHe = bindWidget<vd::Button>("btnHe");
    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });
    bindButton(m_btnHe, Press::Ended, [this] { onHeClick(); });
    m_btnAdd = bindWidget<vd::Button>("btnAdd");
    m_btnReduce = bindWidget<vd::Button>("btnReduce");
    bindButton(m_btnAdd, Press::Ended, [this] { onAddClick(); });
    bindButton(m_btnReduce, Press::Ended, [this] { onReduceClick(); });
    return true;
}

void GameSynthesisLayer::onSend() {
    m_textName1->setString(ItemRecord::get(m_vmPro, "propname"));
    setFrame(m_detailBg1, ItemRecord::get(m_vmPro, "quality"));
    m_spImage1->setTexture(ItemRecord::iconImage(ItemRecord::get(m_vmPro, "imgurl")));
    m_textCount1->setString(ItemRecord::get(m_vmPro, "number"));
    m_materialOwned = toInt(ItemRecord::get(m_vmPro, "number"));

    const std::string pid = ItemRecord::get(m_vmPro, "pid");
    const vd::ValueVector catalogue = m_gameData->getShopProAll();
    for (const auto& entry : catalogue) {
        const vd::ValueMap& result = entry.asValueMap();
        // Without a matching catalogue entry m_need stays 0, and both onAddClick and onHeClick
        // stop on that.
        if (ItemRecord::get(result, "propid") != pid) continue;
        m_textName2->setString(ItemRecord::get(result, "propname"));
        m_spImage2->setTexture(ItemRecord::iconImage(ItemRecord::get(result, "imgurl")));
        setFrame(m_detailBg2, ItemRecord::get(result, "quality"));
        m_need = toInt(ItemRecord::get(result, "synthesis"));
        // A need of 5 shows as "5", the kKeyTip8 text and "1": five pieces for one.
        m_textTop->setString(ItemRecord::get(result, "synthesis") +
                             StringFormat::getJsonString(kKeyTip8) + "1");
        m_textConsume->setString(ItemRecord::get(result, "fmoney"));
        m_unitFee = toInt(ItemRecord::get(result, "fmoney"));
        // The fee for a single piece, in line with the starting count of 1; showCount recalculates
        // it when the count changes.
        m_totalFee = m_unitFee;
    }
    for (const auto& entry : catalogue) {
        const vd::ValueMap& result = entry.asValueMap();
        if (ItemRecord::get(result, "propid") == pid) m_resultLimit = toInt(ItemRecord::get(result, "maxnum"));
    }
    for (const auto& entry : m_gameData->getProAll()) {
        const vd::ValueMap& held = entry.asValueMap();
        // Only the first held entry of the result counts. If there is none, m_resultOwned stays 0.
        if (ItemRecord::get(held, "propid") != pid) continue;
        m_textCount2->setString(ItemRecord::get(held, "number"));
        m_resultOwned = toInt(ItemRecord::get(held, "number"));
        break;
    }
}

void GameSynthesisLayer::showCount() {
    // A count of 3 at a fee of 200 gives 600, the amount that onHeClick compares with the player's
    // coins.
    m_totalFee = m_count * m_unitFee;
    m_textCurCount->setString(std::to_string(m_count));
    m_textConsume->setString(std::to_string(m_totalFee));
}

void GameSynthesisLayer::onAddClick() {
    // With a need of 0 the material check below would pass for every count.
    if (m_need == 0) return;
    const int next = m_count + 1;
    // Both bounds are tested with the raised count. With 12 pieces owned and 5 needed, 2 passes
    // (10) and 3 is refused (15); with a limit of 10 and 9 results held, 2 is refused because 11
    // is over the limit.
    if (m_materialOwned < m_need * next || m_resultLimit < next + m_resultOwned) return;
    m_count = next;
    showCount();
}

void GameSynthesisLayer::onReduceClick() {
    // Keeps the count at 1 or more, so a request is not sent for nothing.
    if (m_count <= 1) return;
    --m_count;
    showCount();
}

void GameSynthesisLayer::onHeClick() {
    if (m_need == 0) {
        alertMessage(StringFormat::getJsonString(kKeyTip19));
        return;
    }
    // Needed although onAddClick has the same bound, because the starting count of 1 never went
    // through it: 3 pieces owned with 5 needed fails here.
    if (m_materialOwned < m_need * m_count) {
        // Mode 1 shows a message and mode 2 leaves for the shop; with another flag the tap ends
        // without a response.
        if (m_flag == 1) {
            alertMessage(StringFormat::getJsonString(kKeyTip12));
        } else if (m_flag == 2) {
            // The menu opens the shop; the package under this panel closes with it.
            auto self = shared_from_this();
            GameEvents::dispatch(GameEvents::kOpenShopScene);
            // Read before the removal, which detaches this panel from its parent.
            vd::Node* package = getParent();
            removeFromParent();
            if (package) package->removeFromParent();
        }
        return;
    }
    // Also possible at the starting count: with a limit of 10 and 10 held, one more would make 11.
    if (m_resultLimit < m_count + m_resultOwned) {
        alertMessage(StringFormat::getJsonString(kKeyTip11));
        return;
    }
    if (toInt(m_gameData->getUserMoney()) < m_totalFee) {
        auto notice = NewShopNotEnoughLayer::create();
        if (!notice) return;
        notice->setBuyFlag(kBuyCoins);
        notice->setSceneFlag(kSceneSynthesis);
        notice->onSend();
        addPopup(notice, 100);
        return;
    }
    setBusy(true);
    // The request carries the count and the fee per piece, not the total; the callback below takes
    // the total from the local coins.
    BackendRequest("useProp", kKeyServerUrlBuy)
        .add("prop", "2")
        .add("propid", ItemRecord::get(m_vmPro, "propid"))
        .add("userid", m_gameData->getUserID())
        .add("number", m_count)
        .add("fmoney", m_unitFee)
        .add("synthesis", m_need)
        .sendUpdatingPlayer(
            owner(),
            [fee = m_totalFee, flag = m_flag](const BackendReply& reply) {
                // Fee and mode are captured copies, so this part needs nothing from the panel
                // itself.
                if (!isMade(reply)) return;
                auto* data = GameData::getInstance();
                data->setUserMoney(std::to_string(toInt(data->getUserMoney()) - fee));
                Items::reportTask(flag == 1 ? kTaskSynthesisMode1 : kTaskSynthesisMode2);
                GameEvents::dispatch(GameEvents::kNewPackageAlertMesSyn);
                GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
                // The callback changes the coins but no item counts, so the package list depends
                // on this event for its new numbers.
                GameEvents::dispatch(GameEvents::kUpdatePackageListFromServer);
            },
            [this](const BackendReply& reply) { onHttpRequestCompleted(reply); });
}

void GameSynthesisLayer::setBusy(bool busy) {
    // The count buttons change the fee of the request out: frozen until its reply.
    for (auto* button : {m_btnHe, m_btnClose, m_btnAdd, m_btnReduce}) button->setEnabled(!busy);
}

bool GameSynthesisLayer::isAnswer(const BackendReply& reply) {
    if (!reply.ok()) return false;
    const rapidjson::Document& doc = reply.json;
    // The state may have any type here but must exist: isMade indexes it directly, and RapidJSON
    // asserts on a missing member.
    auto type = doc.FindMember("type");
    return type != doc.MemberEnd() && type->value.IsString() &&
           std::string(type->value.GetString()) == "synthesis" && doc.HasMember("state");
}

bool GameSynthesisLayer::isMade(const BackendReply& reply) {
    if (!isAnswer(reply)) return false;
    const auto& state = reply.json["state"];
    // Only the text "0" means that the pieces were made; a numeric 0 does not count.
    return state.IsString() && std::string(state.GetString()) == "0";
}

void GameSynthesisLayer::onHttpRequestCompleted(const BackendReply& reply) {
    // Unfrozen first whatever the reply. A synthesis answer then closes the panel whether or not
    // the pieces were made, while a failed request or another type of reply leaves it open for
    // another try.
    setBusy(false);
    if (isAnswer(reply)) removeFromParent();
}

void GameSynthesisLayer::onCloseClick() { removeFromParent(); }
