/*
 * Tests the skill list, the upgrade pop-up it opens for a category and the completion layer shown
 * at level 10. The list requests a level table when it starts and keeps its buttons disabled until
 * the reply or failure arrives, so the fixture's openList() answers that request first. The pop-up
 * then shows the books and coins the next level needs and sends the upgrade request. The tests
 * check how accepted, refused and failed upgrades change GameData, the events and the open layers.
 */
#include <initializer_list>
#include <utility>

#include "app/GameEvents.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/items/GameGuoziCompleteLayer.h"
#include "scenes/items/GameGuoziLayer.h"
#include "scenes/items/GameGuoziUseLayer.h"
#include "scenes/items/NewShopNotEnoughLayer.h"
#include "tests/support/Harness.h"

namespace {

// Makes a GameData record from key and text pairs. A key given twice keeps its last value.
vd::Value record(std::initializer_list<std::pair<const char*, std::string>> fields) {
    vd::ValueMap map;
    for (const auto& [key, value] : fields) map[key] = vd::Value(value);
    return vd::Value(map);
}

// Level n has fraction 5n; level 4 needs 2 books of kind 2, level 10 needs one of kind 3
// after one of kind 1 (the last kind that is needed decides); the others need kind 1.
std::string levelTable() {
    // Every number goes in as text. Level 3, for example, becomes skillid "103", fraction "15",
    // money "300" and one book of kind 1.
    std::string skills;
    for (int lv = 1; lv <= 10; ++lv) {
        const std::string a = lv == 4 ? "0" : "1";
        const std::string b = lv == 4 ? "2" : "0";
        const std::string c = lv == 10 ? "1" : "0";
        // Puts the comma in front of every record but the first, as JSON allows none after the
        // last.
        if (!skills.empty()) skills += ",";
        skills += R"({"skillid":")" + std::to_string(100 + lv) + R"(","lv":")" + std::to_string(lv) +
                  R"(","fraction":")" + std::to_string(5 * lv) + R"(","money":")" +
                  std::to_string(100 * lv) + R"(","upnum_a":")" + a + R"(","upnum_b":")" + b +
                  R"(","upnum_c":")" + c + R"(","type":"1"})";
    }
    return R"({"state":"success","skills":[)" + skills + "]}";
}

// The player starts with 1000 coins and with categories 1 to 4 at levels 9, 3, 0 and 10, which
// gives one category just below the top, one in the middle, one at zero and one complete.
class SkillTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        m_data = GameData::getInstance();
        m_data->setUserID("U1");
        m_data->setUserMoney("1000");
        // One level per category, joined by hyphens in category order.
        m_data->setSkill("9-3-0-10");
    }

    /// The skills list with its level table answered.
    GameGuoziLayer* openList() {
        // Starting the layer sends the table request. It is answered here and then cleared, so
        // tests count their own requests from zero.
        auto* list = start<GameGuoziLayer>();
        http().replyNext(200, levelTable());
        advance(0);
        http().clear();
        return list;
    }

    // Gives the player one stack of books besides an unrelated item, number 40, that no upgrade
    // may touch. Book kinds 1, 2 and 3 have proptype 4, 5 and 6, so books("5", "2") means two
    // books of kind 2 with propid 45.
    void books(const std::string& proptype, const std::string& number) {
        m_data->setProAll({record({{"propid", "40"}, {"proptype", "3"}, {"number", "9"}}),
                           record({{"propid", "4" + proptype}, {"proptype", proptype},
                                   {"number", number}})});
    }

    // Reads the category's name from the game's own text table, so the tests do not depend on its
    // wording.
    std::string name(int category) {
        return StringFormat::getJsonString("TipSubCat" + std::to_string(category));
    }

    GameData* m_data = nullptr;
};

// Levels are known from GameData and appear at once, while the percentages need the table. The
// token is taken before the start because the request goes out during it.
TEST_F(SkillTest, ListShowsLevelsAndTheFractionsOfTheLevelTable) {
    const std::string token = std::to_string(StringFormat::getMilliSec());
    start<GameGuoziLayer>();
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_EQ(http().requests()[0].body, "type=getskill&logTime" + token);
    // Locked until the table arrives, along with the close button.
    EXPECT_FALSE(find<vd::Button>("btnCat1")->isEnabled());
    EXPECT_FALSE(find<vd::Button>("btnClose")->isEnabled());
    EXPECT_EQ(textOf("TextLv1"), "Lv.9");
    EXPECT_EQ(textOf("TextLv4"), "Lv.10");

    http().replyNext(200, levelTable());
    advance(0);
    EXPECT_TRUE(find<vd::Button>("btnCat1")->isEnabled());
    // Level 9 gives 5 * 9 = 45 percent.
    EXPECT_EQ(textOf("TextCat1"), name(1) + "45%");
    EXPECT_EQ(textOf("TextCat2"), name(2) + "15%");
    EXPECT_EQ(textOf("TextCat3"), name(3) + "0%");  // level 0 has no record
    EXPECT_EQ(textOf("TextCat4"), name(4) + "50%");
    auto table = m_data->getValSkill();
    // The reply is kept in GameData in the order received, so level n is found at index n - 1 and
    // table[3] is level 4.
    ASSERT_EQ(table.size(), 10u);
    EXPECT_EQ(table[3].asValueMap().at("upnum_b").asString(), "2");
}

