/*
 * Lists what an opened box gave as one line of text and, on closing, triggers the inventory
 * refresh. init binds the text widget and the caller sets the tools; both have to come before
 * loadData, which joins each tool with its catalogue name. Confirm and close do the same thing.
 */
#include "scenes/items/NewPackageDetailUseBoxLayer.h"

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Text.h"
#include "scenes/items/ItemRecord.h"

bool NewPackageDetailUseBoxLayer::init() {
    if (!initScreen("NewPackageDetailUseBoxLayer")) return false;
    makeModal();
    m_textInfo = bindWidget<vd::Text>("TextInfo");
    bindButton(bindWidget<vd::Button>("btnClose"), Press::Ended, [this] { onCloseClick(); });
    bindButton(bindWidget<vd::Button>("btnConfirm"), Press::Ended, [this] { onConfirmClick(); });
    return true;
}

void NewPackageDetailUseBoxLayer::loadData() {
    const vd::ValueVector catalogue = m_gameData->getShopProAll();
    const std::string cheng = StringFormat::getJsonString(kKeyCheng);
    const std::string dun = StringFormat::getJsonString(kKeyDun);
    std::string info;
    for (size_t i = 0; i < m_valGetTools.size(); ++i) {
        const vd::ValueMap& got = m_valGetTools[i].asValueMap();
        const std::string propid = ItemRecord::get(got, "propid");
        for (const auto& entry : catalogue) {
            const vd::ValueMap& kind = entry.asValueMap();
            if (ItemRecord::get(kind, "propid") != propid) continue;
            info += ItemRecord::get(kind, "propname") + cheng + ItemRecord::get(got, "number");
        }
        // Goes between tools: three tools give two separators and none at the end.
        if (i + 1 < m_valGetTools.size()) info += dun;
    }
    m_textInfo->setString(info);
}

void NewPackageDetailUseBoxLayer::onConfirmClick() {
    // The event makes the item panel call updateSelfPack, so what the box gave shows up in the
    // owned list.
    GameEvents::dispatch(GameEvents::kUpdatePacUseBox);
    removeFromParent();
}

void NewPackageDetailUseBoxLayer::onCloseClick() {
    GameEvents::dispatch(GameEvents::kUpdatePacUseBox);
    removeFromParent();
}
