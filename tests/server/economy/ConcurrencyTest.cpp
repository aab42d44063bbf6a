#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "server/Statement.h"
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

// Three backends over one database, as behind a load balancer: each has its own connection
// and its own batches, so only the engine keeps two purchases of one player from racing.
TEST_F(EconomyHttp, ThreeBackendsOnOneDatabaseKeepEveryBalanceExact) {
    constexpr int kPlayers = 30, kClients = 300, kAffordable = 6;  // 10 buyers per player
    std::vector<int64_t> players;
    for (int i = 0; i < kPlayers; ++i) {
        players.push_back(newPlayer("dev-crowd-" + std::to_string(i)));
        setBalance(players.back(), kAffordable * 400 + 100, 0);  // two tools of 200: 400 a purchase
    }
    const int64_t startTools = itemCount(players[0], 21);
    std::vector<std::unique_ptr<BackendServer>> others;
    for (int i = 0; i < 2; ++i) {
        ServerConfig config = m_config;
        config.dataDir = m_dir + "/backend" + std::to_string(i);
        if (config.database.empty()) config.database = m_dir + "/verseduel.sqlite";
        others.push_back(std::make_unique<BackendServer>(config));
        others.back()->setMatchEnabled(false);
        others.back()->setClock([this] { return m_now.load(); });
        std::string error;
        ASSERT_TRUE(others.back()->start(error)) << error;
    }
    const std::vector<int> ports = {m_server->httpPort(), others[0]->httpPort(), others[1]->httpPort()};
    std::vector<std::string> tokens;
    for (int64_t p : players) tokens.push_back(token(p));

    // Each buys two tools and wears one: a wear reads the holding before it writes it back.
    std::atomic<int> bought{0}, worn{0}, refused{0}, broken{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client http("127.0.0.1", ports[static_cast<size_t>(i) % ports.size()]);
            http.set_connection_timeout(5, 0);
            http.set_read_timeout(10, 0);
            const std::string who = "&userid=" + tokens[static_cast<size_t>(i % kPlayers)];
            const std::string t = "&logTime" + std::to_string(200000 + i);
            auto call = [&](const std::string& body, rapidjson::Document& doc) {
                auto res = http.Post("/buy", body + who + t, "application/x-www-form-urlencoded");
                if (res && res->status == 200) doc.Parse(res->body.c_str());
                return res && res->status == 200 && !doc.HasParseError() && doc.IsObject();
            };
            rapidjson::Document r;
            if (!call("type=addProToUser&propid=21&number=2&moneytype=2", r)) {
                ++broken;
                return;
            }
            const std::string state = str(r, "state");
            if (state != "success") {
                (state == "money_error" ? refused : broken)++;
                return;
            }
            ++bought;
            const std::string holding = r["thisprop"]["proptouserid"].GetString();
            if (call("type=useProp&propid=21&proptouserid=" + holding + "&prop=0&rtype=1&number=3", r) &&
                r.HasMember("dressupid") && r["dressupid"].IsInt64() && r["dressupid"].GetInt64() > 0)
                ++worn;
            else
                ++broken;
        });
    }
    for (auto& c : clients) c.join();
    for (auto& other : others) other->stop();

    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(bought.load(), kPlayers * kAffordable);
    EXPECT_EQ(worn.load(), kPlayers * kAffordable);
    EXPECT_EQ(refused.load(), kClients - kPlayers * kAffordable);
    for (int64_t p : players) {
        const std::string pid = std::to_string(p);
        EXPECT_EQ(money(p), 100) << "player " << p;
        EXPECT_EQ(itemCount(p, 21), startTools + 2 * kAffordable - kAffordable) << "player " << p;
        EXPECT_EQ(scalar("SELECT number FROM eco_player_dressup WHERE propid = 21 AND player_id = " + pid),
                  3 * kAffordable)
            << "player " << p;
    }
}

// Two backends on one database buy for one player over HTTP while each also pays that player
// rewards in transactions of its own, as the match side does. A reward reads the balance and
// writes it back, so it must exclude every purchase on either backend; purchases of the same
// item read the holding before they write it.
TEST_F(EconomyHttp, TwoBackendsBuyingAndRewardingOnePlayerKeepItExact) {
    constexpr int kClients = 20, kBuys = 5, kRewards = 60, kReward = 7, kPrice = 200;  // one tool of 200
    const int64_t p = newPlayer("dev-two-sides");
    setBalance(p, kClients * kBuys * kPrice, 0);
    const int64_t startTools = itemCount(p, 21);
    ServerConfig config = m_config;
    config.dataDir = m_dir + "/second";
    if (config.database.empty()) config.database = m_dir + "/verseduel.sqlite";
    BackendServer second(config);
    second.setMatchEnabled(false);
    second.setClock([this] { return m_now.load(); });
    std::string error;
    ASSERT_TRUE(second.start(error)) << error;
    BackendServer* backends[2] = {m_server.get(), &second};
    const std::string body = "type=addProToUser&userid=" + token(p) + "&propid=21&number=1&moneytype=2";

    std::atomic<int> bought{0}, rewarded{0}, failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            httplib::Client http("127.0.0.1", backends[i % 2]->httpPort());
            http.set_connection_timeout(5, 0);
            http.set_read_timeout(10, 0);
            for (int n = 0; n < kBuys; ++n) {
                auto res = http.Post("/buy", body + "&logTime" + std::to_string(300000 + i * kBuys + n),
                                     "application/x-www-form-urlencoded");
                rapidjson::Document r;
                if (res && res->status == 200) r.Parse(res->body.c_str());
                (res && res->status == 200 && r.IsObject() && str(r, "state") == "success" ? bought : failed)++;
            }
        });
    }
    for (BackendServer* backend : backends) {
        threads.emplace_back([&, backend] {
            Database& db = backend->db();
            for (int n = 0; n < kRewards; ++n) {
                Database::Tx tx(db);
                int64_t money = -1;
                {
                    Statement read(db, "SELECT money FROM players WHERE id = ?");
                    read.bind(1, p);
                    if (read.step()) money = read.columnInt(0);
                }
                Statement write(db, "UPDATE players SET money = ? WHERE id = ?");
                write.bind(1, money + kReward).bind(2, p);
                (tx.ok() && money >= 0 && write.run() && tx.commit() ? rewarded : failed)++;
            }
        });
    }
    for (auto& t : threads) t.join();
    second.stop();

    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(bought.load(), kClients * kBuys);
    EXPECT_EQ(rewarded.load(), 2 * kRewards);
    EXPECT_EQ(money(p), 2 * kRewards * kReward);
    EXPECT_EQ(itemCount(p, 21), startTools + kClients * kBuys);
}

}  // namespace
