// Whole quiz and fly-flower matches with real processes: the reference server and headless game clients
// talking over loopback, the outcome checked against the server's database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>

#include "core/DanTier.h"
#include "engine/platform/FileUtils.h"
#include "tests/e2e/E2eProcess.h"
#include "tests/e2e/E2eScenarios.h"

namespace {

struct Account {
    bool found = false;
    std::string money;
    std::string dan;
    std::string star;
};

using e2e::kLeaveResult;
using e2e::kSignIn;
// Clauses of the fixture bank, a few for every key word the server may set.


std::string makeDir(const char* pattern) {
    std::string path = pattern;
    return std::string(::mkdtemp(path.data())) + "/";
}

// Starts a reference server with its data in `dir`; `overrides` is the clients' settings file.
bool startServer(const std::string& dir, e2e::Child& server, std::string& overrides) {
    const int http = e2e::freePort();
    const int quiz = e2e::freePort();
    const int fly = e2e::freePort();
    const std::string base = "http://127.0.0.1:" + std::to_string(http);
    overrides = dir + "overrides.json";
    // Short matches: four questions of five seconds, long enough that a killed client
    // started again on a loaded machine still finds its match running.
    std::ofstream(overrides) << "{\"SERVER_URL\":\"127.0.0.1\",\"SERVER_URL_LOGIN\":\"" << base
                             << "/login\",\"SERVER_URL_TASK\":\"" << base << "/task\",\"SERVER_URL_SUB\":\""
                             << base << "/sub\",\"SERVER_URL_BUY\":\"" << base << "/buy\",\"SERVER_PORT_SC\":\""
                             << quiz << "\",\"SERVER_PORT_FHL\":\"" << fly
                             << "\",\"AnswerSubTime\":\"5\",\"SubjectCount\":\"4\",\"FlyTurnTime\":\"6\","
                             << "\"FlyLineLimit\":\"6\"}";
    server.start({e2e::binDir() + "verseduel-server", "--data-dir", dir + "srv", "--http-port", std::to_string(http),
                  "--quiz-port", std::to_string(quiz), "--fly-port", std::to_string(fly), "--bot-wait", "4",
                  "--poetry-dir", VD_SOURCE_DIR "/tests/server/backend/fixtures/poetry", "--content-overrides",
                  overrides},
                 dir + "server.log");
    // The small fixture bank keeps the start quick, also under the sanitizers.
    return server.waitForOutput("verseduel-server ready", 120000);
}

class MatchEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_bin = e2e::binDir();
        s_dir = makeDir("/tmp/vd-e2e-play-XXXXXX");
        s_server = std::make_unique<e2e::Child>();
        s_ready = startServer(s_dir, *s_server, s_overrides);

