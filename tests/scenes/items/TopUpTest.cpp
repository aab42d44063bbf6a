/*
 * Follows a player short of currency from the notice to the list of packs and on to the
 * confirmation, where diamonds are exchanged for coins. The buy flag picks the currency and the
 * scene flag decides which screens are told to redraw; both are handed from the notice to the list
 * and have to be set before onSend(). The fixture's 30 diamonds pay for pack 3 exactly but not for
 * pack 4, which gives most tests their success or refusal. Replies are fed by hand, and balances,
 * events and toasts are read after advance(0).
 */
#include <fstream>

#include "core/AppConfig.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/items/NewShopNotEnoughBuyDetailLayer.h"
#include "scenes/items/NewShopNotEnoughBuyLayer.h"
#include "scenes/items/NewShopNotEnoughLayer.h"
#include "tests/support/Harness.h"

namespace {

class TopUpTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        m_data = GameData::getInstance();
        m_data->setUserID("U1");
        m_data->setUserMoney("100");
        // Exactly the price of pack 3, so one exchange leaves 0 diamonds and a second is
        // impossible until the balance is set again.
        m_data->setUserDiamond("30");
    }

    NewShopNotEnoughBuyLayer* openList(int buyFlag, int sceneFlag) {
        auto* list = start<NewShopNotEnoughBuyLayer>();
        if (!list) return nullptr;
        // The flags come before onSend(), which lays out the list according to them.
        list->setBuyFlag(buyFlag);
        list->setSceneFlag(sceneFlag);
        list->onSend();
        advance(0);
        return list;
    }

    /// The list for coins, then the confirmation of pack 3 ("30-3000" in the resources).
    NewShopNotEnoughBuyDetailLayer* openPack3(int sceneFlag) {
        openList(1, sceneFlag);
        // Button names read btn_<tier>_<pack>: tier 1 holds the coin packs, tier 2 the diamond
        // packs. The result is nullptr if the tap opened no confirmation, so callers assert it.
        tap("btn_1_3");
        advance(0);
        return screen<NewShopNotEnoughBuyDetailLayer>();
    }

    // Call this before opening a list, so that the list reads the replaced texts. The keys are
    // DiaMoney plus the number of the coin pack.
    void useContentOverrides(const std::string& json) {
        const std::string path = dataDir() + "overrides.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the configuration is asked to read it.
        std::ofstream(path) << json;
        const char* argv[] = {"test", "--content-overrides", path.c_str()};
        AppConfig::getInstance()->applyCommandLine(3, argv);
    }

    // Names in the order the events were posted, counted from the start of the test and not from
    // the current case.
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : events()) names.push_back(e.name);
        return names;
    }

    GameData* m_data = nullptr;
};

TEST_F(TopUpTest, NoticeShowsItsCurrencyAndLeadsToTheList) {
    const struct {
        int buyFlag;
        const char* top;
        bool diamondText;
    } cases[] = {{1, "Images/NewShop/NotEnough/NE_Top1.png", false},
                 {2, "Images/NewShop/NotEnough/NE_Top2.png", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buyFlag);
        auto* notice = start<NewShopNotEnoughLayer>();
        ASSERT_NE(notice, nullptr);
        // Read before onSend(), because flag 1 must leave the layout's own text in place and only
        // flag 2 swaps in "NEMoney".
        const std::string layoutText = textOf("TextMid");
        notice->setBuyFlag(c.buyFlag);
        notice->setSceneFlag(4);
        notice->onSend();
        EXPECT_EQ(find<vd::Sprite>("spTop")->getTexture(), c.top);
        EXPECT_EQ(textOf("TextMid"),
                  c.diamondText ? StringFormat::getJsonString("NEMoney") : layoutText);

        tap("btnBuy");
        // The list is expected directly after the tap, with no advance() in between.
        auto* list = screen<NewShopNotEnoughBuyLayer>();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->getBuyFlag(), c.buyFlag);
        EXPECT_EQ(list->getSceneFlag(), 4);
        EXPECT_EQ(visible("spBg1"), c.buyFlag == 1);
        EXPECT_EQ(visible("btn_2_6"), c.buyFlag == 2);
    }
}

