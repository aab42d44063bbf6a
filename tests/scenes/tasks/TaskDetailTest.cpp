/*
 * Plays the board's two task pop-ups against scripted HTTP replies and checks what the player
 * sees, what is sent and what ends up in the shared GameData. A test opens a pop-up, taps a
 * button, answers the pending request with replyNext() or failNext(), and calls advance(0) so the
 * result is handled before anything is checked. Some taps start a chain in which a good reply
 * sends the next request, so replies must be given in that order. Request bodies are compared by
 * prefix, up to "logTime", because the text after it varies.
 */
#include <gmock/gmock.h>

#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "scenes/tasks/GameGetTaskBoxLayer.h"
#include "scenes/tasks/GameTask2Layer.h"
#include "tests/scenes/tasks/TaskBoardFixture.h"

using ::testing::StartsWith;

namespace {

// One shop catalogue record with the two keys the box test relies on: the id to match and the name
// to print.
vd::ValueMap catalogueItem(const std::string& propid, const std::string& name) {
    vd::ValueMap item;
    item["propid"] = vd::Value(propid);
    item["propname"] = vd::Value(name);
    return item;
}

// Reads one field of a task record as text. A missing key gives "<absent>", so it cannot pass for
// an empty value. The map is held in a local because the iterator must point into something that
// outlives the search.
std::string field(const vd::Value& record, const char* key) {
    const vd::ValueMap map = record.asValueMap();
    auto it = map.find(key);
    return it == map.end() ? "<absent>" : it->second.asString();
}

}  // namespace

// Adds openers for the two pop-ups to the board fixture. The tests that set no balance rely on the
// fixture's starting values: 100 diamonds and an activity of 35.
class TaskDetailTest : public TaskBoardFixture {
protected:
    // Fills in every property before loadData(), which builds the texts from them, and only then
    // shows the pop-up. In these tests flag "3" unlocks a slot and flag "1" refreshes the task
    // already in it.
    GameTask2Layer* openDetail(const std::string& flag, const std::string& cost,
                               const std::string& slot, const std::string& relId = "") {
        auto detail = GameTask2Layer::create();
        detail->setFlag(flag);
        detail->setCostMoney(cost);
        detail->setStrAt(slot);
        detail->setRelId(relId);
        // A task id goes along only with a relation id: a slot that is still locked has neither.
        detail->setTaskId(relId.empty() ? "" : "7");
        detail->loadData();
        return run(detail);
    }

    // Leaves the box's contents request ("selboxprop") waiting for a reply. That is request 0, so
    // a test has to answer it before it can tap its way to request 1.
    GameGetTaskBoxLayer* openBox(int mode, const std::string& slot = "1") {
        auto box = GameGetTaskBoxLayer::create();
        box->setFlagCom(mode);
        box->setTaskId("7");
        box->setBoxPropId("501");
        box->setRelationId("8001");
        box->setStrAt(slot);
        box->onSend();
        return run(box);
    }

    // The two buttons are locked and released together while a request is out, so one check covers
    // both.
    void expectButtonsEnabled(bool enabled) {
        EXPECT_EQ(find<vd::Button>("btnConfirm")->isEnabled(), enabled);
        EXPECT_EQ(find<vd::Button>("btnClose")->isEnabled(), enabled);
    }
};