// Whatever the reply looks like, the buttons must come back, or the player could not even leave
// the list.
TEST_F(SkillTest, FailedOrOddLevelTableRepliesKeepTheListUsable) {
    const struct {
        const char* name;
        const char* body;  // nullptr: the transfer fails
        // True where the labels must keep the text of the layout because the reply brought no
        // skills.
        bool layoutTexts;
    } cases[] = {
        {"failed transfer", nullptr, true},
        {"not JSON", "{", true},
        {"no skills", R"({"state":"success"})", true},
        {"skills not a list", R"({"skills":"none"})", false},
        {"non-object element", R"({"skills":[5,{"lv":"9","fraction":"7"}]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start<GameGuoziLayer>();
        // Read before the reply, to have something to compare with afterwards.
        const std::string layoutText = textOf("TextCat1");
        if (c.body) {
            http().replyNext(200, c.body);
        } else {
            http().failNext("refused");
        }
        advance(0);
        EXPECT_TRUE(find<vd::Button>("btnCat1")->isEnabled());
        EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
        if (c.layoutTexts) {
            EXPECT_EQ(textOf("TextCat1"), layoutText);
        }
    }
    // The last case: the text record matched, the empty one did not.
    EXPECT_EQ(textOf("TextCat1"), name(1) + "7%");
    // Category 2 is at level 3, and the only usable record is for level 9, so it falls back to 0
    // percent.
    EXPECT_EQ(textOf("TextCat2"), name(2) + "0%");
}

// A category below level 10 opens the upgrade pop-up and one at level 10 opens the completion
// layer. Closing either sends the event that makes the list reload.
TEST_F(SkillTest, CategoryOpensItsUpgradeOrItsCompletion) {
    openList();
    tap("btnCat1");
    advance(0);
    auto* upgrade = screen<GameGuoziUseLayer>();
    ASSERT_NE(upgrade, nullptr);
    EXPECT_EQ(upgrade->getCat(), 1);
    EXPECT_EQ(textOf("TextLv1"), "Lv.9");
    tap("btnClose");
    advance(0);
    EXPECT_EQ(screen<GameGuoziUseLayer>(), nullptr);
    // Closing has the list reload.
    EXPECT_EQ(events().back().name, "UpdateGuoziList");
    // The reload locks the list again, so it has to be answered before btnCat4 can react.
    ASSERT_EQ(http().requestCount(), 1u);
    http().replyNext(200, levelTable());
    advance(0);

    tap("btnCat4");
    advance(0);
    auto* complete = screen<GameGuoziCompleteLayer>();
    ASSERT_NE(complete, nullptr);
    EXPECT_EQ(complete->getCat(), 4);
    EXPECT_EQ(find<vd::Sprite>("sp1")->getTexture(), "Images/GuoZi/btnGuoCat4.png");
    EXPECT_EQ(textOf("Text1"), name(4));
    EXPECT_EQ(textOf("Text2"), "50");
    tap("btnConfirm");
    advance(0);
    EXPECT_EQ(screen<GameGuoziCompleteLayer>(), nullptr);
    EXPECT_EQ(events().back().name, "UpdateGuoziList");
}

// Level 4 costs two books of kind 2 and 400 coins. With one book and 1000 coins, only the book
// count turns red.
TEST_F(SkillTest, UpgradeShowsBooksInRedAndTooFewBooksLeadToTheShop) {
    books("5", "1");
    openList();
    tap("btnCat2");
    advance(0);
    EXPECT_EQ(textOf("TextLv1"), "Lv.3");
    EXPECT_EQ(textOf("TextLv2"), "Lv.4");
    EXPECT_EQ(textOf("Text1"), name(2) + "15%");
    EXPECT_EQ(textOf("Text2"), name(2));
    EXPECT_EQ(textOf("Text2_1"), "20");
    EXPECT_EQ(find<vd::ImageView>("ImageBook")->getTexture(), "Images/GuoZi/Book2.png");
    const std::string cheng = StringFormat::getJsonString("cheng");
    EXPECT_EQ(textOf("TextBookCount"), cheng + "2");
    EXPECT_EQ(find<vd::Text>("TextBookCount")->getTextColor(), vd::Color3B(255, 0, 0));
    EXPECT_EQ(textOf("TextMoney"), cheng + "400");
    EXPECT_EQ(find<vd::Text>("TextMoney")->getTextColor(), vd::Color3B::black());

    // Missing books lead to the shop: both skill layers close and no upgrade request is sent.
    tap("btnUp");
    advance(0);
    EXPECT_EQ(events().back().name, "OpenShopScene");
    EXPECT_EQ(screen<GameGuoziUseLayer>(), nullptr);
    EXPECT_EQ(screen<GameGuoziLayer>(), nullptr);
    EXPECT_EQ(http().requestCount(), 0u);
}

// Going from level 3 to 4 must take 400 coins and two books, advance the matching task, and leave
// the pop-up open for the next level.
TEST_F(SkillTest, AcceptedUpgradeSpendsExactlyTheNeededBooksAndShowsTheNextLevel) {
    books("5", "2");
    // A task with function 5 is the one an upgrade advances.
    m_data->setTaskList({record({{"relationid", "3"}, {"function", "5"}, {"number", "4"},
                                 {"dnumber", "1"}})});
    openList();
    tap("btnCat2");
    advance(0);
    tap("btnUp");
    ASSERT_EQ(http().requestCount(), 1u);
    // Here number is the count of books to spend and propid the item they are stored under, not
    // the level.
    EXPECT_EQ(http().requests()[0].body,
              "type=upskill&category=2&userid=U1&money=400&number=2&propid=45&logTime" +
                  std::to_string(StringFormat::getMilliSec()));
    EXPECT_FALSE(find<vd::Button>("btnUp")->isEnabled());

    http().replyNext(200, R"({"state":"success","lv":"4"})");
    advance(0);
    EXPECT_EQ(m_data->getUserMoney(), "600");
    // Only the second field moves up; the other categories keep their levels.
    EXPECT_EQ(m_data->getSkill(), "9-4-0-10");
    auto owned = m_data->getProAll();
    ASSERT_EQ(owned.size(), 1u);  // the two books were all there were
    EXPECT_EQ(owned[0].asValueMap().at("propid").asString(), "40");
    EXPECT_EQ(events().back().name, "UpdateGameMenuMoney");
    EXPECT_EQ(toasts(), std::vector<std::string>{StringFormat::getJsonString("Tip15")});
    ASSERT_EQ(http().requestCount(), 2u);
    // rfind() with position 0 tests for a prefix, which leaves the number and the time stamp out
    // of the comparison.
    EXPECT_EQ(http().requests()[1].body.rfind("type=maketask&relationid=3", 0), 0u);

    // The pop-up now offers level 5, which needs books of kind 1 that the player lacks.
    ASSERT_NE(screen<GameGuoziUseLayer>(), nullptr);
    EXPECT_TRUE(find<vd::Button>("btnUp")->isEnabled());
    EXPECT_EQ(textOf("TextLv1"), "Lv.4");
    EXPECT_EQ(textOf("TextLv2"), "Lv.5");
    EXPECT_EQ(find<vd::ImageView>("ImageBook")->getTexture(), "Images/GuoZi/Book1.png");
    EXPECT_EQ(find<vd::Text>("TextBookCount")->getTextColor(), vd::Color3B(255, 0, 0));
}

// Reaching level 10 replaces the pop-up with the completion layer of the same category.
TEST_F(SkillTest, UpgradeToTheTopLevelOpensTheCompletion) {
    // Three books of kind 1 and one of kind 3, so the request shows which stack is used: one book
    // with propid 46.
    m_data->setProAll({record({{"propid", "44"}, {"proptype", "4"}, {"number", "3"}}),
                       record({{"propid", "46"}, {"proptype", "6"}, {"number", "1"}})});
    openList();
    tap("btnCat1");
    advance(0);
    // Level 10 needs kinds 1 and 3; the last needed kind, 3, decides.
    EXPECT_EQ(find<vd::ImageView>("ImageBook")->getTexture(), "Images/GuoZi/Book3.png");
    tap("btnUp");
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_NE(http().requests()[0].body.find("&number=1&propid=46&"), std::string::npos);
    // This reply names no level, and category 1 must still go from 9 to 10.
    http().replyNext(200, R"({"state":"success"})");
    advance(0);
    EXPECT_EQ(m_data->getSkill(), "10-3-0-10");
    EXPECT_EQ(screen<GameGuoziUseLayer>(), nullptr);
    ASSERT_FALSE(events().empty());
    // The event carries the category as text, and the completion layer must open for that same
    // category.
    const RecordedEvent& allUp = events().back();
    EXPECT_EQ(allUp.name, "GuoziAllUp");
    EXPECT_TRUE(allUp.hasPayload);
    EXPECT_EQ(allUp.payload, "1");
    auto* complete = screen<GameGuoziCompleteLayer>();
    ASSERT_NE(complete, nullptr);
    EXPECT_EQ(complete->getCat(), 1);
    EXPECT_EQ(textOf("Text2"), "50");
}

// A refusal closes the pop-up and shows a message. Coins, levels and both item records must stay
// as they were, so nothing may be deducted before success is confirmed.
TEST_F(SkillTest, RefusedUpgradeIsReportedByTheListAndChangesNothing) {
    books("5", "2");
    openList();
    tap("btnCat2");
    advance(0);
    tap("btnUp");
    http().replyNext(200, R"({"state":"param_error"})");
    advance(0);
    EXPECT_EQ(screen<GameGuoziUseLayer>(), nullptr);
    EXPECT_EQ(toasts(), std::vector<std::string>{StringFormat::getJsonString("Tip16")});
    EXPECT_EQ(m_data->getUserMoney(), "1000");
    EXPECT_EQ(m_data->getSkill(), "9-3-0-10");
    EXPECT_EQ(m_data->getProAll().size(), 2u);
}

// A failed transfer differs from a refusal: the pop-up stays open with its buttons released, and
// no message appears, so the player can simply try again.
TEST_F(SkillTest, FailedUpgradeRequestLeavesThePopupUsable) {
    books("5", "2");
    openList();
    tap("btnCat2");
    advance(0);
    tap("btnUp");
    http().failNext("timeout");
    advance(0);
    ASSERT_NE(screen<GameGuoziUseLayer>(), nullptr);
    EXPECT_TRUE(find<vd::Button>("btnUp")->isEnabled());
    EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
    EXPECT_EQ(m_data->getSkill(), "9-3-0-10");
    EXPECT_TRUE(toasts().empty());
}

// There are enough books here, so the coins alone block the upgrade and the notice opens in place
// of the shop.
TEST_F(SkillTest, CoinsShortOpenTheTopUpAndItsPurchaseRefreshesThePopup) {
    books("5", "2");
    // One coin less than the 400 that level 4 costs.
    m_data->setUserMoney("399");
    openList();
    tap("btnCat2");
    advance(0);
    EXPECT_EQ(find<vd::Text>("TextMoney")->getTextColor(), vd::Color3B(255, 0, 0));
    tap("btnUp");
    advance(0);
    EXPECT_EQ(http().requestCount(), 0u);
    auto* notice = screen<NewShopNotEnoughLayer>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->getBuyFlag(), 1);
    EXPECT_EQ(notice->getSceneFlag(), 6);
    // The notice is a child of the pop-up, which therefore stays open beneath it and can be
    // refreshed afterwards.
    EXPECT_EQ(notice->getParent(), screen<GameGuoziUseLayer>());

    m_data->setUserMoney("5000");
    // Plays the part of a finished top-up. The pop-up reads the balance again on this event, and
    // 5000 coins turn the price black.
    GameEvents::dispatch(GameEvents::kUpdateGuoziUserLayer);
    EXPECT_EQ(find<vd::Text>("TextMoney")->getTextColor(), vd::Color3B::black());
}

