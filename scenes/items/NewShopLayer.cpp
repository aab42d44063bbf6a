/*
 * Fills the shop pop-up with a grid of the catalogue entries on offer and keeps the two balances
 * current. init binds the layout's widgets, draws the balances and the grid once, and then listens
 * for events that redraw the balances or show a message; the grid is not rebuilt. The nodes of a
 * cell are siblings in the scroll view, placed from the position of the spBgRef template. A tap on
 * a cell opens NewShopDetailLayer with a copy of its record, and the add buttons open the top-up
 * panel for one of the two currencies.
 */
#include "scenes/items/NewShopLayer.h"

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
#include "scenes/items/ItemRecord.h"
#include "scenes/items/NewPackageItems.h"
#include "scenes/items/NewShopDetailLayer.h"
#include "scenes/items/NewShopNotEnoughBuyLayer.h"

namespace {

// Width and height are the steps between neighbouring cells; a cell's own touch size comes from
// the spBgRef template. Three columns of 140 fill the inner width of 420, so these values must
// change together.
constexpr float kCellWidth = 140.0f;
constexpr float kCellHeight = 180.0f;
constexpr float kInnerWidth = 420.0f;
constexpr int kColumns = 3;

std::string text(const vd::ValueMap& record, const char* key) {
    return ItemRecord::get(record, key);
}

// The type is tested before the entry is read as a map. The counting pass and the drawing pass
// both use this test; if they differed, the scroll height would no longer match the number of
// cells.
bool onOffer(const vd::Value& entry) {
    return entry.getType() == vd::Value::Type::Map && text(entry.asValueMap(), "status") == "1";
}

}  // namespace

bool NewShopLayer::init() {
    if (!initScreen("NewShopLayer")) return false;
    makeModal();

    m_panel1 = bindWidget<vd::Panel>("Panel1");
    // The order matters: the scroll view is looked up under the panel, and the four templates
    // further down under the scroll view.
    m_scrollView1 = vd::findWidget<vd::ScrollView>(m_panel1, "ScrollView1");
    m_textMoney1 = bindWidget<vd::Text>("TextMoney1");
    m_textMoney2 = bindWidget<vd::Text>("TextMoney2");
    m_spBgRef = vd::findWidget<vd::Sprite>(m_scrollView1, "spBgRef");
    m_spBuyRef = vd::findWidget<vd::Sprite>(m_scrollView1, "spBuyRef");
    m_textRef = vd::findWidget<vd::Text>(m_scrollView1, "TextRef");
    m_spMoneyRef = vd::findWidget<vd::Sprite>(m_scrollView1, "spMoneyRef");

    bindButton(bindWidget<vd::Button>("btnAdd1"), Press::Ended, [this] { onAdd1Click(); });
    bindButton(bindWidget<vd::Button>("btnAdd1Big"), Press::Ended, [this] { onAdd1Click(); });
    bindButton(bindWidget<vd::Button>("btnAdd2"), Press::Ended, [this] { onAdd2Click(); });
    bindButton(bindWidget<vd::Button>("btnAdd2Big"), Press::Ended, [this] { onAdd2Click(); });
    bindButton(bindWidget<vd::Button>("btnClose"), Press::Ended, [this] { onCloseClick(); });

    showBalances();
    loadScrollView1();

    // The detail panel sends this event after a purchase, and the coin exchange sends it when it
    // carries scene flag 2.
    listenEvent(GameEvents::kUpdateNewShopMoney, 1, [this](vd::EventCustom*) { showBalances(); });
    listenEvent(GameEvents::kNewShopAlertMes, 2,
                [this](vd::EventCustom*) { alertMessage(StringFormat::getJsonString(kKeyTip7)); });
    return true;
}

void NewShopLayer::showBalances() {
    m_textMoney1->setString(m_gameData->getUserMoney());
    m_textMoney2->setString(m_gameData->getUserDiamond());
}