        vd::FileUtils::getInstance()->addSearchPath("res");
    }

    static void TearDownTestSuite() {
        s_server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(s_dir, ignored);
    }

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(s_bin + "verseduel-sim")) << "build verseduel-sim first";
        ASSERT_TRUE(s_ready) << "the server did not start:\n" << e2e::readFile(s_dir + "server.log");
    }

    // A client with its own data folder, signing in with a known device id.
    std::unique_ptr<e2e::Child> client(const std::string& name, const std::string& scenario) {
        const std::string dir = s_dir + name + "/";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "device_id") << deviceId(name) << "\n";
        std::ofstream(dir + "scenario-" + std::to_string(++s_runs) + ".txt") << scenario;
        auto child = std::make_unique<e2e::Child>();
        child->start({s_bin + "verseduel-sim", "--data-dir", dir, "--content-overrides", s_overrides,
                      dir + "scenario-" + std::to_string(s_runs) + ".txt"},
                     dir + "run-" + std::to_string(s_runs) + ".log");
        return child;
    }

    static std::string deviceId(const std::string& name) { return "e2e-" + name; }

    static Account account(const std::string& name) {
        Account out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((s_dir + "srv/verseduel.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return out;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT money, dan, star FROM players WHERE device_id = ?", -1, &stmt, nullptr) ==
            SQLITE_OK) {
            const std::string id = deviceId(name);
            sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW) {
                out.found = true;
                out.money = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                out.dan = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
                out.star = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }

    // Lines the server's bank holds for every key word it may set, so that a fly-flower
    // client always has some to give whichever word is drawn.
    static std::string flyLines() {
        std::string out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((s_dir + "srv/verseduel.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            for (const char* word : {"花", "月", "春", "风", "山", "水", "雪", "酒", "云", "秋"}) {
                sqlite3_stmt* stmt = nullptr;
                const char* sql =
                    "SELECT DISTINCT line FROM verse_lines WHERE instr(line, ?) > 0 AND length(line) BETWEEN 4 AND 9 "
                    "ORDER BY line LIMIT 12";
                if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) break;
                sqlite3_bind_text(stmt, 1, word, -1, SQLITE_STATIC);
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    out += ' ';
                    out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                }
                sqlite3_finalize(stmt);
            }
        }
        sqlite3_close(db);
        return out;
    }

    static int count(const std::string& sql) {
        int n = -1;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((s_dir + "srv/verseduel.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
                n = sqlite3_column_int(stmt, 0);
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return n;
    }

    // The text of a widget in the last widget dump of a client's output.
    static std::string dumped(const std::string& output, const std::string& widget) {
        const std::regex line("\"" + widget + "\"[^\n]* text \"([^\"]*)\"");
        std::string found;
        for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) found = (*it)[1];
        return found;
    }

    // The menu the client came back to shows what the server has stored for it.
    static void expectAgreement(const std::string& name, const std::string& output) {
        SCOPED_TRACE(name);
        const Account stored = account(name);
        ASSERT_TRUE(stored.found);
        EXPECT_EQ(dumped(output, "TextMoney1"), stored.money);
        EXPECT_EQ(dumped(output, "TextUserStar"), stored.star);
        EXPECT_EQ(dumped(output, "TextUserDan"), DanTier::getDanName(stored.dan));
    }

    static void expectPassed(e2e::Child& child, int timeoutMs) {
        const int status = child.wait(timeoutMs);
        if (status == 0) return;
        // What the server saw helps tell a lost message from a slow machine.
        const std::string log = e2e::readFile(s_dir + "server.log");
        const size_t kTail = 6000;
        ADD_FAILURE() << "client exited with " << status << ":\n"
                      << child.output() << "\nserver log (end):\n"
                      << (log.size() > kTail ? log.substr(log.size() - kTail) : log);
    }

    static std::string s_bin;
    static std::string s_dir;
    static std::string s_overrides;
    static std::unique_ptr<e2e::Child> s_server;
    static bool s_ready;
    static int s_runs;
};

std::string MatchEndToEndTest::s_bin;
std::string MatchEndToEndTest::s_dir;
std::string MatchEndToEndTest::s_overrides;
std::unique_ptr<e2e::Child> MatchEndToEndTest::s_server;
bool MatchEndToEndTest::s_ready = false;
int MatchEndToEndTest::s_runs = 0;

}  // namespace

TEST_F(MatchEndToEndTest, TwoClientsPlayAWholeMatchAgainstEachOther) {
    // One of them answers every question right, the other none: the server must name the first
    // the winner for both.
    const std::string waits = std::string(kSignIn) + "tap btnMatch\n" + kLeaveResult;
    const std::string answers = std::string(kSignIn) + "tap btnMatch\nanswer-until btnConfirm 60\n" + kLeaveResult;
    auto one = client("duel-one", answers);
    auto two = client("duel-two", waits);
    expectPassed(*one, 100000);
    expectPassed(*two, 20000);
    expectAgreement("duel-one", one->output());
    expectAgreement("duel-two", two->output());
    EXPECT_EQ(count("SELECT count(*) FROM match_history h JOIN players a ON a.id = h.player_a "
                    "JOIN players b ON b.id = h.player_b WHERE h.bot_name = '' AND "
                    "a.device_id IN ('e2e-duel-one', 'e2e-duel-two') AND "
                    "b.device_id IN ('e2e-duel-one', 'e2e-duel-two')"),
              1)
        << "the two met each other, not bots";
    EXPECT_EQ(count("SELECT wins FROM players WHERE device_id = 'e2e-duel-one'"), 1);
    EXPECT_EQ(count("SELECT losses FROM players WHERE device_id = 'e2e-duel-two'"), 1);
}

TEST_F(MatchEndToEndTest, OneClientPlaysAWholeMatchAgainstABot) {
    auto solo = client("solo", std::string(kSignIn) + "tap btnMatch\n" + kLeaveResult);
    expectPassed(*solo, 100000);
    expectAgreement("solo", solo->output());
    EXPECT_EQ(count("SELECT count(*) FROM match_history h JOIN players p ON p.id IN (h.player_a, h.player_b) "
                    "WHERE h.bot_name <> '' AND p.device_id = 'e2e-solo'"),
              1);
}

