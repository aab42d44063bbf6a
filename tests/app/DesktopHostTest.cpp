// The desktop host: its device id, its WeChat stand-in and its sharing, through the
// native-call bridge as the game calls them.
#include <gmock/gmock.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/host/DesktopHost.h"
#include "core/AppConfig.h"
#include "core/GameData.h"
#include "engine/network/CurlHttpTransport.h"
#include "engine/network/HttpClient.h"
#include "engine/platform/FileUtils.h"
#include "tests/support/Harness.h"

using ::testing::StartsWith;

namespace {

class DesktopHostTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        HostActivity::install(std::make_unique<DesktopHost>());
    }

    static HostActivity& bridge() { return HostActivity::current(); }

    static std::string onlyId() {
        std::string id;
        EXPECT_TRUE(bridge().callStaticStringMethod("getOnlyId", "()Ljava/lang/String;", id));
        return id;
    }

    static int installWX() {
        int installed = -1;
        EXPECT_TRUE(bridge().callStaticIntMethod("isInstallWX", "()I", installed));
        return installed;
    }

    void useSettings(const std::string& json) {
        const std::string path = dataDir() + "settings-override.json";
        std::ofstream(path) << json;
        const char* argv[] = {"test", "--settings", path.c_str()};
        AppConfig::getInstance()->applyCommandLine(3, argv);
    }
};

TEST_F(DesktopHostTest, DeviceIdIsMadeOnceAndKeptInTheWritableFolder) {
    const std::string first = onlyId();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(onlyId(), first);
    std::string kept;
    std::getline(std::ifstream(dataDir() + "device_id"), kept);
    EXPECT_EQ(kept, first);

    // A new host on the same folder (the next start of the game) answers the same id.
    HostActivity::install(std::make_unique<DesktopHost>());
    EXPECT_EQ(onlyId(), first);

    // Another folder is another device; the first one keeps its id.
    const std::string other = dataDir() + "other/";
    ASSERT_TRUE(vd::FileUtils::getInstance()->createDirectory(other, 0700));
    vd::FileUtils::getInstance()->setWritablePath(other);
    const std::string second = onlyId();
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, first);
    vd::FileUtils::getInstance()->setWritablePath(dataDir());
    EXPECT_EQ(onlyId(), first);

    // An id written by someone else (an installer, a test) is taken as it is.
    std::ofstream(dataDir() + "device_id") << "given-device-7\n";
    EXPECT_EQ(onlyId(), "given-device-7");
}

TEST_F(DesktopHostTest, WeChatIsInstalledExactlyWhenItsApiBaseIsSet) {
    struct Case {
        const char* settings;
        int installed;
    };
    const Case cases[] = {
        {R"({"WX_API_BASE": ""})", 0},
        {R"({"WX_API_BASE": "http://127.0.0.1:9/wechat"})", 1},
        {R"({"WX_API_BASE": ""})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        useSettings(c.settings);
        EXPECT_EQ(installWX(), c.installed);
        // Without WeChat, the login call goes nowhere; with it, to the configured endpoint.
        const size_t before = http().requestCount();
        EXPECT_TRUE(bridge().callStaticVoidMethod("WXLogin", "()V"));
        advance(0);
        ASSERT_EQ(http().requestCount() - before, static_cast<size_t>(c.installed));
        if (c.installed) {
            EXPECT_THAT(http().requests().back().url,
                        StartsWith("http://127.0.0.1:9/wechat/dev/authorize?appid=" +
                                   AppConfig::getInstance()->getSetting("WX_APPID") + "&name="));
        }
    }
}

TEST_F(DesktopHostTest, SharingReportsSuccessThroughTheShareEntryPoint) {
    GameData::getInstance()->setUserID("1001");
    for (const char* method : {"WXShareMsgToFriends", "WXShareMsgToFriendsCircle"}) {
        SCOPED_TRACE(method);
        const size_t before = http().requestCount();
        EXPECT_TRUE(bridge().callStaticVoidMethod(method, "()V"));
        // The share handler asks for the reward that only a successful share ("1") carries.
        ASSERT_EQ(http().requestCount(), before + 1);
        EXPECT_THAT(http().requests().back().body, StartsWith("type=diamoney&userid=1001&money="));
    }
}

// A stand-in for the WeChat authorisation endpoint and the token endpoint behind it.
class FakeWeChat {
public:
    explicit FakeWeChat(int authorizeStatus, std::string authorizeBody)
        : m_status(authorizeStatus), m_body(std::move(authorizeBody)) {
        // One request a connection, so that stopping never waits for an idle keep-alive.
        m_server.set_keep_alive_max_count(1);
        m_server.Get("/wechat/dev/authorize",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard<std::mutex> guard(m_lock);
                         m_authorizeAppId = req.get_param_value("appid");
                         ++m_authorizations;
                         res.status = m_status;
                         res.set_content(m_body, "application/json");
                     });
        m_server.Get("/wechat/sns/oauth2/access_token", [this](const httplib::Request& req,
                                                               httplib::Response& res) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_tokenCodes.push_back(req.get_param_value("code"));
            res.set_content(R"({"errcode": 40029, "errmsg": "invalid code"})", "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~FakeWeChat() {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/wechat"; }
    int port() const { return m_port; }
    int authorizations() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_authorizations;
    }
    std::string authorizeAppId() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_authorizeAppId;
    }
    std::vector<std::string> tokenCodes() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_tokenCodes;
    }

private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
    std::mutex m_lock;
    int m_status;
    std::string m_body;
    int m_authorizations = 0;
    std::string m_authorizeAppId;
    std::vector<std::string> m_tokenCodes;
};

