#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "server/Accounts.h"
#include "server/BackendServer.h"
#include "server/ServerLog.h"
#include "server/Statement.h"
#include "server/economy/EconomyProfile.h"

namespace {

// The whole backend on a free loopback port, driven over real HTTP.
class EconomyHttp : public ::testing::Test {
protected:
    void SetUp() override {
        ServerLog::setQuiet(true);
        char tmpl[] = "/tmp/vd-economy-http-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ServerConfig config;
        config.httpPort = 0;
        config.dataDir = m_dir;
        config.resDir = m_dir;
        config.poetryDir = m_dir + "/no-poetry";
        config.httpThreads = 8;
        m_server = std::make_unique<BackendServer>(config);
        m_server->setMatchEnabled(false);
        std::string error;
        ASSERT_TRUE(m_server->start(error)) << error;
    }
    void TearDown() override {
        m_server->stop();
        m_server.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    int64_t player(const std::string& device, std::string& token) {
        Database& db = m_server->db();
        bool created = false;
        int64_t id = Accounts::findOrCreate(db, device, "visitor", m_server->nowMillis(), created);
        EconomyProfile::onNewPlayer(db, id);
        Statement st(db, "SELECT token FROM players WHERE id = ?");
        st.bind(1, id);
        token = st.step() ? st.columnText(0) : "";
        return id;
    }
    int64_t scalar(const std::string& query) {
        Statement st(m_server->db(), query);
        return st.step() ? st.columnInt(0) : -1;
    }

    std::string m_dir;
    std::unique_ptr<BackendServer> m_server;
};

TEST_F(EconomyHttp, FiftyClientsBuyingAndWearingAtOnceKeepExactBalances) {
    std::string token;
    int64_t p = player("dev-rush", token);
    const std::string pid = std::to_string(p);
    // Enough coins for 30 purchases of two tools (200 each) and 100 over.
    ASSERT_TRUE(m_server->db().exec("UPDATE players SET money = 12100 WHERE id = " + pid));
    const int64_t startTools =
        scalar("SELECT number FROM eco_player_items WHERE propid = 21 AND player_id = " + pid);

    constexpr int kClients = 50;
    std::atomic<int> bought{0}, worn{0}, refused{0}, broken{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client http("127.0.0.1", m_server->httpPort());
            http.set_connection_timeout(5, 0);
            http.set_read_timeout(5, 0);
            auto call = [&](const std::string& body, rapidjson::Document& doc) {
                auto res = http.Post("/buy", body, "application/x-www-form-urlencoded");
                if (!res || res->status != 200) return false;
                doc.Parse(res->body.c_str());
                return !doc.HasParseError() && doc.IsObject();
            };
            rapidjson::Document r;
            std::string t = "&logTime" + std::to_string(100000 + i);
            if (!call("type=addProToUser&userid=" + token + "&propid=21&number=2&moneytype=2" + t,
                      r)) {
                ++broken;
                return;
            }
            std::string state = r["state"].GetString();
            if (state != "success") {
                (state == "money_error" ? refused : broken)++;
                return;
            }
            ++bought;
            std::string holding = r["thisprop"]["proptouserid"].GetString();
            if (!call("type=useProp&userid=" + token + "&propid=21&proptouserid=" + holding +
                          "&prop=0&rtype=1&number=3" + t,
                      r)) {
                ++broken;
                return;
            }
            if (r.HasMember("dressupid") && r["dressupid"].IsInt64() &&
                r["dressupid"].GetInt64() > 0)
                ++worn;
        });
    }
    for (auto& c : clients) c.join();

    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(bought.load(), 30);
    EXPECT_EQ(refused.load(), kClients - 30);
    EXPECT_EQ(worn.load(), 30);
    EXPECT_EQ(scalar("SELECT money FROM players WHERE id = " + pid), 100);
    EXPECT_EQ(
        scalar("SELECT number FROM eco_player_items WHERE propid = 21 AND player_id = " + pid),
        startTools + 2 * 30 - 30);
    EXPECT_EQ(
        scalar("SELECT number FROM eco_player_dressup WHERE propid = 21 AND player_id = " + pid),
        3 * 30);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM eco_player_dressup WHERE player_id = " + pid), 1);
}

}  // namespace