TEST_F(TopUpTest, ListShowsOneTierOrLeavesTheLayoutForAnUnknownFlag) {
    const struct {
        int buyFlag;
        // Flags 0 and 7 name no tier, and the layout as built already shows the coin tier, so they
        // expect the same as flag 1.
        bool coins, diamonds;
    } cases[] = {{1, true, false}, {2, false, true}, {0, true, false}, {7, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buyFlag);
        openList(c.buyFlag, 1);
        EXPECT_EQ(visible("spBg1"), c.coins);
        EXPECT_EQ(visible("spBg2"), c.diamonds);
        for (int k = 1; k <= 6; ++k) {
            EXPECT_EQ(visible("btn_1_" + std::to_string(k)), c.coins) << k;
            EXPECT_EQ(visible("btn_2_" + std::to_string(k)), c.diamonds) << k;
        }
    }
}

TEST_F(TopUpTest, ACoinPackTooDearForTheDiamondsOpensTheDiamondList) {
    // Pack 4 costs 68 diamonds; the player has 30.
    openList(1, 6);
    tap("btn_1_4");
    advance(0);
    EXPECT_EQ(screen<NewShopNotEnoughBuyDetailLayer>(), nullptr);
    ASSERT_TRUE(visible("btn_2_1"));
    // Tapping a diamond pack plays the button sound and nothing else: no request goes out and the
    // balance stays.
    tap("btn_2_1");
    advance(0);
    EXPECT_EQ(http().requestCount(), 0u);
    EXPECT_EQ(m_data->getUserDiamond(), "30");
    ASSERT_FALSE(audio().calls().empty());
    EXPECT_EQ(audio().calls().back().path, "Music/btnVoice.mp3");
}

TEST_F(TopUpTest, ExchangeSendsThePackAndMovesTheBalances) {
    auto* confirm = openPack3(2);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->getChoiceType(), 3);
    EXPECT_EQ(confirm->getSceneFlag(), 2);

    tap("btnConfirm");
    // Read between the two taps, to match the stamp of the first one. The second tap must add no
    // request while the first is unanswered.
    const std::string token = std::to_string(StringFormat::getMilliSec());
    tap("btnConfirm");
    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    EXPECT_EQ(request.url, "http://127.0.0.1:18080/buy");
    // money is what the player receives and smoney what it costs, both taken from the pack text
    // "30-3000".
    EXPECT_EQ(request.body, "type=diamoney&userid=U1&money=3000&smoney=30&logTime" + token);

    http().replyNext(200, R"({"state":"success"})");
    advance(0);
    // 30 - 30 = 0 diamonds and 100 + 3000 = 3100 coins. The confirmation closes and the list
    // beneath it remains.
    EXPECT_EQ(m_data->getUserDiamond(), "0");
    EXPECT_EQ(m_data->getUserMoney(), "3100");
    EXPECT_EQ(screen<NewShopNotEnoughBuyDetailLayer>(), nullptr);
    ASSERT_NE(screen<NewShopNotEnoughBuyLayer>(), nullptr);
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip7"));
}

TEST_F(TopUpTest, AnExchangeReachesThePlayerAfterItsConfirmationClosed) {
    ASSERT_NE(openPack3(1), nullptr);
    tap("btnConfirm");
    // Closes the confirmation while its request is still out. The server may already have made the
    // exchange, so the reply has to reach the balances and post its events without that layer.
    tap("btnClose");
    advance(0);
    ASSERT_EQ(screen<NewShopNotEnoughBuyDetailLayer>(), nullptr);
    http().replyNext(200, R"({"state":"success"})");
    advance(0);
    EXPECT_EQ(m_data->getUserDiamond(), "0");
    EXPECT_EQ(m_data->getUserMoney(), "3100");
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"UpdateGameMenuMoney", "NEAlertMes"}));
}