// The balance equals the price, 20 against 20, which is the edge where an unlock must still be
// allowed. The balance ends at 20 - 20 = 0.
TEST_F(TaskDetailTest, UnlockWithExactlyEnoughDiamondsFetchesTheSlotsFirstTask) {
    auto* data = GameData::getInstance();
    data->setUserDiamond("20");
    openDetail("3", "20", "2");
    EXPECT_EQ(textOf("TextContent"), StringFormat::getJsonString("Task2Tip1") + "20" +
                                         StringFormat::getJsonString("Task2Tip2"));
    EXPECT_TRUE(visible("spTop"));
    EXPECT_FALSE(visible("spTool"));

    tap("btnConfirm");
    advance(0);
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_THAT(http().requests()[0].body,
                StartsWith("type=opentask&smoney=20&userid=1001&relation=2&logTime"));
    expectButtonsEnabled(false);
    // The accepted unlock charges the player and sends the task fetch by itself, without a second
    // tap. The buttons stay locked from the first request to the end of the second.
    http().replyNext(200, R"({"state":"success"})");
    advance(0);
    EXPECT_EQ(data->getUserDiamond(), "0");
    EXPECT_TRUE(sawEvent("UpdateGameMenuMoney"));
    ASSERT_EQ(http().requestCount(), 2u);
    EXPECT_THAT(http().requests()[1].body,
                StartsWith("type=gettask&userid=1001&relation=2&logTime"));
    expectButtonsEnabled(false);

    http().replyNext(200, kTaskReply);
    advance(0);
    EXPECT_EQ(data->getRelationId2(), "9001");
    EXPECT_EQ(data->getTaskDate2(), "0") << "the unlock's fetch leaves the task date";
    ASSERT_EQ(data->getTaskList().size(), 1u);
    // The fetched record is filed under the slot that was opened, "2" in "taskuser", and starts
    // with no progress.
    const vd::Value record = data->getTaskList()[0];
    EXPECT_EQ(field(record, "taskuser"), "2");
    EXPECT_EQ(field(record, "dnumber"), "0");
    EXPECT_EQ(field(record, "function"), "4");
    EXPECT_TRUE(sawEvent("UpdateSingleGameTaskList", "2"));
    // Only the second reply closes the pop-up; after the first it was still there with its buttons
    // locked.
    EXPECT_EQ(screen<GameTask2Layer>(), nullptr);
}

// Once the unlock is accepted its effects stand, even if the follow-up fetch brings no task: 100 -
// 20 = 80 diamonds remain and the slot counts as open.
TEST_F(TaskDetailTest, AnAcceptedUnlockWhoseFetchIsLostLeavesTheSlotOpenAndEmpty) {
    struct Case {
        const char* name;
        bool fail;
        const char* body;
    };
    for (const Case& c : {Case{"fetch failed", true, ""},
                          Case{"fetch refused", false, R"({"state":"task_error"})"}}) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the previous case, so that the count of 2 below belongs to this
        // case alone.
        http().clear();
        auto* data = GameData::getInstance();
        data->setUserDiamond("100");
        // Starts the slot at "-1" so that the "0" expected later can only have been written by the
        // unlock.
        data->setRelationId2("-1");
        openDetail("3", "20", "2");
        tap("btnConfirm");
        http().replyNext(200, R"({"state":"success"})");
        advance(0);
        ASSERT_EQ(http().requestCount(), 2u);
        // One case gets no HTTP answer at all, the other a normal 200 whose state is an error.
        // Both must leave the same result.
        if (c.fail) {
            http().failNext("down");
        } else {
            http().replyNext(200, c.body);
        }
        advance(0);
        EXPECT_EQ(data->getUserDiamond(), "80");
        // Unlocked and empty: the board deals it a task when it next opens.
        EXPECT_EQ(data->getRelationId2(), "0");
        EXPECT_EQ(data->getTaskDate2(), "0");
        EXPECT_NE(screen<GameTask2Layer>(), nullptr);
    }
}

