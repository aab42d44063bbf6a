/*
 * Drives the synthesis panel through simulated taps and hand-fed HTTP replies, checking what it
 * shows, sends and changes. The fixture fills the shared GameData with a player, a coin balance
 * and a one-entry catalogue. open() then builds the package over the owned items, taps the
 * material's tile and hands back the panel that appears. From there a test taps buttons, answers
 * the waiting request, runs advance(0) and reads back texts, balance, events and toasts.
 * Catalogue, money and tasks have to be in GameData before the step that reads them, so they are
 * set before open().
 */
#include <initializer_list>
#include <utility>

#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "scenes/items/GameSynthesisLayer.h"
#include "scenes/items/NewPackageLayer.h"
#include "scenes/items/NewShopNotEnoughLayer.h"
#include "tests/support/Harness.h"

namespace {

// Numbers are stored as strings too, so callers write "10" rather than 10. A key given twice keeps
// its last value.
vd::Value record(std::initializer_list<std::pair<const char*, std::string>> fields) {
    vd::ValueMap map;
    for (const auto& [key, value] : fields) map[key] = vd::Value(value);
    return vd::Value(map);
}

/// A material of kind `proptype` with `pieces`, combining into result "30".
vd::Value material(const std::string& proptype, const std::string& pieces,
                   const std::string& pid = "30") {
    // pid is the link to the catalogue: it has to equal the propid of an entry there for the panel
    // to have a result. The default "30" matches useResult(), while "99" matches nothing.
    return record({{"propid", "20"}, {"proptype", proptype}, {"propname", "Leaf"},
                   {"number", pieces}, {"pid", pid}, {"imgurl", "leaf"}, {"quality", "3"},
                   {"proptouserid", "h20"}});
}

class SynthesisTest : public Harness {
protected:
    void SetUp() override {
        // The defaults give round sums: 3 pieces and 100 coins per combination, at most 5 results
        // held, and 1000 coins, enough for ten fees.
        Harness::SetUp();
        m_data = GameData::getInstance();
        m_data->setUserID("U1");
        m_data->setUserMoney("1000");
        useResult("3", "100", "5");
    }

    // Sets the catalogue to the single entry "30". The arguments are the pieces needed per
    // combination, the fee per combination and the most of the result a player may hold.
    void useResult(const std::string& need, const std::string& fee, const std::string& limit) {
        m_data->setShopProAll({record({{"propid", "30"}, {"propname", "Scroll"}, {"imgurl", "scroll"},
                                       {"synthesis", need}, {"fmoney", fee}, {"maxnum", limit},
                                       {"quality", "2"}})});
    }

    /// Opens the package over the material (first) and what else is owned, then its tile.
    GameSynthesisLayer* open(const vd::Value& item, vd::ValueVector more = {}) {
        more.insert(more.begin(), item);
        m_data->setProAll(more);
        start<NewPackageLayer>();
        // Takes the first child named "name1", which is why the material is put at the front of
        // the list. Leaving the loop right after the tap avoids walking on through children the
        // tap may have changed.
        for (const auto& child : find<vd::ScrollView>("ScrollView1")->getChildren()) {
            if (child->getName() == "name1") {
                ScreenDriver::tapPoint(ScreenDriver::centreOf(child.get()));
                break;
            }
        }
        // The panel is looked up after a zero-length step. The result is nullptr when no panel
        // opened, so callers that use the pointer assert it first.
        advance(0);
        return screen<GameSynthesisLayer>();
    }

    void tapTimes(const std::string& name, int n) {
        for (int i = 0; i < n; ++i) tap(name);
    }

