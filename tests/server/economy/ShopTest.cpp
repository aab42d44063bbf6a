/*
 * Posts purchases, exchanges and inventory requests to "/buy", logs players in, and checks the
 * replies together with the rows left in the database. Balances are set first; where a request
 * should be refused, a snapshot taken before it must come back unchanged afterwards. The database
 * and the clock m_now are shared through the fixture, so the expected figures rest on its seeded
 * prices, its starting items and a clock that begins at 12:30 China time.
 */
#include <set>

#include "server/Json.h"
#include "server/economy/EconomyProfile.h"
#include "tests/server/economy/EconomyFixture.h"

namespace {

using Shop = EconomyFixture;

TEST_F(Shop, NewPlayerLoginCarriesCatalogueHoldingsSkillsSlotsAndBox) {
    int64_t p = newPlayer("dev-login");
    rapidjson::Document r = login(p);
    ASSERT_TRUE(r["prolist"].IsArray());

    // The client takes the first two timed entries as its two tool timers.
    std::vector<std::string> timed;
    // A set, since just the presence of a proptype matters. Type 3 is not in the list below, so
    // nothing is demanded of it.
    std::set<std::string> types;
    for (const auto& e : r["prolist"].GetArray()) {
        if (str(e, "date") != "-1") timed.push_back(str(e, "propid"));
        types.insert(str(e, "proptype"));
        // Every offered entry is priced in exactly one currency.
        if (str(e, "status") == "1") {
            // Two booleans that must differ act as an exclusive or: 200 coins and 0 diamonds gives
            // false and true and passes, while two zeros or two real prices fail.
            EXPECT_NE(str(e, "money") == "0", str(e, "smoney") == "0") << str(e, "propid");
        }
    }
    // Fatal, because the next lines index the vector. The loop kept the reply's order, so 12 must
    // come before 17.
    ASSERT_GE(timed.size(), 2u);
    EXPECT_EQ(timed[0], "12");
    EXPECT_EQ(timed[1], "17");
    for (const char* t : {"1", "2", "4", "5", "6", "7", "8", "9", "10"})
        EXPECT_TRUE(types.count(t)) << t;

    ASSERT_TRUE(r["thispro"].IsArray());
    EXPECT_EQ(r["thispro"].Size(), 3u);
    EXPECT_EQ(str(r["thispro"][0], "propid"), "31");
    EXPECT_EQ(str(r["thispro"][0], "number"), "5");
    EXPECT_EQ(str(r["thispro"][0], "proptouserid"), std::to_string(holding(p, 31)));
    EXPECT_EQ(r["dressup"].Size(), 0u);
    EXPECT_EQ(str(r, "skill"), "0-0-0-0");

    // Relation ids tell the slot states apart: 0 is open and empty, -1 is locked, and another
    // value names the task held. A new player has one of each, with the task in slot 2.
    EXPECT_EQ(str(r, "relationid1"), "0");
    EXPECT_EQ(str(r, "taskdate1"), "0");
    EXPECT_EQ(str(r, "relationid3"), "-1");
    ASSERT_EQ(r["tasklist"].Size(), 1u);
    EXPECT_EQ(str(r["tasklist"][0], "relationid"), str(r, "relationid2"));
    EXPECT_EQ(str(r["tasklist"][0], "taskuser"), "2");
    EXPECT_EQ(str(r["tasklist"][0], "dnumber"), "0");
    EXPECT_EQ(str(r, "taskdate2"), "2017-03-05 12:30:00");

    EXPECT_EQ(str(r, "boxpropid"), "71");
    EXPECT_EQ(str(r, "maxactivity"), "30");
    EXPECT_EQ(str(r, "activity"), "0");

    // Reporting the same new account twice gives the starting items once.
    EconomyProfile::onNewPlayer(db(), p);
    // Still 5, not 10, and still one task below. That query has no player filter, so it relies on
    // this test having a single player.
    EXPECT_EQ(itemCount(p, 31), 5);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM eco_player_tasks"), 1);
}

// An account whose economy rows are missing (made before they existed, or half set up) gets
// them at its next login, and the logins after that write nothing.
TEST_F(Shop, LoginSetsUpMissingEconomyRowsOnce) {
    // Each statement stops after "player_id = " so that the id can be appended. The state row and
    // slot 3 come back with the values they had, while a rebuilt slot 2 has lost its link to the
    // dealt task.
    const struct {
        const char* name;
        const char* missing;
        bool sameReply;  // what comes back is what was there (slot 2 loses its task)
    } cases[] = {
        {"state", "DELETE FROM eco_player_state WHERE player_id = ", true},
        {"a slot", "DELETE FROM eco_task_slots WHERE slot = 3 AND player_id = ", true},
        {"all slots", "DELETE FROM eco_task_slots WHERE player_id = ", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const int64_t p = newPlayer("dev-rows-" + std::to_string(++n));
        // Taken before the rows are deleted and from appendLoginMembers alone, so it can be
        // compared as text with what the same call builds after the repair.
        const std::string whole = [&] {
            JsonObjectBuilder reply;
            EconomyProfile::appendLoginMembers(db(), p, m_now, reply);
            return reply.toString();
        }();
        sql(c.missing + std::to_string(p));
        rapidjson::Document r = login(p);
        EXPECT_EQ(str(r, "skill"), "0-0-0-0") << c.name;
        EXPECT_EQ(str(r, "boxpropid"), "71") << c.name;
        EXPECT_EQ(str(r, "relationid3"), "-1") << c.name;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM eco_player_state WHERE player_id = " + std::to_string(p)), 1) << c.name;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM eco_task_slots WHERE player_id = " + std::to_string(p)), 3) << c.name;
        // Read after the repairing login, so the difference covers the second call alone.
        const int64_t changes = totalChanges();
        JsonObjectBuilder again;
        EconomyProfile::appendLoginMembers(db(), p, m_now, again);
        EXPECT_EQ(totalChanges(), changes) << c.name;
        if (c.sameReply) {
            EXPECT_EQ(again.toString(), whole) << c.name;
        }
    }
}

