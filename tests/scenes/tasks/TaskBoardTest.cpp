/*
 * Runs the task board on top of the fixture's player and follows its three rows through their
 * states: locked, waiting, held and complete. GameData says what each row is, the updateTaskTime
 * timer and taps start requests, and replies or row events write back to GameData and rebuild
 * rows. Ticks matter: advance(0) delivers queued replies and scene changes, while advance(1.0)
 * lets the board's timed work run. Each test sets its data before openBoard(), because the board
 * loads it there, and later changes need an event, a reply or a timed tick to show.
 */
#include <gmock/gmock.h>

#include "app/GameEvents.h"
#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/items/NewShopNotEnoughLayer.h"
#include "scenes/tasks/GameGetTaskBoxLayer.h"
#include "scenes/tasks/GameTask2Layer.h"
#include "scenes/tasks/GameTaskLayer.h"
#include "tests/scenes/tasks/TaskBoardFixture.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

class TaskBoardTest : public TaskBoardFixture {
protected:
    // loadData() runs before the board enters the scene, so whatever it fetches is already queued
    // when this returns.
    GameTaskLayer* openBoard() {
        auto board = GameTaskLayer::create();
        board->loadData();
        return run(board);
    }

    // Row nodes are named "name", then the part, then the slot: "name31" is part 3 of slot 1. Part
    // 1 is the title, 2 the progress, 3 the state mark and 5 the box button. The result is null
    // when the row lacks that part.
    vd::Node* rowNode(GameTaskLayer* board, const std::string& name) {
        return board->getRoot()->getChildByName(name);
    }
};

TEST_F(TaskBoardTest, NewPlayerFetchesSlotOneAndShowsItAfterTheReply) {
    auto* data = GameData::getInstance();
    // With relation id "0" from the fixture, this makes slot 1 a slot that was never used, which
    // is what starts the first fetch.
    data->setTaskDate1("0");
    auto* board = openBoard();
    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    EXPECT_EQ(request.url, StringFormat::getJsonString("SERVER_URL_TASK"));
    EXPECT_THAT(request.body, StartsWith("type=gettask&userid=1001&relation=1&logTime"));
    // Close stays disabled while the first fetch is in flight, and the row shows a question mark
    // in place of a task.
    EXPECT_FALSE(find<vd::Button>("btnClose")->isEnabled());
    auto* question = dynamic_cast<vd::Sprite*>(rowNode(board, "name31"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getTexture(), "Images/GameTask/questionTip.png");

    http().replyNext(200, kTaskReply);
    advance(0);
    EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
    EXPECT_EQ(data->getRelationId1(), "9001");
    EXPECT_EQ(data->getTaskDate1(), "2026-12-23 10:00:00");
    auto* title = dynamic_cast<vd::Text*>(rowNode(board, "name11"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getString(), "赢一局");
    // The colour follows the difficulty, which is "2" in the reply. RowsByTaskState checks the one
    // for "3".
    EXPECT_EQ(title->getTextColor(), vd::Color3B(203, 124, 208));
    EXPECT_EQ(dynamic_cast<vd::Text*>(rowNode(board, "name21"))->getString(), "0/3");
    EXPECT_EQ(dynamic_cast<vd::Button*>(rowNode(board, "name51"))->getNormalTexture(),
              "Images/GameTask/TaskBox2.png");
}

// A refusal must still give Close back, or the player could not leave the board. The slot keeps
// relation id "0" and its question mark.
TEST_F(TaskBoardTest, FailedFirstFetchOnlyEnablesClose) {
    GameData::getInstance()->setTaskDate1("0");
    auto* board = openBoard();
    http().replyNext(200, R"({"state":"time_error"})");
    advance(0);
    EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
    EXPECT_EQ(GameData::getInstance()->getRelationId1(), "0");
    EXPECT_NE(rowNode(board, "name31"), nullptr) << "the slot still waits";
}

// The price key counts the locked slots: TaskMoney2 while 2 and 3 are both locked, TaskMoney1 once
// slot 2 holds a task. The tap on slot 3 opens the detail screen with that price and sends nothing
// yet.
TEST_F(TaskBoardTest, UnlockPriceDependsOnHowManySlotsAreLocked) {
    struct Case {
        const char* name;
        bool slot2Held;
        const char* priceKey;
    };
    for (const Case c :
         {Case{"both locked", false, "TaskMoney2"}, Case{"one locked", true, "TaskMoney1"}}) {
        SCOPED_TRACE(c.name);
        // GameData outlives a pass of the loop, so the list and slot 2 are put back before each
        // case.
        GameData::getInstance()->setTaskList({});
        GameData::getInstance()->setRelationId2("-1");
        if (c.slot2Held) hold(2, task("8002", "0", "5"));
        auto* board = openBoard();
        EXPECT_EQ(dynamic_cast<vd::Text*>(rowNode(board, "name13"))->getString(),
                  StringFormat::getJsonString("TaskTip1"));
        tap("name33");
        advance(0);
        auto* detail = screen<GameTask2Layer>();
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->getFlag(), "3");
        EXPECT_EQ(detail->getStrAt(), "3");
        EXPECT_EQ(detail->getCostMoney(), StringFormat::getJsonString(c.priceKey));
        EXPECT_EQ(http().requestCount(), 0u);
    }
}

TEST_F(TaskBoardTest, EveryUnlockedSlotWithoutATaskIsDealtOne) {
    hold(1, task("8001", "0", "5"));
    // Slot 2 is unlocked and its date is still "0", so there is no wait to count down and the
    // fetch goes out on opening. Slot 1 holds a task and slot 3 is locked, which is why exactly
    // one request is expected.
    GameData::getInstance()->setRelationId2("0");
    openBoard();
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_THAT(http().requests()[0].body, StartsWith("type=gettask&userid=1001&relation=2&logTime"));
    http().replyNext(200, kTaskReply);
    advance(0);
    EXPECT_EQ(GameData::getInstance()->getRelationId2(), "9001");
}

// The board opens with two locked slots, so slot 3 would cost TaskMoney2. An event that names slot
// 2 must also change what slot 3 asks for.
TEST_F(TaskBoardTest, UnlockingOneSlotRepricesTheOtherLockedOne) {
    auto* board = openBoard();
    (void)board;
    // Slot 2 was unlocked: slot 3 is now the only locked one.
    GameData::getInstance()->setRelationId2("0");
    // The payload is the slot number as text.
    GameEvents::dispatch(GameEvents::kUpdateSingleGameTaskList, "2");
    advance(0);
    tap("name33");
    advance(0);
    auto* detail = screen<GameTask2Layer>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->getCostMoney(), StringFormat::getJsonString("TaskMoney1"));
}

