/*
 * Checks that several server processes sharing one PostgreSQL database keep money and items exact
 * under concurrent load. The test starts the servers, puts HAProxy in front, signs the players in
 * through it, and gives each a balance that covers only some of the purchases to come. Many client
 * threads then buy and wear at once and sort each outcome into a shared atomic counter. After all
 * threads are joined, the counters and the rows in the database must both match the totals worked
 * out beforehand.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "server/Database.h"
#include "server/ServerLog.h"
#include "server/Statement.h"
#include "tests/support/PgCluster.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/ServerPrograms.h"

namespace {

// HAProxy in the foreground on a loopback port, round robin over the given backends.
class Balancer {
public:
    // Writes the config, launches the proxy and returns true once it answers a request. False
    // means the file or port could not be had, or no answer came within ten seconds.
    bool start(const std::string& binary, const std::string& dir, const std::vector<int>& backends) {
        m_port = ServerPrograms::freePort();
        const std::string cfg = dir + "/haproxy.cfg";
        std::FILE* f = std::fopen(cfg.c_str(), "w");
        if (!f || m_port == 0) return false;
        std::fprintf(f,
                     "global\n  maxconn 4000\ndefaults\n  mode http\n  timeout connect 5s\n"
                     "  timeout client 30s\n  timeout server 30s\nfrontend web\n  bind 127.0.0.1:%d\n"
                     "  default_backend backends\nbackend backends\n  balance roundrobin\n",
                     m_port);
        for (size_t i = 0; i < backends.size(); ++i) std::fprintf(f, "  server b%zu 127.0.0.1:%d\n", i, backends[i]);
        // Closing before fork() puts the whole config on disk for the child to read. Text still
        // buffered would also be copied into the child.
        std::fclose(f);
        m_pid = fork();
        if (m_pid == 0) {
            const std::string log = dir + "/haproxy.log";
            std::freopen(log.c_str(), "w", stdout);
            // Opened for appending, since the line above has just created the same file and a
            // second "w" would empty it.
            std::freopen(log.c_str(), "a", stderr);
            // "-db" keeps HAProxy in the foreground, so m_pid is the proxy itself and the
            // destructor signals the right process.
            execl(binary.c_str(), binary.c_str(), "-db", "-f", cfg.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl() fails. _exit() ends the child at once, so it does not carry
            // on as a second copy of the test program.
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            httplib::Client probe("127.0.0.1", m_port);
            probe.set_connection_timeout(0, 200000);
            // Any HTTP response will do, even an error status: it shows that the proxy is
            // listening. Each try waits at most 0.2 seconds to connect.
            if (probe.Get("/")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~Balancer() {
        // Nothing was started while m_pid is -1, and kill(-1, ...) would signal every process this
        // user may signal.
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        // Reaps the child, so no zombie is left and the proxy is gone when the destructor returns.
        waitpid(m_pid, &status, 0);
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// Three server processes on one PostgreSQL database behind HAProxy, the one address the
// clients know: 300 clients at once each buy two tools and wear one. Every balance and
// holding comes out exact, whichever process served which request.
TEST(Cluster, ThreeBackendsBehindHaproxyKeepEveryBalanceExact) {
    if (!TestDatabase::onPostgres()) GTEST_SKIP() << "runs in the PostgreSQL run of the backend tests";
    const std::string haproxy = ServerPrograms::find("haproxy"), binary = ServerProcess::binaryPath();
    if (haproxy.empty()) GTEST_SKIP() << "HAProxy is not installed";
    if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "server binary not built: " << binary;
    ServerLog::setQuiet(true);
    std::string url, why;
    ASSERT_TRUE(TestDatabase::fresh(url, why)) << why;
    char tmpl[] = "/tmp/vd-cluster-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    {
        std::FILE* f = std::fopen((dir + "/overrides.json").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("{}", f);
        std::fclose(f);
    }

    std::vector<std::unique_ptr<ServerProcess>> backends;
    std::vector<int> ports;
    for (int i = 0; i < 3; ++i) {
        // Each backend has a data folder of its own; the database is the only state they share.
        const std::string data = dir + "/backend" + std::to_string(i);
        std::filesystem::create_directories(data);
        backends.push_back(std::make_unique<ServerProcess>());
        ASSERT_TRUE(backends.back()->start(binary, data, dir + "/overrides.json", {"--database", url}))
            << "backend " << i;
        ports.push_back(backends.back()->port());
    }
    // Declared after the backends, so if an assertion ends the test early the proxy is stopped
    // before the servers it forwards to.
    Balancer balancer;
    ASSERT_TRUE(balancer.start(haproxy, dir, ports)) << "see " << dir << "/haproxy.log";

    // 300 clients over 30 players make 10 per player, of whom 3 can pay. That gives 90 purchases
    // and 300 - 90 = 210 refusals.
    constexpr int kPlayers = 30, kClients = 300, kAffordable = 3, kPrice = 400;  // two tools of 200
    std::vector<std::string> tokens;
    {
        // Signing in through the balancer spreads the logins over the backends, so a token made by
        // one process must be accepted by the others.
        httplib::Client http("127.0.0.1", balancer.port());
        http.set_read_timeout(10, 0);
        for (int i = 0; i < kPlayers; ++i) {
            auto res = http.Post("/login",
                                 "type=login&openid=cluster-" + std::to_string(i) + "&nickname=k&sex=1&headimgurl=&logTime1",
                                 "text/plain");
            rapidjson::Document d;
            if (res && res->status == 200) d.Parse(res->body.c_str());
            ASSERT_TRUE(d.IsObject() && d.HasMember("useridshare")) << (res ? res->body : "no reply");
            tokens.push_back(d["useridshare"].GetString());
        }
    }
    Database db;
    ASSERT_TRUE(db.open(url, why)) << why;
    {
        Statement st(db, "UPDATE players SET money = ?");
        // 3 * 400 + 100 = 1300 coins each: three purchases fit, and the 100 left over cannot pay
        // for a fourth.
        st.bind(1, static_cast<int64_t>(kAffordable * kPrice + 100));
        ASSERT_TRUE(st.run());
        ASSERT_EQ(db.changes(), kPlayers);
    }
    // Reads one number for one player straight from the database, or -1 if there is no row.
    auto scalar = [&](const std::string& sql, const std::string& token) {
        Statement st(db, sql);
        st.bind(1, token);
        return st.step() ? st.columnInt(0) : -1;
    };
    // SUM over no rows is NULL, which COALESCE turns into 0 for a player who holds none of the
    // item.
    const char* kTools =
        "SELECT COALESCE(SUM(h.number), 0) FROM eco_player_items h JOIN players p ON p.id = h.player_id "
        "WHERE p.token = ? AND h.propid = 21";
    // Taken from the first player and used for all, as every account was created by the same kind
    // of login.
    const int64_t startTools = scalar(kTools, tokens[0]);

    std::atomic<int> bought{0}, worn{0}, refused{0}, broken{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client http("127.0.0.1", balancer.port());
            http.set_connection_timeout(5, 0);
            http.set_read_timeout(15, 0);
            // Clients i, i + 30, i + 60 and so on share a player, so purchases on one balance
            // really do compete.
            const std::string tail =
                "&userid=" + tokens[static_cast<size_t>(i % kPlayers)] + "&logTime" + std::to_string(300000 + i);
            // True only for a 200 reply holding a JSON object with a text "state". The caller may
            // then read the state without further checks.
            auto call = [&](const std::string& body, rapidjson::Document& doc) {
                auto res = http.Post("/buy", body + tail, "application/x-www-form-urlencoded");
                if (res && res->status == 200) doc.Parse(res->body.c_str());
                return res && res->status == 200 && !doc.HasParseError() && doc.IsObject() && doc.HasMember("state") &&
                       doc["state"].IsString();
            };
            rapidjson::Document r;
            if (!call("type=addProToUser&propid=21&number=2&moneytype=2", r)) {
                ++broken;
                return;
            }
            const std::string state = r["state"].GetString();
            if (state != "success") {
                (state == "money_error" ? refused : broken)++;
                return;
            }
            ++bought;
            // The reply to the purchase names the holding, and the wear request must refer to it.
            // The two requests may well reach different processes.
            const std::string holding = r["thisprop"]["proptouserid"].GetString();
            rapidjson::Document w;
            if (call("type=useProp&propid=21&proptouserid=" + holding + "&prop=0&rtype=1&number=3", w) &&
                w.HasMember("dressupid") && w["dressupid"].IsInt64() && w["dressupid"].GetInt64() > 0)
                ++worn;
            else
                ++broken;
        });
    }
    // All threads must have ended before the counters and the rows are compared, or a late
    // purchase could still shift them.
    for (auto& c : clients) c.join();

    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(bought.load(), kPlayers * kAffordable);
    EXPECT_EQ(worn.load(), kPlayers * kAffordable);
    EXPECT_EQ(refused.load(), kClients - kPlayers * kAffordable);
    for (const std::string& token : tokens) {
        // 1300 - 3 * 400 = 100. A lost update would leave more, an overspend less.
        EXPECT_EQ(scalar("SELECT money FROM players WHERE token = ?", token), 100);
        // Three purchases of two add 6 and each wear uses up one, so a player ends 3 above the
        // start.
        EXPECT_EQ(scalar(kTools, token), startTools + 2 * kAffordable - kAffordable);
        // Each wear request asks for number 3, so three of them add up to 9.
        EXPECT_EQ(scalar("SELECT COALESCE(SUM(d.number), 0) FROM eco_player_dressup d JOIN players p ON "
                         "p.id = d.player_id WHERE p.token = ? AND d.propid = 21",
                         token),
                  3 * kAffordable);
    }
    for (auto& b : backends) EXPECT_TRUE(b->terminate());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