TEST_F(TopUpTest, TheListStillOpenTakesTheToastBackFromAClosedOne) {
    // The coin list, then the diamond list over it (pack 4 is too dear), closed again.
    openList(1, 1);
    tap("btn_1_4");
    advance(0);
    ASSERT_TRUE(visible("btn_2_1"));
    tap("btnClose");
    advance(0);
    // The diamond list must be gone before the next tap, which is meant for the coin list
    // underneath.
    ASSERT_FALSE(visible("btn_2_1"));
    tap("btn_1_3");
    advance(0);
    tap("btnConfirm");
    http().replyNext(200, R"({"state":"success"})");
    advance(0);
    ASSERT_FALSE(toasts().empty());
    // Had the closed diamond list kept the toast to itself, the coin list would still be open but
    // the player would see no message.
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip7"));
}

TEST_F(TopUpTest, TheSceneFlagChoosesWhoIsToldToRedraw) {
    // NEAlertMes comes last whatever the flag. Flags 0 and 3 post nothing else, the others start
    // with UpdateGameMenuMoney, and 2 and 6 put one more event in between for their own screen.
    const struct {
        int sceneFlag;
        std::vector<std::string> events;
    } cases[] = {
        {1, {"UpdateGameMenuMoney", "NEAlertMes"}},
        {2, {"UpdateGameMenuMoney", "UpdateNewShopMoney", "NEAlertMes"}},
        {3, {"NEAlertMes"}},
        {4, {"UpdateGameMenuMoney", "NEAlertMes"}},
        {5, {"UpdateGameMenuMoney", "NEAlertMes"}},
        {6, {"UpdateGameMenuMoney", "UpdateGuoziUserLayer", "NEAlertMes"}},
        {7, {"UpdateGameMenuMoney", "NEAlertMes"}},
        {0, {"NEAlertMes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sceneFlag);
        // The previous case spent all 30 diamonds and raised the coins to 3100. Without this reset
        // the next case could not afford pack 3.
        m_data->setUserDiamond("30");
        m_data->setUserMoney("100");
        http().clear();
        // Earlier cases' events are still in the list, so its length is noted here and the
        // comparison starts from that offset.
        const size_t before = events().size();
        ASSERT_NE(openPack3(c.sceneFlag), nullptr);
        tap("btnConfirm");
        http().replyNext(200, R"({"state":"success"})");
        advance(0);
        const std::vector<std::string> all = eventNames();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), c.events);
        EXPECT_EQ(m_data->getUserMoney(), "3100");
    }
}