// The diamonds are checked before anything opens: with 5 of them, a tap on the mark of an
// unfinished task leads to the notice, not to the detail screen.
TEST_F(TaskBoardTest, TooFewDiamondsOpensTheShortfallNoticeAndSendsNothing) {
    GameData::getInstance()->setUserDiamond("5");
    hold(1, task("8001", "1", "5"));
    openBoard();
    tap("name31");
    advance(0);
    auto* notice = screen<NewShopNotEnoughLayer>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->getBuyFlag(), 2);
    EXPECT_EQ(notice->getSceneFlag(), 7);
    EXPECT_EQ(screen<GameTask2Layer>(), nullptr);
    EXPECT_EQ(http().requestCount(), 0u);
}

// Covers a complete task (5 of 5, difficulty "3"), a slot whose id matches no record, and a locked
// slot, all on one board.
TEST_F(TaskBoardTest, RowsByTaskState) {
    hold(1, task("8001", "5", "5", "3"));
    GameData::getInstance()->setRelationId2("7777");  // names no held task
    auto* board = openBoard();
    EXPECT_EQ(dynamic_cast<vd::Sprite*>(rowNode(board, "name31"))->getTexture(),
              "Images/GameTask/rightTip.png");
    EXPECT_EQ(dynamic_cast<vd::Text*>(rowNode(board, "name11"))->getTextColor(),
              vd::Color3B(251, 139, 16));
    // An id without a record must leave the whole row out, not a half-built one.
    for (int part = 1; part <= 5; ++part) {
        EXPECT_EQ(rowNode(board, "name" + std::to_string(part) + "2"), nullptr) << part;
    }
    // Rows follow the templates: 78 apart, at 0.9.
    auto* ref = find<vd::Text>("Text1Ref");
    auto* title3 = rowNode(board, "name13");
    // Slot 3 lies two rows below the template: 2 x 78 = 156.
    EXPECT_FLOAT_EQ(title3->getPositionY(), ref->getPositionY() - 156);
    EXPECT_FLOAT_EQ(title3->getScale(), 0.9f);
    EXPECT_FLOAT_EQ(rowNode(board, "name21")->getPositionX(), ref->getPositionX() + 140);
}