TEST_F(Shop, PurchaseChargesTheItemsCurrencyAndReturnsTheNewTotal) {
    int64_t p = newPlayer("dev-buy");
    setBalance(p, 1000, 50);
    // Item 21 costs 200 coins; the player already holds 3. "moneytype" does not change the
    // currency.
    rapidjson::Document r = post("/buy", "type=addProToUser&userid=" + token(p) +
                                             "&propid=21&number=3&moneytype=1" + logTime());
    // Fatal, as rapidjson asserts on a lookup of an absent member. 3 held plus 3 bought is 6, and
    // 1000 - 3 * 200 leaves 400 coins.
    ASSERT_EQ(str(r, "state"), "success");
    EXPECT_EQ(str(r["thisprop"], "number"), "6");
    EXPECT_EQ(str(r["thisprop"], "propid"), "21");
    EXPECT_EQ(str(r["thisprop"], "proptouserid"), std::to_string(holding(p, 21)));
    EXPECT_EQ(money(p), 400);
    EXPECT_EQ(diamond(p), 50);

    // Item 12 costs 20 diamonds; a first purchase makes a new holding.
    r = post("/buy", "type=addProToUser&userid=" + token(p) + "&propid=12&number=2&moneytype=2" +
                         logTime());
    ASSERT_EQ(str(r, "state"), "success");
    EXPECT_EQ(str(r["thisprop"], "number"), "2");
    EXPECT_EQ(str(r["thisprop"], "activation"), "0");
    // 50 - 2 * 20 leaves 10, and the coins keep the 400 from the first purchase.
    EXPECT_EQ(diamond(p), 10);
    EXPECT_EQ(money(p), 400);

    // Exactly the balance is enough.
    setBalance(p, 200, 0);
    r = post("/buy", "type=addProToUser&userid=" + token(p) + "&propid=21&number=1&moneytype=2" +
                         logTime());
    EXPECT_EQ(str(r, "state"), "success");
    EXPECT_EQ(money(p), 0);
}

