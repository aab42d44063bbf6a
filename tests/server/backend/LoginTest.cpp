/*
 * Covers signing in over /login: a first visit creates an account for the openid, and later visits
 * find it again and update its profile. Replies are compared with the players table, and
 * totalChanges() before and after a request tells whether the database was written at all, which a
 * reply alone cannot show. Tests that depend on time advance the fixture clock m_now. Malformed
 * requests and the root path's health answer are covered too.
 */
#include "tests/server/backend/BackendFixture.h"

#include "server/Accounts.h"

namespace {

class Login : public BackendFixture {};

TEST_F(Login, NewVisitorGetsTheWholeProfileAsText) {
    BackendReply r = post("/login", "type=login&openid=device-0001&nickname=游客e-0001&sex=1&headimgurl=&logTime-5");
    ASSERT_EQ(r.status, 200) << r.text;
    // Numbers are sent as JSON strings too. HasMember has to be asked first, because RapidJSON's
    // operator[] asserts when the key is missing.
    for (const char* key : {"useridshare", "nickname", "country", "province", "city", "dan", "star", "money", "lv",
                            "exp", "vip", "diamond", "sex", "headimgurl", "ctime", "unlock"})
        EXPECT_TRUE(r.doc.HasMember(key) && r.doc[key].IsString()) << key;
    EXPECT_EQ(r.str("nickname"), "游客e-0001");
    EXPECT_EQ(r.str("dan"), "1");
    EXPECT_EQ(r.str("province"), "0") << "no region chosen yet";
    EXPECT_EQ(r.str("city"), "0");
    EXPECT_EQ(r.str("money"), std::to_string(Accounts::kStartMoney));
    // The fixture clock, read as China time.
    EXPECT_EQ(r.str("ctime"), "2017-03-05 13:45:10");
    // This is the value other requests send as userid: 32 lowercase hexadecimal digits.
    const std::string token = r.str("useridshare");
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

    ASSERT_TRUE(r.doc["pklist"].IsArray());
    ASSERT_EQ(r.doc["pklist"].Size(), 9u);
    // Starting from 0 makes the first row prove that its cost is positive, and each later row that
    // it costs more than the one before.
    int64_t lastCost = 0;
    for (rapidjson::SizeType i = 0; i < 9; ++i) {
        const auto& row = r.doc["pklist"][i];
        // Rows are in order of level with no gaps: index 0 holds dan 1 and index 8 holds dan 9.
        EXPECT_EQ(std::string(row["dan"].GetString()), std::to_string(i + 1));
        int64_t cost = std::stoll(row["pkmoney"].GetString());
        EXPECT_GT(cost, lastCost) << "entry costs rise with the dan";
        lastCost = cost;
    }
}

TEST_F(Login, SameDeviceLoadsTheSameAccountAndKeepsItsProfile) {
    std::string first = login("device-0002");
    BackendReply again = post("/login", "type=login&openid=device-0002&nickname=&sex=&headimgurl=&logTime1");
    EXPECT_EQ(again.str("useridshare"), first);
    // "n" is the nickname the login() helper sent when it created the account.
    EXPECT_EQ(again.str("nickname"), "n") << "an empty nickname keeps the stored one";
    EXPECT_NE(login("device-0003"), first);
    // Three logins from two devices leave two rows, so the repeated login added none.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM players"), 2);
    EXPECT_NE(scalar("SELECT public_id FROM players WHERE device_id = 'device-0002'"),
              scalar("SELECT public_id FROM players WHERE device_id = 'device-0003'"));
}

// A returning login writes the fields the client sent that differ from the stored ones, and
// last_login once a minute; anything else leaves the database untouched.
TEST_F(Login, AReturningLoginWritesOnlyWhatChanged) {
    login("device-0005");  // nickname n, sex 1, no avatar
    // The cases run in order on one account, and both the clock and the profile carry over from
    // one to the next. Moving or removing a case changes what the later ones should expect.
    const struct {
        const char* name;
        int64_t advanceMillis;
        std::string fields;
        bool writes;
        const char* nickname;
        const char* sex;
        const char* headimg;
    } cases[] = {
        {"same profile", 1000, "nickname=n&sex=1&headimgurl=", false, "n", "1", ""},
        {"empty fields", 1000, "nickname=&sex=&headimgurl=", false, "n", "1", ""},
        {"new nickname", 1000, "nickname=李白&sex=1&headimgurl=", true, "李白", "1", ""},
        {"new sex", 1000, "nickname=&sex=2&headimgurl=", true, "李白", "2", ""},
        {"new avatar", 1000, "nickname=李白&sex=2&headimgurl=https://wx.qlogo.cn/a/96", true, "李白", "2",
         "https://wx.qlogo.cn/a/96"},
        {"a minute on", 60000, "nickname=李白&sex=2&headimgurl=", true, "李白", "2", "https://wx.qlogo.cn/a/96"},
        {"just under a minute", 59999, "nickname=李白&sex=2&headimgurl=", false, "李白", "2",
         "https://wx.qlogo.cn/a/96"},
    };
    // The expected last_login, first taken from the login that created the account and then moved
    // on with each write.
    int64_t lastLogin = scalar("SELECT last_login FROM players WHERE device_id = 'device-0005'");
    for (const auto& c : cases) {
        m_now += c.advanceMillis;
        // Comparing the change counter catches a write that stores the same values again, which
        // would not show in the reply or in the row.
        const int64_t before = totalChanges();
        BackendReply r = post("/login", "type=login&openid=device-0005&" + c.fields + "&logTime1");
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.text;
        EXPECT_EQ(totalChanges() != before, c.writes) << c.name;
        EXPECT_EQ(r.str("nickname"), c.nickname) << c.name;
        EXPECT_EQ(r.str("sex"), c.sex) << c.name;
        EXPECT_EQ(r.str("headimgurl"), c.headimg) << c.name;
        // A write for whatever reason also stamps last_login. That is why the minute is counted
        // from the avatar change: 60000 ms after it a login writes again, and 59999 ms after that
        // one the next does not.
        if (c.writes) lastLogin = m_now;
        EXPECT_EQ(scalar("SELECT last_login FROM players WHERE device_id = 'device-0005'"), lastLogin) << c.name;
        // Looks at the stored row as well, since the reply could show the sent values without
        // their having been saved.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM players WHERE device_id = 'device-0005' AND nickname = '" +
                         std::string(c.nickname) + "' AND sex = '" + c.sex + "' AND headimg = '" + c.headimg + "'"),
                  1)
            << c.name;
    }
}

