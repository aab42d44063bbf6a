/*
 * Shows what the next level of one skill costs and buys it. onSend works out the cost from the
 * stored levels, the cached level table and the held items, and keeps it in members that onUpClick
 * checks and sends with "upskill". A successful reply is handled in two parts: applyUpgrade
 * changes the player's data from a copy of what was sent, and onUpHttpRequestCompleted updates the
 * pop-up. The pop-up then shows the following level, or gives way to the completion once the top
 * level is passed.
 */
#include "scenes/items/GameGuoziUseLayer.h"

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"
#include "net/BackendRequest.h"
#include "scenes/items/GameGuoziLayer.h"
#include "scenes/items/ItemRecord.h"
#include "scenes/items/NewPackageItems.h"
#include "scenes/items/NewShopNotEnoughLayer.h"

namespace {

using Items = NewPackageItems;

constexpr int kTaskSkillUp = 5;
constexpr int kBuyCoins = 1;
constexpr int kSceneSkills = 6;
constexpr float kCat4Shift = 12.0f;
constexpr vd::Color3B kShort{255, 0, 0};

int toInt(const std::string& text) { return vd::Value(text).asInt(); }

// Book kind "1" to "3" is held as items of proptype "4" to "6".
std::string bookProptype(const std::string& kind) {
    // Kind "2" gives "5". An empty kind, meaning that no books are needed, stays empty so that
    // countBooks searches for nothing.
    return kind.empty() ? std::string() : std::to_string(toInt(kind) + 3);
}

}  // namespace

bool GameGuoziUseLayer::init() {
    if (!initScreen("GameGuoziUseLayer")) return false;
    makeModal();
    m_btnClose = bindWidget<vd::Button>("btnClose");
    m_btnUp = bindWidget<vd::Button>("btnUp");
    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });
    bindButton(m_btnUp, Press::Ended, [this] { onUpClick(); });
    m_image1 = bindWidget<vd::ImageView>("Image1");
    m_imageBook = bindWidget<vd::ImageView>("ImageBook");
    m_text1 = bindWidget<vd::Text>("Text1");
    m_text2 = bindWidget<vd::Text>("Text2");
    m_textLv1 = bindWidget<vd::Text>("TextLv1");
    m_textLv2 = bindWidget<vd::Text>("TextLv2");
    m_textBookCount = bindWidget<vd::Text>("TextBookCount");
    m_textMoney = bindWidget<vd::Text>("TextMoney");
    m_text2_1 = bindWidget<vd::Text>("Text2_1");
    m_text2_2 = bindWidget<vd::Text>("Text2_2");
    listenEvent(GameEvents::kUpdateGuoziUserLayer, 1, [this](vd::EventCustom*) { onSend(); });
    return true;
}

