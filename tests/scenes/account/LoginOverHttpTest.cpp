// The visitor login over real HTTP (libcurl) against a loopback server started here.
#include <httplib.h>

#include <chrono>
#include <thread>

#include "core/AppConfig.h"
#include "core/GameData.h"
#include "engine/network/CurlHttpTransport.h"
#include "engine/network/HttpClient.h"
#include "scenes/account/LoginScene.h"
#include "scenes/match/GameMenuLayer.h"
#include "tests/support/Harness.h"

#include <fstream>

namespace {

class LoginOverHttpTest : public Harness {};

TEST_F(LoginOverHttpTest, VisitorSignsInAgainstALoopbackBackend) {
    httplib::Server server;
    std::string receivedBody;
    std::mutex lock;
    // The handler runs on a thread of the server, so the body is written and later read under the
    // same lock.
    server.Post("/login", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock);
        receivedBody = req.body;
        res.set_content(R"({"state":"success","useridshare":"tokHTTP","nickname":"N","money":"900"})",
                        "application/json");
    });
    // The system picks the port, so binding has to come before the address is written into the
    // overrides, and those before the login.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });

    const std::string overrides = dataDir() + "net.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(overrides) << R"({"SERVER_URL_LOGIN": "http://127.0.0.1:)" << port << R"(/login"})";
    const char* argv[] = {"test", "--content-overrides", overrides.c_str()};
    AppConfig::getInstance()->applyCommandLine(3, argv);
    vd::HttpClient::getInstance()->setTransport(std::make_shared<vd::CurlHttpTransport>());

    host().deviceId = "loopback-device-1";
    start<LoginScene>();
    tap("btnVisitorLogin");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The reply arrives in real time, so the loop polls for up to five seconds; advance(0) gives
    // the game a chance to handle it.
    while (!screen<GameMenuLayer>() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        advance(0);
    }
    // Stopped and joined before the first check on the result: a failed ASSERT returns at once,
    // and destroying a thread that is still joinable ends the program.
    server.stop();
    serving.join();

    ASSERT_NE(screen<GameMenuLayer>(), nullptr);
    EXPECT_EQ(GameData::getInstance()->getUserID(), "tokHTTP");
    EXPECT_EQ(GameData::getInstance()->getUserMoney(), "900");
    std::lock_guard<std::mutex> guard(lock);
    // The nickname ends in the last eight characters of the device id, "device-1".
    EXPECT_EQ(receivedBody.rfind("type=login&openid=loopback-device-1&nickname=游客device-1&", 0), 0u)
        << receivedBody;
}

}  // namespace
