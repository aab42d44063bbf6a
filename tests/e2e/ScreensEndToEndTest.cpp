// The screens played the way a player would, by headless game clients against the real
// reference server over loopback; what they show is checked against the server's database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>

#include "tests/e2e/E2eProcess.h"

namespace {

class ScreensEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_bin = e2e::binDir();
        char pattern[] = "/tmp/vd-e2e-screens-XXXXXX";
        s_dir = std::string(::mkdtemp(pattern)) + "/";
        const int http = e2e::freePort();
        const std::string base = "http://127.0.0.1:" + std::to_string(http);
        const int quiz = e2e::freePort();
        const int fly = e2e::freePort();
        s_overrides = s_dir + "overrides.json";
        std::ofstream(s_overrides) << "{\"SERVER_URL\":\"127.0.0.1\",\"SERVER_URL_LOGIN\":\"" << base
                                   << "/login\",\"SERVER_URL_TASK\":\"" << base << "/task\",\"SERVER_URL_SUB\":\""
                                   << base << "/sub\",\"SERVER_URL_BUY\":\"" << base << "/buy\",\"SERVER_PORT_SC\":\""
                                   << quiz << "\",\"SERVER_PORT_FHL\":\"" << fly << "\"}";
        s_server = std::make_unique<e2e::Child>();
        s_server->start({s_bin + "verseduel-server", "--data-dir", s_dir + "srv", "--http-port", std::to_string(http),
                         "--quiz-port", std::to_string(quiz), "--fly-port", std::to_string(fly), "--poetry-dir",
                         VD_SOURCE_DIR "/tests/server/backend/fixtures/poetry"},
                        s_dir + "server.log");
        s_ready = s_server->waitForOutput("verseduel-server ready", 30000);
    }

    static void TearDownTestSuite() {
        s_server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(s_dir, ignored);
    }

    void SetUp() override {
#ifdef VD_SANITIZED_BUILD
        // These scenarios pace themselves in real seconds; under a sanitizer on a busy machine
        // the servers answer too slowly for them, so they run in the plain build only.
        GTEST_SKIP() << "timed screen scenarios run in the plain build";
#endif
        ASSERT_TRUE(std::filesystem::exists(s_bin + "verseduel-sim")) << "build verseduel-sim first";
        ASSERT_TRUE(s_ready) << "the server did not start:\n" << e2e::readFile(s_dir + "server.log");
    }

    // Runs one scenario of tests/e2e/scenarios as the device `name` and returns its output;
    // the run must pass within the bound.
    static std::string play(const std::string& name, const std::string& scenario, int boundMs = 90000) {
        const std::string dir = s_dir + name + "/";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "device_id") << "e2e-" << name << "\n";
        e2e::Child child;
        const std::string log = dir + scenario + ".log";
        child.start({s_bin + "verseduel-sim", "--data-dir", dir, "--content-overrides", s_overrides,
                     VD_SOURCE_DIR "/tests/e2e/scenarios/" + scenario + ".txt"},
                    log);
        const int status = child.wait(boundMs);
        const std::string output = e2e::readFile(log);
        EXPECT_EQ(status, 0) << scenario << ":\n" << output;
        return output;
    }

    // One text column of the server's database, "" when there is no row.
    static std::string query(const std::string& sql) {
        std::string out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((s_dir + "srv/verseduel.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(stmt, 0);
                out = text ? reinterpret_cast<const char*>(text) : "";
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return out;
    }

    // A change to the server's database beside the running server; false when it failed.
    static bool execute(const std::string& sql) {
        sqlite3* db = nullptr;
        bool done = false;
        if (sqlite3_open_v2((s_dir + "srv/verseduel.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            done = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes(db) > 0;
        }
        sqlite3_close(db);
        return done;
    }

    static std::string ofPlayer(const std::string& column, const std::string& name) {
        return query("SELECT " + column + " FROM players WHERE device_id = 'e2e-" + name + "'");
    }

    // The texts a widget showed in the widget dumps of an output, in order.
    static std::vector<std::string> dumped(const std::string& output, const std::string& widget) {
        const std::regex line("\"" + widget + "\"[^\n]* text \"([^\"]*)\"");
        std::vector<std::string> found;
        for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it)
            found.push_back((*it)[1]);
        return found;
    }

    static std::string lastDumped(const std::string& output, const std::string& widget) {
        const auto all = dumped(output, widget);
        return all.empty() ? "<none>" : all.back();
    }

    static std::string s_bin;
    static std::string s_dir;
    static std::string s_overrides;
    static std::unique_ptr<e2e::Child> s_server;
    static bool s_ready;
};

std::string ScreensEndToEndTest::s_bin;
std::string ScreensEndToEndTest::s_dir;
std::string ScreensEndToEndTest::s_overrides;
std::unique_ptr<e2e::Child> ScreensEndToEndTest::s_server;
bool ScreensEndToEndTest::s_ready = false;

}  // namespace

TEST_F(ScreensEndToEndTest, PurchasesExchangeAndPackageUseAgreeWithTheServer) {
    const std::string shop = play("buyer", "shop-and-top-up");
    EXPECT_EQ(lastDumped(shop, "TextMoney1"), ofPlayer("money", "buyer"));
    EXPECT_EQ(lastDumped(shop, "TextMoney2"), ofPlayer("diamond", "buyer"));
    EXPECT_EQ(ofPlayer("diamond", "buyer"), "0") << "the double-coin card took all 20 diamonds";

    const std::string exchange = play("changer", "top-up");
    EXPECT_EQ(lastDumped(exchange, "TextMoney1"), ofPlayer("money", "changer"));
    EXPECT_EQ(lastDumped(exchange, "TextMoney2"), ofPlayer("diamond", "changer"));

    const std::string package = play("packer", "package");
    EXPECT_EQ(lastDumped(package, "TextMoney1"), ofPlayer("money", "packer"));
    EXPECT_EQ(query("SELECT count(*) FROM eco_player_dressup d JOIN players p ON p.id = d.player_id "
                    "WHERE p.device_id = 'e2e-packer'"),
              "1")
        << "the hint cards are worn";
}

TEST_F(ScreensEndToEndTest, VisitorsRankingIsListedWithoutWaitingForAvatars) {
    play("ranked-one", "ranking");
    const std::string output = play("ranked-two", "ranking");
    // Visitors have no avatar; a list waiting for downloads that never come stays empty.
    // Other tests' players share the server, so every player stored must have a place.
    const int players = std::stoi(query("SELECT count(*) FROM players"));
    const auto places = dumped(output, "name8");
    for (int place = 1; place <= players; ++place)
        EXPECT_NE(std::find(places.begin(), places.end(), std::to_string(place)), places.end()) << place << output;
    EXPECT_NE(lastDumped(output, "TextRank"), "-") << "the player's own place";
    EXPECT_EQ(ofPlayer("headimg", "ranked-two"), "");
}

TEST_F(ScreensEndToEndTest, ALibraryQuestionIsStoredAndReviewedByAnotherPlayer) {
    const std::string submit = play("author", "library-submit");
    EXPECT_EQ(lastDumped(submit, "name3"), "床前明月光的下一句是？") << "listed under review";
    EXPECT_EQ(query("SELECT count(*) FROM library_questions q JOIN players p ON p.id = q.author_id "
                    "WHERE p.device_id = 'e2e-author' AND q.review = 1"),
              "1");

    // Only a player who has finished a match may rate (a whole match is another test's).
    play("reviewer", "ranking");
    ASSERT_TRUE(execute("UPDATE players SET matches = 1 WHERE device_id = 'e2e-reviewer'"));
    play("reviewer", "library-review");
    EXPECT_EQ(query("SELECT count(*) FROM library_ratings r JOIN players p ON p.id = r.player_id "
                    "WHERE p.device_id = 'e2e-reviewer' AND r.verdict = 'good'"),
              "1");
}

TEST_F(ScreensEndToEndTest, TrainingUnlocksALevelAndCountsEachRightAnswer) {
    play("trainee", "practice");
    EXPECT_EQ(ofPlayer("unlock_dan", "trainee"), "2");
    EXPECT_EQ(ofPlayer("practice_correct", "trainee"), "10") << "ten questions, each answered right";
    EXPECT_LT(std::stoi(ofPlayer("money", "trainee")), 2000) << "the unlock is paid";
}

TEST_F(ScreensEndToEndTest, AnUnlockPaidWhileItsPopupClosedOpensTheLevelOnBothSides) {
    // The scenario itself opens the level after closing the pop-up under a slow reply.
    const std::string output = play("closer", "unlock-while-closing");
    EXPECT_EQ(ofPlayer("unlock_dan", "closer"), "2") << output;
    EXPECT_EQ(lastDumped(output, "TextCat").empty(), false) << "the level's practice screen is open";
}

TEST_F(ScreensEndToEndTest, AMatchAnsweredRightIsRecordedAndItsShareRewarded) {
    // A whole match against the bot: five questions of up to ten seconds each.
    const std::string output = play("sharer", "match-and-share", 240000);
    const std::string id = ofPlayer("id", "sharer");
    const std::string mine = " FROM match_history WHERE player_a = " + id + " OR player_b = " + id;
    ASSERT_EQ(query("SELECT count(*)" + mine), "1") << output;
    EXPECT_EQ(query("SELECT CASE WHEN player_a = " + id + " THEN correct_a ELSE correct_b END" + mine), "5");
    EXPECT_EQ(ofPlayer("wins + losses", "sharer"), "1");
    EXPECT_EQ(query("SELECT group_concat(what) FROM eco_daily_claims WHERE player_id = " + id), "share");
    EXPECT_EQ(lastDumped(output, "TextMoney1"), ofPlayer("money", "sharer")) << "the menu shows the money after both";
}

TEST_F(ScreensEndToEndTest, FlyFlowerPairsThePlayerWithAnOpponent) {
    const std::string output = play("flyer", "fly-flower");
    const std::string opponent = lastDumped(output, "TextUserNameOther");
    EXPECT_NE(opponent, "<none>") << output;
    EXPECT_NE(opponent, "");
    EXPECT_NE(opponent, ofPlayer("nickname", "flyer"));
    const std::string word = lastDumped(output, "TextFlyWord");
    EXPECT_NE(word, "<none>");
    EXPECT_NE(word, "");
}

TEST_F(ScreensEndToEndTest, TheChosenRegionIsStoredAndRanksThePlayerInItsProvince) {
    const std::string output = play("regional", "settings-region");
    EXPECT_EQ(ofPlayer("province", "regional"), "浙江");
    EXPECT_EQ(ofPlayer("city", "regional"), "杭州") << "the first city of the province";
    // Nobody else of these tests lives in the province.
    EXPECT_EQ(lastDumped(output, "name1"), ofPlayer("nickname", "regional"));
    EXPECT_EQ(lastDumped(output, "name2"), "杭州");
    EXPECT_EQ(lastDumped(output, "TextRank"), "1");
}

TEST_F(ScreensEndToEndTest, TheTaskBoardListsTheTasksTheServerDealt) {
    const std::string output = play("worker", "tasks");
    const std::string first = query("SELECT d.title FROM eco_player_tasks t JOIN eco_task_defs d ON d.taskid = t.taskid "
                                    "JOIN players p ON p.id = t.player_id WHERE p.device_id = 'e2e-worker' AND t.slot = 1");
    ASSERT_NE(first, "");
    EXPECT_EQ(lastDumped(output, "name11"), first);
    // The midday gift: granted inside its hours, refused outside them; either way a toast says so.
    EXPECT_NE(output.find("toast: "), std::string::npos) << output;
}