// Category 4 has its two texts moved to the left by 12. The positions are read after the pop-up
// opened, so they already include that shift.
TEST_F(SkillTest, CategoryFourShiftsItsNextFractionOnce) {
    m_data->setSkill("1-1-1-2");
    openList();
    tap("btnCat4");
    advance(0);
    auto* upgrade = screen<GameGuoziUseLayer>();
    ASSERT_NE(upgrade, nullptr);
    const float x = find<vd::Text>("Text2_1")->getPositionX();
    const float x2 = find<vd::Text>("Text2_2")->getPositionX();
    // Filling the pop-up again must not add the shift a second time, or the texts would creep
    // further with each refresh.
    upgrade->onSend();
    EXPECT_FLOAT_EQ(find<vd::Text>("Text2_1")->getPositionX(), x);
    EXPECT_FLOAT_EQ(find<vd::Text>("Text2_2")->getPositionX(), x2);
    tap("btnClose");
    advance(0);
    // Answers the reload caused by closing, which unlocks the list for the tap on category 3.
    http().replyNext(200, levelTable());
    advance(0);
    tap("btnCat3");
    advance(0);
    // Category 3 stands where the layout put it: 12 to the right of category 4's.
    EXPECT_FLOAT_EQ(find<vd::Text>("Text2_1")->getPositionX(), x + 12);
}

}  // namespace
