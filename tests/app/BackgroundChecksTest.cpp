/*
 * Drives the application's periodic checks through simulated time and looks at what each tick
 * leaves in the store, the game data and the timers. Each test sets its starting values, starts
 * one check, then advances the clock across its period: 10 s for a tool, 60 s for the gift clock,
 * 1 s for task slots and the network. The order matters, because the checks act on whatever those
 * places hold when a tick falls due.
 */
#include "app/GameApplication.h"
#include "core/GameData.h"
#include "core/GlobalTimer.h"
#include "engine/base/Director.h"
#include "scenes/account/LoginScene.h"
#include "tests/support/Harness.h"

namespace {

class BackgroundChecksTest : public Harness {
protected:
    // Both fields are stored as text, the date too, which is why the tests compare it with "15"
    // and not 15.
    static vd::Value record(const std::string& propId, const std::string& date) {
        vd::ValueMap map;
        map["propid"] = vd::Value(propId);
        map["date"] = vd::Value(date);
        return vd::Value(map);
    }
};

TEST_F(BackgroundChecksTest, TimedToolRunsOutOnTheThirdTick) {
    auto* data = GameData::getInstance();
    data->setDressSelf({record("5", "-1"), record("12", "25")});
    store().setIntegerForKey("ToolTime1", 25);
    // This application object is a temporary that is gone after the statement; the ticks below
    // must work without it.
    GameApplication().startCheckToolTime1(12);

    advance(10.0);
    // The default of -1 keeps a missing key from passing as a stored value, above all in the check
    // for 0 below.
    EXPECT_EQ(store().getIntegerForKey("ToolTime1", -1), 15);
    EXPECT_EQ(data->getDressSelf()[1].asValueMap().at("date").asString(), "15");
    advance(10.0);
    EXPECT_EQ(store().getIntegerForKey("ToolTime1", -1), 5);
    advance(10.0);
    // 5 - 10 would be -5, but the stored time stops at 0, and the item leaves the list in the same
    // tick.
    EXPECT_EQ(store().getIntegerForKey("ToolTime1", -1), 0);
    ASSERT_EQ(data->getDressSelf().size(), 1u);
    EXPECT_EQ(data->getDressSelf()[0].asValueMap().at("propid").asString(), "5");
    EXPECT_FALSE(GlobalTimer::gTime1()->isOpen());
}

TEST_F(BackgroundChecksTest, RestartingAToolTimerKeepsItsRhythmAndTakesTheNewItem) {
    auto* data = GameData::getInstance();
    data->setDressSelf({record("12", "100"), record("17", "100")});
    store().setIntegerForKey("ToolTime1", 100);
    GameApplication().startCheckToolTime1(12);
    // The restart falls in mid-period: a timer begun afresh at 6 s would first tick at 16 s, and
    // the 90 below would not be there at 10.1 s.
    advance(6.0);
    GameApplication().startCheckToolTime1(17);
    advance(4.1);  // 10 s after the first start, not after the second.
    EXPECT_EQ(store().getIntegerForKey("ToolTime1", -1), 90);
    EXPECT_EQ(data->getDressSelf()[1].asValueMap().at("date").asString(), "90");
    // The tick charges only the item named last; the first one keeps its full 100.
    EXPECT_EQ(data->getDressSelf()[0].asValueMap().at("date").asString(), "100");
}

TEST_F(BackgroundChecksTest, GiftClockWrapsAfter1440) {
    store().setIntegerForKey("GiftTime", 1439);
    GameApplication().startCheckGiftTime();
    advance(60.0);
    // 1440 is itself a stored value, and the wrap comes one tick later: 1439, 1440, 0.
    EXPECT_EQ(store().getIntegerForKey("GiftTime", -1), 1440);
    advance(60.0);
    EXPECT_EQ(store().getIntegerForKey("GiftTime", -1), 0);
}

TEST_F(BackgroundChecksTest, EmptyTaskSlotStopsAtMinusOne) {
    auto* data = GameData::getInstance();
    // A relation id of "0" marks the slot as empty, unlike "55" below.
    data->setRelationId1("0");
    data->setTaskDate1("2026-12-23 09:00:00");
    data->setCalTime1(0);
    data->setRelationId2("55");  // busy slot: untouched
    data->setTaskDate2("2026-12-23 09:00:00");
    data->setCalTime2(10);
    GameApplication().startCheckGetTaskTime();
    advance(1.0);
    EXPECT_EQ(data->getCalTime1(), -1);
    // Three more ticks would give -4 if the countdown had no floor.
    advance(3.0);
    EXPECT_EQ(data->getCalTime1(), -1);
    EXPECT_EQ(data->getCalTime2(), 10);
}

TEST_F(BackgroundChecksTest, ANetworkLossDuringAFadeAlertsOnTheSceneThatStays) {
    start<LoginScene>();
    GameApplication().startCheckNetWork();
    advance(0.9);
    // The check of second 1 falls inside the 0.3 s fade to a new screen.
    GameScreen::changeScene(LoginScene::createScene());
    host().netType = 0;
    // The clock goes from 0.9 s to 1.4 s, so the check at 1.0 s finds no network while the fade,
    // over at 1.2 s, is still running.
    advance(0.5);
    // With the fade over, only the new scene is left, so a button found below cannot belong to the
    // old one.
    ASSERT_FALSE(vd::Director::getInstance()->isInTransition());
    EXPECT_TRUE(GlobalTimer::gTimeNet()->isPaused());
    EXPECT_TRUE(visible("btnConfirm")) << "the alert went with the scene that faded out";
}

TEST_F(BackgroundChecksTest, MissingNetworkMethodMeansConnected) {
    start<LoginScene>();
    // With the method gone the query itself fails, which must not be taken for the network type 0
    // that raises the alert.
    host().removeMethod("getNetType", "()I");
    GameApplication().startCheckNetWork();
    advance(2.0);
    EXPECT_FALSE(visible("btnConfirm"));
    EXPECT_FALSE(GlobalTimer::gTimeNet()->isPaused());
}

}  // namespace