TEST_F(Shop, RefusedPurchasesChangeNothing) {
    int64_t p = newPlayer("dev-refuse");
    setBalance(p, 500, 5);
    // With 500 coins and 5 diamonds, 3 * 200 and 1 * 20 are too dear. Six of item 12 could not be
    // paid either, yet the answer is add_error, so the count is judged before the balance. Zero
    // pieces would cost nothing and -2 would cost -400, so a balance check alone would let both
    // through.
    struct Case {
        const char* name;
        std::string body;
        const char* state;
    } cases[] = {
        {"too few coins", "&propid=21&number=3", "money_error"},
        {"too few diamonds", "&propid=12&number=1", "money_error"},
        {"over maxnum", "&propid=12&number=6", "add_error"},
        {"zero pieces", "&propid=21&number=0", "add_error"},
        {"negative pieces", "&propid=21&number=-2", "add_error"},
        {"unknown item", "&propid=999&number=1", "add_error"},
        {"not on offer", "&propid=41&number=1", "add_error"},
        {"no count", "&propid=21", "add_error"},
    };
    for (const Case& c : cases) {
        std::string before = snapshot();
        rapidjson::Document r = post(
            "/buy", "type=addProToUser&userid=" + token(p) + c.body + "&moneytype=2" + logTime());
        EXPECT_EQ(str(r, "state"), c.state) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
    std::string before = snapshot();
    // The balance would cover this purchase, so the unknown user is what stops it. Which refusal
    // comes back is left open.
    rapidjson::Document r =
        post("/buy", "type=addProToUser&userid=nobody&propid=21&number=1&moneytype=2" + logTime());
    EXPECT_NE(str(r, "state"), "success");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Shop, InventoryListsHoldingsWithTheirIds) {
    int64_t p = newPlayer("dev-inv");
    rapidjson::Document r = post("/buy", "type=getthispro&userid=" + token(p) + logTime());
    ASSERT_TRUE(r["thispro"].IsArray());
    ASSERT_EQ(r["thispro"].Size(), 3u);
    for (const auto& e : r["thispro"].GetArray())
        EXPECT_EQ(str(e, "proptouserid"), std::to_string(holding(p, std::stoll(str(e, "propid")))));
    EXPECT_EQ(str(r["thispro"][2], "propid"), "61");
    EXPECT_EQ(str(r["thispro"][2], "number"), "1");

    r = post("/buy", "type=getthispro&userid=unknown" + logTime());
    // The list is absent, not empty: an empty one would read as a player who owns nothing.
    EXPECT_FALSE(r.HasMember("thispro"));
}

TEST_F(Shop, DiamondExchangeAcceptsOnlyTheListedPacks) {
    int64_t p = newPlayer("dev-exchange");
    setBalance(p, 100, 30);
    rapidjson::Document r =
        post("/buy", "type=diamoney&userid=" + token(p) + "&money=3000&smoney=30" + logTime());
    EXPECT_EQ(str(r, "state"), "success");
    EXPECT_EQ(diamond(p), 0);
    EXPECT_EQ(money(p), 3100);

    // Restored so that 30 diamonds are there again; otherwise the second case would fail for lack
    // of diamonds and not for its wrong pair of figures. A negative price would add diamonds if it
    // were subtracted.
    setBalance(p, 100, 30);
    struct Case {
        const char* name;
        std::string fields;
    } cases[] = {
        {"not enough diamonds", "&money=5500&smoney=50"},
        {"more coins than the pack", "&money=99999&smoney=30"},
        {"negative diamonds", "&money=1000&smoney=-10"},
        {"no diamonds field", "&money=1000"},
    };
    for (const Case& c : cases) {
        std::string before = snapshot();
        r = post("/buy", "type=diamoney&userid=" + token(p) + c.fields + logTime());
        EXPECT_NE(str(r, "state"), "success") << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

TEST_F(Shop, ShareRewardIsPaidOncePerServerDay) {
    int64_t p = newPlayer("dev-share");
    setBalance(p, 0, 0);
    // smoney=0 makes the exchange request a claim for the share reward. The coin field is left to
    // the caller because it may be absent.
    auto share = [&](const std::string& moneyField) {
        return str(post("/buy", "type=diamoney&userid=" + token(p) + moneyField +
                                    "&smoney=0&logTime=" + std::to_string(m_now.load())),
                   "state");
    };
    EXPECT_EQ(share("&money=100"), "success");
    EXPECT_EQ(money(p), 100);

    // Later the same day (China time): refused, nothing paid.
    m_now += 11 * 3600 * 1000LL;  // 23:30
    std::string before = snapshot();
    EXPECT_EQ(share("&money=100"), "share_error");
    EXPECT_EQ(snapshot(), before);

    // A share without a reward, or a reported failure, is acknowledged and changes nothing.
    EXPECT_EQ(share("&money=0"), "success");
    EXPECT_EQ(share(""), "success");
    EXPECT_EQ(snapshot(), before);
    // Any other figure is refused.
    EXPECT_EQ(share("&money=5000"), "money_error");
    EXPECT_EQ(snapshot(), before);

    // Past midnight China time a new reward is due.
    m_now += 1 * 3600 * 1000LL;  // 00:30 the next day
    // Just 12 hours after the first payment, so the limit follows the calendar day and not a
    // 24-hour wait. In UTC both moments fall on the same date, so it is the China date that
    // decides.
    EXPECT_EQ(share("&money=100"), "success");
    EXPECT_EQ(money(p), 200);
}

}  // namespace