// A reply counts as success only if it carries what the action needs. "refresh without task" has
// state "success" but no task to store, so it is treated like a refusal and costs nothing.
TEST_F(TaskDetailTest, RefusedOrFailedRepliesSpendNothingAndKeepThePopup) {
    struct Case {
        const char* name;
        const char* flag;
        bool fail;
        const char* body;
    };
    const Case cases[] = {
        {"unlock refused", "3", false, R"({"state":"money_error"})"},
        {"unlock transfer failed", "3", true, ""},
        {"refresh refused", "1", false, R"({"state":"param_error"})"},
        {"refresh without task", "1", false, R"({"state":"success"})"},
        {"refresh not json", "1", false, "<html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http().clear();
        GameData::getInstance()->setUserDiamond("100");
        openDetail(c.flag, "10", "1", "8001");
        tap("btnConfirm");
        advance(0);
        ASSERT_EQ(http().requestCount(), 1u);
        if (c.fail) {
            http().failNext("down");
        } else {
            http().replyNext(200, c.body);
        }
        advance(0);
        EXPECT_EQ(GameData::getInstance()->getUserDiamond(), "100");
        // Still one request: a failed unlock must not go on to fetch a task, and nothing is
        // retried on its own. The player can try again because the buttons come back.
        EXPECT_EQ(http().requestCount(), 1u);
        EXPECT_NE(screen<GameTask2Layer>(), nullptr);
        expectButtonsEnabled(true);
    }
}

// The task changes but the slot's relation id does not. The unlock test gets "9001" out of the
// same kTaskReply, while here "8001" has to survive in both the record and the slot.
TEST_F(TaskDetailTest, RefreshReplacesTheTaskInItsRecordKeepingTheRelationId) {
    auto* data = GameData::getInstance();
    hold(1, task("8001", "3", "5"));
    openDetail("1", "10", "1", "8001");
    EXPECT_EQ(textOf("TextContent"), StringFormat::getJsonString("Task2Tip1") + "10" +
                                         StringFormat::getJsonString("Task2Tip3"));
    tap("btnConfirm");
    advance(0);
    EXPECT_THAT(http().requests()[0].body,
                StartsWith("type=rendtask&smoney=10&userid=1001&relationid=8001&logTime"));
    http().replyNext(200, kTaskReply);
    advance(0);
    // The refresh is paid for on the reply, from the fixture's 100 diamonds: 100 - 10 = 90.
    EXPECT_EQ(data->getUserDiamond(), "90");
    ASSERT_EQ(data->getTaskList().size(), 1u);
    const vd::Value record = data->getTaskList()[0];
    EXPECT_EQ(field(record, "relationid"), "8001");
    EXPECT_EQ(field(record, "title"), "赢一局");
    EXPECT_EQ(field(record, "dnumber"), "0");
    EXPECT_EQ(data->getRelationId1(), "8001");
    EXPECT_TRUE(sawEvent("UpdateSingleGameTaskList", "1"));
    EXPECT_EQ(screen<GameTask2Layer>(), nullptr);
}

// Names come from the shop catalogue, not from the reply. Item 12 is left out of the catalogue on
// purpose, so it has no name to show.
TEST_F(TaskDetailTest, BoxContentsNameTheKnownItems) {
    GameData::getInstance()->setShopProAll({vd::Value(catalogueItem("501", "青铜宝箱")),
                                            vd::Value(catalogueItem("11", "锦囊")),
                                            vd::Value(catalogueItem("13", "书卷"))});
    const std::string info = StringFormat::getJsonString("GetBoxInfo");
    const std::string dun = StringFormat::getJsonString("dun");
    const std::string tail = StringFormat::getJsonString("TipShopTool");
    struct Case {
        const char* name;
        const char* props;
        std::string expected;
    };
    // The separator depends on an item's place in the list. In "middle missing" item 11 gives its
    // name and a separator, 12 gives nothing, and 13 is last and gives its name alone. In "last
    // missing" 13 is no longer last, so a separator follows it as well.
    const Case cases[] = {
        {"middle missing", R"([{"propid":"11","number":"1"},{"propid":"12"},{"propid":"13"}])",
         info + "锦囊" + dun + "书卷" + tail},
        {"last missing", R"([{"propid":"11"},{"propid":"13"},{"propid":"12"}])",
         info + "锦囊" + dun + "书卷" + dun + tail},
        {"non-object element", R"([5,{"propid":"13"}])", info + "书卷" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http().clear();
        auto* box = openBox(2);
        EXPECT_THAT(http().requests()[0].body,
                    StartsWith("type=selboxprop&boxid=501&boxtype=2&logTime"));
        // The pop-up cannot be closed while its contents are still on the way.
        EXPECT_FALSE(find<vd::Button>("btnClose")->isEnabled());
        http().replyNext(200, std::string(R"({"boxprops":)") + c.props + "}");
        advance(0);
        EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
        EXPECT_EQ(textOf("TextInfo"), c.expected);
        EXPECT_EQ(textOf("TextBoxName"), "青铜宝箱");
        // The stored list keeps the reply's elements as they came, including the unknown item (3)
        // and the bare number 5 (2). Only the text leaves them out.
        EXPECT_EQ(box->getBoxProps().size(), c.name == std::string("non-object element") ? 2u : 3u);
    }
}

// Positions are measured against a mode 2 box rather than fixed coordinates, so the layout can
// move without breaking this test.
TEST_F(TaskDetailTest, ViewModeHidesConfirmAndLowersTheTexts) {
    auto* box = openBox(2);
    const float nameY = find<vd::Text>("TextBoxName")->getPositionY();
    const float infoY = find<vd::Text>("TextInfo")->getPositionY();
    // The first box's request was never answered. It is cleared so that the reply below goes to
    // the mode 1 box.
    http().clear();
    box = openBox(1);
    EXPECT_FALSE(visible("btnConfirm"));
    http().replyNext(200, R"({"boxprops":[]})");
    advance(0);
    EXPECT_FLOAT_EQ(find<vd::Text>("TextBoxName")->getPositionY(), nameY - 20);
    EXPECT_FLOAT_EQ(find<vd::Text>("TextInfo")->getPositionY(), infoY - 30);
    EXPECT_EQ(box->getFlagCom(), 1);
}

// Follows the whole chain: contents, "endtask", then the inventory refresh. The accepted end
// raises activity by 20, from 35 to 55, removes the record and puts the slot into its waiting
// state.
TEST_F(TaskDetailTest, EndingATaskAddsActivityAndSetsTheSlotWaiting) {
    auto* data = GameData::getInstance();
    hold(1, task("8001", "5", "5"));
    openBox(2);
    http().replyNext(200, R"({"boxprops":[]})");
    advance(0);

    tap("btnConfirm");
    advance(0);
    ASSERT_EQ(http().requestCount(), 2u);
    EXPECT_THAT(http().requests()[1].body,
                StartsWith("type=endtask&userid=1001&taskid=7&relationid=8001&logTime"));
    expectButtonsEnabled(false);
    http().replyNext(200, R"({"state":"success","tasktime":"2026-12-23 10:00:05"})");
    advance(0);
    EXPECT_EQ(data->getActivity(), "55");
    EXPECT_TRUE(data->getTaskList().empty());
    // A waiting slot has relation id "0", the server's end time as its date, and a countdown whose
    // length comes from the "TaskCalTime" text.
    EXPECT_EQ(data->getRelationId1(), "0");
    EXPECT_EQ(data->getTaskDate1(), "2026-12-23 10:00:05");
    EXPECT_EQ(data->getCalTime1(), vd::Value(StringFormat::getJsonString("TaskCalTime")).asInt());

    // The inventory refresh: a reply without "thispro" leaves the pop-up open.
    ASSERT_EQ(http().requestCount(), 3u);
    EXPECT_THAT(http().requests()[2].body, StartsWith("type=getthispro&userid=1001&logTime"));
    expectButtonsEnabled(false);
    http().replyNext(200, R"({"state":"success"})");
    advance(0);
    expectButtonsEnabled(true);
    EXPECT_NE(screen<GameGetTaskBoxLayer>(), nullptr);
    // The board is not told yet: that event comes with the inventory, as the next test shows.
    EXPECT_FALSE(sawEvent("UpdateSingleGameTaskList"));
}

// Same chain as above, but the last reply does hold "thispro". Only then is the inventory stored,
// the board told to redraw slot 1 and the pop-up closed.
TEST_F(TaskDetailTest, EndedTaskClosesAfterTheInventoryArrives) {
    hold(1, task("8001", "5", "5"));
    openBox(2);
    http().replyNext(200, R"({"boxprops":[]})");
    advance(0);
    tap("btnConfirm");
    advance(0);
    // The time is stored as text, so a value that is no date does not stop the chain.
    http().replyNext(200, R"({"state":"success","tasktime":"x"})");
    advance(0);
    http().replyNext(200, R"({"thispro":[{"propid":"501","number":"1"}]})");
    advance(0);
    EXPECT_EQ(GameData::getInstance()->getProAll().size(), 1u);
    EXPECT_TRUE(sawEvent("UpdateSingleGameTaskList", "1"));
    EXPECT_EQ(screen<GameGetTaskBoxLayer>(), nullptr);
}

// A refused end changes nothing: activity stays at 35 and the slot keeps its task. The count of 2
// shows that no inventory refresh was sent.
TEST_F(TaskDetailTest, RefusedEndLeavesTheTaskInPlace) {
    auto* data = GameData::getInstance();
    hold(1, task("8001", "5", "5"));
    openBox(2);
    http().replyNext(200, R"({"boxprops":[]})");
    advance(0);
    tap("btnConfirm");
    advance(0);
    http().replyNext(200, R"({"state":"finish_error"})");
    advance(0);
    EXPECT_EQ(data->getActivity(), "35");
    EXPECT_EQ(data->getTaskList().size(), 1u);
    EXPECT_EQ(data->getRelationId1(), "8001");
    EXPECT_EQ(http().requestCount(), 2u);
    expectButtonsEnabled(true);
}
