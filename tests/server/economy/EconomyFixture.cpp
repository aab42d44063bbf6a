/*
 * Runs a real backend over a new temporary folder and test database, and gives a test two ways
 * into it. Requests go over HTTP through post(), which keeps the status and text of the last
 * reply, while setup and checks run SQL on the server's own connection through db(). Both need
 * startServer() to have succeeded, because the connection belongs to the server and the client is
 * built on its port. The clock and the request token live in the fixture, so they carry on across
 * restartServer().
 */
#include "tests/server/economy/EconomyFixture.h"

#include <cstdlib>
#include <filesystem>

#include "server/Accounts.h"
#include "server/Json.h"
#include "server/ServerLog.h"
#include "server/Statement.h"
#include "server/economy/EconomyProfile.h"
#include "tests/support/PgCluster.h"

void EconomyFixture::SetUp() {
    ServerLog::setQuiet(true);
    char tmpl[] = "/tmp/vd-economy-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a string literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    // Port 0 lets the system pick a free port; startServer() reads the chosen one back.
    m_config.httpPort = 0;
    m_config.dataDir = m_dir;
    std::string why;
    // GTEST_SKIP returns from here before a server exists. The test body is then not run, but
    // TearDown still is.
    if (!TestDatabase::fresh(m_config.database, why)) GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
    m_config.resDir = m_dir;
    m_config.poetryDir = "tests/server/backend/fixtures/poetry";
    // These must be set before startServer(), which builds the server from m_config. The starting
    // clock, 12:30, falls between the first two gift times, 12:00 and 13:00.
    m_config.content = {
        {"DiaMoney1", "10-1000"},  {"DiaMoney2", "20-2100"},   {"DiaMoney3", "30-3000"},
        {"DiaMoney4", "50-5500"},  {"DiaMoney5", "100-12000"}, {"DiaMoney6", "200-25000"},
        {"ShareAddMoney", "100"},  {"GetGiftTime1", "12:00"},  {"GetGiftTime2", "13:00"},
        {"GetGiftTime3", "18:00"}, {"GetGiftTime4", "19:30"},  {"GetGiftTime5", "21:00"},
        {"GetGiftTime6", "22:00"}, {"TaskCalTime", "3600"},    {"TaskMoney1", "20"},
        {"TaskMoney2", "30"},      {"TaskRefreshMoney", "5"},  {"GiftMoney", "150"},
    };
    startServer();
}

void EconomyFixture::TearDown() {
    // The client goes first, so its kept-alive connection is closed before the server stops.
    m_client.reset();
    // Null when SetUp skipped or failed early.
    if (m_server) m_server->stop();
    m_server.reset();
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the teardown.
    std::filesystem::remove_all(m_dir, ec);
}

void EconomyFixture::startServer() {
    m_server = std::make_unique<BackendServer>(m_config);
    m_server->setMatchEnabled(false);
    // The server reads the clock through this fixture, so it must be gone before the fixture is.
    // m_now is atomic because a test moves it while the server runs.
    m_server->setClock([this] { return m_now.load(); });
    std::string error;
    ASSERT_TRUE(m_server->start(error)) << error;
    // The port is known only once start() has succeeded. If it fails, the assertion above leaves
    // this function and m_client stays null.
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->httpPort());
    m_client->set_keep_alive(true);
    m_client->set_tcp_nodelay(true);
    m_client->set_connection_timeout(3, 0);
    m_client->set_read_timeout(10, 0);
}

// The new server may get another port, so the client is rebuilt with it.
void EconomyFixture::restartServer() {
    m_client.reset();
    m_server->stop();
    m_server.reset();
    startServer();
}

int64_t EconomyFixture::newPlayer(const std::string& deviceId) {
    bool created = false;
    int64_t id = Accounts::findOrCreate(db(), deviceId, "visitor", m_now, created);
    // Catches a device id used twice in a test, which would hand back the earlier player.
    EXPECT_TRUE(created);
    EconomyProfile::onNewPlayer(db(), id);
    return id;
}

std::string EconomyFixture::token(int64_t player) {
    Statement st(db(), "SELECT token FROM players WHERE id = ?");
    st.bind(1, player);
    return st.step() ? st.columnText(0) : std::string();
}

void EconomyFixture::setBalance(int64_t player, int64_t money, int64_t diamond) {
    Statement st(db(), "UPDATE players SET money = ?, diamond = ? WHERE id = ?");
    st.bind(1, money).bind(2, diamond).bind(3, player);
    ASSERT_TRUE(st.run());
}

