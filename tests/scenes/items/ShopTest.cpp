/*
 * Drives the shop grid, its detail panel and the top-up list by taps, with HTTP replies scripted
 * by the test. Each test puts a catalogue into GameData, starts the shop from it and, for
 * purchases, opens a cell's panel. A tap on a buy button either records a request or opens the
 * shortfall notice. A reply set with replyNext() or failNext() is followed by advance(0) before
 * its effects are checked in GameData, the events, the toasts and the labels.
 */
#include <cmath>

#include "tools/driver/ScreenDriver.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/items/NewShopDetailLayer.h"
#include "scenes/items/NewShopLayer.h"
#include "scenes/items/NewShopNotEnoughBuyLayer.h"
#include "scenes/items/NewShopNotEnoughLayer.h"
#include "tests/support/Harness.h"

namespace {

// Builds one catalogue record, with every value stored as text. The name, description and image
// are derived from propid, so "7" gives "Item7", "About 7" and "tool7". Here money is the coin
// price and smoney the diamond price, with "0" meaning not sold in that currency; status "1" puts
// the entry on offer and maxnum caps the count in the panel.
vd::Value entry(const std::string& propid, const std::string& money, const std::string& smoney,
                const std::string& status = "1", const std::string& quality = "1",
                const std::string& maxnum = "99") {
    return vd::Value(vd::ValueMap{{"propid", vd::Value(propid)},
                                  {"propname", vd::Value("Item" + propid)},
                                  {"text", vd::Value("About " + propid)},
                                  {"imgurl", vd::Value("tool" + propid)},
                                  {"money", vd::Value(money)},
                                  {"smoney", vd::Value(smoney)},
                                  {"status", vd::Value(status)},
                                  {"quality", vd::Value(quality)},
                                  {"maxnum", vd::Value(maxnum)}});
}

// Returns a marker for an absent key where at() would throw, so a test can assert that a key is
// missing and a failure prints readable text.
std::string field(const vd::Value& record, const std::string& key) {
    const auto& map = record.asValueMap();
    auto it = map.find(key);
    return it == map.end() ? "<missing>" : it->second.asString();
}

// Starts every test with the same player, U1, holding 200 coins and 20 diamonds. The expected
// balances and the limits of affordability below are worked out from these two numbers.
class ShopTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        m_data = GameData::getInstance();
        m_data->setUserID("U1");
        m_data->setUserMoney("200");
        m_data->setUserDiamond("20");
    }

    // The catalogue has to be in GameData before the layer starts, since the grid is filled from
    // it.
    NewShopLayer* openShop(const vd::ValueVector& catalogue) {
        m_data->setShopProAll(catalogue);
        return start<NewShopLayer>();
    }

    // The tests rely on the order of the result: index k under "name1" to "name5" means the same
    // cell as long as every cell before it has all five nodes. A cell without a price plate breaks
    // this for "name4" and "name5".
    std::vector<vd::Node*> all(const std::string& name) { return ScreenDriver::findAll(name); }

    /// Taps the k-th grid cell and returns the detail panel it opened.
    NewShopDetailLayer* openDetail(size_t k) {
        auto cells = all("name1");
        // Guards the index below. ADD_FAILURE() is used because gtest's fatal assertions cannot be
        // placed in a function that returns a value, so callers have to check for nullptr
        // themselves.
        if (cells.size() <= k) {
            ADD_FAILURE() << "no grid cell " << k;
            return nullptr;
        }
        tapPoint(ScreenDriver::centreOf(cells[k]).x, ScreenDriver::centreOf(cells[k]).y);
        advance(0);
        return screen<NewShopDetailLayer>();
    }

    // Keeps the order of dispatch and drops the payloads, so one comparison checks the sequence
    // and also that nothing else was sent.
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : events()) names.push_back(e.name);
        return names;
    }

    // Points to the GameData singleton and is not owned here.
    GameData* m_data = nullptr;
};

