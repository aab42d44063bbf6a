#include <fstream>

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

class LoginSceneTest : public Harness {
protected:
    void visitorLogin(const std::string& reply) {
        start<LoginScene>();
        tap("btnVisitorLogin");
        ASSERT_EQ(http().requestCount(), 1u);
        http().replyNext(200, reply);
        advance(0);
    }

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
    const std::string token = std::to_string(StringFormat::getMilliSec());

    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    EXPECT_EQ(request.url, "http://127.0.0.1:18080/login");
    EXPECT_EQ(request.tag, "POST TEST");
    EXPECT_EQ(request.body, "type=login&openid=device-123456789&nickname=游客23456789&sex="
                            "&headimgurl=96&logTime" + token);

    http().replyNext(200, kReply);
    advance(0);
    auto* data = GameData::getInstance();
    EXPECT_EQ(data->getUserID(), "tok123");
    EXPECT_EQ(data->getUserName(), "Li游客");
    EXPECT_EQ(data->getUserMoney(), "1500");
    EXPECT_EQ(data->getDanMoney().size(), 2u);
    EXPECT_FALSE(data->getIsConed());
    // 13:45 on the server clock.
    EXPECT_EQ(store().getIntegerForKey("GiftTime", 0), 825);
    // The first two limited-time items are the timed tools; the third is ignored.
    EXPECT_EQ(store().getIntegerForKey("ToolTime1PropId", 0), 12);
    EXPECT_EQ(store().getIntegerForKey("ToolTime2PropId", 0), 17);
    // "TaskCalTime" 1800: slot 1 emptied 600 s ago, slot 2 4000 s ago, slot 3 busy.
    EXPECT_EQ(data->getCalTime1(), 1200);
    EXPECT_EQ(data->getCalTime2(), -2200);
    EXPECT_EQ(data->getCalTime3(), 0);
    EXPECT_TRUE(GlobalTimer::gTime3()->isOpen());
    EXPECT_TRUE(GlobalTimer::gTime4()->isOpen());
    EXPECT_TRUE(GlobalTimer::gTimeNet()->isOpen());

    advance(0.35);
    EXPECT_NE(screen<GameMenuLayer>(), nullptr);
    EXPECT_EQ(screen<LoginScene>(), nullptr);
}

TEST_F(LoginSceneTest, EveryFailedReplyLeadsToANewLoginScreen) {
    struct Case {
        const char* name;
        long code;
        const char* body;
    };
    const Case cases[] = {
        {"server error", 500, "{}"},
        {"not json", 200, "<html>"},
        {"array root", 200, "[1, 2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* first = start<LoginScene>();
        tap("btnVisitorLogin");
        http().reply(http().requestCount() - 1, c.code, c.body);
        advance(0.35);
        auto* now = screen<LoginScene>();
        ASSERT_NE(now, nullptr);
        EXPECT_NE(now, first);
        EXPECT_EQ(screen<GameMenuLayer>(), nullptr);
    }
}

TEST_F(LoginSceneTest, VisitorNicknameUsesTheLastEightCharactersOfALongDeviceId) {
    struct Case {
        std::string deviceId;
        bool lastEight;
    };
    for (const Case& c : {Case{"12345678", false}, Case{"123456789", true}}) {
        SCOPED_TRACE(c.deviceId);
        host().deviceId = c.deviceId;
        start<LoginScene>();
        tap("btnVisitorLogin");
        const std::string body = http().requests().back().body;
        const std::string prefix = "type=login&openid=" + c.deviceId + "&nickname=游客";
        ASSERT_EQ(body.rfind(prefix, 0), 0u) << body;
        const std::string rest = body.substr(prefix.size(), body.find('&', prefix.size()) - prefix.size());
        if (c.lastEight) {
            EXPECT_EQ(rest, "23456789");
        } else {
            const int number = std::stoi(rest);
            EXPECT_GE(number, 100);
            EXPECT_LE(number, 1098);
        }
    }
}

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
        host().calls.clear();
        const size_t before = http().requestCount();
        start<LoginScene>();
        tap("btnWeChatLogin");
        const bool askedHost =
            std::find(host().calls.begin(), host().calls.end(), "WXLogin") != host().calls.end();
        EXPECT_EQ(askedHost, !c.reused);
        EXPECT_EQ(http().requestCount() - before, c.reused ? 1u : 0u);
        EXPECT_EQ(store().getBoolForKey("wx_login", false), !c.reused);
        // The button stays disabled until the screen is built again.
        EXPECT_FALSE(find<vd::Button>("btnWeChatLogin")->isEnabled());
    }
}

TEST_F(LoginSceneTest, WeChatNotInstalledHidesTheButtonAndCentresTheVisitorButton) {
    host().wxInstalled = 0;
    start<LoginScene>();
    EXPECT_FALSE(visible("btnWeChatLogin"));
    EXPECT_FLOAT_EQ(find<vd::Button>("btnVisitorLogin")->getPositionX(), 320.0f);
}

TEST_F(LoginSceneTest, TestAccountButtonOnlyShowsItsPrompt) {
    start<LoginScene>();
    tap("btnLogin2");
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0], StringFormat::getJsonString("LoginSelAlert"));
    EXPECT_EQ(http().requestCount(), 0u);
}

TEST_F(LoginSceneTest, RepeatedCategoryIdKeepsTheFirstName) {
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
    visitorLogin(R"({"pklist": "oops", "money": "7"})");
    EXPECT_EQ(GameData::getInstance()->getDanMoney().size(), 1u);
    EXPECT_EQ(GameData::getInstance()->getUserMoney(), "7");
}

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
    http().replyNext(200, R"({"errmsg": "invalid openid"})");
    advance(0);
    ASSERT_EQ(http().requestCount(), 3u);
    EXPECT_NE(http().requests()[2].url.find("grant_type=refresh_token&refresh_token=RT"),
              std::string::npos);
    http().replyNext(200, R"({"access_token": "AT2", "openid": "OID", "refresh_token": "RT2"})");
    advance(0);
    http().replyNext(200, R"({"errmsg": "ok"})");
    advance(0);
    ASSERT_EQ(http().requestCount(), 5u);
    EXPECT_NE(http().requests()[4].url.find("/sns/userinfo?access_token=AT2&openid=OID"),
              std::string::npos);
    http().replyNext(200, R"({"nickname": "Wang", "openid": "OID", "headimgurl": "http://h/x/0", "sex": 0})");
    advance(0);
    ASSERT_EQ(http().requestCount(), 6u);
    EXPECT_EQ(http().requests()[5].body.rfind(
                  "type=login&openid=OID&nickname=Wang&sex=&headimgurl=http://h/x/96&logTime", 0),
              0u);
}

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
    advance(0.35);
    host().netType = 0;
    advance(3.5);
    auto* scene = vd::Director::getInstance()->getRunningScene();
    int alerts = 0;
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
