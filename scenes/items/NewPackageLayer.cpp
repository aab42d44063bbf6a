/*
 * Lays out the owned items as a scrolling grid of three columns and opens the fitting popup for a
 * tapped tile. loadScrollView1 draws from the owned list in GameData, placing tiles relative to a
 * hidden template widget. On events the tiles are removed by name and drawn again, either at once
 * from the stored list (resetData) or after a server refresh (resetDataFromServer). Materials and
 * synthesis sources go to the synthesis screen, everything else to the detail panel, which reports
 * back through events registered in init.
 */
#include "scenes/items/NewPackageLayer.h"

#include <cmath>

#include "app/AudioCommon.h"
#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/items/GameSynthesisLayer.h"
#include "scenes/items/NewPackageDetailLayer.h"
#include "scenes/items/ItemRecord.h"
#include "scenes/items/InventoryRefresh.h"

namespace {

// The area reserves 220 per row while rows are drawn 180 apart, which leaves spare room that grows
// by 40 with each row.
constexpr float kRowNeed = 220.0f;
constexpr float kRowStep = 180.0f;
constexpr float kColumnStep = 140.0f;
constexpr float kInnerWidth = 430.0f;
constexpr int kColumns = 3;

// "TextEmpty" is the line an empty package shows instead of tiles.
const char* const kTileNames[] = {"name1", "name2", "name3", "name4", "name5", "TextEmpty"};

}  // namespace

bool NewPackageLayer::init() {
    if (!initScreen("NewPackageLayer")) return false;
    makeModal();
    m_panel1 = bindWidget<vd::Panel>("Panel1");
    m_scrollView1 = bindWidget<vd::ScrollView>("ScrollView1");
    m_spBgRef = bindWidget<vd::Sprite>("spBgRef");
    m_spUseRef = bindWidget<vd::Sprite>("spUseRef");
    m_textRef = bindWidget<vd::Text>("TextRef");
    m_spBgRef->setVisible(false);
    m_spUseRef->setVisible(false);
    m_textRef->setVisible(false);
    m_btnClose = bindWidget<vd::Button>("btnClose");
    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });

    loadScrollView1();

    listenEvent(GameEvents::kUpdatePackageList, 1, [this](vd::EventCustom*) { resetData(); });
    listenEvent(GameEvents::kUpdatePackageListFromServer, 2,
                [this](vd::EventCustom*) { resetDataFromServer(); });
    listenEvent(GameEvents::kNewPackageAlertMes, 3, [this](vd::EventCustom*) {
        alertMessage(StringFormat::getJsonString(kKeyTip10));
    });
    listenEvent(GameEvents::kNewPackageAlertMesSyn, 4, [this](vd::EventCustom*) {
        alertMessage(StringFormat::getJsonString(kKeyTip14));
    });
    return true;
}