int64_t EconomyFixture::money(int64_t player) { return Accounts::money(db(), player); }
int64_t EconomyFixture::diamond(int64_t player) { return Accounts::diamond(db(), player); }

// Gives 0 when the player has no row for the kind.
int64_t EconomyFixture::itemCount(int64_t player, int64_t propid) {
    Statement st(db(), "SELECT number FROM eco_player_items WHERE player_id = ? AND propid = ?");
    st.bind(1, player).bind(2, propid);
    return st.step() ? st.columnInt(0) : 0;
}

// Returns the id of the row, not a count: requests send it as proptouserid. 0 means not held.
int64_t EconomyFixture::holding(int64_t player, int64_t propid) {
    Statement st(db(), "SELECT id FROM eco_player_items WHERE player_id = ? AND propid = ?");
    st.bind(1, player).bind(2, propid);
    return st.step() ? st.columnInt(0) : 0;
}

void EconomyFixture::sql(const std::string& statement) {
    ASSERT_TRUE(db().exec(statement)) << statement;
}

// -1 stands for no row, so it can't be mistaken for a count of zero.
int64_t EconomyFixture::scalar(const std::string& query) {
    Statement st(db(), query);
    return st.step() ? st.columnInt(0) : -1;
}

// The fixed row order makes two snapshots comparable as plain text.
std::string EconomyFixture::snapshot() {
    std::string out;
    const char* queries[] = {
        "SELECT id, money, diamond, province, city FROM players ORDER BY id",
        "SELECT * FROM eco_player_items ORDER BY id",
        "SELECT * FROM eco_player_dressup ORDER BY id",
        "SELECT * FROM eco_player_state ORDER BY player_id",
        "SELECT * FROM eco_task_slots ORDER BY player_id, slot",
        "SELECT * FROM eco_player_tasks ORDER BY relationid",
        "SELECT * FROM eco_daily_claims ORDER BY player_id, day, what",
    };
    for (const char* q : queries) {
        Statement st(db(), q);
        while (st.step()) {
            // The separator keeps neighbouring values apart: 1 and 23 give "1|23|", 12 and 3 give
            // "12|3|". Columns past the eighth are not compared.
            for (int c = 0; c < 8; ++c) out += st.columnText(c) + "|";
            out += "\n";
        }
        out += "--\n";
    }
    return out;
}

int64_t EconomyFixture::totalChanges() {
    return db().totalChanges();
}

rapidjson::Document EconomyFixture::post(const std::string& path, const std::string& body) {
    rapidjson::Document doc;
    auto res = m_client->Post(path, body, "application/x-www-form-urlencoded");
    EXPECT_TRUE(res) << path << ": no reply (" << httplib::to_string(res.error()) << ")";
    // Without a reply the status is 0 and the text empty, so the parse check below fails as well.
    m_lastStatus = res ? res->status : 0;
    m_lastText = res ? res->body : std::string();
    doc.Parse(m_lastText.c_str(), m_lastText.size());
    EXPECT_FALSE(doc.HasParseError()) << m_lastText;
    return doc;
}

// Increments first, so the first request of a test ends in "&logTime1001".
std::string EconomyFixture::logTime() { return "&logTime" + std::to_string(++m_token); }

rapidjson::Document EconomyFixture::login(int64_t player) {
    std::string device;
    {
        // The inner scope ends this statement before the request makes the server use the same
        // connection.
        Statement st(db(), "SELECT device_id FROM players WHERE id = ?");
        st.bind(1, player);
        if (st.step()) device = st.columnText(0);
    }
    EXPECT_FALSE(device.empty()) << "player " << player;
    rapidjson::Document doc =
        post("/login", "type=login&openid=" + device + "&nickname=&sex=&headimgurl=" + logTime());
    EXPECT_EQ(m_lastStatus, 200) << m_lastText;
    return doc;
}

// Keeps the JSON type visible: the string "3" gives "3", the integer 3 gives "#3". Comparing with
// "3" therefore also checks that the server sent a string, and a missing key gives "<absent>"
// instead of failing inside rapidjson.
std::string EconomyFixture::str(const rapidjson::Value& obj, const char* key) {
    if (!obj.IsObject() || !obj.HasMember(key)) return "<absent>";
    const rapidjson::Value& v = obj[key];
    if (v.IsString()) return v.GetString();
    if (v.IsBool()) return v.GetBool() ? "true" : "false";
    if (v.IsInt64()) return "#" + std::to_string(v.GetInt64());
    return "<other>";
}