    // Points at the singleton and is not owned. Values set in one case stay for the next case of
    // the same test unless set again.
    GameData* m_data = nullptr;
};

TEST_F(SynthesisTest, PanelShowsTheMaterialAndItsResult) {
    // Material and result have different qualities, 3 and 2, so the frame checks below also catch
    // a mix-up of the two sides: the frame number follows the quality.
    ASSERT_NE(open(material("7", "10"), {record({{"propid", "30"}, {"number", "1"}})}), nullptr);
    EXPECT_EQ(textOf("TextName1"), "Leaf");
    EXPECT_EQ(textOf("TextCount1"), "10");
    EXPECT_EQ(find<vd::Sprite>("spImage1")->getTexture(), "Images/NewShop/Tool/leaf.png");
    EXPECT_EQ(find<vd::Sprite>("DetailBg1")->getTexture(), "Images/NewShop/NewShop_SmallFrame3.png");
    EXPECT_EQ(textOf("TextName2"), "Scroll");
    EXPECT_EQ(textOf("TextCount2"), "1");
    EXPECT_EQ(find<vd::Sprite>("spImage2")->getTexture(), "Images/NewShop/Tool/scroll.png");
    EXPECT_EQ(find<vd::Sprite>("DetailBg2")->getTexture(), "Images/NewShop/NewShop_SmallFrame2.png");
    EXPECT_EQ(textOf("TextTop"), "3" + StringFormat::getJsonString("Tip8") + "1");
    EXPECT_EQ(textOf("TextConsume"), "100");
}

// The ceiling is the smaller of pieces / need, rounded down, and limit minus held. In the first
// case 10 / 3 gives 3 and 5 - 1 gives 4, so 3 wins; in the second 30 / 3 gives 10 and the limit's
// 4 wins. Coins do not interfere, as the dearest case costs 400 of 1000.
TEST_F(SynthesisTest, CountStopsAtWhatMaterialAndHoldingLimitAllow) {
    const struct {
        const char* name;
        const char* pieces;
        const char* limit;
        const char* resultOwned;  // nullptr: not owned
        int most;
    } cases[] = {
        {"material binds: 10 pieces, 3 each", "10", "5", "1", 3},
        {"limit binds: 5 minus 1 held", "30", "5", "1", 4},
        {"result not owned counts as 0", "30", "2", nullptr, 2},
        {"exactly enough for one", "3", "5", "1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useResult("3", "100", c.limit);
        vd::ValueVector more;
        if (c.resultOwned) more.push_back(record({{"propid", "30"}, {"number", c.resultOwned}}));
        auto* layer = open(material("7", c.pieces), more);
        ASSERT_NE(layer, nullptr);
        // For a result that is not owned, the held count must keep whatever text it had on
        // opening, so that text is remembered instead of assumed.
        const std::string layoutCount2 = textOf("TextCount2");
        // Six taps are more than any case can use: the highest ceiling, 4, is reached after three.
        // The surplus taps show that the count stops there.
        tapTimes("btnAdd", 6);
        EXPECT_EQ(layer->getCount(), c.most);
        EXPECT_EQ(textOf("TextCurCount"), std::to_string(c.most));
        EXPECT_EQ(textOf("TextConsume"), std::to_string(c.most * 100));
        if (!c.resultOwned) {
            EXPECT_EQ(textOf("TextCount2"), layoutCount2);
        }

        // The way down stops at 1, not 0, and the fee returns to that of a single combination.
        tapTimes("btnReduce", 6);
        EXPECT_EQ(layer->getCount(), 1);
        EXPECT_EQ(textOf("TextConsume"), "100");
    }
}

TEST_F(SynthesisTest, CombiningTwoSendsTheCountAndFeeAndDeductsOnSuccess) {
    // The task has to be in place before the success reply, because that reply triggers the
    // maketask request checked at the end, which carries this relationid.
    m_data->setTaskList({record({{"relationid", "8"}, {"function", "6"}, {"number", "2"},
                                 {"dnumber", "0"}})});
    open(material("7", "10"));
    tap("btnAdd");
    tap("btnHe");
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_EQ(http().requests()[0].url, "http://127.0.0.1:18080/buy");
    // fmoney and synthesis are sent per combination, 100 and 3, and are not multiplied by
    // number=2. The time stamp is read again after the tap, so the comparison relies on the clock
    // standing still in between.
    EXPECT_EQ(http().requests()[0].body,
              "type=useProp&prop=2&propid=20&userid=U1&number=2&fmoney=100&synthesis=3&logTime" +
                  std::to_string(StringFormat::getMilliSec()));
    EXPECT_FALSE(find<vd::Button>("btnHe")->isEnabled());
    // The button is disabled while the request is out, so a second tap must not buy twice.
    tap("btnHe");
    EXPECT_EQ(http().requestCount(), 1u);

    http().replyNext(200, R"({"type":"synthesis","state":"0"})");
    advance(0);
    // Two combinations at 100 each: 1000 - 200 = 800.
    EXPECT_EQ(m_data->getUserMoney(), "800");
    EXPECT_EQ(screen<GameSynthesisLayer>(), nullptr);
    std::vector<std::string> names;
    for (const auto& e : events()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"NewPackageAlertMesSyn", "UpdateGameMenuMoney",
                                               "UpdatePackageListFromServer"}));
    EXPECT_EQ(toasts(), std::vector<std::string>{StringFormat::getJsonString("Tip14")});
    // Task report of kind 6, then the package's refresh from the server.
    auto requests = http().requests();
    ASSERT_EQ(requests.size(), 3u);
    // rfind with position 0 can match only at the start, so this is a prefix test that ignores the
    // rest of the body.
    EXPECT_EQ(requests[1].body.rfind("type=maketask&relationid=8", 0), 0u);
    EXPECT_EQ(requests[2].body.rfind("type=getthispro", 0), 0u);
}