TEST_F(ShopTest, GridShowsOnlyOfferedEntriesThreeToARow) {
    vd::ValueVector catalogue;
    // Ten entries, seven on offer; the second is priced in diamonds.
    for (int i = 0; i < 10; ++i) {
        // Leaves out entries 2, 5 and 8, so entries 0, 1, 3, 4, 6, 7 and 9 fill cells 0 to 6.
        const bool offered = i != 2 && i != 5 && i != 8;
        catalogue.push_back(i == 1 ? entry(std::to_string(i), "0", "12", "1", "3")
                                   : entry(std::to_string(i), "50", "0", offered ? "1" : "0"));
    }
    openShop(catalogue);

    auto* ref = find<vd::Sprite>("spBgRef");
    auto* scroll = find<vd::ScrollView>("ScrollView1");
    ASSERT_TRUE(ref && scroll);
    // The layout's area is already taller than three rows, so nothing moved.
    EXPECT_FLOAT_EQ(scroll->getInnerContainerSize().height, 740);
    // The first cell sits exactly on the template, so its position serves as the origin for all
    // offsets below.
    const vd::Vec2 origin = ref->getPosition();

    auto cells = all("name1");
    ASSERT_EQ(cells.size(), 7u);
    // Cell k stands in column k % 3 and row k / 3, with columns 140 apart and rows 180 apart going
    // down. Cell 5 is in column 2 of row 1, hence 280 and -180.
    const struct {
        size_t k;
        float dx, dy;
    } places[] = {{0, 0, 0}, {1, 140, 0}, {2, 280, 0}, {3, 0, -180}, {5, 280, -180}, {6, 0, -360}};
    for (const auto& p : places) {
        EXPECT_FLOAT_EQ(cells[p.k]->getPositionX(), origin.x + p.dx) << p.k;
        EXPECT_FLOAT_EQ(cells[p.k]->getPositionY(), origin.y + p.dy) << p.k;
    }
    // Cell 1 is the diamond item of quality 3; cell 2 is entry 3 (entry 2 is not offered).
    EXPECT_EQ(dynamic_cast<vd::Button*>(cells[1])->getNormalTexture(),
              "Images/NewShop/NewShop_SmallFrame3.png");
    EXPECT_EQ(dynamic_cast<vd::Text*>(all("name2")[2])->getString(), "Item3");
    EXPECT_FLOAT_EQ(all("name2")[2]->getPositionY(), origin.y - 46);
    EXPECT_EQ(dynamic_cast<vd::Sprite*>(all("name3")[2])->getTexture(),
              "Images/NewShop/Tool/tool3.png");
    EXPECT_FLOAT_EQ(all("name3")[2]->getPositionY(), origin.y + 4);

    // Index 1 is the diamond cell under "name4" too, because each entry on offer here has exactly
    // one price and so a plate.
    auto* diamondPlate = dynamic_cast<vd::Sprite*>(all("name4")[1]);
    EXPECT_EQ(diamondPlate->getTexture(), "Images/NewShop/NewShopIconMoney2.png");
    auto* diamondPrice = dynamic_cast<vd::Text*>(all("name5")[1]);
    EXPECT_EQ(diamondPrice->getString(), "12");
    // Right-aligned in the plate, 20 from its right edge.
    EXPECT_FLOAT_EQ(diamondPrice->getPositionX(),
                    diamondPlate->getPositionX() + diamondPlate->getContentSize().width * 0.5f -
                        diamondPrice->getContentSize().width * 0.5f - 20);
    // The plate hangs 70 below the frame's centre and the price another 3 below the plate.
    EXPECT_FLOAT_EQ(diamondPrice->getPositionY(), origin.y - 70 - 3);
    EXPECT_EQ(dynamic_cast<vd::Sprite*>(all("name4")[0])->getTexture(),
              "Images/NewShop/NewShopIconMoney1.png");
    EXPECT_EQ(dynamic_cast<vd::Text*>(all("name5")[0])->getString(), "50");
}

