/*
 * Checks what the /buy requests do with held items: using, wearing, opening, combining and
 * spending them on skills. A test gives a new player known coins and items by SQL, posts the
 * request, then compares the reply with the rows left behind. The refusal tables take a snapshot
 * around the request, so a refusal that still wrote something to the player's tables fails.
 * Several counts rest on the items a new player starts with, such as three of 21 and five of 31.
 */
#include "tests/server/economy/EconomyFixture.h"

namespace {

using ItemUse = EconomyFixture;

TEST_F(ItemUse, CoinBagCreditsItsCatalogueAmountOnce) {
    int64_t p = newPlayer("dev-bag");
    setBalance(p, 0, 0);
    sql("INSERT INTO eco_player_items(player_id, propid, number) VALUES(" + std::to_string(p) +
        ", 51, 1)");
    // Built once, while the bag is still held. The second post thus names the same holding id,
    // where a new lookup would give 0 and test something else.
    std::string body = "type=useProp&prop=9&userid=" + token(p) +
                       "&proptouserid=" + std::to_string(holding(p, 51));
    rapidjson::Document r = post("/buy", body + logTime());
    EXPECT_EQ(str(r, "type"), "upmoney");
    EXPECT_EQ(str(r, "state"), "success");
    EXPECT_EQ(money(p), 500);
    EXPECT_EQ(itemCount(p, 51), 0);

    // The holding is gone: a second use is refused and pays nothing.
    r = post("/buy", body + logTime());
    EXPECT_NE(str(r, "state"), "success");
    EXPECT_EQ(money(p), 500);
}

TEST_F(ItemUse, WearingAddsChargesOrHoursToOneWornRecord) {
    int64_t p = newPlayer("dev-wear");
    // Looks the holding up again for each wear, so the request names the row as it stands at that
    // moment.
    auto wear = [&](int64_t propid, const char* number) {
        return post("/buy", "type=useProp&userid=" + token(p) +
                                "&propid=" + std::to_string(propid) +
                                "&proptouserid=" + std::to_string(holding(p, propid)) +
                                "&prop=0&rtype=1&number=" + number + logTime());
    };
    // Counted tool 21 (3 held, 3 charges per piece): the client's "number" is not trusted.
    rapidjson::Document first = wear(21, "99");
    ASSERT_EQ(str(first, "type"), "dressup");
    // Checked first because GetInt64 on a missing or differently typed member would trip a
    // rapidjson assertion.
    ASSERT_TRUE(first["dressupid"].IsInt64());
    int64_t id = first["dressupid"].GetInt64();
    EXPECT_GT(id, 0);
    rapidjson::Document second = wear(21, "3");
    // The same id shows that the second wear was added to the first record.
    EXPECT_EQ(second["dressupid"].GetInt64(), id);
    // Two wears take one piece each: 3 - 2 = 1.
    EXPECT_EQ(itemCount(p, 21), 1);

    // Timed tool 12 (24 hours): two wears give 48 hours left.
    sql("INSERT INTO eco_player_items(player_id, propid, number) VALUES(" + std::to_string(p) +
        ", 12, 2)");
    EXPECT_GT(wear(12, "0")["dressupid"].GetInt64(), 0);
    EXPECT_GT(wear(12, "0")["dressupid"].GetInt64(), 0);
    // The clock counts milliseconds, so this is one hour.
    m_now += 1000 * 3600;

    rapidjson::Document r = login(p);
    ASSERT_EQ(r["dressup"].Size(), 2u);
    EXPECT_EQ(str(r["dressup"][0], "propid"), "21");
    // Two wears at 3 charges make 6. Had the 99 sent with the first one counted, this would be far
    // higher.
    EXPECT_EQ(str(r["dressup"][0], "number"), "6");
    // A counted tool has no end time, which the reply shows as -1.
    EXPECT_EQ(str(r["dressup"][0], "date"), "-1");
    EXPECT_EQ(str(r["dressup"][0], "dressupid"), std::to_string(id));
    EXPECT_EQ(str(r["dressup"][1], "propid"), "12");
    // The time left is in seconds: 48 hours worn less the one that passed is 47 * 3600 = 169200.
    EXPECT_EQ(str(r["dressup"][1], "date"), std::to_string(47 * 3600));
    EXPECT_EQ(str(r["dressup"][1], "effect"), "2");

    // Run out, the timed record leaves the login reply.
    m_now += 1000LL * 3600 * 48;
    EXPECT_EQ(login(p)["dressup"].Size(), 1u);
}

TEST_F(ItemUse, RefusedUsesChangeNothing) {
    int64_t p = newPlayer("dev-use-refuse");
    // Exists so that the first case can name a real holding that belongs to another player.
    int64_t other = newPlayer("dev-use-other");
    std::string me = "&userid=" + token(p);
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"someone else's holding",
         "type=useProp" + me + "&propid=21&proptouserid=" + std::to_string(holding(other, 21)) +
             "&prop=0&rtype=0&number=3"},
        {"holding of another kind",
         "type=useProp" + me + "&propid=21&proptouserid=" + std::to_string(holding(p, 61)) +
             "&prop=0&rtype=0&number=3"},
        {"a book cannot be used", "type=useProp" + me + "&propid=31&proptouserid=" +
                                      std::to_string(holding(p, 31)) + "&prop=0&rtype=1&number=1"},
        {"box not held", "type=useProp&prop=10&boxid=62" + me + "&dan=1"},
        {"box form on a non-box", "type=useProp&prop=10&boxid=21" + me + "&dan=1"},
        {"unknown form", "type=useProp&prop=7" + me},
        {"unknown player", "type=useProp&prop=10&boxid=61&userid=nobody&dan=1"},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so a change made by one is not blamed on the next.
        std::string before = snapshot();
        rapidjson::Document r = post("/buy", c.body + logTime());
        EXPECT_NE(str(r, "state"), "success") << c.name;
        // An opened box is recognised by its type and not by its state, so the check above alone
        // would miss one.
        EXPECT_NE(str(r, "type"), "openbox") << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

// Lists the box and then opens it, and expects the same kinds and numbers in the same order, so
// the list shown to a player is what the box pays out.
TEST_F(ItemUse, PackageBoxGivesItsListedContents) {
    int64_t p = newPlayer("dev-box");
    rapidjson::Document listed = post("/buy", "type=selboxprop&boxid=61&boxtype=1" + logTime());
    ASSERT_TRUE(listed["boxprops"].IsArray());
    ASSERT_EQ(listed["boxprops"].Size(), 3u);

    // The player already holds some of 21, so the gain is measured against this count.
    int64_t before21 = itemCount(p, 21);
    rapidjson::Document r =
        post("/buy", "type=useProp&prop=10&boxid=61&userid=" + token(p) + "&dan=9" + logTime());
    ASSERT_EQ(str(r, "type"), "openbox");
    ASSERT_TRUE(r["props"].IsArray());
    // Equal sizes must hold before the loop, which uses one index for both arrays.
    ASSERT_EQ(r["props"].Size(), listed["boxprops"].Size());
    for (rapidjson::SizeType i = 0; i < r["props"].Size(); ++i) {
        EXPECT_EQ(str(r["props"][i], "propid"), str(listed["boxprops"][i], "propid"));
        EXPECT_EQ(str(r["props"][i], "number"), str(listed["boxprops"][i], "number"));
    }
    EXPECT_EQ(itemCount(p, 61), 0);
    EXPECT_EQ(itemCount(p, 51), 1);
    EXPECT_EQ(itemCount(p, 21), before21 + 2);
    EXPECT_EQ(itemCount(p, 41), 2);

    // An unknown box gives an empty list, not a missing member.
    EXPECT_EQ(post("/buy", "type=selboxprop&boxid=999&boxtype=2" + logTime())["boxprops"].Size(),
              0u);
}

TEST_F(ItemUse, SynthesisSpendsMaterialAndFeeWithinTheHoldingLimit) {
    int64_t p = newPlayer("dev-syn");
    setBalance(p, 120, 0);
    // Three pieces of 31 make one 32 for a fee of 50 each.
    sql("UPDATE eco_player_items SET number = 10 WHERE propid = 31 AND player_id = " +
        std::to_string(p));
    auto synth = [&](int count, int fee, int need) {
        return str(post("/buy", "type=useProp&prop=2&propid=31&userid=" + token(p) + "&number=" +
                                    std::to_string(count) + "&fmoney=" + std::to_string(fee) +
                                    "&synthesis=" + std::to_string(need) + logTime()),
                   "state");
    };
    // Two results need 2 * 3 = 6 of the 10 pieces and 2 * 50 = 100 of the 120 coins, leaving 4 and
    // 20. Success is the state "0" here, not "success".
    EXPECT_EQ(synth(2, 50, 3), "0");
    EXPECT_EQ(itemCount(p, 31), 4);
    EXPECT_EQ(itemCount(p, 32), 2);
    EXPECT_EQ(money(p), 20);

    // Each case breaks one condition. Refusals spend nothing, so 4 pieces of 31 remain throughout:
    // enough for one result, but not for the 6 that the first case asks for. 49 coins are one
    // short of the fee, and a 100th piece would pass the limit.
    struct Case {
        const char* name;
        int count, fee, need;
        int64_t money;
        int64_t held32;
        const char* state;
    } cases[] = {
        {"too little material", 2, 50, 3, 1000, 2, "prop_error"},
        {"too few coins", 1, 50, 3, 49, 2, "money_error"},
        {"fee not the catalogue's", 1, 1, 3, 1000, 2, "param_error"},
        {"need not the catalogue's", 1, 50, 1, 1000, 2, "param_error"},
        {"over the holding limit", 1, 50, 3, 1000, 99, "max_error"},
        {"no pieces", 0, 50, 3, 1000, 2, "number_error"},
    };
    for (const Case& c : cases) {
        // Coins and holding are set before the snapshot, so a difference afterwards can only come
        // from the request.
        setBalance(p, c.money, 0);
        sql("UPDATE eco_player_items SET number = " + std::to_string(c.held32) +
            " WHERE propid = 32 AND player_id = " + std::to_string(p));
        std::string before = snapshot();
        EXPECT_EQ(synth(c.count, c.fee, c.need), c.state) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
    // A material with no result.
    sql("INSERT INTO eco_player_items(player_id, propid, number) VALUES(" + std::to_string(p) +
        ", 33, 9)");
    // Nine pieces are held and the fee is 0, so the refusal is not about material or coins.
    EXPECT_EQ(str(post("/buy", "type=useProp&prop=2&propid=33&userid=" + token(p) +
                                   "&number=1&fmoney=0&synthesis=0" + logTime()),
                  "state"),
              "prop_error");
}

TEST_F(ItemUse, SkillUpgradePaysTheTablesCoinsAndBooks) {
    int64_t p = newPlayer("dev-skill");
    setBalance(p, 1000, 0);
    rapidjson::Document table = post("/buy", "type=getskill" + logTime());
    ASSERT_TRUE(table["skills"].IsArray());
    ASSERT_EQ(table["skills"].Size(), 10u);
    EXPECT_EQ(str(table["skills"][0], "lv"), "1");
    EXPECT_EQ(str(table["skills"][0], "money"), "100");
    EXPECT_EQ(str(table["skills"][0], "upnum_a"), "1");

    // Coins and books are the price the client claims. The server compares them with its own table
    // and answers param_error when they differ.
    auto up = [&](int category, int coins, int books, int64_t propid) {
        return str(post("/buy", "type=upskill&category=" + std::to_string(category) +
                                    "&userid=" + token(p) + "&money=" + std::to_string(coins) +
                                    "&number=" + std::to_string(books) +
                                    "&propid=" + std::to_string(propid) + logTime()),
                   "state");
    };
    EXPECT_EQ(up(2, 100, 1, 31), "success");
    EXPECT_EQ(money(p), 900);
    EXPECT_EQ(itemCount(p, 31), 4);
    // One number per category, in order: the second has risen to 1.
    EXPECT_EQ(str(login(p), "skill"), "0-1-0-0");

    // Category 1 is still at level 0, so the right price is the table's first row, 100 coins and 1
    // book. The cases depart from that price, the kind of book, the category or the coins needed,
    // where 99 is one short.
    struct Case {
        const char* name;
        int category, coins, books;
        int64_t propid, money;
        const char* state;
    } cases[] = {
        {"coins not the table's", 1, 1, 1, 31, 1000, "param_error"},
        {"books not the table's", 1, 100, 0, 31, 1000, "param_error"},
        {"books of the wrong kind", 1, 100, 1, 21, 1000, "prop_error"},
        {"too few coins", 1, 100, 1, 31, 99, "money_error"},
        {"no such category", 5, 100, 1, 31, 1000, "category_error"},
    };
    for (const Case& c : cases) {
        setBalance(p, c.money, 0);
        std::string before = snapshot();
        EXPECT_EQ(up(c.category, c.coins, c.books, c.propid), c.state) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }

    // Level 2 of category 2 needs 2 books of kind 1; with 1 left the upgrade is refused.
    sql("UPDATE eco_player_items SET number = 1 WHERE propid = 31 AND player_id = " +
        std::to_string(p));
    // 1000 coins cover the 200 asked, so the single book left has to be the reason for the
    // refusal.
    setBalance(p, 1000, 0);
    EXPECT_EQ(up(2, 200, 2, 31), "prop_error");

    // From 9 to the top level with the third kind of book; nothing beyond it.
    sql("UPDATE eco_player_state SET skill4 = 9 WHERE player_id = " + std::to_string(p));
    sql("INSERT INTO eco_player_items(player_id, propid, number) VALUES(" + std::to_string(p) +
        ", 33, 3)");
    // Enough for both calls: 5000 are left after the first, so coins can't be what stops the
    // second.
    setBalance(p, 10000, 0);
    EXPECT_EQ(up(4, 5000, 3, 33), "success");
    EXPECT_EQ(itemCount(p, 33), 0);
    EXPECT_EQ(str(login(p), "skill"), "0-1-0-10");
    // The books are used up as well, yet the answer is level_error: the top level is checked ahead
    // of the books.
    EXPECT_EQ(up(4, 5000, 3, 33), "level_error");
}

}  // namespace