TEST_F(TopUpTest, RepliesThatAreNotSuccessChangeNoBalance) {
    const struct {
        const char* name;
        bool fail;
        const char* body;
        // A readable refusal closes the confirmation. A failed transfer, broken JSON or a reply
        // lacking "state" keeps it open, even when another field says "success".
        bool staysOpen;
    } cases[] = {
        {"transfer failed", true, "", true},
        {"refused", false, R"({"state":"money_error"})", false},
        {"no state", false, R"({"result":"success"})", true},
        {"not json", false, "oops", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the request count, so the 2 expected below means this case's first attempt plus
        // its retry.
        http().clear();
        ASSERT_NE(openPack3(1), nullptr);
        tap("btnConfirm");
        if (c.fail) {
            http().failNext("refused");
        } else {
            http().replyNext(200, c.body);
        }
        advance(0);
        EXPECT_EQ(m_data->getUserDiamond(), "30");
        EXPECT_EQ(m_data->getUserMoney(), "100");
        EXPECT_TRUE(events().empty());
        EXPECT_EQ(screen<NewShopNotEnoughBuyDetailLayer>() != nullptr, c.staysOpen);
        if (c.staysOpen) {
            tap("btnConfirm");
            EXPECT_EQ(http().requestCount(), 2u) << "confirm enabled again";
        }
    }
}

TEST_F(TopUpTest, ConfirmRechecksTheDiamonds) {
    ASSERT_NE(openPack3(1), nullptr);
    // The balance drops after the confirmation has opened, so the check made by the list is out of
    // date. With 29 against a price of 30, confirming must show Tip2, send nothing and stay open.
    m_data->setUserDiamond("29");
    tap("btnConfirm");
    EXPECT_EQ(http().requestCount(), 0u);
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip2"));
    ASSERT_NE(screen<NewShopNotEnoughBuyDetailLayer>(), nullptr);

    tap("btnClose");
    advance(0);
    EXPECT_EQ(screen<NewShopNotEnoughBuyDetailLayer>(), nullptr);
    EXPECT_NE(screen<NewShopNotEnoughBuyLayer>(), nullptr);
}

TEST_F(TopUpTest, APackWithoutBothFiguresSendsNothing) {
    // A full pack text is "cost-amount". DiaMoney3 keeps just the cost and DiaMoney5 has neither,
    // so the two are stopped at different stages.
    useContentOverrides(R"({"DiaMoney3": "30", "DiaMoney5": ""})");
    // "30" alone: the list still reads a price and opens the confirmation, which needs both.
    ASSERT_NE(openPack3(1), nullptr);
    tap("btnConfirm");
    EXPECT_EQ(http().requestCount(), 0u);
    // An empty pack does nothing at all.
    tap("btnClose");
    advance(0);
    tap("btn_1_5");
    advance(0);
    EXPECT_EQ(screen<NewShopNotEnoughBuyDetailLayer>(), nullptr);
    EXPECT_EQ(m_data->getUserDiamond(), "30");
}

TEST_F(TopUpTest, EachTileSaysWhatItsPackGivesAndCosts) {
    useContentOverrides(R"({"DiaMoney2": "15-1500", "DiaMoney3": "30"})");
    openList(1, 1);
    const auto tileText = [this](const std::string& button, const char* label) {
        // A missing label, or a child that is not a Text, makes the cast yield nullptr and reads
        // "(none)". That keeps it apart from a label that exists but is empty, which the pack "30"
        // expects.
        auto* text = dynamic_cast<vd::Text*>(find<vd::Button>(button)->getChildByName(label));
        return text ? text->getString() : std::string("(none)");
    };
    // "15-1500" splits at the dash: the second figure is the coins given, the first the diamonds
    // charged.
    EXPECT_EQ(tileText("btn_1_2", "TextAmount"), "1500 铜钱");
    EXPECT_EQ(tileText("btn_1_2", "TextPrice"), "15 钻石");
    // Pack 6 is not overridden, so its text still comes from the resources.
    EXPECT_EQ(tileText("btn_1_6", "TextAmount"), "32800 铜钱");
    // A pack text without both figures shows neither rather than half a bargain.
    EXPECT_EQ(tileText("btn_1_3", "TextAmount"), "");
    EXPECT_EQ(tileText("btn_1_3", "TextPrice"), "");
    // The diamond tiles carry a "not yet available" text in place of a price, even though this
    // list was opened on the coin tier and they are hidden.
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(tileText("btn_2_" + std::to_string(k), "TextPrice"), "暂未开放") << k;
}

TEST_F(TopUpTest, APopUpOverAPopUpDimsTheScreenOnlyALittleMore) {
    auto* notice = start<NewShopNotEnoughLayer>();
    ASSERT_NE(notice, nullptr);
    notice->setBuyFlag(1);
    notice->onSend();
    tap("btnBuy");
    auto* list = screen<NewShopNotEnoughBuyLayer>();
    ASSERT_NE(list, nullptr);
    // The notice stays alive under the list, so both shades are drawn and their darkening adds up.
    const uint8_t under = notice->getRoot()->getChildByName("imgShade")->getOpacity();
    const uint8_t over = list->getRoot()->getChildByName("imgShade")->getOpacity();
    EXPECT_EQ(under, 160);
    // The product is computed as int, so 160 * 2 = 320 does not wrap, and 320 / 3 rounds down to
    // 106. The upper shade may therefore lie between 1 and 105: visible, but clearly lighter than
    // the lower one.
    EXPECT_LT(over, under * 2 / 3);
    EXPECT_GT(over, 0);
}

}  // namespace
