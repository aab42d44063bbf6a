/*
 * Fills a modal pop-up with one skill's picture, name and percentage, taken from the level table
 * cached in GameData. The category has to be set before onSend, which reads it. Both buttons end
 * in onCloseClick, which announces the list update and then removes the pop-up.
 */
#include "scenes/items/GameGuoziCompleteLayer.h"

#include "app/GameEvents.h"
#include "core/GameData.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/items/GameGuoziLayer.h"
#include "scenes/items/ItemRecord.h"

namespace {
constexpr float kCat4Shift = 12.0f;
}

bool GameGuoziCompleteLayer::init() {
    if (!initScreen("GameGuoziCompleteLayer")) return false;
    makeModal();
    bindButton(bindWidget<vd::Button>("btnClose"), Press::Ended, [this] { onCloseClick(); });
    bindButton(bindWidget<vd::Button>("btnConfirm"), Press::Ended, [this] { onConfirmClick(); });
    m_text1 = bindWidget<vd::Text>("Text1");
    m_text2 = bindWidget<vd::Text>("Text2");
    m_sp1 = bindWidget<vd::Sprite>("sp1");
    return true;
}

void GameGuoziCompleteLayer::onSend() {
    m_sp1->setTexture(GameGuoziLayer::categoryImage(m_cat));
    if (m_cat == 4) {
        m_text1->setPositionX(m_text1->getPositionX() - kCat4Shift);
        m_text2->setPositionX(m_text2->getPositionX() - kCat4Shift);
    }
    // Guards the m_cat - 1 index below. A category outside 1 to 4, or a level without a record,
    // leaves both texts as they were.
    if (m_cat < 1 || m_cat > GameGuoziLayer::kCategories) return;
    const std::string level = GameGuoziLayer::skillLevels()[m_cat - 1];
    for (const auto& entry : m_gameData->getValSkill()) {
        const vd::ValueMap& record = entry.asValueMap();
        if (ItemRecord::get(record, "lv") != level) continue;
        m_text1->setString(GameGuoziLayer::categoryName(m_cat));
        m_text2->setString(ItemRecord::get(record, "fraction"));
        return;
    }
}

void GameGuoziCompleteLayer::onCloseClick() {
    // Keeps the layer alive until the method ends, even if the removal drops its last other owner.
    auto self = shared_from_this();
    GameEvents::dispatch(GameEvents::kUpdateGuoziList);
    removeFromParent();
}

void GameGuoziCompleteLayer::onConfirmClick() { onCloseClick(); }
