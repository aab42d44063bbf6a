// The servers past one machine as `make cluster` starts them: PostgreSQL (the test's
// private one), Redis, two backends, three match nodes and HAProxy in front. A game client
// plays a whole match through it while a rolling restart of every node drops no purchase
// and lets that match end.
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "server/Database.h"
#include "server/ServerLog.h"
#include "server/Statement.h"
#include "tests/e2e/E2eProcess.h"
#include "tests/e2e/E2eScenarios.h"
#include "tests/support/PgCluster.h"
#include "tests/support/ServerPrograms.h"

namespace {

constexpr int kNodes = 5;  // two backends and three match nodes: the script's defaults
constexpr int kDrainSeconds = 20;
const char* const kNodeNames[kNodes] = {"b1", "b2", "m1", "m2", "m3"};

class ClusterEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* program : {"haproxy", "redis-server", "socat"}) {
            if (ServerPrograms::find(program).empty()) {
                s_skip = std::string(program) + " is not installed";
                return;
            }
        }
        std::string why;
        PgCluster* pg = PgCluster::shared(why);
        if (!pg) {
            s_skip = "PostgreSQL tests skipped: " + why;
            return;
        }
        s_url = pg->freshDatabase();
        char tmpl[] = "/tmp/vd-e2e-cluster-XXXXXX";
        s_dir = std::string(::mkdtemp(tmpl)) + "/";
        // HAProxy's three fronts take the first of the range's ports the script leaves free.
        const int first = ServerPrograms::freePortRange(4 * (kNodes + 1));
        s_http = first;
        const int quiz = first + 2, fly = first + 3;
        const std::string base = "http://127.0.0.1:" + std::to_string(s_http);
        // The clients' texts point at HAProxy; the servers read the same file for short
        // matches: three questions of five seconds.
        s_overrides = s_dir + "overrides.json";
        std::ofstream(s_overrides) << "{\"SERVER_URL\":\"127.0.0.1\",\"SERVER_URL_LOGIN\":\"" << base
                                   << "/login\",\"SERVER_URL_TASK\":\"" << base << "/task\",\"SERVER_URL_SUB\":\""
                                   << base << "/sub\",\"SERVER_URL_BUY\":\"" << base
                                   << "/buy\",\"SERVER_PORT_SC\":\"" << quiz << "\",\"SERVER_PORT_FHL\":\"" << fly
                                   << "\",\"AnswerSubTime\":\"5\",\"SubjectCount\":\"3\"}";
        const std::string bin = e2e::binDir();
        s_cluster = std::make_unique<e2e::Child>();
        s_cluster->start({"/usr/bin/env", "VD_BUILD_DIR=" + bin.substr(0, bin.size() - 5),
                          "VD_CLUSTER_DIR=" + s_dir + "cluster", "VD_CLUSTER_DATABASE=" + s_url,
                          "VD_HTTP_PORT=" + std::to_string(s_http), "VD_QUIZ_PORT=" + std::to_string(quiz),
                          "VD_FLY_PORT=" + std::to_string(fly), "VD_CLUSTER_BASE_PORT=" + std::to_string(first),
                          "VD_CLUSTER_DRAIN_SECONDS=" + std::to_string(kDrainSeconds),
                          "VERSEDUEL_POETRY_DIR=" VD_SOURCE_DIR "/tests/server/backend/fixtures/poetry",
                          "VERSEDUEL_CONTENT_OVERRIDES=" + s_overrides, "/bin/bash",
                          VD_SOURCE_DIR "/scripts/cluster.sh"},
                         s_dir + "cluster.log");
        s_ready = first > 0 && s_cluster->waitForOutput("cluster: running", 120000);
    }

    static void TearDownTestSuite() {
        if (s_cluster) {
            // The script stops every node it started, by pid, on SIGTERM.
            s_cluster->kill(SIGTERM);
            s_cluster->wait(30000);
            s_cluster.reset();
        }
        std::error_code ignored;
        if (!s_dir.empty()) std::filesystem::remove_all(s_dir, ignored);
    }

    void SetUp() override {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_ready) << "the cluster did not start:\n" << e2e::readFile(s_dir + "cluster.log");
        std::string why;
        ASSERT_TRUE(m_db.open(s_url, why)) << why;
    }

    // A game client with its own data folder and device id.
    std::unique_ptr<e2e::Child> client(const std::string& name, const std::string& scenario) {
        const std::string dir = s_dir + name + "/";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "device_id") << "e2e-" << name << "\n";
        std::ofstream(dir + "scenario.txt") << scenario;
        auto child = std::make_unique<e2e::Child>();
        child->start({e2e::binDir() + "verseduel-sim", "--data-dir", dir, "--content-overrides", s_overrides,
                      dir + "scenario.txt"},
                     dir + "run.log");
        return child;
    }

    static void expectPassed(e2e::Child& child, int timeoutMs) {
        const int status = child.wait(timeoutMs);
        EXPECT_EQ(status, 0) << child.output() << "\ncluster:\n" << e2e::readFile(s_dir + "cluster.log");
    }

    int64_t number(const std::string& sql, const std::string& text = "") {
        Statement st(m_db, sql);
        if (!text.empty()) st.bind(1, text);
        return st.step() ? st.columnInt(0) : -1;
    }

    static std::string nodeFile(const std::string& node, const std::string& suffix) {
        return e2e::readFile(s_dir + "cluster/" + node + suffix);
    }

    // The node whose metrics page counts a running match, "" when none does.
    static std::string nodeRunningAMatch() {
        for (const char* node : kNodeNames) {
            const std::string log = nodeFile(node, ".log");
            const size_t at = log.find(" metrics=");
            if (at == std::string::npos) continue;
            httplib::Client metrics("127.0.0.1", std::stoi(log.substr(at + 9)));
            auto page = metrics.Get("/metrics");
            if (page && page->body.find("\nverseduel_match_running 1\n") != std::string::npos) return node;
        }
        return {};
    }

    Database m_db;

    static std::string s_skip;
    static std::string s_url;
    static std::string s_dir;
    static std::string s_overrides;
    static int s_http;
    static std::unique_ptr<e2e::Child> s_cluster;
    static bool s_ready;
};

