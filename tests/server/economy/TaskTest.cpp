/*
 * Takes task slots through their life over "/task": locked, open, holding a task, and waiting
 * after the task has ended. The tests fetch a task, fill its count by SQL, end it, move the clock
 * m_now and read the result from the next login, which shows the slots as relationid1 to
 * relationid3. Paid unlocks and refreshes, daily gifts and activity boxes are tried in the same
 * way, with a snapshot to prove that a refusal wrote nothing. Within a test the order of requests
 * matters, as later steps build on what the same player did before.
 */
#include "tests/server/economy/EconomyFixture.h"

namespace {

class Tasks : public EconomyFixture {
protected:
    // The base SetUp must run first, since the update needs its database. A target of 1 becomes 3.
    void SetUp() override {
        EconomyFixture::SetUp();
        // Tasks are drawn at random; none may be complete before the test completes it.
        sql("UPDATE eco_task_defs SET number = number + 2");
    }
    rapidjson::Document getTask(int64_t p, int slot) {
        return post("/task", "type=gettask&userid=" + token(p) +
                                 "&relation=" + std::to_string(slot) + logTime());
    }
    std::string report(const std::string& relationid, const std::string& token) {
        return str(
            post("/task", "type=maketask&relationid=" + relationid + "&number=1&logTime" + token),
            "state");
    }
    std::string endTask(int64_t p, const std::string& taskid, const std::string& relationid) {
        return str(post("/task", "type=endtask&userid=" + token(p) + "&taskid=" + taskid +
                                     "&relationid=" + relationid + logTime()),
                   "state");
    }
    // Copies the target into the count with a subquery, as reports cannot raise it. Whichever task
    // was drawn ends up exactly complete.
    void complete(const std::string& relationid) {
        sql("UPDATE eco_player_tasks SET dnumber = (SELECT number FROM eco_task_defs d WHERE "
            "d.taskid = "
            "eco_player_tasks.taskid) WHERE relationid = " +
            relationid);
    }
};

TEST_F(Tasks, FetchReportEndAndWaitFollowTheSlotRules) {
    int64_t p = newPlayer("dev-task");
    // GetString points into the reply, which dies at the end of this statement, so the text is
    // copied into a string.
    std::string slot2Task = login(p)["tasklist"][0]["taskid"].GetString();
    rapidjson::Document r = getTask(p, 1);
    ASSERT_EQ(str(r, "state"), "success");
    // A reference into r, read until the box contents are summed, so r must not be assigned again
    // before then.
    const rapidjson::Value& task = r["task"];
    // str gives "<absent>" for a missing member, so this asks for presence and not for values.
    for (const char* key :
         {"title", "relationid", "taskid", "money", "difficulty", "number", "activity", "function",
          "propid", "tasktime1", "tasktime2", "tasktime3"})
        EXPECT_NE(str(task, key), "<absent>") << key;
    EXPECT_EQ(str(task, "tasktime1"), "2017-03-05 12:30:00");
    std::string rel = str(task, "relationid");
    std::string taskid = str(task, "taskid");
    // Never the same task twice at once.
    EXPECT_NE(taskid, slot2Task);

    // A slot that holds a task, and a locked slot, get no new one.
    EXPECT_EQ(str(getTask(p, 1), "state"), "task_error");
    EXPECT_EQ(str(getTask(p, 3), "state"), "lock_error");

    // A report is answered for a held task but counts nothing; an unknown task is refused.
    EXPECT_EQ(report(rel, "5001"), "success");
    EXPECT_EQ(scalar("SELECT dnumber FROM eco_player_tasks WHERE relationid = " + rel), 0);
    EXPECT_EQ(report("123", "5002"), "task_error");

    // An incomplete task cannot be ended.
    std::string before = snapshot();
    EXPECT_EQ(endTask(p, taskid, rel), "unfinished");
    EXPECT_EQ(snapshot(), before);

    // Complete: a report still leaves the count at the target.
    complete(rel);
    int64_t target = scalar("SELECT dnumber FROM eco_player_tasks WHERE relationid = " + rel);
    EXPECT_EQ(report(rel, "5003"), "success");
    EXPECT_EQ(scalar("SELECT dnumber FROM eco_player_tasks WHERE relationid = " + rel), target);

    // The wrong task id, or another player, cannot end it.
    int64_t other = newPlayer("dev-task-other");
    // The task is complete by now, so the ids alone can cause these refusals.
    EXPECT_EQ(endTask(p, "999", rel), "task_error");
    EXPECT_EQ(endTask(other, taskid, rel), "task_error");

    int64_t activity = std::stoll(str(task, "activity"));
    // An empty box would give a NULL sum, which COALESCE turns into 0. The pieces held must rise
    // by exactly this total.
    int64_t boxItems =
        scalar("SELECT COALESCE(SUM(number), 0) FROM eco_box_contents WHERE box_propid = " +
               std::string(str(task, "propid")));
    int64_t heldBefore =
        scalar("SELECT SUM(number) FROM eco_player_items WHERE player_id = " + std::to_string(p));
    // Moves away from the dealing time, so 12:31 in the reply must be the time of ending.
    m_now += 60 * 1000;
    rapidjson::Document ended =
        post("/task", "type=endtask&userid=" + token(p) + "&taskid=" + taskid +
                          "&relationid=" + rel + logTime());
    ASSERT_EQ(str(ended, "state"), "success");
    EXPECT_EQ(str(ended, "tasktime"), "2017-03-05 12:31:00");
    EXPECT_EQ(
        scalar("SELECT SUM(number) FROM eco_player_items WHERE player_id = " + std::to_string(p)),
        heldBefore + boxItems);

    rapidjson::Document l = login(p);
    EXPECT_EQ(str(l, "activity"), std::to_string(activity));
    EXPECT_EQ(str(l, "relationid1"), "0");
    EXPECT_EQ(str(l, "taskdate1"), "2017-03-05 12:31:00");
    EXPECT_EQ(l["tasklist"].Size(), 1u);
    // The first end removed the task, so a repeat cannot pay twice.
    EXPECT_EQ(endTask(p, taskid, rel), "task_error");

    // The slot waits "TaskCalTime" seconds; the client may ask a moment early.
    m_now += 3000 * 1000;
    EXPECT_EQ(str(getTask(p, 1), "state"), "time_error");
    m_now += 599 * 1000;
    // 3000 seconds after the end was too soon, and 3599 is enough: the clock now stands at
    // 13:30:59.
    EXPECT_EQ(str(getTask(p, 1), "state"), "success");
}

TEST_F(Tasks, UnlockIsPaidOnceAndOnlyForALockedSlot) {
    int64_t p = newPlayer("dev-unlock");
    setBalance(p, 0, 25);
    auto open = [&](int slot, int price) {
        return str(post("/task", "type=opentask&smoney=" + std::to_string(price) + "&userid=" +
                                     token(p) + "&relation=" + std::to_string(slot) + logTime()),
                   "state");
    };
    // The open slot is offered the right price with enough diamonds, so its state alone refuses
    // it. A price of 1 is refused though it could be paid, and 19 diamonds are one short of 20.
    struct Case {
        const char* name;
        int slot, price;
        int64_t diamonds;
        const char* state;
    } cases[] = {
        {"open slot", 1, 20, 25, "open_error"},
        {"no such slot", 4, 20, 25, "open_error"},
        {"price not the board's", 3, 1, 25, "param_error"},
        {"too few diamonds", 3, 20, 19, "money_error"},
    };
    for (const Case& c : cases) {
        setBalance(p, 0, c.diamonds);
        std::string before = snapshot();
        EXPECT_EQ(open(c.slot, c.price), c.state) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
    // Exactly enough diamonds.
    setBalance(p, 0, 20);
    EXPECT_EQ(open(3, 20), "success");
    EXPECT_EQ(diamond(p), 0);
    EXPECT_EQ(str(login(p), "relationid3"), "0");
    // No diamonds are left, yet the answer is open_error and not money_error: the slot's state is
    // judged before the balance.
    EXPECT_EQ(open(3, 20), "open_error");
    EXPECT_EQ(str(getTask(p, 3), "state"), "success");
}

TEST_F(Tasks, UnlockPriceIsTheDearerOneWhileBothExtraSlotsAreLocked) {
    int64_t p = newPlayer("dev-unlock2");
    // A new player has slot 2 open. Locking it makes two locked slots, for which the price is 30
    // and not 20; 100 diamonds cover both, so the offer of 20 fails on the price.
    sql("UPDATE eco_task_slots SET locked = 1, relationid = 0 WHERE slot = 2 AND player_id = " +
        std::to_string(p));
    setBalance(p, 0, 100);
    std::string body = "&userid=" + token(p) + "&relation=2";
    EXPECT_EQ(str(post("/task", "type=opentask&smoney=20" + body + logTime()), "state"),
              "param_error");
    EXPECT_EQ(str(post("/task", "type=opentask&smoney=30" + body + logTime()), "state"), "success");
    EXPECT_EQ(diamond(p), 70);
}

TEST_F(Tasks, RefreshKeepsTheRelationIdAndRestartsTheCount) {
    int64_t p = newPlayer("dev-refresh");
    setBalance(p, 0, 12);
    std::string rel = login(p)["tasklist"][0]["relationid"].GetString();
    std::string oldTask = login(p)["tasklist"][0]["taskid"].GetString();
    EXPECT_EQ(report(rel, "7001"), "success");

    auto refresh = [&](int price) {
        return post("/task", "type=rendtask&smoney=" + std::to_string(price) +
                                 "&userid=" + token(p) + "&relationid=" + rel + logTime());
    };
    std::string before = snapshot();
    EXPECT_EQ(str(refresh(1), "state"), "param_error");
    EXPECT_EQ(snapshot(), before);

    // 12 - 5 leaves 7 diamonds. The relation id stays, so slot 2 still points at it, while the new
    // draw must differ from the task it replaces.
    rapidjson::Document r = refresh(5);
    ASSERT_EQ(str(r, "state"), "success");
    EXPECT_EQ(str(r["task"], "relationid"), rel);
    EXPECT_NE(str(r["task"], "taskid"), oldTask);
    EXPECT_EQ(diamond(p), 7);
    rapidjson::Document l = login(p);
    EXPECT_EQ(str(l["tasklist"][0], "dnumber"), "0");
    EXPECT_EQ(str(l["tasklist"][0], "taskid"), str(r["task"], "taskid"));
    EXPECT_EQ(str(l, "relationid2"), rel);

    // A complete task is ended, not refreshed.
    complete(rel);
    before = snapshot();
    // 7 diamonds would pay for this, so completeness is the reason for the refusal. A refresh here
    // would throw away a reward that is due.
    EXPECT_EQ(str(refresh(5), "state"), "finish_error");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Tasks, GiftsOnlyInsideTheirWindowsAndOncePerDay) {
    int64_t p = newPlayer("dev-gift");
    setBalance(p, 0, 0);
    // kNoon is 12:30 China time, so midnight lies 750 minutes before it.
    const int64_t midnight = kNoon - (12 * 60 + 30) * 60 * 1000LL;
    // Sets the time outright and does not add to it, so the table may jump back, as from 22:01 to
    // 12:00.
    auto at = [&](int h, int m) { m_now = midnight + (h * 60 + m) * 60 * 1000LL; };
    auto gift = [&](int n) {
        return post("/task",
                    "type=getgift&userid=" + token(p) + "&count=" + std::to_string(n) + logTime());
    };
    // 19:30 still lies inside window 2 and 17:59 does not. At 19:00 window 3 is refused although
    // window 2 is open, so the number asked for decides. A second claim in a window and an unknown
    // number both give gift_error.
    struct Case {
        const char* name;
        int hour, minute, window;
        const char* state;
    } cases[] = {
        {"window 1 opens at 12:00", 12, 0, 1, "success"},
        {"window 1 twice a day", 12, 40, 1, "gift_error"},
        {"window 2 before it opens", 17, 59, 2, "time_error"},
        {"window 2 last minute", 19, 30, 2, "success"},
        {"window 3 asked in window 2's time", 19, 0, 3, "time_error"},
        {"window 3 after it closed", 22, 1, 3, "time_error"},
        {"no window 4", 12, 0, 4, "gift_error"},
    };
    int64_t paid = 0;
    for (const Case& c : cases) {
        at(c.hour, c.minute);
        std::string before = snapshot();
        rapidjson::Document r = gift(c.window);
        EXPECT_EQ(str(r, "state"), c.state) << c.name;
        // Wrapped in std::string because == on two char pointers compares addresses. Two cases
        // succeed, so paid ends at 300.
        if (std::string(c.state) == "success") {
            EXPECT_EQ(str(r, "money"), "150") << c.name;
            paid += 150;
        } else {
            EXPECT_EQ(snapshot(), before) << c.name;
        }
    }
    EXPECT_EQ(money(p), paid);
    // The next day window 1 pays again.
    m_now = midnight + 86400 * 1000LL + 12 * 3600 * 1000LL + 5 * 60 * 1000;
    EXPECT_EQ(str(gift(1), "state"), "success");
}

TEST_F(Tasks, ActivityBoxOpensAtItsThresholdAndMovesToTheNext) {
    int64_t p = newPlayer("dev-act");
    std::string pid = std::to_string(p);
    auto open = [&](int boxid) {
        return post("/task", "type=openbox&boxid=" + std::to_string(boxid) + "&userid=" + token(p) +
                                 "&dan=1" + logTime());
    };
    // One short of the 30 that box 71 asks for.
    sql("UPDATE eco_player_state SET activity = 29 WHERE player_id = " + pid);
    std::string before = snapshot();
    EXPECT_EQ(str(open(71), "state"), "activity_error");
    EXPECT_EQ(snapshot(), before);

    sql("UPDATE eco_player_state SET activity = 30 WHERE player_id = " + pid);
    before = snapshot();
    // The activity would do, but the player's current box is 71, and boxes cannot be skipped.
    EXPECT_EQ(str(open(72), "state"), "box_error");
    EXPECT_EQ(snapshot(), before);

    rapidjson::Document r = open(71);
    ASSERT_EQ(str(r, "state"), "success");
    EXPECT_EQ(str(r["boxmap"], "propid"), "72");
    EXPECT_EQ(str(r["boxmap"], "maxactivity"), "60");
    EXPECT_EQ(str(r["boxmap"], "boxid"), "2");
    EXPECT_EQ(itemCount(p, 31), 5 + 2);
    rapidjson::Document l = login(p);
    EXPECT_EQ(str(l, "activity"), "0");
    EXPECT_EQ(str(l, "boxpropid"), "72");
    // Now 72 is the current box, so the same request fails for another reason: activity is 0 of
    // 60.
    EXPECT_EQ(str(open(72), "state"), "activity_error");
}

}  // namespace
