/*
 * Plays real actions through "/buy" and checks that the server raises the matching task's done
 * count, while "maketask" reports add nothing. SetUp deals one open task for each function code by
 * direct SQL, counts() reads the done counts back as a map, and comparing whole maps shows that no
 * other code moved. The last two tests change that starting set: one adds a second task for a
 * code, the other clears it and takes a task from gettask to endtask.
 */
#include <functional>
#include <map>

#include "tests/server/economy/EconomyFixture.h"

// Task progress is counted by the server where each action happens; a report counts nothing.
namespace {

using Counts = std::map<int, int64_t>;  // function code -> done count

class TaskProgressTest : public EconomyFixture {
protected:
    // The base SetUp comes first, as newPlayer and sql work on what it prepares. The targets of 5
    // leave room to advance, and dealt = code + 1 starts at 1, so that a test can add an older
    // task with 0.
    void SetUp() override {
        EconomyFixture::SetUp();
        p = newPlayer("dev-progress");
        pid = std::to_string(p);
        // One incomplete task of every code, nothing else: the task dealt at creation goes.
        sql("DELETE FROM eco_player_tasks WHERE player_id = " + pid);
        for (int code = 0; code <= 10; ++code) {
            const std::string c = std::to_string(code);
            sql("INSERT INTO eco_task_defs(taskid, title, function, number, difficulty, activity, "
                "propid) VALUES(" +
                std::to_string(kDef + code) + ", 't', " + c + ", 5, 1, 10, 81)");
            sql("INSERT INTO eco_player_tasks(relationid, player_id, slot, taskid, dnumber, dealt) "
                "VALUES(" +
                relation(code) + ", " + pid + ", 1, " + std::to_string(kDef + code) + ", 0, " +
                std::to_string(code + 1) + ")");
        }
    }

    // Definitions sit at 100 to 110 and relations at 900000 to 900010, clear of the seeded task
    // ids 3 and 6 used below. Code 3 is task 103 in relation 900003.
    static constexpr int kDef = 100;
    static std::string relation(int code) { return std::to_string(900000 + code); }

    // Keyed by code, so it works while the player holds one task of a code. A second one would
    // overwrite the first, which is why the test with two reads dnumber by relation id.
    Counts counts() {
        Counts out;
        Statement st(db(),
                     "SELECT d.function, t.dnumber FROM eco_player_tasks t JOIN "
                     "eco_task_defs d ON d.taskid = t.taskid WHERE t.player_id = ?");
        st.bind(1, p);
        while (st.step()) out[static_cast<int>(st.columnInt(0))] = st.columnInt(1);
        return out;
    }

    // Sets the number and does not add to it: give(31, 6) on the 5 starting books leaves 6, not
    // 11.
    void give(int64_t propid, int64_t number) {
        sql("INSERT INTO eco_player_items(player_id, propid, number) VALUES(" + pid + ", " +
            std::to_string(propid) + ", " + std::to_string(number) +
            ") ON CONFLICT(player_id, propid) DO UPDATE SET number = excluded.number");
    }

    rapidjson::Document wear(int64_t propid) {
        return post("/buy", "type=useProp&prop=0&userid=" + token(p) +
                                "&propid=" + std::to_string(propid) +
                                "&proptouserid=" + std::to_string(holding(p, propid)) +
                                "&rtype=1&number=1" + logTime());
    }

    // The body carries the relation id and no player; number=1 is merely what the client claims.
    rapidjson::Document report(int code) {
        return post("/task",
                    "type=maketask&relationid=" + relation(code) + "&number=1" + logTime());
    }