// Sixteen entries need six rows of 180, which is 1080 and more than the layout's 740, so the
// scroll area has to grow. Cells are placed downwards from the templates, so these must move up by
// the same amount.
TEST_F(ShopTest, ALongCatalogueGrowsTheAreaAndRaisesTheTemplates) {
    vd::ValueVector catalogue;
    for (int i = 0; i < 15; ++i) catalogue.push_back(entry(std::to_string(i), "10", "0"));
    // Priced in both currencies: a cell without a price plate.
    catalogue.push_back(entry("99", "10", "5"));
    openShop(catalogue);

    auto* scroll = find<vd::ScrollView>("ScrollView1");
    auto* ref = find<vd::Sprite>("spBgRef");
    ASSERT_TRUE(scroll && ref);
    // Three columns of 140.
    EXPECT_FLOAT_EQ(scroll->getInnerContainerSize().width, 420);
    EXPECT_FLOAT_EQ(scroll->getInnerContainerSize().height, 6 * 180);
    // Comes to 1080 - 740 = 340, which lifts the frame template from 650 to 990.
    const float rise = 6 * 180 - 740;
    EXPECT_FLOAT_EQ(ref->getPositionY(), 650 + rise);
    // Plate and label templates rise by the same 340 as the frame. If one stayed behind, the
    // cells' parts would drift apart.
    EXPECT_FLOAT_EQ(find<vd::Sprite>("spMoneyRef")->getPositionY(), 580 + rise);
    EXPECT_FLOAT_EQ(find<vd::Text>("TextRef")->getPositionY(), 604 + rise);
    auto cells = all("name1");
    ASSERT_EQ(cells.size(), 16u);
    // Cell 15 opens the sixth row: 990 - 5 * 180 = 90, half a row above the bottom edge, so the
    // last row just fits.
    EXPECT_FLOAT_EQ(cells[15]->getPositionY(), ref->getPositionY() - 5 * 180);
    // One fewer than the cells, because the entry with two prices gets neither plate nor price
    // label. From such a cell on, indices under these names no longer match those of "name1".
    EXPECT_EQ(all("name4").size(), 15u);
    EXPECT_EQ(all("name5").size(), 15u);
}

// The first item allows at most 3 pieces and the second only 1. In the panel TextMoney2 holds the
// price of one piece and TextMoney1 the total for the current count.
TEST_F(ShopTest, DetailCountStaysBetweenOneAndTheMaximum) {
    openShop({entry("1", "50", "0", "1", "2", "3"), entry("2", "0", "8", "1", "7", "1")});
    auto* detail = openDetail(0);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(textOf("TextName"), "Item1");
    EXPECT_EQ(textOf("TextIntro"), "About 1");
    EXPECT_EQ(find<vd::Sprite>("ImageDetail")->getTexture(), "Images/NewShop/Tool/tool1.png");
    EXPECT_EQ(find<vd::Sprite>("TopDetailBg")->getTexture(),
              "Images/NewShop/NewShop_SmallFrame2.png");
    EXPECT_EQ(textOf("TextMoney2"), "50");

    // The count starts at 1, so this tap must have no effect.
    tap("btnReduce");
    EXPECT_EQ(detail->getCount(), 1);
    // The first two taps raise the count to 3 and the other three are ignored, which gives a total
    // of 3 * 50 = 150.
    for (int i = 0; i < 5; ++i) tap("btnAdd");
    EXPECT_EQ(detail->getCount(), 3);
    EXPECT_EQ(textOf("TextCount"), "3");
    EXPECT_EQ(textOf("TextMoney1"), "150");
    tap("btnReduce");
    EXPECT_EQ(textOf("TextMoney1"), "100");
    EXPECT_EQ(detail->getTotal(), 100);

    tap("btnClose");
    advance(0);
    ASSERT_EQ(screen<NewShopDetailLayer>(), nullptr);

    // A diamond item of maximum 1 never goes above 1; an unknown quality keeps the layout frame.
    detail = openDetail(1);
    ASSERT_NE(detail, nullptr);
    // Currency 2 means diamonds here, while the purchase request numbers them the other way round:
    // moneytype is 1 for diamonds and 2 for coins.
    EXPECT_EQ(detail->getCurrency(), 2);
    EXPECT_EQ(find<vd::Sprite>("TopDetailBg")->getTexture(),
              "Images/NewShop/NewShop_SmallFrame1.png");
    tap("btnAdd");
    EXPECT_EQ(detail->getCount(), 1);
    EXPECT_EQ(textOf("TextMoney2"), "8");
}