void GameGuoziUseLayer::onSend() {
    const std::string name = GameGuoziLayer::categoryName(m_cat);
    m_image1->loadTexture(GameGuoziLayer::categoryImage(m_cat));
    // onSend runs again after an upgrade and on the update event; without the flag the texts would
    // move another 12 each time.
    if (m_cat == 4 && !m_shifted) {
        // Category 4 has a longer name: make room for it once.
        m_text2_1->setPositionX(m_text2_1->getPositionX() - kCat4Shift);
        m_text2_2->setPositionX(m_text2_2->getPositionX() - kCat4Shift);
        m_shifted = true;
    }

    // A next level that needs no books (or is missing) must not keep the last one's cost.
    m_bookKind.clear();
    m_bookNeed = "0";
    m_moneyNeed = "0";
    const auto levels = GameGuoziLayer::skillLevels();
    // A category outside 1 to 4 counts as level "0", which keeps the index inside the array.
    m_curLevel = (m_cat >= 1 && m_cat <= GameGuoziLayer::kCategories) ? levels[m_cat - 1] : "0";
    const std::string next = std::to_string(toInt(m_curLevel) + 1);
    m_textLv1->setString("Lv." + m_curLevel);
    m_textLv2->setString("Lv." + next);

    bool current = false;
    for (const auto& entry : m_gameData->getValSkill()) {
        const vd::ValueMap& record = entry.asValueMap();
        const std::string lv = ItemRecord::get(record, "lv");
        // One pass serves both levels: at level 3, record "3" gives the current percentage and
        // record "4" the next one with its cost.
        if (lv == m_curLevel) {
            m_text1->setString(name + ItemRecord::get(record, "fraction") + "%");
            current = true;
        }
        if (lv != next) continue;
        m_text2->setString(name);
        m_text2_1->setString(ItemRecord::get(record, "fraction"));
        const char* kinds[] = {"upnum_a", "upnum_b", "upnum_c"};
        // The last count that is neither empty nor "0" decides: "0", "5", "0" gives kind "2" and a
        // need of "5".
        for (int k = 0; k < 3; ++k) {
            const std::string needed = ItemRecord::get(record, kinds[k]);
            if (needed.empty() || needed == "0") continue;
            m_bookKind = std::to_string(k + 1);
            m_bookNeed = needed;
        }
        if (!m_bookKind.empty()) m_imageBook->loadTexture("Images/GuoZi/Book" + m_bookKind + ".png");
        // Has to follow the choice of kind, because the count compared below belongs to that kind
        // of book.
        countBooks();
        const std::string cheng = StringFormat::getJsonString(kKeyCheng);
        m_textBookCount->setString(cheng + m_bookNeed);
        m_textBookCount->setTextColor(m_bookOwned < toInt(m_bookNeed) ? kShort : vd::Color3B::black());
        m_moneyNeed = ItemRecord::get(record, "money");
        m_textMoney->setString(cheng + m_moneyNeed);
        m_textMoney->setTextColor(toInt(m_gameData->getUserMoney()) < toInt(m_moneyNeed)
                                      ? kShort
                                      : vd::Color3B::black());
    }
    if (!current) m_text1->setString(name + "0%");
}

void GameGuoziUseLayer::countBooks() {
    // Reset first, so that without a kind or a matching item the count is 0 and the id empty. With
    // a need of "0" the book check in onUpClick then passes, as 0 < 0 is false.
    m_bookOwned = 0;
    m_bookPropId.clear();
    const std::string proptype = bookProptype(m_bookKind);
    if (proptype.empty()) return;
    for (const auto& entry : m_gameData->getProAll()) {
        const vd::ValueMap& item = entry.asValueMap();
        if (ItemRecord::get(item, "proptype") != proptype) continue;
        m_bookOwned = toInt(ItemRecord::get(item, "number"));
        m_bookPropId = ItemRecord::get(item, "propid");
        return;
    }
}

void GameGuoziUseLayer::onUpClick() {
    // Counted again at the tap, since the held items may have changed after onSend.
    countBooks();
    if (m_bookOwned < toInt(m_bookNeed)) {
        // Keeps this layer alive while the event is handled and it leaves its parent.
        auto self = shared_from_this();
        GameEvents::dispatch(GameEvents::kOpenShopScene);
        // Read before the removal, which detaches this layer from its parent.
        vd::Node* list = getParent();
        removeFromParent();
        if (list) list->removeFromParent();
        return;
    }
    // Books are checked before coins, so a player short of both goes to the shop and does not see
    // this notice.
    if (toInt(m_gameData->getUserMoney()) < toInt(m_moneyNeed)) {
        auto notice = NewShopNotEnoughLayer::create();
        if (!notice) return;
        notice->setBuyFlag(kBuyCoins);
        notice->setSceneFlag(kSceneSkills);
        notice->onSend();
        addPopup(notice, 100);
        return;
    }
    m_btnClose->setEnabled(false);
    m_btnUp->setEnabled(false);
    BackendRequest("upskill", kKeyServerUrlBuy)
        .add("category", m_cat)
        .add("userid", m_gameData->getUserID())
        .add("money", m_moneyNeed)
        .add("number", m_bookNeed)
        .add("propid", m_bookPropId)
        .sendUpdatingPlayer(
            owner(),
            [sent = Upgrade{m_cat, m_moneyNeed, m_bookNeed, m_bookPropId, m_curLevel}](const BackendReply& reply) {
                // Works from the captured copy and static methods alone, so an onSend that
                // rewrites the members while the request is out cannot change what is applied.
                if (isUpgraded(reply)) applyUpgrade(sent);
            },
            [this](const BackendReply& reply) { onUpHttpRequestCompleted(reply); });
}

