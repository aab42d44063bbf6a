#include "tests/server/economy/EconomyFixture.h"

namespace {

using EconomyBadBodies = EconomyFixture;

// Bodies that are one fault away from a request that would succeed, on the two economy
// addresses: each gets a named refusal and leaves the database exactly as it was (not even a
// write rolled back). At the end the unfaulted requests go through and do write.
TEST_F(EconomyBadBodies, AreRefusedWithoutTouchingTheDatabase) {
    const int64_t p = newPlayer("dev-bad-body");
    setBalance(p, 5000, 100);
    const std::string me = "&userid=" + token(p);
    // A running task in slot 2, so relation and task ids below are real ones.
    const std::string relationid = std::to_string(
        scalar("SELECT relationid FROM eco_task_slots WHERE slot = 2 AND player_id = " +
               std::to_string(p)));
    const std::string taskid = std::to_string(
        scalar("SELECT taskid FROM eco_player_tasks WHERE relationid = " + relationid));
    const std::string bad8 = "\xC3\x28";  // a lead byte followed by a non-continuation byte
    const std::string huge(1 << 20, '1');
    const struct {
        const char* name;
        std::string path;
        std::string body;
        int status;
        const char* state;
    } cases[] = {
        {"buy: missing userid", "/buy", "type=addProToUser&propid=31&number=1&moneytype=1", 200,
         "add_error"},
        {"buy: empty userid", "/buy", "type=addProToUser&userid=&propid=31&number=1&moneytype=1",
         200, "add_error"},
        {"buy: non-numeric number", "/buy",
         "type=addProToUser" + me + "&propid=31&number=1x&moneytype=1", 200, "add_error"},
        {"buy: number past 64 bits", "/buy",
         "type=addProToUser" + me + "&propid=31&number=18446744073709551617", 200, "add_error"},
        {"buy: non-numeric propid", "/buy",
         "type=addProToUser" + me + "&propid=book31&number=1&moneytype=1", 200, "add_error"},
        {"buy: non-numeric diamonds", "/buy", "type=diamoney" + me + "&money=1000&smoney=ten", 200,
         "money_error"},
        {"buy: non-numeric holding", "/buy",
         "type=useProp" + me + "&propid=21&proptouserid=x&prop=0&rtype=1", 200, "prop_error"},
        {"buy: missing userid on use", "/buy",
         "type=useProp&propid=21&proptouserid=1&prop=0&rtype=1", 200, "user_error"},
        {"buy: no type", "/buy", me.substr(1) + "&propid=31&number=1", 400, "error"},
        {"buy: unknown type", "/buy", "type=freecoins" + me + "&money=99999", 400, "error"},
        {"buy: type of another path", "/buy", "type=opentask" + me + "&relation=3&smoney=20", 400,
         "error"},
        {"buy: invalid UTF-8", "/buy",
         "type=addProToUser" + me + "&propid=31&number=1&nickname=" + bad8, 400, "error"},
        {"buy: 1 MB body", "/buy", "type=addProToUser" + me + "&propid=31&number=" + huge, 413,
         "error"},
        {"task: missing userid", "/task", "type=opentask&relation=3&smoney=20", 200, "user_error"},
        {"task: non-numeric slot", "/task", "type=opentask" + me + "&relation=three&smoney=20", 200,
         "open_error"},
        {"task: non-numeric price", "/task", "type=opentask" + me + "&relation=3&smoney=20coins",
         200, "param_error"},
        {"task: non-numeric relationid", "/task",
         "type=maketask&relationid=" + relationid + "a&number=1", 200, "task_error"},
        {"task: non-numeric refresh price", "/task",
         "type=rendtask" + me + "&relationid=" + relationid + "&smoney=5x&taskid=" + taskid, 200,
         "param_error"},
        {"task: non-numeric taskid", "/task",
         "type=endtask" + me + "&relationid=" + relationid + "&taskid=" + taskid + "x", 200,
         "task_error"},
        {"task: missing userid on end", "/task",
         "type=endtask&relationid=" + relationid + "&taskid=" + taskid, 200, "user_error"},
        {"task: non-numeric gift count", "/task", "type=getgift" + me + "&count=one", 200,
         "gift_error"},
        {"task: no type", "/task", "relation=3&smoney=20" + me, 400, "error"},
        {"task: unknown type", "/task", "type=finishall" + me, 400, "error"},
        {"task: type of another path", "/task", "type=addProToUser" + me + "&propid=31&number=1",
         400, "error"},
        {"task: invalid UTF-8", "/task", "type=opentask" + me + "&relation=3&smoney=20&x=" + bad8,
         400, "error"},
        {"task: lone continuation byte", "/task",
         "type=opentask" + me + "&relation=3&smoney=20&x=\x80", 400, "error"},
        {"task: 1 MB body", "/task", "type=opentask" + me + "&relation=3&smoney=" + huge, 413,
         "error"},
    };
    for (const auto& c : cases) {
        const std::string before = snapshot();
        const int64_t changes = totalChanges();
        rapidjson::Document r = post(c.path, c.body + logTime());
        EXPECT_EQ(m_lastStatus, c.status) << c.name << ": " << m_lastText.substr(0, 200);
        EXPECT_EQ(str(r, "state"), c.state) << c.name << ": " << m_lastText.substr(0, 200);
        if (c.status >= 400) {
            EXPECT_NE(str(r, "msg"), "<absent>") << c.name;
        }
        EXPECT_EQ(totalChanges(), changes) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }

    // The same requests without the fault go through and write: the checks above can fail.
    const struct {
        const char* name;
        std::string path;
        std::string body;
    } good[] = {
        {"buy", "/buy", "type=addProToUser" + me + "&propid=31&number=1&moneytype=1"},
        {"unlock", "/task", "type=opentask" + me + "&relation=3&smoney=20"},
    };
    for (const auto& g : good) {
        const int64_t changes = totalChanges();
        EXPECT_EQ(str(post(g.path, g.body + logTime()), "state"), "success")
            << g.name << ": " << m_lastText;
        EXPECT_GT(totalChanges(), changes) << g.name;
    }
    EXPECT_EQ(money(p), 5000 - 100);
    EXPECT_EQ(diamond(p), 100 - 20);
}

}  // namespace