TEST_F(MatchEndToEndTest, ClientKilledMidMatchRejoinsAndFinishes) {
    auto first = client("rejoin", std::string("log\n") + kSignIn +
                                      "tap btnMatch\n"
                                      "wait-for BFAnsTime 60\n"
                                      "dump\n"
                                      "wait 120\n");
    ASSERT_TRUE(first->waitForOutput("\"BFAnsTime\"", 60000)) << first->output();
    first->kill(SIGKILL);
    first->wait(3000);

    // The same device signs in again; the menu finds the unfinished match.
    // The play screen comes back with a question to answer, not only the result.
    auto second = client("rejoin", std::string("log\n") + kSignIn + "wait-for BFAnsTime 40\n" + kLeaveResult);
    expectPassed(*second, 100000);
    expectAgreement("rejoin", second->output());
}

TEST_F(MatchEndToEndTest, TwoClientsPlayFlyFlowerToAWin) {
    // One gives a known line on each of its turns, the other none: the second runs out of
    // time and the first wins.
    const std::string lines = std::string(kSignIn) + "log\ntap btnPoetry\nfly-until btnConfirm 60" + flyLines() +
                              "\n" + kLeaveResult;
    const std::string silent = std::string(kSignIn) + "tap btnPoetry\n" + kLeaveResult;
    auto one = client("fly-one", lines);
    auto two = client("fly-two", silent);
    expectPassed(*one, 100000);
    expectPassed(*two, 30000);
    expectAgreement("fly-one", one->output());
    expectAgreement("fly-two", two->output());
    EXPECT_EQ(count("SELECT count(*) FROM match_history h JOIN players a ON a.id = h.player_a "
                    "JOIN players b ON b.id = h.player_b WHERE h.game_type = 2 AND h.bot_name = '' AND "
                    "a.device_id IN ('e2e-fly-one', 'e2e-fly-two') AND b.device_id IN ('e2e-fly-one', 'e2e-fly-two')"),
              1)
        << "the two met each other, not bots";
    EXPECT_EQ(count("SELECT wins FROM players WHERE device_id = 'e2e-fly-one'"), 1);
    EXPECT_EQ(count("SELECT losses FROM players WHERE device_id = 'e2e-fly-two'"), 1);
    // Unless the silent one had the first turn, a line was given and accepted.
    const std::string out = one->output();
    if (out.find("fly line:") != std::string::npos) {
        EXPECT_NE(out.find("match in: fly_judge ok"), std::string::npos) << out;
    }
}

TEST_F(MatchEndToEndTest, OneClientPlaysFlyFlowerAgainstABot) {
    auto solo = client("fly-solo", std::string(kSignIn) + "log\ntap btnPoetry\nfly-until btnConfirm 90" + flyLines() +
                                       "\n" + kLeaveResult);
    expectPassed(*solo, 120000);
    expectAgreement("fly-solo", solo->output());
    EXPECT_EQ(count("SELECT count(*) FROM match_history h JOIN players p ON p.id IN (h.player_a, h.player_b) "
                    "WHERE h.game_type = 2 AND h.bot_name <> '' AND p.device_id = 'e2e-fly-solo'"),
              1);
}

// The match server gone in the middle of a match, with its own server so that the others
// keep theirs.
TEST(MatchServerLostEndToEndTest, ThePlayerIsToldAndComesBackToTheMenu) {
    const std::string dir = makeDir("/tmp/vd-e2e-lost-XXXXXX");
    std::string overrides;
    e2e::Child server;
    ASSERT_TRUE(startServer(dir, server, overrides)) << e2e::readFile(dir + "server.log");
    std::filesystem::create_directories(dir + "lost");
    std::ofstream(dir + "lost/device_id") << "e2e-lost\n";
    std::ofstream(dir + "lost.txt") << "log\n" << kSignIn
                                    << "tap btnMatch\n"
                                       "wait-for BFAnsTime 60\n"
                                       "dump\n"
                                       "expect-toast 与对战服务器的连接已断开\n"
                                       "wait-for btnMatch 20\n";
    e2e::Child client;
    ASSERT_TRUE(client.start({e2e::binDir() + "verseduel-sim", "--timeout", "30", "--data-dir", dir + "lost",
                              "--content-overrides", overrides, dir + "lost.txt"},
                             dir + "lost.log"));
    ASSERT_TRUE(client.waitForOutput("\"BFAnsTime\"", 60000)) << client.output();
    server.kill(SIGKILL);
    server.wait(3000);
    EXPECT_EQ(client.wait(60000), 0) << client.output();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