// Adds cells without removing earlier ones, so it is meant to run once per layer, as init does; a
// second call would lay another grid over the first. The entries are counted before any is placed,
// because the scroll height decides where the first row goes.
void NewShopLayer::loadScrollView1() {
    const vd::ValueVector catalogue = m_gameData->getShopProAll();
    int shown = 0;
    for (const auto& entry : catalogue) {
        if (onOffer(entry)) ++shown;
    }
    // The cast keeps the fraction that integer division would drop: 7 entries give 7 / 3 = 2.33,
    // rounded up to 3 rows, or 540. Against a current height of 360 the templates then rise by
    // 180. A list that fits leaves the height unchanged.
    const float needed = std::ceil(shown / static_cast<float>(kColumns)) * kCellHeight;
    const float current = m_scrollView1->getInnerContainerSize().height;
    if (needed > current) {
        m_scrollView1->setInnerContainerSize(vd::Size(kInnerWidth, needed));
        // Children sit on the inner container's bottom edge, so the templates must rise
        // with the new height to keep the grid anchored at the top.
        const float rise = needed - current;
        for (vd::Node* ref :
             {static_cast<vd::Node*>(m_spBgRef), static_cast<vd::Node*>(m_spBuyRef),
              static_cast<vd::Node*>(m_textRef), static_cast<vd::Node*>(m_spMoneyRef)}) {
            ref->setPositionY(ref->getPositionY() + rise);
        }
    }

    // Read after the templates have been moved; the old position would put the whole grid too low
    // by the rise.
    const vd::Vec2 origin = m_spBgRef->getPosition();
    const vd::Size cell = m_spBgRef->getContentSize();
    // Counts drawn cells, not catalogue positions, so entries that are not on offer leave no gap
    // in the grid.
    int k = 0;
    for (const auto& entry : catalogue) {
        if (!onOffer(entry)) continue;
        const vd::ValueMap& item = entry.asValueMap();

        const std::string frame = ItemRecord::qualityFrame(text(item, "quality"));
        auto button = vd::Button::create(frame, frame, frame);
        // The cell template gives the touch area, so a cell answers taps even before its
        // frame art has been drawn.
        button->setContentSize(cell);
        // Cells run left to right, then down: k = 4 gives column 1 and row 1, which is 140 to the
        // right of the origin and 180 below it. Rows are subtracted because y grows upwards.
        const int column = k % kColumns;
        const int row = k / kColumns;
        button->setPosition(origin.x + column * kCellWidth, origin.y - row * kCellHeight);
        // The weak handle lets the listener see that the layer is gone without keeping it alive.
        // The record is captured by value, because the catalogue it comes from is a local that
        // ends with this method.
        auto weakSelf = weakHandle();
        button->addTouchEventListener(
            [this, weakSelf, item](vd::Node* sender, vd::Widget::TouchEventType type) {
                if (!weakSelf.expired()) onBuyClick(sender, type, item);
            });
        button->setName("name1");
        m_scrollView1->addChild(button);
        const vd::Vec2 at = button->getPosition();

        auto name = vd::Label::createWithTTF(text(item, "propname"), "simhei.ttf", 18, vd::Size(),
                                             vd::TextHAlignment::Center);
        name->setTextColor(vd::Color3B::white());
        name->setPosition(at.x, at.y - 46);
        name->setName("name2");
        m_scrollView1->addChild(name);

        auto icon = vd::Sprite::create(ItemRecord::iconImage(text(item, "imgurl")));
        icon->setPosition(at.x, at.y + 4);
        icon->setName("name3");
        m_scrollView1->addChild(icon);

        // Exactly one of the two prices is expected to be "0"; an entry priced in both
        // currencies gets no price plate here.
        std::string price;
        std::string currencyIcon;
        // The coin price is tested first, so an entry with both prices at "0" gets the diamond
        // plate showing 0.
        if (text(item, "money") == "0") {
            price = text(item, "smoney");
            currencyIcon = "Images/NewShop/NewShopIconMoney2.png";
        } else if (text(item, "smoney") == "0") {
            price = text(item, "money");
            currencyIcon = "Images/NewShop/NewShopIconMoney1.png";
        }
        if (!currencyIcon.empty()) {
            auto plate = vd::Sprite::create(currencyIcon);
            plate->setPosition(at.x, at.y - 70);
            plate->setName("name4");
            m_scrollView1->addChild(plate);

            // Created before it is placed because its measured width enters the position. With a
            // plate centred at x = 100 and 80 wide, and a label 30 wide, the centre is 100 + 40 -
            // 15 - 20 = 105, so the label ends at 120, which is 20 short of the plate's edge at
            // 140.
            auto priceLabel = vd::Label::createWithTTF(price, "simhei.ttf", 24, vd::Size(),
                                                       vd::TextHAlignment::Center);
            priceLabel->setTextColor(vd::Color3B::white());
            // Right-aligned inside the plate, 20 from its right edge.
            priceLabel->setPosition(plate->getPositionX() + plate->getContentSize().width * 0.5f -
                                        priceLabel->getContentSize().width * 0.5f - 20,
                                    plate->getPositionY() - 3);
            priceLabel->setName("name5");
            m_scrollView1->addChild(priceLabel);
        }
        ++k;
    }
}

void NewShopLayer::onBuyClick(vd::Node*, vd::Widget::TouchEventType type,
                              const vd::ValueMap& item) {
    // The listener passes on each touch phase; without this test a single tap could open several
    // panels.
    if (type != vd::Widget::TouchEventType::Ended) return;
    AudioCommon::playSound("Music/btnVoice.mp3");
    auto detail = NewShopDetailLayer::create();
    if (!detail) return;
    // The record must be set before onSend, which reads the price, the limit and the texts from
    // it.
    detail->setVmPro(item);
    detail->setSceneFlag(m_sceneFlag);
    detail->onSend();
    addPopup(detail, 100);
}

// The buy flag has to be set before onSend, which uses it to choose the visible packs: 1 for
// coins, 2 for diamonds.
void NewShopLayer::openTopUp(int buyFlag) {
    auto topUp = NewShopNotEnoughBuyLayer::create();
    if (!topUp) return;
    topUp->setBuyFlag(buyFlag);
    // With flag 2 a completed exchange also sends kUpdateNewShopMoney, the event that refreshes
    // the balances shown here.
    topUp->setSceneFlag(2);
    topUp->onSend();
    addPopup(topUp, 100);
}

void NewShopLayer::onAdd1Click() { openTopUp(1); }

void NewShopLayer::onAdd2Click() { openTopUp(2); }

void NewShopLayer::onCloseClick() { removeFromParent(); }
