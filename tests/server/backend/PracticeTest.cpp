/*
 * Tests the practice mode behind /sub: pages of questions for a level, reports of correct answers,
 * and buying the next level with coins. The helpers set and read a player's coins and open level
 * directly in the players table, so a test can start from an exact balance and check what a
 * request left behind. The last test sends the same purchase from many threads at once to show
 * that it is paid once.
 */
#include <thread>
#include <vector>

#include "tests/server/backend/BackendFixture.h"

#include "server/Accounts.h"

namespace {

class Practice : public BackendFixture {
protected:
    // Returns void because gtest's ASSERT macros need that. A failure ends just this method, and
    // the calling test carries on.
    void setMoney(const std::string& token, int64_t money) {
        Statement st(m_server->db(), "UPDATE players SET money = ? WHERE token = ?");
        // The numbers follow the question marks in the SQL: the sum is first and the token second.
        st.bind(1, money).bind(2, token);
        ASSERT_TRUE(st.run());
    }
    int64_t money(const std::string& token) { return scalar("SELECT money FROM players WHERE token = '" + token + "'"); }
    int64_t unlocked(const std::string& token) {
        return scalar("SELECT unlock_dan FROM players WHERE token = '" + token + "'");
    }
};

TEST_F(Practice, PageHoldsTenRecordsOfTheLevelWithTheClientKeys) {
    BackendReply r = post("/sub", "type=getpractice&pagecount=10&dan=1&logTime5");
    ASSERT_EQ(r.status, 200) << r.text;
    ASSERT_TRUE(r.doc["list"].IsArray());
    ASSERT_EQ(r.doc["list"].Size(), 10u);
    // A set drops repeated ids, so its size falls below ten if a question appears twice.
    std::set<std::string> ids;
    for (const auto& q : r.doc["list"].GetArray()) {
        // B, C and D are not required of every question, because a fill question uses A for its
        // hint and has no other options.
        for (const char* key : {"poetype", "category", "answer_yes", "difficulty", "poetryid", "title", "A"})
            ASSERT_TRUE(q.HasMember(key) && q[key].IsString()) << key;
        EXPECT_EQ(std::string(q["difficulty"].GetString()), "1");
        ids.insert(q["poetryid"].GetString());
        const std::string type = q["poetype"].GetString();
        // Compared as two booleans, so the key must be present for its own type and absent for the
        // others: answer goes with type 2 and img_name with type 3.
        EXPECT_EQ(q.HasMember("answer"), type == "2");
        EXPECT_EQ(q.HasMember("img_name"), type == "3");
    }
    EXPECT_EQ(ids.size(), 10u) << "no question twice on one page";
}

TEST_F(Practice, PageLimitsAndRanges) {
    EXPECT_EQ(post("/sub", "type=getpractice&pagecount=3&dan=9&logTime5").doc["list"].Size(), 3u);
    // A page size of 0 is raised to one question, whereas a level outside 1 to 9 is refused with
    // status 400.
    EXPECT_EQ(post("/sub", "type=getpractice&pagecount=0&dan=4&logTime5").doc["list"].Size(), 1u);
    for (const char* dan : {"0", "10", "-1"})
        EXPECT_EQ(post("/sub", std::string("type=getpractice&pagecount=10&dan=") + dan + "&logTime5").status, 400) << dan;
}

TEST_F(Practice, CorrectAnswerReportCountsForKnownPlayersOnly) {
    std::string token = login("device-p1");
    EXPECT_EQ(post("/sub", "type=addanswer&userid=" + token + "&logTime1").state(), "true");
    EXPECT_EQ(post("/sub", "type=addanswer&userid=" + token + "&logTime2").state(), "true");
    // Both reports were counted, one each. The unknown player below gets "false", and a request
    // without a userid gets 400.
    EXPECT_EQ(scalar("SELECT practice_correct FROM players WHERE token = '" + token + "'"), 2);
    EXPECT_EQ(post("/sub", "type=addanswer&userid=0000&logTime1").state(), "false");
    EXPECT_EQ(post("/sub", "type=addanswer&logTime1").status, 400);
}

TEST_F(Practice, UnlockIsCheckedAndPaidOnTheServer) {
    // A purchase passes when it asks for the level right after the open one, names the server's
    // price and the coins cover it. With 600 coins and a price of 500, 100 remain; 499 coins are
    // one short. A refusal is still status 200 and changes neither coins nor level.
    const struct {
        const char* name;
        int64_t coins;
        int64_t unlockBefore;
        std::string dan, money;
        std::string state;
        int64_t coinsAfter, unlockAfter;
    } cases[] = {
        {"next level at its price", 600, 1, "2", "500", "true", 100, 2},
        {"exactly enough coins", 500, 1, "2", "500", "true", 0, 2},
        {"too few coins", 499, 1, "2", "500", "false", 499, 1},
        {"client price too low", 5000, 1, "2", "1", "false", 5000, 1},
        {"skipping a level", 5000, 1, "3", "1000", "false", 5000, 1},
        {"already open", 5000, 2, "2", "500", "false", 5000, 2},
        {"after the last level", 50000, 9, "10", "0", "false", 50000, 9},
        {"negative price", 5000, 1, "2", "-500", "false", 5000, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new player for each case, so no balance or open level carries over.
        std::string token = login("device-u" + std::to_string(n++));
        setMoney(token, c.coins);
        {
            // A live statement holds the database lock, so it must end before the request.
            Statement st(m_server->db(), "UPDATE players SET unlock_dan = ? WHERE token = ?");
            st.bind(1, c.unlockBefore).bind(2, token);
            ASSERT_TRUE(st.run());
        }
        BackendReply r = post("/sub", "type=unlock&userid=" + token + "&dan=" + c.dan + "&money=" + c.money + "&logTime1");
        EXPECT_EQ(r.status, 200) << c.name;
        EXPECT_EQ(r.state(), c.state) << c.name << ": " << r.text;
        EXPECT_EQ(money(token), c.coinsAfter) << c.name;
        EXPECT_EQ(unlocked(token), c.unlockAfter) << c.name;
    }
    EXPECT_EQ(post("/sub", "type=unlock&userid=nobody&dan=2&money=500&logTime1").state(), "false");
}

TEST_F(Practice, ConcurrentLoginsAndUnlocksKeepBalancesExact) {
    // Each player races several unlocks of the same level: exactly one may be paid.
    constexpr int kPlayers = 24;
    // Gives 72 threads. With 1200 coins a player could pay the price of 500 twice, so a double
    // charge would leave 200 instead of being stopped by lack of coins.
    constexpr int kTries = 3;
    std::vector<std::string> tokens;
    for (int i = 0; i < kPlayers; ++i) {
        tokens.push_back(login("device-c" + std::to_string(i)));
        setMoney(tokens.back(), 1200);
    }
    const int port = m_server->httpPort();
    std::vector<std::thread> threads;
    std::atomic<int> accepted{0};
    for (int i = 0; i < kPlayers; ++i) {
        for (int k = 0; k < kTries; ++k) {
            // i is copied because the loop goes on changing it while the thread runs. tokens is
            // shared by reference, which works because it is filled before the first thread
            // starts.
            threads.emplace_back([&, i] {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(30, 0);  // a loaded machine answers slowly; never a refusal
                // The returning login races with the purchases and must not create a second
                // account, which the row count at the end checks.
                send(client, "/login", "type=login&openid=device-c" + std::to_string(i) + "&nickname=&sex=&headimgurl=&logTime1");
                BackendReply r = send(client, "/sub", "type=unlock&userid=" + tokens[i] + "&dan=2&money=500&logTime1");
                if (r.state() == "true") ++accepted;
            });
        }
    }
    // Every thread has to finish before the counter and the balances are read, and before the
    // locals they refer to go away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted.load(), kPlayers);
    for (const auto& token : tokens) {
        // 1200 less one payment of 500.
        EXPECT_EQ(money(token), 700);
        EXPECT_EQ(unlocked(token), 2);
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM players"), kPlayers);
}

}  // namespace
