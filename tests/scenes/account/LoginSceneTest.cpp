/*
 * Drives the login screen from a button tap to the next screen, with a scripted host and scripted
 * HTTP replies in place of the real ones. A test usually sets up the host, the store or the
 * configuration first, starts the screen, taps, answers the pending request and then calls
 * advance() so that the reply is handled. What it checks is the outcome: request text, stored
 * values, account data, and which screen is up. The WeChat exchange is a chain in which handling
 * one reply sends the next request, so its replies must be given one by one with an advance()
 * between them. Configuration and account data sit in singletons, so loops over several cases
 * depend on what earlier rounds left behind.
 */
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "core/AppConfig.h"
#include "core/GameData.h"
#include "core/GlobalTimer.h"
#include "core/StringFormat.h"
#include "scenes/account/GameNetAlertLayer.h"
#include "scenes/account/LoginScene.h"
#include "scenes/match/GameMenuLayer.h"
#include "tests/support/Harness.h"

namespace {

// A login reply as the backend sends it: strings everywhere, arrays of string maps.
const char* kReply = R"({
  "state": "success", "useridshare": "tok123", "nickname": "Li", "dan": "3", "star": "2",
  "money": "1500", "diamond": "12", "lv": "4", "ctime": "2026-12-23 13:45:10",
  "pklist": [{"dan": "1", "pkmoney": "100"}, {"dan": "3", "pkmoney": "300"}],
  "prolist": [
    {"propid": "5", "date": "-1", "proptype": "8"},
    {"propid": "12", "date": "3600", "proptype": "1"},
    {"propid": "17", "date": "1800", "proptype": "2"},
    {"propid": "19", "date": "600", "proptype": "1"}],
  "relationid1": "0", "taskdate1": "2026-12-23 13:35:10",
  "relationid2": "0", "taskdate2": "2026-12-23 12:38:30",
  "relationid3": "77", "taskdate3": "0"
})";

// Adds the two steps that several tests share: a complete visitor login and a change of
// configuration.
class LoginSceneTest : public Harness {
protected:
    // Leaves the reply handled but the change of screen still to come; callers that need the menu
    // advance further. It expects exactly one request in the record, so a test that calls it again
    // must clear the record first.
    void visitorLogin(const std::string& reply) {
        start<LoginScene>();
        tap("btnVisitorLogin");
        ASSERT_EQ(http().requestCount(), 1u);
        http().replyNext(200, reply);
        advance(0);
    }

    // Must be called before the login or screen that is to see the values. The file is written and
    // closed within one statement, because the temporary stream is gone by the time the command
    // line is applied.
    void useContentOverrides(const std::string& json) {
        const std::string path = dataDir() + "overrides.json";
        std::ofstream(path) << json;
        const char* argv[] = {"test", "--content-overrides", path.c_str()};
        AppConfig::getInstance()->applyCommandLine(3, argv);
    }
};

TEST_F(LoginSceneTest, VisitorLoginSendsTheDeviceIdAndOpensTheMenu) {
    host().deviceId = "device-123456789";
    start<LoginScene>();
    EXPECT_FALSE(visible("btnLoginTestRef"));
    tap("btnVisitorLogin");
    // Read straight after the tap and before any advance(), so that it matches the millisecond
    // stamp already placed at the end of the request body.
    const std::string token = std::to_string(StringFormat::getMilliSec());

    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    EXPECT_EQ(request.url, "http://127.0.0.1:18080/login");
    EXPECT_EQ(request.tag, "POST TEST");
    // The full device id goes out as the openid, while the nickname takes its last eight
    // characters. A visitor has no picture, which leaves the bare size 96 in the address field.
    EXPECT_EQ(request.body, "type=login&openid=device-123456789&nickname=游客23456789&sex="
                            "&headimgurl=96&logTime" + token);

    // From this reply, the ctime 13:45:10 becomes a GiftTime of 13 * 60 + 45 = 825 minutes. Item 5
    // has the date -1 and is passed over, items 12 and 17 fill the two timed slots, and item 19
    // finds none left.
    http().replyNext(200, kReply);
    advance(0);
    auto* data = GameData::getInstance();
    EXPECT_EQ(data->getUserID(), "tok123");
    // The name comes from the reply, with the visitor mark added behind it.
    EXPECT_EQ(data->getUserName(), "Li游客");
    EXPECT_EQ(data->getUserMoney(), "1500");
    EXPECT_EQ(data->getDanMoney().size(), 2u);
    EXPECT_FALSE(data->getIsConed());
    // 13:45 on the server clock.
    EXPECT_EQ(store().getIntegerForKey("GiftTime", 0), 825);
    // The first two limited-time items are the timed tools; the third is ignored.
    EXPECT_EQ(store().getIntegerForKey("ToolTime1PropId", 0), 12);
    EXPECT_EQ(store().getIntegerForKey("ToolTime2PropId", 0), 17);
    EXPECT_TRUE(GlobalTimer::gTime3()->isOpen());
    EXPECT_TRUE(GlobalTimer::gTime4()->isOpen());
    EXPECT_TRUE(GlobalTimer::gTimeNet()->isOpen());

    // Handling the reply and changing the screen are separate steps; the menu is looked for only
    // once 0.35 s of game time have gone by.
    advance(0.35);
    EXPECT_NE(screen<GameMenuLayer>(), nullptr);
    EXPECT_EQ(screen<LoginScene>(), nullptr);
}

