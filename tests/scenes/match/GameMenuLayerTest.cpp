/*
 * Checks the main menu: what it resets and shows when built, what its buttons open, how it answers
 * named events, and its row of status icons. The tests put the player's state into GameData and
 * the key store first and then start the menu, because it reads them while being built; later
 * changes reach it through GameEvents or the global timers. Several tests start the menu again in
 * a loop, so they clear the connection or the recorded sounds between passes.
 */
#include <filesystem>
#include <fstream>

#include "app/GameEvents.h"
#include "core/GlobalTimer.h"
#include "core/StringFormat.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/match/GameLoadingLayer.h"
#include "scenes/match/GameMatchLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "scenes/match/GameMenuTipLayer.h"
#include "scenes/items/GameGuoziLayer.h"
#include "scenes/items/NewPackageLayer.h"
#include "scenes/items/NewShopLayer.h"
#include "scenes/items/NewShopNotEnoughBuyLayer.h"
#include "scenes/library/GameSubLibLayer.h"
#include "scenes/social/GameRankListLayer.h"
#include "scenes/social/GameSettingLayer.h"
#include "scenes/tasks/GameTaskLayer.h"
#include "tests/scenes/match/MatchFixture.h"

#include <functional>

namespace {

// Wraps the map in a Value, the form in which the catalogue and the worn items are listed.
vd::Value record(std::initializer_list<std::pair<const std::string, vd::Value>> entries) {
    return vd::Value(vd::ValueMap(entries));
}

std::string waitToOpen() { return StringFormat::getJsonString("WaitToOpen"); }

}  // namespace

class GameMenuLayerTest : public MatchFixture {
protected:
    GameLoadingLayer* loading() { return screen<GameLoadingLayer>(); }
    // Counts the button sounds since the calls were last cleared; music calls are recorded in the
    // same list and must not be counted.
    int clicks() {
        int n = 0;
        for (const auto& call : audio().calls()) {
            if (call.path == "Music/btnVoice.mp3") ++n;
        }
        return n;
    }
};

// Fills GameData with the leftovers of a match and expects them gone after the build, while the
// player's own details are shown.
TEST_F(GameMenuLayerTest, BuildShowsThePlayerAndForgetsTheLastMatch) {
    auto* data = GameData::getInstance();
    const std::string headDir = dataDir() + "WeChat/Head/";
    std::filesystem::create_directories(headDir);
    // The opponent's avatar is cached as a file named after the user id, and the menu removes it
    // with the rest of the match.
    std::ofstream(headDir + "rival-7.png") << "png";
    data->setOtherInfo({{"userid", vd::Value("rival-7")}});
    data->setSubInfo({{"title", vd::Value("q")}});
    data->setCurGameSubCount(3);
    data->setSubjectCount(5);
    data->setUserType("A");
    data->setUserHeadSelfImgUrl("http://img.test/u/0");
    data->setFlyWord("花");
    // A leftover resume flag must not survive either, or the next match would begin as a resumed
    // one.
    data->setIsRecon(true);

    start<GameMenuLayer>();

    EXPECT_FALSE(std::filesystem::exists(headDir + "rival-7.png"));
    EXPECT_TRUE(data->getOtherInfo().empty());
    EXPECT_TRUE(data->getSubInfo().empty());
    EXPECT_EQ(data->getCurGameSubCount(), 0);
    EXPECT_EQ(data->getSubjectCount(), 0);
    EXPECT_EQ(data->getUserType(), "");
    EXPECT_EQ(data->getFlyWord(), "");
    EXPECT_FALSE(data->getIsRecon());

    EXPECT_EQ(textOf("TextUserName"), "Li");
    EXPECT_EQ(textOf("TextUserLevel"), "4");
    EXPECT_EQ(textOf("TextUserStar"), "2");
    EXPECT_EQ(textOf("TextMoney1"), "1000");
    EXPECT_EQ(textOf("TextMoney2"), "12");
    EXPECT_EQ(textOf("TextUserDan"), "举人");
    EXPECT_EQ(find<vd::Sprite>("spUserDan")->getTexture(), "Images/UserDan/UserDan3.png");
    EXPECT_EQ(textOf("TextCost"), "消耗300铜钱");
    EXPECT_FALSE(visible("spHeadRef"));
    EXPECT_TRUE(audio().isBackgroundMusicPlaying());

    // No cached own avatar: it is downloaded at size 96.
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_EQ(http().requests()[0].tag, "TAGHEADIMG");
    EXPECT_EQ(http().requests()[0].url, "http://img.test/u/96");
}

