/*
 * Kills a real server process with SIGKILL and checks that whatever it had acknowledged is still
 * there after a restart on the same folder. One test does this with a single unlock, the other
 * while several clients are buying at full speed. Each keeps what the first server reported
 * (tokens, balances, counts of purchases) and compares it with what a second process says at
 * login. The data folder is the only thing handed from one process to the next.
 */
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <sqlite3.h>

#include "tests/support/ServerProcess.h"

namespace {

// Gives "" for a missing key and also for a value that is not text, so it cannot read a JSON
// boolean such as the unlock's "state".
std::string field(const rapidjson::Document& d, const char* key) {
    if (!d.IsObject() || !d.HasMember(key) || !d[key].IsString()) return "";
    return d[key].GetString();
}

// A new folder from the mkdtemp pattern holding "overrides.json" with the given texts; "" when
// either cannot be made.
std::string scratchFolder(const char* pattern, const char* overridesJson) {
    // mkdtemp() overwrites the X characters in place, so it needs this writable copy and not the
    // literal. The copy then holds the real folder name.
    std::string dir = pattern;
    if (!mkdtemp(dir.data())) return "";
    std::FILE* f = std::fopen((dir + "/overrides.json").c_str(), "w");
    if (!f) return "";
    std::fputs(overridesJson, f);
    std::fclose(f);
    return dir;
}

std::string field(const std::string& json, const char* key) {
    rapidjson::Document d;
    d.Parse(json.c_str());
    return field(d, key);
}

// The server gets no chance to flush or close anything, so the unlock must have been on disk
// before its reply went out.
TEST(Durability, AcknowledgedWritesSurviveKillNine) {
    const std::string binary = ServerProcess::binaryPath();
    if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "server binary not built: " << binary;
    // A known price whatever the shipped texts say.
    const std::string dir = scratchFolder("/tmp/vd-backend-kill-XXXXXX", "{\"UnlockDanMoney2\": \"500\"}");
    ASSERT_FALSE(dir.empty());
    const std::string overrides = dir + "/overrides.json";

    std::string token;
    std::string money;
    {
        ServerProcess server;
        ASSERT_TRUE(server.start(binary, dir, overrides));
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(5, 0);
        auto login = client.Post("/login", "type=login&openid=kill-device&nickname=k&sex=1&headimgurl=&logTime1", "text/plain");
        ASSERT_TRUE(login);
        token = field(login->body, "useridshare");
        // The 500 offered here matches the price set in the overrides.
        auto unlock = client.Post("/sub", "type=unlock&userid=" + token + "&dan=2&money=500&logTime1", "text/plain");
        ASSERT_TRUE(unlock);
        // Searched for as text because "state" is a JSON boolean in this reply.
        ASSERT_NE(unlock->body.find("\"state\":true"), std::string::npos) << unlock->body;
        // The balance after the payment, kept to compare with what the restarted server reports.
        money = field(unlock->body, "money");
        server.kill9();
    }
    {
        ServerProcess server;
        ASSERT_TRUE(server.start(binary, dir, overrides));
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(5, 0);
        // The same device id must lead back to the same account, with the same token, the unlocked
        // tier and the reduced balance. A lost write would show in one of them.
        auto login = client.Post("/login", "type=login&openid=kill-device&nickname=&sex=&headimgurl=&logTime2", "text/plain");
        ASSERT_TRUE(login);
        EXPECT_EQ(field(login->body, "useridshare"), token);
        EXPECT_EQ(field(login->body, "unlock"), "2");
        EXPECT_EQ(field(login->body, "money"), money);
        EXPECT_TRUE(server.terminate()) << "SIGTERM stops the server cleanly";
    }
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// One login as the client sends it; the parsed reply (not an object when there was none).
rapidjson::Document loginAs(httplib::Client& client, const std::string& device) {
    // A new Document is JSON null, so callers can tell a failed login by IsObject() being false.
    rapidjson::Document d;
    auto res = client.Post("/login", "type=login&openid=" + device + "&nickname=k&sex=1&headimgurl=&logTime1",
                           "text/plain");
    if (res && res->status == 200) d.Parse(res->body.c_str());
    return d;
}

// The "number" of `propid` in a login reply's holdings, or -1.
int64_t heldInLogin(const rapidjson::Document& login, const char* propid) {
    // -1 means that the reply had no holdings list at all. A list without this item gives 0 below,
    // which is a valid count.
    if (!login.IsObject() || !login.HasMember("thispro") || !login["thispro"].IsArray()) return -1;
    for (const auto& e : login["thispro"].GetArray())
        if (e.IsObject() && e.HasMember("propid") && std::string(e["propid"].GetString()) == propid)
            return std::stoll(e["number"].GetString());
    return 0;
}

// Several clients buy as fast as the server answers; the server is killed while they do. After
// a restart on the same folder each player holds every purchase that was acknowledged (and at
// most the one that was in flight on top), and has paid for exactly what it holds.
TEST(Durability, AcknowledgedPurchasesSurviveKillNineUnderLoad) {
    const std::string binary = ServerProcess::binaryPath();
    if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "server binary not built: " << binary;
    const std::string dir = scratchFolder("/tmp/vd-backend-kill-load-XXXXXX", "{}");
    ASSERT_FALSE(dir.empty());
    const std::string overrides = dir + "/overrides.json";
    constexpr int kClients = 6;
    // 2000 purchases fit into the starting 1000000 coins as long as a book costs no more than 500,
    // so money should not end a loop early.
    constexpr int kMaxPurchases = 2000;  // per client: far more than happen before the kill
    constexpr int kKillAfter = 120;      // acknowledged purchases in all
    constexpr int64_t kStartMoney = 1000000;
    const char* kBook = "31";

    // One simulated player. Its thread alone writes the results, and the main thread reads them
    // after join(), so these fields need no atomics.
    struct Client {
        std::string device, token;
        int64_t startBooks = 0;
        int acked = 0;
        int64_t lastMoney = -1;  // the balance the last acknowledged purchase reported
        std::string ending;      // why the client stopped
    };
    // Sized once, before the threads start: they hold references to the elements, which a later
    // resize would leave dangling.
    std::vector<Client> clients(kClients);
    int64_t price = 0;
    {
        ServerProcess server;
        ASSERT_TRUE(server.start(binary, dir, overrides));
        httplib::Client http("127.0.0.1", server.port());
        http.set_read_timeout(5, 0);
        for (int i = 0; i < kClients; ++i) {
            clients[i].device = "rush-device-" + std::to_string(i);
            rapidjson::Document login = loginAs(http, clients[i].device);
            ASSERT_TRUE(login.IsObject() && login.HasMember("useridshare"));
            clients[i].token = login["useridshare"].GetString();
            clients[i].startBooks = heldInLogin(login, kBook);
            // Takes the price from the shop list in the login reply, so the sums below follow
            // whatever the shipped data says.
            for (const auto& e : login["prolist"].GetArray())
                if (std::string(e["propid"].GetString()) == kBook) price = std::stoll(e["money"].GetString());
        }
        ASSERT_GT(price, 0) << "book " << kBook << " is sold for coins";
        {
            // Enough coins for every purchase the loops could make, set beside the running
            // server as another connection would.
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((dir + "/verseduel.sqlite").c_str(), &db), SQLITE_OK);
            // Waits up to five seconds for the running server to release its lock instead of
            // failing at once.
            sqlite3_busy_timeout(db, 5000);
            const std::string sql = "UPDATE players SET money = " + std::to_string(kStartMoney);
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            // The update has no WHERE clause, so six changed rows also show that only this test's
            // accounts exist.
            EXPECT_EQ(sqlite3_changes(db), kClients);
            sqlite3_close(db);
        }

        // The total over all clients, which tells the main thread when to kill. Each client's own
        // count is kept apart for the checks per player.
        std::atomic<int> acked{0};
        std::vector<std::thread> threads;
        for (Client& c : clients) {
            // The port is copied when the thread is created, so the threads never touch the server
            // object that is about to be killed.
            threads.emplace_back([&, port = server.port()] {
                httplib::Client client("127.0.0.1", port);
                // One kept connection without send delay lets purchases follow each other closely,
                // which makes it likely that the kill lands in the middle of some.
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);
                client.set_connection_timeout(2, 0);
                client.set_read_timeout(5, 0);
                // Stays in place only if all 2000 purchases go through, which would mean the kill
                // came too late for this client.
                c.ending = "loop bound";
                for (int n = 0; n < kMaxPurchases; ++n) {
                    auto res = client.Post("/buy",
                                           "type=addProToUser&userid=" + c.token + "&propid=" + kBook +
                                               "&number=1&moneytype=2&logTime" + std::to_string(n),
                                           "text/plain");
                    // The expected ending. The purchase just sent may or may not have been stored,
                    // and the client cannot know which.
                    if (!res) {
                        c.ending = "no reply";
                        return;
                    }
                    rapidjson::Document d;
                    d.Parse(res->body.c_str());
                    if (res->status != 200 || !d.IsObject() || !d.HasMember("state") || !d["state"].IsString() ||
                        std::string(d["state"].GetString()) != "success") {
                        c.ending = "refused: " + res->body;
                        return;
                    }
                    // Counted only after a full "success" reply has been read; this is the number
                    // the restarted server must honour.
                    ++c.acked;
                    c.lastMoney = std::stoll(d["money"].GetString());
                    ++acked;
                }
            });
        }
        // The limit keeps a stalled server from hanging the test; the count check after the join
        // then fails instead.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (acked.load() < kKillAfter && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Killed while the threads are still sending. Their next request fails, which ends their
        // loops, so the joins return.
        server.kill9();
        for (auto& t : threads) t.join();
        EXPECT_GE(acked.load(), kKillAfter) << "purchases were acknowledged before the kill";
    }
    for (const Client& c : clients) {
        // Each client was still buying when the server died.
        EXPECT_EQ(c.ending, "no reply") << c.device;
        if (c.acked > 0) {
            // The running server's own arithmetic: after 20 acknowledged purchases the last
            // reported balance must be 1000000 less 20 times the price.
            EXPECT_EQ(c.lastMoney, kStartMoney - price * c.acked) << c.device;
        }
    }

