#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/AppConfig.h"
#include "core/GameData.h"
#include "engine/platform/FileUtils.h"
#include "net/MatchSender.h"
#include "net/SocketClient.h"
#include "tests/support/Harness.h"
#include "tests/support/ScriptedMatchPeer.h"

// A signed-in player whose match server is a scripted peer on loopback. The rejoin check
// of the menu is off (IsConed) unless a test turns it back on.
class MatchFixture : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        ASSERT_TRUE(m_peer.listening());
        pointServerAt(m_peer.port());
        auto* data = GameData::getInstance();
        data->setUserID("me-01");
        data->setUserName("Li");
        data->setUserLV("4");
        data->setUserDan("3");
        data->setUserStar("2");
        data->setUserMoney("1000");
        data->setUserDiamond("12");
        data->setDanMoney({vd::Value(vd::ValueMap{{"dan", vd::Value("1")}, {"pkmoney", vd::Value("100")}}),
                           vd::Value(vd::ValueMap{{"dan", vd::Value("3")}, {"pkmoney", vd::Value("300")}})});
        data->setIsConed(true);
    }

    void TearDown() override {
        auto* client = SocketClient::construct();
        client->clear();
        client->setMessageHandler(nullptr);
        client->setExitFlag(false);
        MatchSender::setSendObserver(nullptr);
        EXPECT_TRUE(waitUntil([] { return SocketClient::activeReceivers() == 0; }));
        Harness::TearDown();
    }

    // Points "SERVER_PORT_SC" and "SERVER_PORT_FHL" at a loopback port.
    void pointServerAt(int port) {
        const std::string path = dataDir() + "overrides-" + std::to_string(port) + ".json";
        std::ofstream(path) << "{\"SERVER_URL\":\"127.0.0.1\",\"SERVER_PORT_SC\":\"" << port
                            << "\",\"SERVER_PORT_FHL\":\"" << port << "\"}";
        const char* argv[] = {"test", "--content-overrides", path.c_str()};
        AppConfig::getInstance()->applyCommandLine(3, argv);
    }

    // A loopback port nobody listens on.
    static int closedPort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    template <typename Condition>
    static bool waitUntil(Condition condition, int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Sends a framed body and runs the one frame that delivers it.
    void deliver(const std::string& body) {
        ASSERT_TRUE(m_peer.sendFrame(body));
        ASSERT_TRUE(waitUntil([] { return SocketClient::construct()->queuedMessages() > 0; }));
        frames(1);
    }

    // The client's next message, read into its members; fails the test when none comes.
    ScriptedMatchPeer::Body nextBody() {
        const auto text = m_peer.nextMessage();
        if (!text) {
            ADD_FAILURE() << "the client sent nothing " << m_peer.streamError();
            return {};
        }
        const auto body = ScriptedMatchPeer::parseBody(*text);
        if (!body) ADD_FAILURE() << "unreadable client message: " << *text;
        return body.value_or(ScriptedMatchPeer::Body{});
    }

    // Before the peer: it reads the cipher key from the resources when it is made.
    struct ResourcesReady {
        ResourcesReady() {
            setenv("VERSEDUEL_RES_DIR", VD_SOURCE_DIR "/res", 0);
            auto* files = vd::FileUtils::getInstance();
            if (files->getSearchPaths().empty()) files->addSearchPath("res");
        }
    } m_resourcesReady;
    ScriptedMatchPeer m_peer;
};