std::string ClusterEndToEndTest::s_skip;
std::string ClusterEndToEndTest::s_url;
std::string ClusterEndToEndTest::s_dir;
std::string ClusterEndToEndTest::s_overrides;
int ClusterEndToEndTest::s_http = 0;
std::unique_ptr<e2e::Child> ClusterEndToEndTest::s_cluster;
bool ClusterEndToEndTest::s_ready = false;

// Buyers keep buying through HAProxy and a match runs while every backend and match node
// is taken out, stopped, started again and put back, one after another.
TEST_F(ClusterEndToEndTest, RollingRestartDropsNoPurchaseAndLetsTheRunningMatchEnd) {
    constexpr int kPlayers = 6, kBuyers = 12, kPrice = 200, kMaxPurchases = 3000;
    constexpr int64_t kStartMoney = 10000000;
    std::vector<std::string> tokens;
    {
        httplib::Client http("127.0.0.1", s_http);
        http.set_read_timeout(10, 0);
        for (int i = 0; i < kPlayers; ++i) {
            auto res = http.Post("/login",
                                 "type=login&openid=restart-" + std::to_string(i) + "&nickname=r&sex=1&headimgurl=&logTime1",
                                 "text/plain");
            rapidjson::Document d;
            if (res && res->status == 200) d.Parse(res->body.c_str());
            ASSERT_TRUE(d.IsObject() && d.HasMember("useridshare")) << (res ? res->body : "no reply");
            tokens.push_back(d["useridshare"].GetString());
            Statement st(m_db, "UPDATE players SET money = ? WHERE token = ?");
            st.bind(1, kStartMoney).bind(2, tokens.back());
            ASSERT_TRUE(st.run());
        }
    }
    const char* kTools =
        "SELECT COALESCE(SUM(h.number), 0) FROM eco_player_items h JOIN players p ON p.id = h.player_id "
        "WHERE p.token = ? AND h.propid = 21";
    std::vector<int64_t> startTools;
    for (const std::string& token : tokens) startTools.push_back(number(kTools, token));

    // Two players start a match first; HAProxy sends them to different match nodes, which pair
    // them through Redis. The restart begins once both have their first question.
    const std::string plays = std::string("log\n") + e2e::kSignIn +
                              "tap btnMatch\nwait-for BFAnsTime 60\ndump\nanswer-until btnConfirm 60\n" +
                              e2e::kLeaveResult;
    auto one = client("restart-one", plays);
    auto two = client("restart-two", plays);
    ASSERT_TRUE(one->waitForOutput("\"BFAnsTime\"", 60000)) << one->output();
    ASSERT_TRUE(two->waitForOutput("\"BFAnsTime\"", 60000)) << two->output();
    const std::string matchNode = nodeRunningAMatch();
    EXPECT_NE(matchNode, "") << "no node counts the match as running";

    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::mutex mutex;
    std::string firstFailure;
    std::vector<int64_t> bought(kPlayers, 0);
    // Stops and joins the buyers however the test leaves.
    struct Buyers {
        std::atomic<bool>& stop;
        std::vector<std::thread> threads;
        ~Buyers() {
            stop = true;
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
    } buyers{stop, {}};
    for (int i = 0; i < kBuyers; ++i) {
        buyers.threads.emplace_back([&, i] {
            httplib::Client http("127.0.0.1", s_http);
            http.set_connection_timeout(5, 0);
            http.set_read_timeout(15, 0);
            const size_t who = static_cast<size_t>(i % kPlayers);
            for (int n = 0; n < kMaxPurchases && !stop; ++n) {
                const std::string body = "type=addProToUser&propid=21&number=1&moneytype=2&userid=" + tokens[who] +
                                         "&logTime" + std::to_string(1000000 * (i + 1) + n);
                auto res = http.Post("/buy", body, "application/x-www-form-urlencoded");
                rapidjson::Document r;
                if (res && res->status == 200) r.Parse(res->body.c_str());
                if (r.IsObject() && r.HasMember("state") && r["state"] == "success") {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++bought[who];
                } else {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (failed++ == 0)
                        firstFailure = res ? std::to_string(res->status) + " " + res->body
                                           : "transport error " + httplib::to_string(res.error());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }

    std::map<std::string, std::string> pidsBefore;
    for (const char* node : kNodeNames) pidsBefore[node] = nodeFile(node, ".pid");
    e2e::Child restart;
    // The restart reads the running cluster's settings from its folder.
    ASSERT_TRUE(restart.start({"/usr/bin/env", "VD_CLUSTER_DIR=" + s_dir + "cluster", "/bin/bash",
                               VD_SOURCE_DIR "/scripts/cluster.sh", "restart"},
                              s_dir + "restart.log"));
    // The match nodes come after the backends: the match must still run when they begin, so
    // that whichever of its two nodes goes first drains under it.
    const bool backendsDone = restart.waitForOutput("b2 restarted", 30000);
    const bool runningWhenMatchNodesBegin = backendsDone && !nodeRunningAMatch().empty();
    const int restartStatus = restart.wait(1000 * (kNodes * 15 + kDrainSeconds));
    stop = true;
    for (auto& b : buyers.threads) b.join();

    EXPECT_EQ(restartStatus, 0) << restart.output();
    EXPECT_NE(restart.output().find("every node restarted"), std::string::npos) << restart.output();
    for (const char* node : kNodeNames) {
        EXPECT_NE(nodeFile(node, ".pid"), pidsBefore[node]) << node << " was not restarted";
    }
    EXPECT_EQ(failed.load(), 0) << "first failure: " << firstFailure;
    int64_t total = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE("player " + std::to_string(i));
        total += bought[i];
        EXPECT_EQ(number("SELECT money FROM players WHERE token = ?", tokens[i]), kStartMoney - kPrice * bought[i]);
        EXPECT_EQ(number(kTools, tokens[i]), startTools[i] + bought[i]);
    }
    EXPECT_GT(total, 0);

    // The match played to its end on the nodes it began on, which drained before they
    // stopped: both players' results are stored, every question answered.
    expectPassed(*one, 60000);
    expectPassed(*two, 60000);
    EXPECT_EQ(number("SELECT count(*) FROM match_history h JOIN players a ON a.id = h.player_a "
                     "JOIN players b ON b.id = h.player_b WHERE h.bot_name = '' AND h.correct_a = 3 AND "
                     "h.correct_b = 3 AND a.device_id IN ('e2e-restart-one', 'e2e-restart-two') AND "
                     "b.device_id IN ('e2e-restart-one', 'e2e-restart-two')"),
              1)
        << "the two met each other and finished";
    EXPECT_TRUE(runningWhenMatchNodesBegin) << "the match ended before the match nodes restarted:\n"
                                            << restart.output();
    if (!matchNode.empty()) {
        EXPECT_NE(nodeFile(matchNode, ".log.1").find("draining"), std::string::npos) << nodeFile(matchNode, ".log.1");
    }
    for (const char* node : kNodeNames) {
        const std::string before = nodeFile(node, ".log.1");
        EXPECT_EQ(before.find("cut short"), std::string::npos) << node << ":\n" << before;
    }
}

}  // namespace