    {
        ServerProcess server;
        ASSERT_TRUE(server.start(binary, dir, overrides));
        httplib::Client http("127.0.0.1", server.port());
        http.set_read_timeout(5, 0);
        for (const Client& c : clients) {
            rapidjson::Document login = loginAs(http, c.device);
            ASSERT_TRUE(login.IsObject()) << c.device;
            EXPECT_EQ(field(login, "useridshare"), c.token);
            // Books held at first login are taken off, so this counts only what was bought under
            // load.
            const int64_t bought = heldInLogin(login, kBook) - c.startBooks;
            // With 20 acknowledged, 20 or 21 are accepted. Fewer means a lost purchase; more than
            // one extra is impossible, because a client waits for each reply before it sends the
            // next request.
            EXPECT_GE(bought, c.acked) << c.device << ": an acknowledged purchase was lost";
            EXPECT_LE(bought, c.acked + 1) << c.device << ": at most the one in flight is kept unacknowledged";
            // Uses the books found, not those acknowledged, so it also covers the purchase in
            // flight: either both its coins and its book were stored, or neither.
            EXPECT_EQ(std::stoll(field(login, "money")), kStartMoney - price * bought)
                << c.device << ": coins and books disagree (a torn purchase)";
        }
        // The recovered database must also accept new accounts, not only show the old ones.
        rapidjson::Document fresh = loginAs(http, "after-kill-device");
        ASSERT_TRUE(fresh.IsObject());
        EXPECT_EQ(field(fresh, "useridshare").size(), 32u) << "a new account after the restart";
        EXPECT_TRUE(server.terminate()) << "SIGTERM stops the server cleanly";
    }
    {
        // Opened after the server has stopped, to check the file itself. SQLite answers the check
        // with the single row "ok" when it finds no damage.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir + "/verseduel.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