TEST_F(TaskBoardTest, EndingACompleteTaskKeepsTheCountdownOrIsRefusedOnline) {
    hold(1, task("8001", "5", "5"));
    auto* board = openBoard();
    // This flag alone decides between refusal and box: 1 gives a toast, 0 opens the box for the
    // same complete task.
    store().setIntegerForKey("OnLineFlag", 1);
    tap("name51");
    advance(0);
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("TaskIndelgeTip"));
    EXPECT_EQ(screen<GameGetTaskBoxLayer>(), nullptr);

    store().setIntegerForKey("OnLineFlag", 0);
    tap("name51");
    advance(0);
    auto* box = screen<GameGetTaskBoxLayer>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getFlagCom(), 2);
    EXPECT_EQ(box->getRelationId(), "8001");
    EXPECT_EQ(box->getBoxPropId(), "501");
    // The box id in the request is the task's "propid".
    EXPECT_THAT(http().requests().back().body,
                StartsWith("type=selboxprop&boxid=501&boxtype=2&logTime"));
    // Closing the box without ending leaves the countdown running.
    http().replyNext(200, R"({"state":"success","props":[]})");
    advance(0);
    // Board and box both have a btnClose. The box is on top, so the tap has to close it and leave
    // the board standing.
    tap("btnClose");
    advance(0);
    EXPECT_EQ(screen<GameGetTaskBoxLayer>(), nullptr);
    EXPECT_TRUE(board->isScheduled("updateTaskTime"));
}

TEST_F(TaskBoardTest, CountdownThenFetchWhenTheWaitIsOver) {
    auto* data = GameData::getInstance();
    hold(1, task("8001", "0", "5"));
    data->setRelationId2("0");
    // Relation id "0" with a real date is a slot waiting for its next task, and CalTime2 holds the
    // seconds left. 3599 is 59 x 60 + 59, shown as 0 hours, 59 minutes and 59 seconds.
    data->setTaskDate2("2026-12-23 09:30:00");
    data->setCalTime2(3599);
    auto* board = openBoard();
    advance(1.0);
    EXPECT_EQ(dynamic_cast<vd::Text*>(rowNode(board, "name12"))->getString(),
              "0" + StringFormat::getJsonString("TipHour") + "59" +
                  StringFormat::getJsonString("TipMinute") + "59" +
                  StringFormat::getJsonString("TipSecond"));
    // The payload is the seconds left, a dash and the slot. A second has passed and it still says
    // 3599, so the board shows the stored value and does not lower it.
    EXPECT_TRUE(sawEvent("UpdateGameTaskGetTaskTime", "3599-2"));
    EXPECT_EQ(http().requestCount(), 0u);

    data->setCalTime2(0);
    advance(1.0);
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_THAT(http().requests()[0].body,
                StartsWith("type=gettask&userid=1001&relation=2&logTime"));
    // The timer stops as soon as the fetch is sent. CalTime2 stays at 0 meanwhile, so a running
    // timer would send another request each second.
    EXPECT_FALSE(board->isScheduled("updateTaskTime"));
    advance(2.0);
    EXPECT_EQ(http().requestCount(), 1u) << "no second fetch while one is in flight";

    http().replyNext(200, kTaskReply);
    advance(0);
    EXPECT_EQ(data->getRelationId2(), "9001");
    // Slot 2 takes "tasktime2" from the reply, not the first time in it.
    EXPECT_EQ(data->getTaskDate2(), "t2");
    EXPECT_EQ(dynamic_cast<vd::Text*>(rowNode(board, "name12"))->getString(), "赢一局");
    EXPECT_TRUE(board->isScheduled("updateTaskTime"));
}

// The failure must start the timer again. CalTime2 is still 0, so the next second sends a second
// request. If the timer stayed off, the slot would wait until the board was opened again.
TEST_F(TaskBoardTest, AFailedFetchOfAWaitingSlotIsTriedAgain) {
    auto* data = GameData::getInstance();
    hold(1, task("8001", "0", "5"));
    data->setRelationId2("0");
    data->setTaskDate2("2026-12-23 09:30:00");
    data->setCalTime2(0);
    auto* board = openBoard();
    advance(1.0);
    ASSERT_EQ(http().requestCount(), 1u);
    http().failNext("down");
    advance(0);
    EXPECT_TRUE(board->isScheduled("updateTaskTime"));
    advance(1.0);
    EXPECT_EQ(http().requestCount(), 2u);
}

