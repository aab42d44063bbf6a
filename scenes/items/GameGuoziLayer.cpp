/*
 * Lists four skills with their level and percentage and opens the matching pop-up for a tapped
 * one. The levels come from the player's stored skill text, the percentages from a level table
 * fetched with "getskill" and cached in GameData, where the pop-ups read it too. loadData starts
 * each refresh, from init or the list update event, and onLevelTableRequestCompleted finishes it.
 * The static helpers give the pop-ups the same view of levels, names and pictures.
 */
#include "scenes/items/GameGuoziLayer.h"

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Text.h"
#include "net/BackendRequest.h"
#include "scenes/items/GameGuoziCompleteLayer.h"
#include "scenes/items/GameGuoziUseLayer.h"
#include "scenes/items/ItemRecord.h"

namespace {

// NOTE: nothing sends this one yet; it belongs with the other names in GameEvents.h.
constexpr const char* kGuoziListAlertMes = "GuoziListAlertMes";

}  // namespace

bool GameGuoziLayer::init() {
    if (!initScreen("GameGuoziLayer")) return false;
    makeModal();
    m_btnClose = bindWidget<vd::Button>("btnClose");
    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });
    // Widget names and categories count from 1, the arrays from 0: i = 0 binds "btnCat1" and its
    // tap reports category 1.
    for (int i = 0; i < kCategories; ++i) {
        const std::string n = std::to_string(i + 1);
        m_btnCat[i] = bindWidget<vd::Button>("btnCat" + n);
        bindButton(m_btnCat[i], Press::Ended, [this, i] { onCatClick(i + 1); });
        m_textLv[i] = bindWidget<vd::Text>("TextLv" + n);
        m_textCat[i] = bindWidget<vd::Text>("TextCat" + n);
    }

    listenEvent(GameEvents::kUpdateGuoziList, 1, [this](vd::EventCustom*) { loadData(); });
    listenEvent(kGuoziListAlertMes, 2, [this](vd::EventCustom*) {
        alertMessage(StringFormat::getJsonString(kKeyTip15));
    });
    listenEvent(GameEvents::kGuoziListAlertMesNot, 3, [this](vd::EventCustom*) {
        alertMessage(StringFormat::getJsonString(kKeyTip16));
    });
    listenEvent(GameEvents::kGuoziAllUp, 4, [this](vd::EventCustom* event) {
        // The upgrade pop-up sends the category as text, so it is converted here, and a value
        // outside 1 to 4 is dropped.
        const int category = vd::Value(event->getUserData()).asInt();
        if (category >= 1 && category <= kCategories) openComplete(category);
    });

    loadData();
    return true;
}

std::array<std::string, GameGuoziLayer::kCategories> GameGuoziLayer::skillLevels() {
    std::array<std::string, kCategories> levels;
    // Filled first so that a short text still gives four levels: "3-5" becomes 3, 5, 0, 0. Parts
    // after the fourth are ignored.
    levels.fill("0");
    const vd::ValueVector parts = StringFormat::split(GameData::getInstance()->getSkill(), "-");
    for (size_t i = 0; i < parts.size() && i < levels.size(); ++i) levels[i] = parts[i].asString();
    return levels;
}

void GameGuoziLayer::saveSkillLevels(const std::array<std::string, kCategories>& levels) {
    std::string joined;
    // The separator goes before each part except the first, so 3, 5, 0, 0 becomes "3-5-0-0", the
    // form skillLevels splits again.
    for (size_t i = 0; i < levels.size(); ++i) joined += (i ? "-" : "") + levels[i];
    GameData::getInstance()->setSkill(joined);
}

std::string GameGuoziLayer::categoryName(int category) {
    return StringFormat::getJsonString(kKeyTipSubCatPrefix + std::to_string(category));
}

std::string GameGuoziLayer::categoryImage(int category) {
    return "Images/GuoZi/btnGuoCat" + std::to_string(category) + ".png";
}

vd::ValueMap GameGuoziLayer::levelRecord(const rapidjson::Value& element) {
    vd::ValueMap record;
    if (!element.IsObject()) return record;
    // Strings and integers both end up as text, so "lv" can be compared with the level texts
    // whichever way it was sent. A value of another type leaves its key out of the record.
    for (const char* key : {"lv", "fraction", "money", "upnum_a", "upnum_b", "upnum_c", "skillid", "type"}) {
        auto it = element.FindMember(key);
        if (it == element.MemberEnd()) continue;
        if (it->value.IsString()) {
            record[key] = std::string(it->value.GetString());
        } else if (it->value.IsInt64()) {
            record[key] = std::to_string(it->value.GetInt64());
        }
    }
    return record;
}

void GameGuoziLayer::setButtonsEnabled(bool enabled) {
    m_btnClose->setEnabled(enabled);
    for (auto* button : m_btnCat) button->setEnabled(enabled);
}

void GameGuoziLayer::loadData() {
    // Cleared before the request, so a failed one leaves no table behind instead of an outdated
    // one.
    m_gameData->clearValSkill();
    const auto levels = skillLevels();
    for (int i = 0; i < kCategories; ++i) {
        m_textLv[i]->setString("Lv." + levels[i]);
        // Level 9 still opens the upgrade; level 10 sets the flag, and a tap then opens the
        // completion.
        if (vd::Value(levels[i]).asInt() > kTopLevel) m_topLevel[i] = true;
    }
    // The buttons stay off until the reply, which turns them on again before it checks for
    // failure.
    setButtonsEnabled(false);
    BackendRequest("getskill", kKeyServerUrlBuy).send(owner(), [this](const BackendReply& reply) {
        onLevelTableRequestCompleted(reply);
    });
}

void GameGuoziLayer::onLevelTableRequestCompleted(const BackendReply& reply) {
    setButtonsEnabled(true);
    if (!reply.ok()) return;
    auto skills = reply.json.FindMember("skills");
    if (skills == reply.json.MemberEnd()) return;
    if (skills->value.IsArray()) {
        vd::ValueVector table;
        for (const auto& element : skills->value.GetArray()) table.emplace_back(levelRecord(element));
        m_gameData->setValSkill(table);
    }
    const auto levels = skillLevels();
    const vd::ValueVector table = m_gameData->getValSkill();
    for (int i = 0; i < kCategories; ++i) {
        // The default for a level that has no record in the table. Levels are compared as text,
        // and if two records share a level the later one is shown.
        std::string text = categoryName(i + 1) + "0%";
        for (const auto& entry : table) {
            const vd::ValueMap& record = entry.asValueMap();
            if (ItemRecord::get(record, "lv") == levels[i])
                text = categoryName(i + 1) + ItemRecord::get(record, "fraction") + "%";
        }
        m_textCat[i]->setString(text);
    }
}

void GameGuoziLayer::onCatClick(int category) {
    if (category < 1 || category > kCategories) return;
    if (m_topLevel[category - 1]) {
        openComplete(category);
        return;
    }
    auto upgrade = GameGuoziUseLayer::create();
    if (!upgrade) return;
    // Must come before onSend, which picks the picture, level and cost by category.
    upgrade->setCat(category);
    upgrade->onSend();
    addPopup(upgrade, 100);
}

void GameGuoziLayer::openComplete(int category) {
    auto complete = GameGuoziCompleteLayer::create();
    if (!complete) return;
    complete->setCat(category);
    complete->onSend();
    addPopup(complete, 100);
}

void GameGuoziLayer::onCloseClick() { removeFromParent(); }