TEST_F(SynthesisTest, TheCountIsFrozenWhileItsRequestIsOutAndTheFeeSentIsDeducted) {
    open(material("7", "10"));
    tap("btnAdd");
    tap("btnHe");
    ASSERT_EQ(http().requestCount(), 1u);
    // Ten pieces would allow a third combination, so this tap would count if the panel were not
    // waiting. The total would then read 300 and the balance could end at 700 instead of 800.
    tap("btnAdd");
    EXPECT_EQ(textOf("TextCurCount"), "2");
    EXPECT_EQ(textOf("TextConsume"), "200");
    http().replyNext(200, R"({"type":"synthesis","state":"0"})");
    advance(0);
    EXPECT_EQ(m_data->getUserMoney(), "800");
}

TEST_F(SynthesisTest, RefusalsShowTheirToastAndSendNothing) {
    // Each row breaks one condition: pid "99" is not in the catalogue, 2 pieces are fewer than 3,
    // 5 held equals the limit of 5, and 99 coins fall one short of the fee.
    const struct {
        const char* name;
        vd::Value item;
        const char* result;  // held count of the result, nullptr for none
        const char* money;
        const char* tip;     // nullptr: the coin shortfall notice opens
    } cases[] = {
        {"no result in the catalogue", material("7", "10", "99"), nullptr, "1000", "Tip19"},
        {"too little material", material("7", "2"), nullptr, "1000", "Tip12"},
        {"holding limit reached", material("7", "10"), "5", "1000", "Tip11"},
        {"coins short", material("7", "10"), nullptr, "99", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_data->setUserMoney(c.money);
        vd::ValueVector more;
        if (c.result) more.push_back(record({{"propid", "30"}, {"number", c.result}}));
        open(c.item, more);
        // Clearing after open() leaves the zero check below to cover the taps alone.
        http().clear();
        tap("btnAdd");  // does nothing without a result
        tap("btnHe");
        advance(0);
        EXPECT_EQ(http().requestCount(), 0u);
        ASSERT_NE(screen<GameSynthesisLayer>(), nullptr);
        if (c.tip) {
            EXPECT_EQ(toasts(), std::vector<std::string>{StringFormat::getJsonString(c.tip)});
            EXPECT_EQ(screen<NewShopNotEnoughLayer>(), nullptr);
        } else {
            // The notice is a child of the panel, so the panel stays open beneath it. Buy flag 1
            // asks for coins, and scene flag 4 travels on with the notice.
            auto* notice = screen<NewShopNotEnoughLayer>();
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->getBuyFlag(), 1);
            EXPECT_EQ(notice->getSceneFlag(), 4);
            EXPECT_EQ(notice->getParent(), screen<GameSynthesisLayer>());
        }
    }
}

TEST_F(SynthesisTest, BooksTooFewOpenTheShopAndCloseThePackage) {
    // Same shortage as the "too little material" case, but kind "4" instead of "7" leads to the
    // shop rather than to a toast.
    open(material("4", "2"));
    tap("btnHe");
    advance(0);
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back().name, "OpenShopScene");
    EXPECT_EQ(screen<GameSynthesisLayer>(), nullptr);
    EXPECT_EQ(screen<NewPackageLayer>(), nullptr);
    EXPECT_EQ(http().requestCount(), 0u);
}

// An answer with a state other than "0" closes the panel, while a reply that cannot be used leaves
// it open with its buttons enabled for another try. In both situations the coins stay at 1000 and
// the package stays open.
TEST_F(SynthesisTest, RepliesOtherThanSuccess) {
    const struct {
        const char* name;
        const char* body;  // nullptr: the transfer fails
        bool stays;
    } cases[] = {
        {"refused state", R"({"type":"synthesis","state":"max_error"})", false},
        {"failed transfer", nullptr, true},
        {"not JSON", "<html>", true},
        {"other type", R"({"type":"error","state":"0"})", true},
        {"no state", R"({"type":"synthesis"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(material("7", "10"));
        tap("btnHe");
        if (c.body) {
            http().replyNext(200, c.body);
        } else {
            http().failNext("reset");
        }
        advance(0);
        EXPECT_EQ(m_data->getUserMoney(), "1000");
        EXPECT_EQ(screen<GameSynthesisLayer>() != nullptr, c.stays);
        EXPECT_NE(screen<NewPackageLayer>(), nullptr);
        if (c.stays) {
            EXPECT_TRUE(find<vd::Button>("btnHe")->isEnabled());
            EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
        }
    }
    // Events pile up over the whole test, so one check after the loop covers the five cases.
    EXPECT_TRUE(events().empty());
}

}  // namespace