    int64_t p = 0;
    std::string pid;
};

TEST_F(TaskProgressTest, EachActionAdvancesItsOwnCodeAndAReportAloneNothing) {
    // prepare and act are stored calls that run inside the loop, so act looks up the holding after
    // prepare has made it. member and success name the reply field that shows success, as it
    // differs by action: type is "dressup" for wearing, state is "0" for combining.
    struct Case {
        int code;
        const char* action;
        std::function<void()> prepare;
        std::function<rapidjson::Document()> act;
        const char *member, *success;
    };
    // Codes 1, 2 and 4 have no action here, but their counts are in the compared maps and must
    // stay put.
    const Case cases[] = {
        {0, "an item of proptype 2 worn", [&] { give(17, 1); }, [&] { return wear(17); }, "type",
         "dressup"},
        {3, "two pieces bought at once", [&] { setBalance(p, 1000, 0); },
         [&] {
             // Two pieces in one request raise the count by one: purchases count, not pieces.
             return post("/buy", "type=addProToUser&userid=" + token(p) +
                                     "&propid=21&number=2&moneytype=1" + logTime());
         },
         "state", "success"},
        {5, "a skill upgraded", [&] { setBalance(p, 100, 0); },
         [&] {
             return post("/buy", "type=upskill&category=1&userid=" + token(p) +
                                     "&money=100&number=1&propid=31" + logTime());
         },
         "state", "success"},
        {6, "pages combined into a card",
         [&] {
             give(41, 10);
             setBalance(p, 200, 0);
         },
         [&] {
             return post("/buy", "type=useProp&prop=2&propid=41&userid=" + token(p) +
                                     "&number=1&fmoney=200&synthesis=10" + logTime());
         },
         "state", "0"},
        {7, "a coin bag used", [&] { give(51, 1); },
         [&] {
             return post("/buy", "type=useProp&prop=9&userid=" + token(p) +
                                     "&proptouserid=" + std::to_string(holding(p, 51)) + logTime());
         },
         "type", "upmoney"},
        {8, "an item of proptype 1 worn", [&] { give(12, 1); }, [&] { return wear(12); }, "type",
         "dressup"},
        {9, "an item of proptype 8 worn", [&] { give(21, 1); }, [&] { return wear(21); }, "type",
         "dressup"},
        {10, "books combined twice over in one synthesis",
         [&] {
             // Exactly enough for two combinations: 2 * 3 books and 2 * 50 coins. The request
             // still counts once.
             give(31, 6);
             setBalance(p, 100, 0);
         },
         [&] {
             return post("/buy", "type=useProp&prop=2&propid=31&userid=" + token(p) +
                                     "&number=2&fmoney=50&synthesis=3" + logTime());
         },
         "state", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        c.prepare();
        Counts before = counts();
        rapidjson::Document r = report(c.code);
        EXPECT_EQ(str(r, "state"), "success");
        EXPECT_EQ(str(r, "dnumber"), std::to_string(before[c.code]));
        EXPECT_EQ(counts(), before) << "a report alone";

        // Checked before the counts, so a refused action shows its own reply and not just a count
        // that did not move.
        ASSERT_EQ(str(c.act(), c.member), c.success) << m_lastText;
        Counts want = before;
        ++want[c.code];
        EXPECT_EQ(counts(), want);
        EXPECT_EQ(str(report(c.code), "dnumber"), std::to_string(want[c.code]))
            << "the report's reply carries the server's count";
    }
}

TEST_F(TaskProgressTest, OfTwoTasksOfOneCodeTheLaterDealtAdvancesUntilComplete) {
    // Code 3's task is now full after one purchase. It was dealt at 4 and the added one at 0, so
    // it goes first; the second purchase finds it at 1 of 1 and passes on, and the third finds no
    // room in either.
    sql("UPDATE eco_task_defs SET number = 1 WHERE taskid = " + std::to_string(kDef + 3));
    // A second purchase task, dealt before the first one.
    sql("INSERT INTO eco_player_tasks(relationid, player_id, slot, taskid, dnumber, dealt) "
        "VALUES(800003, " +
        pid + ", 3, 3, 0, 0)");
    auto done = [&](const std::string& relationid) {
        return scalar("SELECT dnumber FROM eco_player_tasks WHERE relationid = " + relationid);
    };
    auto buy = [&] {
        // Pays for exactly one purchase. The lambda returns void because ASSERT_EQ needs that, and
        // a failure leaves the lambda, not the test.
        setBalance(p, 200, 0);
        ASSERT_EQ(str(post("/buy", "type=addProToUser&userid=" + token(p) +
                                       "&propid=21&number=1&moneytype=1" + logTime()),
                      "state"),
                  "success");
    };
    buy();
    EXPECT_EQ(done(relation(3)), 1);
    EXPECT_EQ(done("800003"), 0);
    buy();
    EXPECT_EQ(done(relation(3)), 1) << "complete: stays at its target";
    EXPECT_EQ(done("800003"), 1);
    buy();
    EXPECT_EQ(done(relation(3)), 1);
    EXPECT_EQ(done("800003"), 1);

    // The login lists the tasks in the order they were dealt, as the client's list grows.
    rapidjson::Document l = login(p);
    ASSERT_TRUE(l["tasklist"].IsArray());
    EXPECT_EQ(str(l["tasklist"][0], "relationid"), "800003");
}

TEST_F(TaskProgressTest, ATaskFinishedByRealActionsEndsAndPays) {
    // Only "wear two match items" can be dealt.
    sql("DELETE FROM eco_player_tasks WHERE player_id = " + pid);
    // Without this, slot 2 would still name the task just deleted. With one definition left below,
    // the random draw can give no other.
    sql("UPDATE eco_task_slots SET relationid = 0 WHERE player_id = " + pid);
    sql("DELETE FROM eco_task_defs WHERE taskid <> 6");
    setBalance(p, 0, 0);
    rapidjson::Document dealt =
        post("/task", "type=gettask&userid=" + token(p) + "&relation=1" + logTime());
    ASSERT_EQ(str(dealt, "state"), "success");
    const std::string rel = str(dealt["task"], "relationid");
    auto end = [&] {
        return str(post("/task", "type=endtask&userid=" + token(p) + "&taskid=6&relationid=" + rel +
                                     logTime()),
                   "state");
    };
    // However many reports come, only wearing counts.
    for (int i = 0; i < 3; ++i)
        post("/task", "type=maketask&relationid=" + rel + "&number=1" + logTime());
    // Three reports would have passed the target of two if they counted.
    EXPECT_EQ(end(), "unfinished");
    ASSERT_EQ(str(wear(21), "type"), "dressup");
    EXPECT_EQ(end(), "unfinished");
    ASSERT_EQ(str(wear(21), "type"), "dressup");
    EXPECT_EQ(str(login(p)["tasklist"][0], "dnumber"), "2");

    const int64_t before32 = itemCount(p, 32);
    EXPECT_EQ(end(), "success");
    // Box 82 holds two coin bags, a card and a book.
    EXPECT_EQ(itemCount(p, 51), 2);
    // Wearing uses up a card: 3 held and 2 worn leave 1, and the box adds 1.
    EXPECT_EQ(itemCount(p, 21), 1 + 1);
    EXPECT_EQ(itemCount(p, 32), before32 + 1);
    rapidjson::Document l = login(p);
    EXPECT_EQ(str(l, "activity"), "20");
    EXPECT_EQ(str(l, "relationid1"), "0");
    EXPECT_EQ(l["tasklist"].Size(), 0u);
}

}  // namespace