// GiftTime is set in minutes: 540 is before the first window, 720 inside it, 900 after it, and
// 1110 inside a later one. The first button is refused at 540, works at 900 and is refused again
// at 1110.
TEST_F(TaskBoardTest, GiftWindowsGateTheGiftButtons) {
    hold(1, task("8001", "0", "5"));
    store().setIntegerForKey("GiftTime", 9 * 60);
    openBoard();
    // The board picks up a new GiftTime on its timed tick, so each change needs a full second
    // before the tap.
    advance(1.0);
    tap("btnGetGift1");
    advance(0);
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip20"));
    EXPECT_EQ(http().requestCount(), 0u);

    // The first window opens, then ends: its button stays usable until another opens.
    store().setIntegerForKey("GiftTime", 12 * 60);
    advance(1.0);
    store().setIntegerForKey("GiftTime", 15 * 60);
    advance(1.0);
    tap("btnGetGift1");
    advance(0);
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_THAT(http().requests()[0].body, StartsWith("type=getgift&userid=1001&count=1&logTime"));
    // All three gift buttons and Close are locked while the request is out, so a second tap cannot
    // ask for the same gift twice.
    for (const char* name : {"btnGetGift1", "btnGetGift2", "btnGetGift3", "btnClose"}) {
        EXPECT_FALSE(find<vd::Button>(name)->isEnabled()) << name;
    }
    http().replyNext(200, R"({"state":"success","money":"100"})");
    advance(0);
    EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
    // "money" in the reply is the amount to add, not the new balance: 500 + 100 = 600.
    EXPECT_EQ(GameData::getInstance()->getUserMoney(), "600");
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("TipGet") + "100" +
                                   StringFormat::getJsonString("tongqian"));
    EXPECT_TRUE(sawEvent("UpdateGameMenuMoney"));

    tap("btnGetGift1");
    advance(0);
    http().replyNext(200, R"({"state":"gift_error"})");
    advance(0);
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip18"));
    EXPECT_EQ(GameData::getInstance()->getUserMoney(), "600");

    store().setIntegerForKey("GiftTime", 18 * 60 + 30);
    advance(1.0);
    tap("btnGetGift1");
    advance(0);
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip20"));
    // One request for the gift that was paid and one for the gift_error. The two taps outside the
    // window sent none.
    EXPECT_EQ(http().requestCount(), 2u);
}

TEST_F(TaskBoardTest, RowChangeEventRebuildsOnlyThatSlot) {
    hold(1, task("8001", "1", "5"));
    auto* board = openBoard();
    vd::Node* before = rowNode(board, "name13");
    auto* data = GameData::getInstance();
    data->setActivity("60");
    // Record 8001 stays in the list beside 8009, so the rebuilt row has to find its task by the
    // slot's relation id and not by position.
    hold(1, task("8009", "2", "4"));
    GameEvents::dispatch("UpdateSingleGameTaskList", "1");
    advance(0);
    EXPECT_EQ(dynamic_cast<vd::Text*>(rowNode(board, "name21"))->getString(), "2/4");
    // The same node pointer as before the event shows that the row of slot 3 was not rebuilt.
    EXPECT_EQ(rowNode(board, "name13"), before);
    // The activity figures are refreshed along with the row, although the event names only a slot.
    EXPECT_EQ(textOf("TextCurAct"), "60");
    EXPECT_EQ(textOf("TextActivity"), "100" + StringFormat::getJsonString("TaskTip2"));
}

TEST_F(TaskBoardTest, AFetchWhoseBoardClosedStillStoresTheTask) {
    GameData::getInstance()->setTaskDate1("0");
    openBoard();
    // The fetch in flight has disabled Close, so the test enables it by hand to get the board out
    // of the way before the reply.
    find<vd::Button>("btnClose")->setEnabled(true);
    tap("btnClose");
    advance(0);
    EXPECT_EQ(screen<GameTaskLayer>(), nullptr);
    http().replyNext(200, kTaskReply);
    advance(0);
    // Storing the fetched task must not depend on the board, which is gone by the time the reply
    // arrives.
    EXPECT_EQ(GameData::getInstance()->getRelationId1(), "9001");
}