// Waits (at most 5 s, without ticking the game) until the client's worker is idle and a
// finished reply waits for the frame tick.
bool waitForReadyReply() {
    auto* client = vd::HttpClient::getInstance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client->readyResponseCount() == 0 || client->pendingRequestCount() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(DesktopHostTest, WeChatLoginHandsTheCodeToTheLoginEntryPointOnTheMainThread) {
    FakeWeChat wechat(200, R"({"code": "C0DE-42"})");
    ASSERT_GT(wechat.port(), 0);
    useSettings(R"({"WX_API_BASE": ")" + wechat.base() + R"("})");
    vd::HttpClient::getInstance()->setTransport(std::make_shared<vd::CurlHttpTransport>());

    ASSERT_TRUE(bridge().callStaticVoidMethod("WXLogin", "()V"));
    ASSERT_TRUE(waitForReadyReply());
    EXPECT_EQ(wechat.authorizations(), 1);
    EXPECT_EQ(wechat.authorizeAppId(), AppConfig::getInstance()->getSetting("WX_APPID"));
    // The code waits for the frame tick: nothing has been handed on yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(vd::HttpClient::getInstance()->readyResponseCount(), 1u);
    EXPECT_EQ(vd::HttpClient::getInstance()->pendingRequestCount(), 0u);
    EXPECT_TRUE(wechat.tokenCodes().empty());

    // The tick delivers it; the login entry point starts the token exchange with it.
    advance(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (wechat.tokenCodes().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        advance(0);
    }
    EXPECT_THAT(wechat.tokenCodes(), ::testing::ElementsAre("C0DE-42"));
}

TEST_F(DesktopHostTest, WeChatLoginWithoutACodeStartsNoExchange) {
    struct Case {
        const char* name;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"refused", 200, R"({"errcode": 40013, "errmsg": "invalid appid"})"},
        {"server error", 500, R"({"code": "C0DE"})"},
        {"not json", 200, "code=C0DE"},
        {"code not a text", 200, R"({"code": 42})"},
    };
    vd::HttpClient::getInstance()->setTransport(std::make_shared<vd::CurlHttpTransport>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWeChat wechat(c.status, c.body);
        ASSERT_GT(wechat.port(), 0);
        useSettings(R"({"WX_API_BASE": ")" + wechat.base() + R"("})");
        ASSERT_TRUE(bridge().callStaticVoidMethod("WXLogin", "()V"));
        ASSERT_TRUE(waitForReadyReply());
        advance(0);
        // An exchange would have queued its token request in that very tick, and it
        // stays queued, under way or unread until the next tick.
        EXPECT_EQ(vd::HttpClient::getInstance()->pendingRequestCount() +
                      vd::HttpClient::getInstance()->readyResponseCount(),
                  0u);
        EXPECT_EQ(wechat.authorizations(), 1);
        EXPECT_TRUE(wechat.tokenCodes().empty());
    }
}

}  // namespace