// Follows one purchase of three pieces through all its effects: the request, the stored count, the
// balance, the events, the task report, and the closing of the panel.
TEST_F(ShopTest, BuyingAnOwnedItemSetsItsCountAndDeductsTheTotal) {
    // The bought item is second in the list, so updating the wrong record, such as the first one,
    // would be noticed.
    m_data->setProAll(
        {vd::Value(vd::ValueMap{{"propid", vd::Value("4")}, {"number", vd::Value("2")}}),
         vd::Value(vd::ValueMap{{"propid", vd::Value("7")}, {"number", vd::Value("1")}})});
    // A held shop-purchase task (function 3) is advanced by the purchase.
    m_data->setTaskList({vd::Value(vd::ValueMap{{"relationid", vd::Value("R5")},
                                                {"function", vd::Value("3")},
                                                {"number", vd::Value("2")},
                                                {"dnumber", vd::Value("0")}})});
    openShop({entry("7", "50", "0")});
    openDetail(0);
    tap("btnAdd");
    tap("btnAdd");
    tap("btnBuy1");
    // Read before any further frame, so it equals the time stamp the tap put into the request.
    const std::string token = std::to_string(StringFormat::getMilliSec());
    // A second tap while waiting sends nothing.
    tap("btnBuy1");
    tap("btnBuy2");
    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    EXPECT_EQ(request.url, "http://127.0.0.1:18080/buy");
    EXPECT_EQ(request.tag, "POST TEST");
    // The whole body is compared, including the order of its fields; the stamp follows logTime
    // with no equals sign between them.
    EXPECT_EQ(request.body,
              "type=addProToUser&userid=U1&propid=7&number=3&moneytype=2&logTime" + token);

    http().replyNext(
        200, R"({"state":"success","thisprop":{"propid":"7","number":"4","propname":"Item7"}})");
    advance(0);
    // The task request goes out while the reply is being handled, so its stamp belongs to this
    // later moment and the first token would not do.
    const std::string replyToken = std::to_string(StringFormat::getMilliSec());
    // 200 - 3 * 50 = 50; the diamonds stay as they were.
    EXPECT_EQ(m_data->getUserMoney(), "50");
    EXPECT_EQ(m_data->getUserDiamond(), "20");
    const vd::ValueVector owned = m_data->getProAll();
    ASSERT_EQ(owned.size(), 2u);
    // This is the total named in the reply. Adding it to the one piece already held would give 5.
    EXPECT_EQ(field(owned[1], "number"), "4");
    // The activation field is given to newly added records, so its absence shows that the existing
    // record was updated in place.
    EXPECT_EQ(field(owned[1], "activation"), "<missing>");
    // The balance events come before the message event, and the comparison also fails on any extra
    // event.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"UpdateNewShopMoney", "UpdateGameMenuMoney",
                                                      "NewShopAlertMes"}));
    EXPECT_EQ(screen<NewShopDetailLayer>(), nullptr);
    ASSERT_EQ(http().requestCount(), 2u);
    // The task advances by 1 per purchase, not by the three pieces bought.
    EXPECT_EQ(http().requests()[1].body,
              "type=maketask&relationid=R5&number=1&logTime" + replyToken);
    // The shop heard both events: fresh balance and the toast.
    EXPECT_EQ(textOf("TextMoney1"), "50");
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip7"));
}

