/*
 * Tests the object that reports task progress and fetches new tasks, without any screen. A report
 * picks one held task by its code, sends it, and raises the stored progress once a success reply
 * comes in. A fetch adds the task from the reply to the list and fills the slot's relation id and
 * date. Everything is checked through GameData and the request queue, and replies take effect on
 * the tick after they are queued. Reporters and fetchers are often dropped before their reply, so
 * a pending request has to keep its object alive.
 */
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "core/GameData.h"
#include "core/StringFormat.h"
#include "scenes/tasks/TaskCommon.h"
#include "tests/support/Harness.h"

namespace {

// Builds just the four fields a report needs. The code comes second, before progress and target.
vd::Value task(const std::string& relationid, const std::string& function, const std::string& done,
               const std::string& target) {
    return vd::Value(vd::ValueMap{{"relationid", vd::Value(relationid)},
                                  {"function", vd::Value(function)},
                                  {"dnumber", vd::Value(done)},
                                  {"number", vd::Value(target)}});
}

std::string doneOf(const std::string& relationid) {
    for (const auto& record : GameData::getInstance()->getTaskList()) {
        const auto& map = record.asValueMap();
        if (map.at("relationid").asString() == relationid) return map.at("dnumber").asString();
    }
    return "<none>";
}

// The local pointer is gone on return, so after this only the pending request can hold the
// reporter.
void report(int code) {
    auto reporter = TaskCommon::create();
    reporter->setTaskType(code);
    reporter->executeTask();
}

}  // namespace

class TaskCommonTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        GameData::getInstance()->setUserID("me-01");
    }
    void replySuccess() {
        // A failed ASSERT leaves this helper but not the test that called it, so the caller
        // carries on without the tick.
        ASSERT_TRUE(http().replyNext(200, R"({"state":"success"})"));
        advance(0);
    }
};

// A task qualifies when its code matches and its progress is below its target, and the last one
// that qualifies wins. In the third row 11 and 13 both qualify, 12 has another code, and 13 is
// chosen.
TEST_F(TaskCommonTest, ReportChoosesTheLastIncompleteTaskOfItsCode) {
    struct Case {
        const char* name;
        vd::ValueVector tasks;
        int code;
        const char* chosen;  // "" when nothing may be sent
    } cases[] = {
        {"no task of that code", {task("11", "3", "0", "2")}, 2, ""},
        {"every task of that code complete", {task("11", "2", "2", "2"), task("12", "2", "5", "3")}, 2, ""},
        {"two incomplete tasks: the later one", {task("11", "2", "0", "3"), task("12", "4", "0", "1"),
                                                  task("13", "2", "1", "3")}, 2, "13"},
        {"empty function counts as code 0", {task("21", "", "0", "1")}, 0, "21"},
        {"function that is not a number counts as code 0", {task("22", "x", "0", "1")}, 0, "22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http().clear();
        GameData::getInstance()->setTaskList(c.tasks);
        auto reporter = TaskCommon::create();
        reporter->setTaskType(c.code);
        reporter->executeTask();
        EXPECT_EQ(reporter->getChosenRelationId(), c.chosen);
        if (std::string(c.chosen).empty()) {
            EXPECT_EQ(http().requestCount(), 0u);
            continue;
        }
        ASSERT_EQ(http().requestCount(), 1u);
        const auto request = http().requests()[0];
        EXPECT_EQ(request.url, "http://127.0.0.1:18080/task");
        // The whole body is compared, time included, so getMilliSec() must still return what it
        // gave when the request was built. A tick between the two could break the match.
        EXPECT_EQ(request.body, std::string("type=maketask&relationid=") + c.chosen + "&number=1&logTime" +
                                    std::to_string(StringFormat::getMilliSec()));
        replySuccess();
        // c.tasks still holds the values from before the report, so it serves as the baseline: 13
        // goes from 1 to 2 while 11 stays at 0.
        for (const auto& record : c.tasks) {
            const auto& map = record.asValueMap();
            const std::string id = map.at("relationid").asString();
            const int before = map.at("dnumber").asInt();
            EXPECT_EQ(doneOf(id), std::to_string(id == c.chosen ? before + 1 : before)) << id;
        }
    }
}

TEST_F(TaskCommonTest, RepliesInFlightEachCountOnceAndStopAtTheTarget) {
    GameData::getInstance()->setTaskList({task("31", "2", "0", "5"), task("32", "3", "2", "3")});
    // Both reports go out while the stored progress is still 0, so each reply must add its step to
    // the current value. Adding to the value seen when sending would end at 1, not 2.
    report(2);
    report(2);
    // The second reply re-reads the list the first one changed.
    replySuccess();
    replySuccess();
    EXPECT_EQ(doneOf("31"), "2");

    // One below the target: both in flight, only the first accepted report counts.
    report(3);
    report(3);
    ASSERT_EQ(http().requestCount(), 4u);
    replySuccess();
    EXPECT_EQ(doneOf("32"), "3");
    replySuccess();
    EXPECT_EQ(doneOf("32"), "3");
    // Complete now: nothing more is sent.
    report(3);
    EXPECT_EQ(http().requestCount(), 4u);
}

// One report for each way to fail: a refusal, a body that is not JSON, an error status and a
// broken transfer.
TEST_F(TaskCommonTest, RefusedOrBrokenRepliesCountNothing) {
    GameData::getInstance()->setTaskList({task("41", "2", "0", "5")});
    for (int i = 0; i < 4; ++i) report(2);
    http().replyNext(200, R"({"state":"fail"})");
    http().replyNext(200, "not json");
    // The body says success but the status is 500, so the body alone must not be enough to count.
    http().replyNext(500, R"({"state":"success"})");
    http().failNext("refused");
    advance(0);
    EXPECT_EQ(doneOf("41"), "0");
}

TEST_F(TaskCommonTest, AReporterLivesUntilItsReplyAndNoLonger) {
    GameData::getInstance()->setTaskList({task("51", "2", "0", "5")});
    // A weak pointer watches the reporter without keeping it alive, so expired() tells whether the
    // request still holds it.
    std::weak_ptr<TaskCommon> watch;
    {
        auto reporter = TaskCommon::create();
        reporter->setTaskType(2);
        reporter->executeTask();
        watch = reporter;
    }
    EXPECT_FALSE(watch.expired());
    replySuccess();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(doneOf("51"), "1");

    // A reporter with nothing to send is gone at once.
    {
        auto reporter = TaskCommon::create();
        // No held task has this code, so no request is made and nothing keeps the reporter past
        // the end of the block.
        reporter->setTaskType(9);
        reporter->executeTask();
        watch = reporter;
    }
    EXPECT_TRUE(watch.expired());
}

TEST_F(TaskCommonTest, FetchedTaskIsStoredInItsSlot) {
    auto* data = GameData::getInstance();
    data->setTaskList({task("61", "2", "0", "1")});
    // An old date is put in first so that the empty one expected below proves a write: a missing
    // time clears the slot's date and does not keep the old one.
    data->setTaskDate2("2026-01-01 00:00:00");
    auto fetcher = TaskCommon::create();
    fetcher->getTask("2");
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_EQ(http().requests()[0].body,
              "type=gettask&userid=me-01&relation=2&logTime" + std::to_string(StringFormat::getMilliSec()));
    fetcher.reset();
    // No "tasktime2" in the reply; a relation id already held is appended again.
    http().replyNext(200, R"({"state":"success","task":{"title":"答对三题","relationid":"61",
        "taskid":"7","money":"10","difficulty":"2","number":"3","activity":"20","function":"2",
        "propid":"90","tasktime1":"2026-12-23 09:00:00","probability":"5"}})");
    advance(0);
    EXPECT_EQ(data->getTaskDate2(), "");
    EXPECT_EQ(data->getRelationId2(), "61");
    const vd::ValueVector tasks = data->getTaskList();
    ASSERT_EQ(tasks.size(), 2u);
    const vd::ValueMap& stored = tasks[1].asValueMap();
    // Nine fields come from the reply, and "taskuser" and "dnumber" are added, which makes 11. The
    // time and "probability" are left out of the record.
    EXPECT_EQ(stored.size(), 11u);
    EXPECT_EQ(stored.at("taskuser").asString(), "2");
    EXPECT_EQ(stored.at("dnumber").asString(), "0");
    EXPECT_EQ(stored.at("title").asString(), "答对三题");
    EXPECT_EQ(stored.at("propid").asString(), "90");
    EXPECT_EQ(stored.count("probability"), 0u);
}

