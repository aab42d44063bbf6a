#include <atomic>
#include <thread>
#include <vector>

#include "tests/server/economy/EconomyFixture.h"

namespace {

using EconomyHttp = EconomyFixture;

TEST_F(EconomyHttp, FiftyClientsBuyingAndWearingAtOnceKeepExactBalances) {
    const int64_t p = newPlayer("dev-rush");
    const std::string token = this->token(p);
    const std::string pid = std::to_string(p);
    // Enough coins for 30 purchases of two tools (200 each) and 100 over.
    setBalance(p, 12100, 0);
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