// The player does not own item 9 yet, so the reply has to produce a new record after the existing
// one.
TEST_F(ShopTest, BuyingANewItemAppendsAFullRecord) {
    m_data->setProAll(
        {vd::Value(vd::ValueMap{{"propid", vd::Value("4")}, {"number", vd::Value("2")}})});
    openShop({entry("9", "0", "5")});
    openDetail(0);
    tap("btnBuy2");
    ASSERT_EQ(http().requestCount(), 1u);
    // Paying in diamonds is sent as moneytype 1.
    EXPECT_NE(http().requests()[0].body.find("&number=1&moneytype=1&logTime"), std::string::npos);
    http().replyNext(200,
                     R"({"state":"success","thisprop":{"propid":"9","number":"1","propname":"Item9",
        "text":"t","prop":"1","proptouserid":"555","date":"-1","proptype":"3","fmoney":"0",
        "maxnum":"99","synthesis":"0","pid":"0","sdate":"2026-12-23","imgurl":"tool9","quality":"2"}})");
    advance(0);

    const vd::ValueVector owned = m_data->getProAll();
    ASSERT_EQ(owned.size(), 2u);
    const auto& record = owned[1].asValueMap();
    // The fifteen fields of the reply plus activation, which the client adds itself.
    EXPECT_EQ(record.size(), 16u);
    EXPECT_EQ(field(owned[1], "activation"), "0");
    EXPECT_EQ(field(owned[1], "proptouserid"), "555");
    EXPECT_EQ(field(owned[1], "sdate"), "2026-12-23");
    // 20 - 5 = 15 diamonds, while the coins are not touched.
    EXPECT_EQ(m_data->getUserDiamond(), "15");
    EXPECT_EQ(m_data->getUserMoney(), "200");
}