// From WeChat/Head/ the id "../../WeChat" climbs two folders, so adding .png to it would name
// exactly the file written here. An id with path parts must therefore be left out of the clean-up.
TEST_F(GameMenuLayerTest, AnUnsafeOpponentIdDeletesNothing) {
    std::ofstream(dataDir() + "WeChat.png") << "keep";
    GameData::getInstance()->setOtherInfo({{"userid", vd::Value("../../WeChat")}});
    start<GameMenuLayer>();
    EXPECT_TRUE(std::filesystem::exists(dataDir() + "WeChat.png"));
}

// Having exactly the cost is enough, one coin less leads to the top-up screen, and a dan without a
// cost record plays for nothing, even with no coins.
TEST_F(GameMenuLayerTest, EntryCostDecidesBetweenMatchAndTopUp) {
    struct Case {
        const char* name;
        const char* dan;
        const char* money;
        bool starts;
    } cases[] = {
        {"coins equal to the cost", "3", "300", true},
        {"one coin short", "3", "299", false},
        {"dan without a cost record", "7", "0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameData::getInstance()->setUserDan(c.dan);
        GameData::getInstance()->setUserMoney(c.money);
        start<GameMenuLayer>();
        tap("btnMatch");
        advance(0);
        if (c.starts) {
            // ASSERT is needed before the pointer is used; it ends the test instead of running
            // into a null layer.
            ASSERT_NE(loading(), nullptr);
            EXPECT_EQ(loading()->getGameType(), 1);
            EXPECT_TRUE(m_peer.accept());
            EXPECT_TRUE(toasts().empty());
        } else {
            EXPECT_EQ(loading(), nullptr);
            auto* topUp = screen<NewShopNotEnoughBuyLayer>();
            ASSERT_NE(topUp, nullptr);
            EXPECT_EQ(topUp->getBuyFlag(), 1);
            // The scene flag tells the top-up screen where it was opened from: 5 for the match
            // button, 1 for the menu's add buttons.
            EXPECT_EQ(topUp->getSceneFlag(), 5);
            EXPECT_FLOAT_EQ(topUp->getScale(), 1.0f);  // no opening animation from here
        }
        // A started match leaves an open connection, which must not carry over into the next case.
        SocketClient::construct()->clear();
    }
}

TEST_F(GameMenuLayerTest, MatchPopupOpensWithTheScaleAnimation) {
    start<GameMenuLayer>();
    tap("btnMatch");
    ASSERT_NE(loading(), nullptr);
    advance(0.3);
    // The pop-up overshoots to 1.1 at 0.3 s and settles at 1.0 by 0.6 s.
    EXPECT_NEAR(loading()->getScale(), 1.1f, 0.01f);
    advance(0.3);
    EXPECT_NEAR(loading()->getScale(), 1.0f, 0.01f);
    EXPECT_EQ(loading()->getPosition(), vd::Vec2(0, 0));
    EXPECT_EQ(loading()->getLocalZOrder(), 100);
}

// Unlike the match button, this one opens the layer at full scale at once and without the button
// sound; game type 2 tells it which match to join.
TEST_F(GameMenuLayerTest, FlyButtonOpensTheLoadingLayerSilently) {
    start<GameMenuLayer>();
    // Cleared after the build, so that only sounds from the tap onwards are counted.
    audio().clearCalls();
    tap("btnPoetry");
    ASSERT_NE(loading(), nullptr);
    EXPECT_EQ(loading()->getGameType(), 2);
    EXPECT_EQ(loading()->getScale(), 1.0f);
    EXPECT_EQ(clicks(), 0);
    EXPECT_TRUE(m_peer.accept());
}

// Runs one check for each button, on a menu built afresh so that the previous pop-up cannot cover
// it. The press must give one button sound and no toast.
TEST_F(GameMenuLayerTest, ButtonsOpenTheirPopUps) {
    using Check = std::function<bool()>;
    struct Case {
        const char* button;
        Check opened;
    };
    // Returns a check to be run after the tap. The flag is captured by value because the outer
    // call has long returned by then.
    auto topUp = [](int buyFlag) {
        return [buyFlag] {
            auto* layer = screen<NewShopNotEnoughBuyLayer>();
            return layer && layer->getBuyFlag() == buyFlag && layer->getSceneFlag() == 1 &&
                   layer->getLocalZOrder() == 100;
        };
    };
    const Case cases[] = {
        {"btnGuozi", [] { return screen<GameGuoziLayer>() != nullptr; }},
        {"btnShop", [] { return screen<NewShopLayer>() != nullptr; }},
        {"btnPack", [] { return screen<NewPackageLayer>() != nullptr; }},
        {"btnRank", [] { return screen<GameRankListLayer>() != nullptr; }},
        {"btnTask", [] { return screen<GameTaskLayer>() != nullptr; }},
        {"btnSetting", [] { return screen<GameSettingLayer>() != nullptr; }},
        {"btnAdd1", topUp(1)},
        {"btnAdd1Big", topUp(1)},
        {"btnAdd2", topUp(2)},
        {"btnAdd2Big", topUp(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        start<GameMenuLayer>();
        audio().clearCalls();
        tap(c.button);
        advance(0);
        EXPECT_TRUE(c.opened());
        EXPECT_EQ(clicks(), 1);
        EXPECT_TRUE(toasts().empty());
    }
}

TEST_F(GameMenuLayerTest, ActivityButtonIsNotOpenYetAndLibraryFlipsToItsScreen) {
    start<GameMenuLayer>();
    tap("btnAct");
    advance(0);
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts().back(), waitToOpen());

    tap("btnSub");
    // Opening the library replaces the menu with a flip, and 0.6 s lets it finish before the menu
    // is expected gone.
    advance(0.6);
    EXPECT_NE(screen<GameSubLibLayer>(), nullptr);
    EXPECT_EQ(screen<GameMenuLayer>(), nullptr);
}

// Two menus are started in a row. A single toast for the sound event shows that the older one no
// longer answers along with the newest.
TEST_F(GameMenuLayerTest, NamedEventsReachTheNewestMenu) {
    start<GameMenuLayer>();
    start<GameMenuLayer>();
    GameData::getInstance()->setUserMoney("77");
    GameData::getInstance()->setUserDiamond("5");
    GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
    EXPECT_EQ(textOf("TextMoney1"), "77");
    EXPECT_EQ(textOf("TextMoney2"), "5");

    audio().clearCalls();
    GameEvents::dispatch(GameEvents::kUpdateSound);
    advance(0);
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("SettingSuccess"));
    ASSERT_GE(audio().calls().size(), 2u);
    // The order matters: the old music is stopped before the menu's track is started.
    EXPECT_EQ(audio().calls()[0].op, "stopBackgroundMusic");
    EXPECT_EQ(audio().calls()[1].path, "Music/MusicMenu.mp3");

    GameEvents::dispatch(GameEvents::kOpenShopScene);
    advance(0);
    EXPECT_NE(screen<NewShopLayer>(), nullptr);
}

// Adds a catalogue of four items and binds the two tool timers. Types 8 and 2 get a status icon,
// while the item of type 4 is there to be skipped.
class GameMenuStatusTest : public GameMenuLayerTest {
protected:
    void SetUp() override {
        GameMenuLayerTest::SetUp();
        auto* data = GameData::getInstance();
        data->setShopProAll({
            record({{"propid", vd::Value("21")}, {"proptype", vd::Value("8")}, {"imgurl", vd::Value("card")},
                    {"text", vd::Value("双倍积分")}, {"date", vd::Value("-1")}}),
            record({{"propid", vd::Value("30")}, {"proptype", vd::Value("4")}, {"imgurl", vd::Value("book")}}),
            record({{"propid", vd::Value("12")}, {"proptype", vd::Value("2")}, {"imgurl", vd::Value("clock")},
                    {"date", vd::Value("1")}}),
            record({{"propid", vd::Value("22")}, {"proptype", vd::Value("8")}, {"imgurl", vd::Value("lamp")},
                    {"date", vd::Value("-1")}}),
        });
        // The first timer belongs to item 12 in the catalogue. The second points to 99, which the
        // catalogue lacks, so its label has no icon to sit by.
        store().setIntegerForKey("ToolTime1PropId", 12);
        store().setIntegerForKey("ToolTime2PropId", 99);
    }

    void TearDown() override {
        // The timers are global and would keep running into the next test.
        GlobalTimer::gTime1()->Close();
        GlobalTimer::gTime2()->Close();
        GameMenuLayerTest::TearDown();
    }

    // Icons are named "name1" followed by the item id, so item 21 is found as name121.
    vd::Button* icon(const std::string& propid) { return find<vd::Button>("name1" + propid); }
};

TEST_F(GameMenuStatusTest, IconsFollowTheCatalogueATouchTargetApart) {
    auto* menu = start<GameMenuLayer>();
    const vd::Vec2 origin = find<vd::Button>("btnStatusRef")->getPosition();
    const char* ids[] = {"21", "12", "22"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(ids[k]);
        ASSERT_NE(icon(ids[k]), nullptr);
        // Icons stand 48 points apart, at 0, 48 and 96 from the reference. Item 12 comes third in
        // the catalogue but takes the second place, so the skipped item leaves no gap.
        EXPECT_EQ(icon(ids[k])->getPosition(), vd::Vec2(origin.x + 48.0f * k, origin.y));
        EXPECT_EQ(icon(ids[k])->getTag(), std::stoi(ids[k]));
    }
    EXPECT_EQ(vd::tryFind<vd::Button>(menu->getRoot(), "name130"), nullptr);
    // The _g picture is the inactive one; nothing is worn in this test.
    EXPECT_EQ(icon("21")->getNormalTexture(), "Images/NewShop/Tool/card_status_g.png");

    // A rebuild replaces the row instead of adding to it.
    GameEvents::dispatch(GameEvents::kUpdateGameStatus);
    EXPECT_EQ(ScreenDriver::findAll("name121").size(), 1u);
}

// Wears items 22 and 12 but not 21, so both icon states appear in one row. Item 22 has no time
// limit and shows its number, while item 12 runs on a timer.
TEST_F(GameMenuStatusTest, WornItemsLightUpAndShowCountOrTime) {
    GameData::getInstance()->setDressSelf({
        record({{"propid", vd::Value("22")}, {"date", vd::Value("-1")}, {"number", vd::Value("3")}}),
        record({{"propid", vd::Value("12")}, {"date", vd::Value("150")}, {"number", vd::Value("1")}}),
    });
    start<GameMenuLayer>();
    EXPECT_EQ(icon("22")->getNormalTexture(), "Images/NewShop/Tool/lamp_status.png");
    EXPECT_EQ(icon("12")->getNormalTexture(), "Images/NewShop/Tool/clock_status.png");
    EXPECT_EQ(icon("21")->getNormalTexture(), "Images/NewShop/Tool/card_status_g.png");
    auto* count = find<vd::Label>("name2");
    EXPECT_EQ(count->getString(), "3");
    // The count sits straight below the icon it belongs to.
    EXPECT_EQ(count->getPositionX(), icon("22")->getPositionX());
    EXPECT_LT(count->getPositionY(), icon("22")->getPositionY());

    // The item's date is its remaining seconds, stored for the timer to count down.
    EXPECT_EQ(store().getIntegerForKey("ToolTime1", 0), 150);
    EXPECT_TRUE(GlobalTimer::gTime1()->isOpen());
    auto* menu = screen<GameMenuLayer>();
    EXPECT_TRUE(menu->isToolShown1());
    auto* label = find<vd::Label>("TextToolTime1");
    EXPECT_EQ(label->getPositionX(), icon("12")->getPositionX());
    advance(1.0);
    // 150 s is two whole minutes.
    EXPECT_EQ(label->getString(), "2m");
    // The second timer has nothing to show, so its label is parked off the screen.
    EXPECT_EQ(find<vd::Label>("TextToolTime2")->getPosition(), vd::Vec2(-100, -100));
}

// The icon lights up while the menu is built, but the next tick counts 0 whole minutes and treats
// the tool as used up, although some 58 s remain. The label then reads "0m" and goes to the same
// off-screen spot as an unused one.
TEST_F(GameMenuStatusTest, ATimedToolUnderAMinuteTurnsInactiveAtTheNextUpdate) {
    GameData::getInstance()->setDressSelf(
        {record({{"propid", vd::Value("12")}, {"date", vd::Value("59")}, {"number", vd::Value("1")}})});
    auto* menu = start<GameMenuLayer>();
    EXPECT_TRUE(menu->isToolShown1());
    EXPECT_EQ(icon("12")->getNormalTexture(), "Images/NewShop/Tool/clock_status.png");
    advance(1.0);
    EXPECT_FALSE(menu->isToolShown1());
    EXPECT_EQ(icon("12")->getNormalTexture(), "Images/NewShop/Tool/clock_status_g.png");
    EXPECT_EQ(find<vd::Label>("TextToolTime1")->getString(), "0m");
    EXPECT_EQ(find<vd::Label>("TextToolTime1")->getPosition(), vd::Vec2(-100, -100));
}

TEST_F(GameMenuStatusTest, StatusTipShowsTheItemTextAndGoesOnAnyTouch) {
    start<GameMenuLayer>();
    // Noted before the tap, because the tip is placed relative to the icon.
    const vd::Vec2 at = icon("21")->getPosition();
    tap("name121");
    auto* tip = screen<GameMenuTipLayer>();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(textOf("Text1"), "双倍积分");
    EXPECT_EQ(tip->getPosition(), vd::Vec2(at.x - 40, at.y - 78));
    // The tip is modal: the match button under it does not act.
    tapPoint(320, 640);
    advance(0);
    // The touch closes the tip and is used up by it, so no loading layer opens.
    EXPECT_EQ(screen<GameMenuTipLayer>(), nullptr);
    EXPECT_EQ(loading(), nullptr);
}