// Three replies that must change nothing: no task, a task that is text and not an object, and a
// proper task object under a failed state. The last shows that the state counts even when the task
// could be read.
TEST_F(TaskCommonTest, FetchRepliesWithoutATaskObjectStoreNothing) {
    auto* data = GameData::getInstance();
    data->setRelationId3("0");
    for (const char* body : {R"({"state":"success"})", R"({"state":"success","task":"none"})",
                             R"({"state":"fail","task":{"relationid":"8"}})"}) {
        SCOPED_TRACE(body);
        TaskCommon::create()->getTask("3");
        http().replyNext(200, body);
        advance(0);
        EXPECT_TRUE(data->getTaskList().empty());
        EXPECT_EQ(data->getRelationId3(), "0");
    }
}

// Both the date and the relation id must be "0". A locked slot ("-1"), a held task ("55") or a
// date already set each stop the fetch.
TEST_F(TaskCommonTest, FirstTaskOnlyForANeverUsedSlotOne) {
    struct Case {
        const char* date;
        const char* relation;
        bool sends;
    } cases[] = {{"0", "0", true}, {"0", "-1", false}, {"0", "55", false}, {"2026-12-23 08:00:00", "0", false}};
    auto* data = GameData::getInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " / " + c.relation);
        http().clear();
        // Both values are set in each row, because the row that sends leaves "70" and a new date
        // behind.
        data->setTaskDate1(c.date);
        data->setRelationId1(c.relation);
        TaskCommon::create()->getFirstTask();
        ASSERT_EQ(http().requestCount(), c.sends ? 1u : 0u);
        if (!c.sends) continue;
        EXPECT_EQ(http().requests()[0].body,
                  "type=gettask&userid=me-01&relation=1&logTime" + std::to_string(StringFormat::getMilliSec()));
        // The reply has just an id and a time, so the slot must be filled even when the other task
        // fields are absent.
        http().replyNext(200, R"({"state":"success","task":{"relationid":"70","tasktime1":"2026-12-23 10:00:00"}})");
        advance(0);
        EXPECT_EQ(data->getRelationId1(), "70");
        EXPECT_EQ(data->getTaskDate1(), "2026-12-23 10:00:00");
    }
}
