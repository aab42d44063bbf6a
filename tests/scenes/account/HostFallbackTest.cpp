// The login screen on a host that lacks a method: it goes on as if the method had answered
// the harmless way, and never calls what is not there.
#include <gmock/gmock.h>

#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "scenes/account/LoginScene.h"
#include "tests/support/Harness.h"

using ::testing::Contains;
using ::testing::Not;

namespace {

class HostFallbackTest : public Harness {};

TEST_F(HostFallbackTest, WithoutTheWeChatCheckTheButtonShowsButDoesNothing) {
    host().removeMethod("isInstallWX", "()I");
    // A fresh cached profile: a button that went on would sign in with it at once.
    store().setIntegerForKey(
        "wx_time", static_cast<int>(StringFormat::getIntTimeStamp(StringFormat::getCurDate(),
                                                                  StringFormat::getCurTime())));
    store().setStringForKey("wx_openid", "oCached");
    store().setBoolForKey("wx_login", true);

    start<LoginScene>();
    EXPECT_TRUE(visible("btnWeChatLogin"));
    // The visitor button keeps its place beside the WeChat one.
    EXPECT_NE(find<vd::Button>("btnVisitorLogin")->getPositionX(), 320.0f);

    tap("btnWeChatLogin");
    advance(0.5);
    EXPECT_THAT(host().calls, Not(Contains("WXLogin")));
    EXPECT_EQ(http().requestCount(), 0u);
    EXPECT_TRUE(toasts().empty());
    EXPECT_TRUE(store().getBoolForKey("wx_login", false));
    EXPECT_NE(screen<LoginScene>(), nullptr);
}

TEST_F(HostFallbackTest, WithoutTheDeviceIdTheVisitorSignsInWithAnEmptyId) {
    host().removeMethod("getOnlyId", "()Ljava/lang/String;");
    start<LoginScene>();
    tap("btnVisitorLogin");
    ASSERT_EQ(http().requestCount(), 1u);
    const std::string body = http().requests()[0].body;
    // An empty id is shorter than nine characters: the nickname takes a number instead.
    const std::string prefix =
        "type=login&openid=&nickname=" + StringFormat::getJsonString("visitor");
    ASSERT_EQ(body.rfind(prefix, 0), 0u) << body;
    const size_t end = body.find("&sex=", prefix.size());
    ASSERT_NE(end, std::string::npos) << body;
    const int number = std::stoi(body.substr(prefix.size(), end - prefix.size()));
    EXPECT_GE(number, 100);
    EXPECT_LE(number, 1098);
    EXPECT_TRUE(GameData::getInstance()->getIsVisitor());
}

}  // namespace