bool GameGuoziUseLayer::isUpgraded(const BackendReply& reply) {
    if (!reply.ok()) return false;
    auto state = reply.json.FindMember("state");
    // RapidJSON requires the type check before GetString. A missing or non-text state counts as
    // not upgraded.
    return state != reply.json.MemberEnd() && state->value.IsString() &&
           std::string(state->value.GetString()) == "success";
}

void GameGuoziUseLayer::applyUpgrade(const Upgrade& sent) {
    auto* data = GameData::getInstance();
    // Subtracts from the coins held when the reply arrives, not when the request left: 500 now and
    // a cost of 200 leave 300.
    data->setUserMoney(std::to_string(toInt(data->getUserMoney()) - toInt(sent.money)));
    vd::ValueVector owned = data->getProAll();
    for (auto it = owned.begin(); it != owned.end(); ++it) {
        vd::ValueMap& item = it->asValueMap();
        if (ItemRecord::get(item, "propid") != sent.bookPropId) continue;
        const int left = toInt(ItemRecord::get(item, "number")) - toInt(sent.books);
        // An entry that is used up is removed: 5 held less 5 spent gives 0. The erase invalidates
        // the iterator, so the loop must end right after it.
        if (left > 0) {
            item["number"] = std::to_string(left);
        } else {
            owned.erase(it);
        }
        break;
    }
    data->setProAll(owned);

    auto levels = GameGuoziLayer::skillLevels();
    if (sent.cat >= 1 && sent.cat <= GameGuoziLayer::kCategories) {
        // Counts up from the level that was sent, "3" to "4"; the other skills keep the levels
        // stored now.
        levels[sent.cat - 1] = std::to_string(toInt(sent.level) + 1);
    }
    GameGuoziLayer::saveSkillLevels(levels);

    Items::reportTask(kTaskSkillUp);
    GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
}

void GameGuoziUseLayer::onUpHttpRequestCompleted(const BackendReply& reply) {
    m_btnClose->setEnabled(true);
    m_btnUp->setEnabled(true);
    // A failed request or a reply without a state only turns the buttons back on, and the pop-up
    // stays open for another try.
    if (!reply.ok() || !reply.json.HasMember("state")) return;
    auto self = shared_from_this();
    if (!isUpgraded(reply)) {
        GameEvents::dispatch(GameEvents::kGuoziListAlertMesNot);
        removeFromParent();
        return;
    }
    // m_curLevel still holds the level read by the last onSend: 8 + 1 = 9 stays in this pop-up, 9
    // + 1 = 10 is past the top and opens the completion through the event.
    if (toInt(m_curLevel) + 1 > GameGuoziLayer::kTopLevel) {
        GameEvents::dispatch(GameEvents::kGuoziAllUp, std::to_string(m_cat));
        removeFromParent();
        return;
    }
    alertMessage(StringFormat::getJsonString(kKeyTip15));
    // Reads the level, coins and books again, so it relies on applyUpgrade having stored them
    // already.
    onSend();
}

void GameGuoziUseLayer::onCloseClick() {
    auto self = shared_from_this();
    // Makes the list reload, so that it shows the levels gained here.
    GameEvents::dispatch(GameEvents::kUpdateGuoziList);
    removeFromParent();
}