void NewPackageLayer::loadScrollView1() {
    const vd::ValueVector owned = m_gameData->getProAll();
    const int n = static_cast<int>(owned.size());
    // Rounds up to whole rows: 7 items give (7 + 2) / 3 = 3 rows and a height of 660.
    const float needed = static_cast<float>((n + kColumns - 1) / kColumns) * kRowNeed;
    const float inner = m_scrollView1->getInnerContainerSize().height;
    // The area grows but does not shrink. Once grown its height equals `needed`, so a redraw with
    // the same count shifts the templates no further.
    if (inner < needed) {
        m_scrollView1->setInnerContainerSize(vd::Size(kInnerWidth, needed));
        // The templates keep their distance from the top of the grown area.
        const float shift = needed - inner;
        for (vd::Node* ref : {static_cast<vd::Node*>(m_spBgRef), static_cast<vd::Node*>(m_spUseRef),
                              static_cast<vd::Node*>(m_textRef)}) {
            ref->setPositionY(ref->getPositionY() + shift);
        }
    }

    const std::string cheng = StringFormat::getJsonString(kKeyCheng);
    // Read after the shift above, so the first tile sits near the top of the grown area.
    const vd::Vec2 origin = m_spBgRef->getPosition();
    if (n == 0) {
        // An empty package says so and where to go, instead of showing a blank panel.
        auto empty = vd::Label::createWithTTF(StringFormat::getJsonString(kKeyEmptyPackage), "simhei.ttf", 26,
                                              vd::Size(kInnerWidth - 40, 0), vd::TextHAlignment::Center);
        empty->setTextColor(vd::Color3B(90, 60, 30));
        empty->setPosition(kInnerWidth / 2, origin.y);
        empty->setName("TextEmpty");
        m_scrollView1->addChild(empty);
    }
    auto weakSelf = weakHandle();
    for (int k = 0; k < n; ++k) {
        const vd::ValueMap& item = owned[k].asValueMap();
        // Tiles run left to right, then down: with k = 4 the tile is in column 1 of row 1, 140
        // right of and 180 below the origin.
        const vd::Vec2 at(origin.x + static_cast<float>(k % kColumns) * kColumnStep,
                          origin.y - static_cast<float>(k / kColumns) * kRowStep);

        const std::string frame = ItemRecord::qualityFrame(ItemRecord::get(item, "quality"));
        auto tile = vd::Button::create(frame, frame, frame);
        tile->setPosition(at);
        // removeTiles finds the parts by these names, so a new part needs a name listed in
        // kTileNames or it survives each redraw.
        tile->setName("name1");
        // The item is captured by copy because `owned` ends with this method, and the screen by
        // weak handle so that a touch arriving after it has died does nothing.
        tile->addTouchEventListener([weakSelf, item](vd::Node* sender, vd::Widget::TouchEventType type) {
            auto self = std::static_pointer_cast<NewPackageLayer>(weakSelf.lock());
            if (self) self->onUseClick(sender, type, item);
        });
        m_scrollView1->addChild(tile);

        auto name = vd::Label::createWithTTF(ItemRecord::get(item, "propname"), "simhei.ttf", 18,
                                             vd::Size(), vd::TextHAlignment::Center);
        name->setTextColor(vd::Color3B::white());
        name->setPosition(at.x, at.y - 46);
        name->setName("name2");
        m_scrollView1->addChild(name);

        auto icon = vd::Sprite::create(ItemRecord::iconImage(ItemRecord::get(item, "imgurl")));
        icon->setPosition(at.x, at.y + 4);
        icon->setName("name3");
        m_scrollView1->addChild(icon);

        auto count = vd::Label::createWithTTF(cheng + ItemRecord::get(item, "number"), "simhei.ttf",
                                              22, vd::Size(), vd::TextHAlignment::Center);
        count->setTextColor(vd::Color3B::black());
        // Stacks the count 11 below the name: with heights of 20 and 24, its position is 10 + 11 +
        // 12 = 33 below the name's.
        count->setPosition(name->getPositionX(), name->getPositionY() -
                                                     name->getContentSize().height * 0.5f - 11 -
                                                     count->getContentSize().height * 0.5f);
        count->setName("name5");
        m_scrollView1->addChild(count);
    }
}

void NewPackageLayer::removeTiles() {
    // Collect first: removing while walking the child list would skip nodes.
    std::vector<vd::Node*> doomed;
    for (const auto& child : m_scrollView1->getChildren()) {
        for (const char* name : kTileNames) {
            if (child->getName() == name) {
                doomed.push_back(child.get());
                break;
            }
        }
    }
    for (vd::Node* node : doomed) m_scrollView1->removeChild(node, true);
}

// Redraws from the stored list without a request; NewPackageDetailLayer dispatches the event
// behind it after its own refresh.
void NewPackageLayer::resetData() {
    removeTiles();
    loadScrollView1();
}

void NewPackageLayer::resetDataFromServer() {
    removeTiles();
    updateSelfPack();
}

void NewPackageLayer::updateSelfPack() {
    InventoryRefresh::updateSelfPack(owner(), {m_btnClose},
                                     [this](bool hadThispro) { onUpdateSelfPackRequest(hadThispro); });
}

// Draws whatever list is stored, which is the previous one if the reply held no usable "thispro".
void NewPackageLayer::onUpdateSelfPackRequest(bool) { loadScrollView1(); }

void NewPackageLayer::onUseClick(vd::Node*, vd::Widget::TouchEventType type, const vd::ValueMap& item) {
    // The listener is called for other touch phases too; acting on the end alone opens one popup
    // per tap.
    if (type != vd::Widget::TouchEventType::Ended) return;
    AudioCommon::playSound("Music/btnVoice.mp3");
    const std::string proptype = ItemRecord::get(item, "proptype");
    if (proptype == "7" || proptype == "4" || proptype == "5") {
        auto synthesis = GameSynthesisLayer::create();
        if (!synthesis) return;
        synthesis->setVmPro(item);
        // A source item, "7", opens mode 1 and a material, "4" or "5", mode 2.
        synthesis->setFlag(proptype == "7" ? 1 : 2);
        synthesis->onSend();
        addPopup(synthesis, 100);
        return;
    }
    auto detail = NewPackageDetailLayer::create();
    if (!detail) return;
    detail->setVmPro(item);
    detail->onSend();
    addPopup(detail, 100);
}

void NewPackageLayer::onCloseClick() { removeFromParent(); }