TEST_F(LoginSceneTest, EveryFailedReplyLeadsToANewLoginScreen) {
    // How the login request is answered; `cached` is whether the reply still refreshes the
    // cached WeChat profile (a body arrived) while "wx_login" is true.
    enum class Answer { Status, TransportError, NoResponse };
    // `toast`: the new screen tells the player that the network failed.
    struct Case {
        const char* name;
        Answer answer;
        long code;
        std::string body;
        bool cached;
        bool toast;
    };
    // The 500 answer carries valid JSON, so there it is the status that makes the login fail. The
    // 200 answers fail on their bodies: no JSON at all, a root that is not an object, and 200000
    // open brackets, which a parser must refuse and not follow by recursion.
    const Case cases[] = {
        {"server error", Answer::Status, 500, "{}", false, true},
        {"transport failure", Answer::TransportError, 0, "connection refused", false, true},
        {"no response", Answer::NoResponse, 0, "", false, true},
        {"not json", Answer::Status, 200, "<html>", true, false},
        {"array root", Answer::Status, 200, "[1, 2]", true, false},
        {"nested past any stack", Answer::Status, 200, std::string(200000, '['), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the flag true and the time at 0, a wx_time other than 0 afterwards proves that the
        // cached profile was rewritten.
        store().setBoolForKey("wx_login", true);
        store().setIntegerForKey("wx_time", 0);
        auto* first = start<LoginScene>();
        tap("btnVisitorLogin");
        // Requests pile up over the cases, and the NoResponse case leaves its own unanswered, so
        // the one just sent is addressed by its index.
        const size_t last = http().requestCount() - 1;
        switch (c.answer) {
            case Answer::Status:
                ASSERT_TRUE(http().reply(last, c.code, c.body));
                break;
            case Answer::TransportError:
                ASSERT_TRUE(http().fail(last, c.body));
                break;
            case Answer::NoResponse:
                // The client never hands over a missing response; the handler is fed one.
                first->onHttpRequestCompleted(BackendRequest::readReply(nullptr, nullptr));
                break;
        }
        advance(0.35);
        auto* now = screen<LoginScene>();
        ASSERT_NE(now, nullptr);
        // The old pointer is only compared and not followed, since its screen has been replaced by
        // now.
        EXPECT_NE(now, first);
        EXPECT_EQ(screen<GameMenuLayer>(), nullptr);
        EXPECT_EQ(store().getIntegerForKey("wx_time", 0) != 0, c.cached);
        const auto shown = toasts();
        // The cases without a toast come after those with one, so a message still listed from an
        // earlier screen would fail them.
        const bool toasted = std::find(shown.begin(), shown.end(),
                                       StringFormat::getJsonString("NetFailed")) != shown.end();
        EXPECT_EQ(toasted, c.toast);
    }
}

TEST_F(LoginSceneTest, VisitorNicknameUsesTheLastEightCharactersOfALongDeviceId) {
    struct Case {
        std::string deviceId;
        bool lastEight;
    };
    // The two ids sit on either side of the limit: eight characters are too short and get a
    // number, nine are enough and lose their first character.
    for (const Case& c : {Case{"12345678", false}, Case{"123456789", true}}) {
        SCOPED_TRACE(c.deviceId);
        host().deviceId = c.deviceId;
        start<LoginScene>();
        tap("btnVisitorLogin");
        // The record is not cleared between the cases, so the newest request is the one to read.
        const std::string body = http().requests().back().body;
        const std::string prefix = "type=login&openid=" + c.deviceId + "&nickname=游客";
        ASSERT_EQ(body.rfind(prefix, 0), 0u) << body;
        // Cuts out what stands between the prefix and the next '&': from "游客23456789&sex=" this
        // leaves "23456789".
        const std::string rest = body.substr(prefix.size(), body.find('&', prefix.size()) - prefix.size());
        if (c.lastEight) {
            EXPECT_EQ(rest, "23456789");
        } else {
            // The number is not fixed, so only its range is checked, with both ends allowed.
            const int number = std::stoi(rest);
            EXPECT_GE(number, 100);
            EXPECT_LE(number, 1098);
        }
    }
}

// Four days are 4 * 86400 = 345600 seconds. A profile is reused while its age is below that, so
// 345599 passes and 345600 does not; a stored time of 0 counts as far too old.
TEST_F(LoginSceneTest, WeChatProfileCacheIsReusedForFourDaysLessOneSecond) {
    const long long now =
        StringFormat::getIntTimeStamp(StringFormat::getCurDate(), StringFormat::getCurTime());
    struct Case {
        const char* name;
        long long writtenAt;
        bool reused;
    };
    const Case cases[] = {
        {"345599 s ago", now - 345599, true},
        {"345600 s ago", now - 345600, false},
        {"never written", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store().setIntegerForKey("wx_time", static_cast<int>(c.writtenAt));
        store().setStringForKey("wx_openid", "oCached");
        // Without this, a "WXLogin" recorded in an earlier case would count for this one.
        host().calls.clear();
        const size_t before = http().requestCount();
        start<LoginScene>();
        tap("btnWeChatLogin");
        const bool askedHost =
            std::find(host().calls.begin(), host().calls.end(), "WXLogin") != host().calls.end();
        EXPECT_EQ(askedHost, !c.reused);
        // A reused profile signs in at once with one request. Otherwise nothing may be sent yet,
        // because the host has to deliver an authorisation code first.
        EXPECT_EQ(http().requestCount() - before, c.reused ? 1u : 0u);
        // The flag marks a login whose profile is to be cached when the reply comes, so asking the
        // host sets it and reusing the cache does not.
        EXPECT_EQ(store().getBoolForKey("wx_login", false), !c.reused);
        // The button stays disabled until the screen is built again.
        EXPECT_FALSE(find<vd::Button>("btnWeChatLogin")->isEnabled());
    }
}

// What gets cached is the profile the login was made with, not the one in the reply: the reply's
// name "Li" appears in none of the rows.
TEST_F(LoginSceneTest, LoginReplyRewritesTheCachedWeChatProfileOnlyWhileTheFlagIsSet) {
    const long long now =
        StringFormat::getIntTimeStamp(StringFormat::getCurDate(), StringFormat::getCurTime());
    enum class Start { FreshWeChat, CachedWeChat, Visitor };
    struct Case {
        const char* name;
        Start how;
        bool flagBefore;  // "wx_login" before the button (the WeChat button sets it itself)
        bool written;
        const char* nickname;
        const char* openid;
        const char* headImg;
        const char* sex;
    };
    // The second row starts with the flag true and still expects no rewrite, so reusing the cache
    // has to lower it before the reply. In the last row nothing lowers it, and the visitor's own
    // values replace the profile, with the device id as openid and an empty picture and sex.
    const Case cases[] = {
        {"fresh authorisation", Start::FreshWeChat, false, true, "Wang", "OID", "http://h/x/0", "1"},
        {"cached profile reused", Start::CachedWeChat, true, false, "Old", "oOld", "http://old/96", "2"},
        {"visitor, flag false", Start::Visitor, false, false, "Old", "oOld", "http://old/96", "2"},
        {"visitor, flag left true", Start::Visitor, true, true, "游客23456789", "device-123456789", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An age of 100 seconds is young enough to be reused, yet far enough from now that a
        // rewritten time cannot be mistaken for the old one.
        const long long cachedAt = now - 100;
        store().setStringForKey("wx_nickname", "Old");
        store().setStringForKey("wx_openid", "oOld");
        store().setStringForKey("wx_headimgurl_96", "http://old/96");
        store().setStringForKey("wx_sex", "2");
        // The time 0 makes the cache too old, which forces the WeChat button to ask the host.
        store().setIntegerForKey("wx_time", c.how == Start::FreshWeChat ? 0 : static_cast<int>(cachedAt));
        store().setBoolForKey("wx_login", c.flagBefore);
        host().deviceId = "device-123456789";
        // The check for one pending request further down counts on a record that starts empty in
        // each round.
        http().clear();
        start<LoginScene>();
        if (c.how == Start::Visitor) {
            tap("btnVisitorLogin");
        } else {
            tap("btnWeChatLogin");
        }
        if (c.how == Start::FreshWeChat) {
            ASSERT_TRUE(store().getBoolForKey("wx_login", false));
            // Supplies the authorisation code directly, in place of an answer from the host. The
            // three replies that follow are for the token, the token check and the user info, and
            // handling the last one sends the login request.
            LoginScene::startWeChatExchange("CODE1");
            http().replyNext(200, R"({"access_token": "AT", "openid": "OID", "refresh_token": "RT"})");
            advance(0);
            http().replyNext(200, R"({"errmsg": "ok"})");
            advance(0);
            http().replyNext(200, R"({"nickname": "Wang", "openid": "OID", "headimgurl": "http://h/x/0", "sex": 1})");
            advance(0);
        }
        ASSERT_EQ(http().pendingCount(), 1u);
        // Makes sure that the exchange has reached the backend, so that the login reply is not
        // given to one of the WeChat requests.
        ASSERT_EQ(http().requests().back().url, "http://127.0.0.1:18080/login");
        ASSERT_TRUE(http().replyNext(200, kReply));
        advance(0);

        EXPECT_EQ(store().getStringForKey("wx_nickname", ""), c.nickname);
        EXPECT_EQ(store().getStringForKey("wx_openid", ""), c.openid);
        EXPECT_EQ(store().getStringForKey("wx_headimgurl_96", ""), c.headImg);
        EXPECT_EQ(store().getStringForKey("wx_sex", ""), c.sex);
        const long long writtenAt = store().getIntegerForKey("wx_time", 0);
        if (c.written) {
            // Two seconds of tolerance, because the clock may move on between reading now and
            // writing the profile.
            EXPECT_NEAR(static_cast<double>(writtenAt), static_cast<double>(now), 2.0);
        } else {
            EXPECT_EQ(writtenAt, c.how == Start::FreshWeChat ? 0 : cachedAt);
        }
        advance(0.35);
        EXPECT_NE(screen<GameMenuLayer>(), nullptr);
    }
}

// The time left is the configured wait minus the time since the slot was emptied. Slot 1: 1800 -
// 600 = 1200. Slot 2: 13:45:10 less 12:38:30 is 4000 s, so 1800 - 4000 = -2200. With 3600
// configured the results are 3000 and -400. A negative result is kept as it is and not raised to
// 0.
TEST_F(LoginSceneTest, EmptyTaskSlotWaitsTheConfiguredTimeLessWhatHasPassed) {
    // Server time 13:45:10; slot 1 emptied 600 s before, slot 2 4000 s before, slot 3 busy.
    struct Case {
        const char* overrides;  // nullptr: the resource value 1800
        int slot1;
        int slot2;
    };
    const Case cases[] = {
        {nullptr, 1200, -2200},
        {R"({"TaskCalTime": "3600"})", 3000, -400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overrides ? c.overrides : "resource value");
        // The row without overrides has to come first: the configuration is a singleton, and the
        // loop does not take an override back.
        if (c.overrides) useContentOverrides(c.overrides);
        auto* data = GameData::getInstance();
        // A marker for slot 3: its relation id is 77 and not "0", so the login must leave this
        // value alone.
        data->setCalTime3(42);
        visitorLogin(kReply);
        EXPECT_EQ(data->getCalTime1(), c.slot1);
        EXPECT_EQ(data->getCalTime2(), c.slot2);
        EXPECT_EQ(data->getCalTime3(), 42);
        // Needed for the next round, since visitorLogin() expects a single request in the record.
        http().clear();
    }
}

TEST_F(LoginSceneTest, WeChatNotInstalledHidesTheButtonAndCentresTheVisitorButton) {
    host().wxInstalled = 0;
    start<LoginScene>();
    EXPECT_FALSE(visible("btnWeChatLogin"));
    // 320 is the place the visitor button moves to when it stands alone; with both buttons shown
    // it stands elsewhere.
    EXPECT_FLOAT_EQ(find<vd::Button>("btnVisitorLogin")->getPositionX(), 320.0f);
}

// The button leads to a message and nothing more: one toast and no request.
TEST_F(LoginSceneTest, TestAccountButtonOnlyShowsItsPrompt) {
    start<LoginScene>();
    tap("btnLogin2");
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0], StringFormat::getJsonString("LoginSelAlert"));
    EXPECT_EQ(http().requestCount(), 0u);
}

TEST_F(LoginSceneTest, RepeatedCategoryIdKeepsTheFirstName) {
    // Entries are separated by commas and written as id-name. The second "1" does not replace
    // "Tang", and "3" has no name and is dropped, which leaves two of the four. The value is set
    // before the screen starts, because the list is looked at right after that.
    useContentOverrides(R"({"SubCat": "1-Tang,2-Song,1-Other,3"})");
    start<LoginScene>();
    const vd::ValueMap categories = GameData::getInstance()->getSubCat();
    EXPECT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories.at("1").asString(), "Tang");
    EXPECT_EQ(categories.at("2").asString(), "Song");
}

TEST_F(LoginSceneTest, ListThatIsNotAnArrayLeavesTheFieldUnchanged) {
    vd::ValueMap before;
    before["dan"] = vd::Value("1");
    GameData::getInstance()->setDanMoney({vd::Value(before)});
    // The text in place of the list must not wipe the entry set above, nor stop the remaining
    // fields from being read: money still arrives.
    visitorLogin(R"({"pklist": "oops", "money": "7"})");
    EXPECT_EQ(GameData::getInstance()->getDanMoney().size(), 1u);
    EXPECT_EQ(GameData::getInstance()->getUserMoney(), "7");
}

// Handling one reply sends the next request, so the growing request count tells which stage has
// been reached.
TEST_F(LoginSceneTest, WeChatExchangeWalksItsStages) {
    // Token, token check answering "invalid openid", refresh, check, user info, login.
    LoginScene::startWeChatExchange("CODE1");
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_NE(http().requests()[0].url.find("/sns/oauth2/access_token?appid="), std::string::npos);
    EXPECT_NE(http().requests()[0].url.find("&code=CODE1&grant_type=authorization_code"),
              std::string::npos);
    http().replyNext(200, R"({"access_token": "AT", "openid": "OID", "refresh_token": "RT"})");
    advance(0);
    ASSERT_EQ(http().requestCount(), 2u);
    EXPECT_NE(http().requests()[1].url.find("/sns/auth?access_token=AT&openid=OID"), std::string::npos);
    // This particular message does not end the exchange but leads to a refresh with the token "RT"
    // from the first reply.
    http().replyNext(200, R"({"errmsg": "invalid openid"})");
    advance(0);
    ASSERT_EQ(http().requestCount(), 3u);
    EXPECT_NE(http().requests()[2].url.find("grant_type=refresh_token&refresh_token=RT"),
              std::string::npos);
    // The refreshed token is checked again before it is used. The user info request must then
    // carry "AT2" and no longer "AT".
    http().replyNext(200, R"({"access_token": "AT2", "openid": "OID", "refresh_token": "RT2"})");
    advance(0);
    http().replyNext(200, R"({"errmsg": "ok"})");
    advance(0);
    ASSERT_EQ(http().requestCount(), 5u);
    EXPECT_NE(http().requests()[4].url.find("/sns/userinfo?access_token=AT2&openid=OID"),
              std::string::npos);
    // Two values change on their way into the login request: sex 0 is sent as empty, and the
    // picture address ending in /0 is sent with /96.
    http().replyNext(200, R"({"nickname": "Wang", "openid": "OID", "headimgurl": "http://h/x/0", "sex": 0})");
    advance(0);
    ASSERT_EQ(http().requestCount(), 6u);
    EXPECT_EQ(http().requests()[5].body.rfind(
                  "type=login&openid=OID&nickname=Wang&sex=&headimgurl=http://h/x/96&logTime", 0),
              0u);
}

// Each value holds characters with a meaning of their own in a query. Left as they are, '&' would
// start a new parameter, '+' would be read as a space and '%' as the start of an escape, so the
// decoded value would differ from the one put in.
TEST_F(LoginSceneTest, WeChatExchangeEncodesEveryValueItPutsIntoAUrl) {
    const std::string path = dataDir() + "settings.json";
    std::ofstream(path) << R"({"WX_APPID": "wx&=+% 2", "WX_SECRET": "s&=+% 1"})";
    const char* argv[] = {"test", "--settings", path.c_str()};
    AppConfig::getInstance()->applyCommandLine(3, argv);
    // The query as the server decodes it.
    auto query = [](const std::string& url) {
        httplib::Params params;
        httplib::detail::parse_query_text(url.substr(url.find('?') + 1), params);
        // Whole maps are compared, so a value split at '&' also shows up as an extra or missing
        // parameter.
        return std::map<std::string, std::string>(params.begin(), params.end());
    };
    using Query = std::map<std::string, std::string>;

    LoginScene::startWeChatExchange("a&b=c+d%e f");
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_EQ(query(http().requests()[0].url),
              (Query{{"appid", "wx&=+% 2"}, {"secret", "s&=+% 1"}, {"code", "a&b=c+d%e f"},
                     {"grant_type", "authorization_code"}}));
    http().replyNext(200, R"({"access_token": "A&T= +%", "openid": "O&=+ %", "refresh_token": "R+&= %"})");
    advance(0);
    ASSERT_EQ(http().requestCount(), 2u);
    EXPECT_EQ(query(http().requests()[1].url), (Query{{"access_token", "A&T= +%"}, {"openid", "O&=+ %"}}));
    // Takes the exchange through the refresh stage, whose address has to be checked as well.
    http().replyNext(200, R"({"errmsg": "invalid openid"})");
    advance(0);
    ASSERT_EQ(http().requestCount(), 3u);
    EXPECT_EQ(query(http().requests()[2].url),
              (Query{{"appid", "wx&=+% 2"}, {"grant_type", "refresh_token"}, {"refresh_token", "R+&= %"}}));
    http().replyNext(200, R"({"access_token": "A&T= +%", "openid": "O&=+ %", "refresh_token": "R2"})");
    advance(0);
    http().replyNext(200, R"({"errmsg": "ok"})");
    advance(0);
    ASSERT_EQ(http().requestCount(), 5u);
    // Index 3 is the repeated token check; the user info request comes after it.
    EXPECT_EQ(query(http().requests()[4].url), (Query{{"access_token", "A&T= +%"}, {"openid", "O&=+ %"}}));
}

// The first exchange stops after its token request. The second gets as far as the token check,
// where a message other than "ok" or "invalid openid" ends it, so the count stops at 1 + 2 = 3.
TEST_F(LoginSceneTest, BrokenWeChatReplyEndsTheExchange) {
    LoginScene::startWeChatExchange("CODE1");
    http().replyNext(200, "not json");
    advance(0);
    EXPECT_EQ(http().requestCount(), 1u);
    LoginScene::startWeChatExchange("CODE2");
    http().replyNext(200, R"({"access_token": "AT", "openid": "OID"})");
    advance(0);
    http().replyNext(200, R"({"errmsg": "access_token expired"})");
    advance(0);
    EXPECT_EQ(http().requestCount(), 3u);
}

TEST_F(LoginSceneTest, NoNetworkShowsOneAlertThatLeadsBackToLogin) {
    visitorLogin(kReply);
    // Lets the menu come up before the network goes away, so that the alert appears over a screen
    // other than the login.
    advance(0.35);
    host().netType = 0;
    advance(3.5);
    auto* scene = vd::Director::getInstance()->getRunningScene();
    int alerts = 0;
    // Goes through the direct children of the running scene and counts, since finding one alert
    // would not show that a second had been stacked on it.
    for (const auto& child : scene->getChildren()) {
        if (dynamic_cast<GameNetAlertLayer*>(child.get())) {
            ++alerts;
            EXPECT_EQ(child->getLocalZOrder(), 800);
        }
    }
    EXPECT_EQ(alerts, 1);
    tap("btnConfirm");
    advance(0.35);
    EXPECT_NE(screen<LoginScene>(), nullptr);
}

}  // namespace
