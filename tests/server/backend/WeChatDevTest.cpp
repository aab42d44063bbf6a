#include "tests/server/backend/BackendFixture.h"

#include "engine/network/UrlQuery.h"
#include "server/WeChatDev.h"

namespace {

class WeChat : public BackendFixture {
protected:
    const std::string app = "appid=wxtestapp000000001";
    const std::string secret = "&secret=0123456789abcdef0123456789abcdef";

    std::string code(const std::string& name = "tester") {
        return get("/wechat/dev/authorize?" + app + "&name=" + name + "&nickname=Li&sex=2").str("code");
    }
    BackendReply token(const std::string& c, const std::string& s) {
        return get("/wechat/sns/oauth2/access_token?" + app + s + "&code=" + c + "&grant_type=authorization_code");
    }
};

TEST_F(WeChat, TheFourStepsEndInAWeChatAccount) {
    BackendReply t = token(code(), secret);
    const std::string access = t.str("access_token"), openid = t.str("openid"), refresh = t.str("refresh_token");
    ASSERT_NE(access, "<absent>") << t.text;
    EXPECT_EQ(get("/wechat/sns/auth?access_token=" + access + "&openid=" + openid).str("errmsg"), "ok");
    EXPECT_EQ(get("/wechat/sns/auth?access_token=" + access + "&openid=someone").str("errmsg"), "invalid openid");

    BackendReply info = get("/wechat/sns/userinfo?access_token=" + access + "&openid=" + openid);
    EXPECT_EQ(info.str("openid"), openid);
    EXPECT_EQ(info.str("nickname"), "Li");
    ASSERT_TRUE(info.doc["sex"].IsInt());
    EXPECT_EQ(info.doc["sex"].GetInt(), 2);

    BackendReply renewed = get("/wechat/sns/oauth2/refresh_token?" + app + "&grant_type=refresh_token&refresh_token=" + refresh);
    EXPECT_EQ(renewed.str("openid"), openid);
    EXPECT_NE(renewed.str("access_token"), access);

    EXPECT_EQ(code("tester").size(), 32u);
    EXPECT_EQ(token(code("tester"), secret).str("openid"), openid) << "one dev user keeps one openid";

    login(openid);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM players WHERE kind = 'wechat' AND openid = '" + openid + "'"), 1);
    login("plain-device-id");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM players WHERE kind = 'visitor'"), 1);
}

TEST_F(WeChat, CodesAreSingleUseShortLivedAndNeedTheSecret) {
    std::string c = code();
    EXPECT_EQ(token(c, "&secret=wrong").doc["errcode"].GetInt(), 40125);
    EXPECT_EQ(token(c, "").doc["errcode"].GetInt(), 40125);
    EXPECT_NE(token(c, secret).str("access_token"), "<absent>");
    EXPECT_EQ(token(c, secret).doc["errcode"].GetInt(), 40029) << "a code works once";

    std::string late = code();
    m_now += WeChatDev::kCodeLifeMs;
    EXPECT_EQ(token(late, secret).doc["errcode"].GetInt(), 40029) << "an expired code";

    EXPECT_EQ(get("/wechat/dev/authorize?appid=wrongapp").doc["errcode"].GetInt(), 40013);
}

TEST_F(WeChat, AnExpiredAccessTokenSendsTheClientToRefresh) {
    BackendReply t = token(code(), secret);
    m_now += WeChatDev::kAccessLifeMs;
    EXPECT_EQ(get("/wechat/sns/auth?access_token=" + t.str("access_token") + "&openid=" + t.str("openid")).str("errmsg"),
              "invalid openid");
    BackendReply renewed =
        get("/wechat/sns/oauth2/refresh_token?" + app + "&grant_type=refresh_token&refresh_token=" + t.str("refresh_token"));
    EXPECT_EQ(get("/wechat/sns/auth?access_token=" + renewed.str("access_token") + "&openid=" + t.str("openid")).str("errmsg"),
              "ok");
}

class WeChatOddSecret : public WeChat {
    void configure(ServerConfig& config) override { config.wxSecret = "s&=+% 1"; }
};

TEST_F(WeChatOddSecret, AnEncodedSecretArrivesWhole) {
    const std::string c = code();
    EXPECT_EQ(token(c, "&secret=s&=+% 1").doc["errcode"].GetInt(), 40125) << "unencoded, it falls apart";
    BackendReply t = get("/wechat/sns/oauth2/access_token?" + vd::UrlQuery()
                                                                 .add("appid", "wxtestapp000000001")
                                                                 .add("secret", "s&=+% 1")
                                                                 .add("code", c)
                                                                 .add("grant_type", "authorization_code")
                                                                 .str());
    EXPECT_NE(t.str("access_token"), "<absent>") << t.text;
}

class WeChatOff : public BackendFixture {
    void configure(ServerConfig& config) override { config.wechatDev = false; }
};

TEST_F(WeChatOff, EndpointIsAbsentUnlessAskedFor) {
    EXPECT_EQ(get("/wechat/dev/authorize?appid=wxtestapp000000001").status, 404);
}

}  // namespace