// Checks both sides of the limit for each currency: a total equal to the balance is sent, and one
// above it opens the notice without any request.
TEST_F(ShopTest, BalanceDecidesBetweenRequestAndShortfallNotice) {
    // Coins 200, diamonds 20. btnBuy2 always weighs the diamonds.
    const struct {
        const char* name;
        vd::Value item;
        // Taps on btnAdd, so the count is one higher. Three taps make 4 * 50 = 200 coins, exactly
        // the balance, and four make 250. For diamonds, 2 * 10 = 20 is enough and 3 * 7 = 21 is
        // not.
        int adds;
        const char* button;
        bool sends;
        // Matters only when the notice opens. The second button on a coin item compares its coin
        // price with the diamonds, 50 against 20, yet the notice carries buy flag 1 and scene flag
        // 0.
        int noticeBuyFlag;
        int noticeSceneFlag;
    } cases[] = {
        {"coins exactly enough", entry("1", "50", "0"), 3, "btnBuy1", true, 0, 0},
        {"coins short", entry("1", "50", "0"), 4, "btnBuy1", false, 1, 2},
        {"diamonds exactly enough", entry("2", "0", "10"), 1, "btnBuy1", true, 0, 0},
        {"diamonds short", entry("2", "0", "7"), 2, "btnBuy1", false, 2, 2},
        {"coin item, second button, diamonds short", entry("1", "50", "0"), 0, "btnBuy2", false, 1,
         0},
        {"coin item, second button, diamonds enough", entry("3", "15", "0"), 0, "btnBuy2", true, 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the previous case, so the count below belongs to this one.
        http().clear();
        openShop({c.item});
        openDetail(0);
        for (int i = 0; i < c.adds; ++i) tap("btnAdd");
        tap(c.button);
        advance(0);
        EXPECT_EQ(http().requestCount(), c.sends ? 1u : 0u);
        auto* notice = screen<NewShopNotEnoughLayer>();
        // The notice must be there exactly when nothing was sent, so having both or neither fails.
        ASSERT_EQ(notice != nullptr, !c.sends);
        if (notice) {
            EXPECT_EQ(notice->getBuyFlag(), c.noticeBuyFlag);
            EXPECT_EQ(notice->getSceneFlag(), c.noticeSceneFlag);
        }
    }
}

// Covers a broken transfer, a refusal by the server and two bodies that are not a JSON object. The
// last case says success, but inside an array, and must not count as a purchase.
TEST_F(ShopTest, ARefusedOrFailedPurchaseLeavesThePanelUsable) {
    const struct {
        const char* name;
        bool fail;
        const char* body;
    } cases[] = {
        {"transfer failed", true, ""},
        {"refused", false, R"({"state":"money_error"})"},
        {"not json", false, "<html>"},
        {"array", false, R"([{"state":"success"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http().clear();
        openShop({entry("7", "50", "0")});
        openDetail(0);
        tap("btnBuy1");
        ASSERT_EQ(http().requestCount(), 1u);
        if (c.fail) {
            http().failNext("timeout");
        } else {
            http().replyNext(200, c.body);
        }
        advance(0);
        ASSERT_NE(screen<NewShopDetailLayer>(), nullptr);
        // The purchase locks the buttons while it is out, so each of these outcomes has to release
        // them again.
        EXPECT_TRUE(find<vd::Button>("btnBuy1")->isEnabled());
        EXPECT_TRUE(find<vd::Button>("btnBuy2")->isEnabled());
        EXPECT_EQ(m_data->getUserMoney(), "200");
        EXPECT_TRUE(m_data->getProAll().empty());
        // No balance event and no message may go out when nothing was bought.
        EXPECT_TRUE(events().empty());
        // Still usable: a new tap sends again.
        tap("btnBuy1");
        // The second request proves that the waiting state itself was cleared, not just the look
        // of the buttons.
        EXPECT_EQ(http().requestCount(), 2u);
    }
}

// The reply arrives when the panel is already gone, so handling it must not depend on the panel
// object, and the count and price must be those that were sent.
TEST_F(ShopTest, APurchaseReachesThePlayerAsSentEvenAfterThePanelClosed) {
    openShop({entry("7", "50", "0")});
    openDetail(0);
    tap("btnAdd");
    tap("btnBuy1");
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_NE(http().requests()[0].body.find("&number=2&"), std::string::npos);
    // The count is frozen while the purchase is out.
    tap("btnAdd");
    EXPECT_EQ(textOf("TextCount"), "2");
    // Closed with the request still unanswered; the reply is supplied only after the panel is
    // gone.
    tap("btnClose");
    advance(0);
    ASSERT_EQ(screen<NewShopDetailLayer>(), nullptr);
    http().replyNext(200, R"({"state":"success","thisprop":{"propid":"7","number":"2"}})");
    advance(0);
    // Two pieces at 50 were sent, so 200 - 100 = 100 remain.
    EXPECT_EQ(m_data->getUserMoney(), "100");
    // A reply with only propid and number is enough to create the record.
    ASSERT_EQ(m_data->getProAll().size(), 1u);
    EXPECT_EQ(field(m_data->getProAll()[0], "number"), "2");
    // The shop below still hears of it.
    EXPECT_EQ(textOf("TextMoney1"), "100");
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip7"));
}

// The small and the big button of a currency must open the same list. Buy flag 1 stands for coins,
// 2 for diamonds, and scene flag 2 is expected when the list is opened from the shop.
TEST_F(ShopTest, TopUpButtonsOpenTheListForTheirCurrency) {
    const struct {
        const char* button;
        int buyFlag;
    } cases[] = {{"btnAdd1", 1}, {"btnAdd1Big", 1}, {"btnAdd2", 2}, {"btnAdd2Big", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The buttons do not depend on the catalogue, so an empty one will do. Every case starts a
        // new shop, so no list from the case before is in the way.
        openShop({});
        tap(c.button);
        auto* list = screen<NewShopNotEnoughBuyLayer>();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->getBuyFlag(), c.buyFlag);
        EXPECT_EQ(list->getSceneFlag(), 2);
        // Together with the next check this shows that only one of the two groups of packs is
        // visible at a time.
        EXPECT_EQ(visible("btn_1_1"), c.buyFlag == 1);
        EXPECT_EQ(visible("btn_2_1"), c.buyFlag == 2);
    }
    tap("btnClose");  // the list's
    tap("btnClose");  // the shop's
    advance(0);
    EXPECT_EQ(screen<NewShopLayer>(), nullptr);
}

}  // namespace