TEST_F(Login, OnlyAWebAddressIsKeptAsTheAvatar) {
    const struct {
        const char* sent;
        const char* kept;
    } cases[] = {
        {"96", ""},  // a visitor: no address, only the size
        {"http://wx.qlogo.cn/mmopen/abc/96", "http://wx.qlogo.cn/mmopen/abc/96"},
        {"https://wx.qlogo.cn/mmopen/abc/96", "https://wx.qlogo.cn/mmopen/abc/96"},
        {"file:///etc/passwd", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case needs a new device. On an existing account an empty avatar keeps the stored
        // one, so a refused address would show the previous case's avatar instead of nothing.
        const std::string device = "device-head-" + std::to_string(++n);
        BackendReply r = post("/login", "type=login&openid=" + device + "&nickname=x&sex=&headimgurl=" + c.sent +
                                            "&logTime1");
        ASSERT_EQ(r.status, 200) << r.text;
        EXPECT_EQ(r.str("headimgurl"), c.kept) << c.sent;
    }
}

TEST_F(Login, BadBodiesAreRefusedWithoutTouchingTheDatabase) {
    // One account exists beforehand, so the final count of 1 shows that the refused requests
    // neither added nor removed a player.
    login("device-0004");
    // Covers absent and empty fields, a type that belongs to /sub, broken UTF-8 and numbers with
    // stray letters such as 5x. The large body has 1,048,576 letters after its prefix and gets 413
    // instead of 400.
    const struct {
        const char* name;
        std::string path;
        std::string body;
        int status;
    } cases[] = {
        {"missing openid", "/login", "type=login&nickname=x&logTime1", 400},
        {"empty openid", "/login", "type=login&openid=&logTime1", 400},
        {"unknown type", "/login", "type=dropall&openid=x&logTime1", 400},
        {"type of another path", "/login", "type=unlock&userid=x&dan=2&money=500&logTime1", 400},
        {"no type", "/sub", "openid=x", 400},
        {"invalid utf8", "/login", std::string("type=login&openid=\xFF\xFE&logTime1"), 400},
        {"non-numeric dan", "/sub", "type=getpractice&pagecount=10&dan=abc&logTime1", 400},
        {"non-numeric money", "/sub", "type=unlock&userid=x&dan=2&money=5x&logTime1", 400},
        {"1 MB body", "/login", "type=login&openid=" + std::string(1 << 20, 'a'), 413},
    };
    for (const auto& c : cases) {
        const int64_t before = totalChanges();
        BackendReply r = post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.str("state"), "error") << c.name << ": " << r.text;
        EXPECT_NE(r.str("msg"), "<absent>") << c.name;
        // Compared inside the loop so that a write is reported under the name of the case that
        // caused it.
        EXPECT_EQ(totalChanges(), before) << c.name;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM players"), 1);
}

TEST_F(Login, HealthCheckAnswers) {
    // Needs neither a type nor a player.
    BackendReply r = get("/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.str("state"), "ok");
}

}  // namespace
