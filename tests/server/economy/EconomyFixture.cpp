#include "tests/server/economy/EconomyFixture.h"

#include <cstdlib>
#include <filesystem>

#include "server/Accounts.h"
#include "server/Json.h"
#include "server/ServerLog.h"
#include "server/Statement.h"
#include "server/economy/EconomyHandlers.h"
#include "server/economy/EconomyProfile.h"
#include "server/economy/EconomySchema.h"

void EconomyFixture::SetUp() {
    ServerLog::setQuiet(true);
    char tmpl[] = "/tmp/vd-economy-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    m_config.dataDir = m_dir;
    m_config.resDir = m_dir;
    m_config.content = {
        {"DiaMoney1", "10-1000"},  {"DiaMoney2", "20-2100"},   {"DiaMoney3", "30-3000"},
        {"DiaMoney4", "50-5500"},  {"DiaMoney5", "100-12000"}, {"DiaMoney6", "200-25000"},
        {"ShareAddMoney", "100"},  {"GetGiftTime1", "12:00"},  {"GetGiftTime2", "13:00"},
        {"GetGiftTime3", "18:00"}, {"GetGiftTime4", "19:30"},  {"GetGiftTime5", "21:00"},
        {"GetGiftTime6", "22:00"}, {"TaskCalTime", "3600"},    {"TaskMoney1", "20"},
        {"TaskMoney2", "30"},      {"TaskRefreshMoney", "5"},  {"GiftMoney", "150"},
    };
    std::string error;
    ASSERT_TRUE(m_db.open(m_dir + "/verseduel.sqlite", error)) << error;
    ASSERT_TRUE(Accounts::migrate(m_db));
    ASSERT_TRUE(EconomySchema::migrate(m_db));
    m_router = std::make_unique<Router>(m_db, m_config);
    registerEconomyHandlers(*m_router);
}

void EconomyFixture::TearDown() {
    m_router.reset();
    m_db.close();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

int64_t EconomyFixture::newPlayer(const std::string& deviceId) {
    bool created = false;
    int64_t id = Accounts::findOrCreate(m_db, deviceId, "visitor", m_now, created);
    EXPECT_TRUE(created);
    EconomyProfile::onNewPlayer(m_db, id);
    return id;
}

std::string EconomyFixture::token(int64_t player) {
    Statement st(m_db, "SELECT token FROM players WHERE id = ?");
    st.bind(1, player);
    return st.step() ? st.columnText(0) : std::string();
}

void EconomyFixture::setBalance(int64_t player, int64_t money, int64_t diamond) {
    Statement st(m_db, "UPDATE players SET money = ?, diamond = ? WHERE id = ?");
    st.bind(1, money).bind(2, diamond).bind(3, player);
    ASSERT_TRUE(st.run());
}

int64_t EconomyFixture::money(int64_t player) { return Accounts::money(m_db, player); }
int64_t EconomyFixture::diamond(int64_t player) { return Accounts::diamond(m_db, player); }

int64_t EconomyFixture::itemCount(int64_t player, int64_t propid) {
    Statement st(m_db, "SELECT number FROM eco_player_items WHERE player_id = ? AND propid = ?");
    st.bind(1, player).bind(2, propid);
    return st.step() ? st.columnInt(0) : 0;
}

int64_t EconomyFixture::holding(int64_t player, int64_t propid) {
    Statement st(m_db, "SELECT id FROM eco_player_items WHERE player_id = ? AND propid = ?");
    st.bind(1, player).bind(2, propid);
    return st.step() ? st.columnInt(0) : 0;
}

void EconomyFixture::sql(const std::string& statement) {
    ASSERT_TRUE(m_db.exec(statement)) << statement;
}

int64_t EconomyFixture::scalar(const std::string& query) {
    Statement st(m_db, query);
    return st.step() ? st.columnInt(0) : -1;
}

std::string EconomyFixture::snapshot() {
    std::string out;
    const char* queries[] = {
        "SELECT id, money, diamond, province, city FROM players ORDER BY id",
        "SELECT * FROM eco_player_items ORDER BY id",
        "SELECT * FROM eco_player_dressup ORDER BY id",
        "SELECT * FROM eco_player_state ORDER BY player_id",
        "SELECT * FROM eco_task_slots ORDER BY player_id, slot",
        "SELECT * FROM eco_player_tasks ORDER BY relationid",
        "SELECT * FROM eco_task_reports ORDER BY relationid, token",
        "SELECT * FROM eco_daily_claims ORDER BY player_id, day, what",
    };
    for (const char* q : queries) {
        Statement st(m_db, q);
        while (st.step()) {
            for (int c = 0; c < 8; ++c) out += st.columnText(c) + "|";
            out += "\n";
        }
        out += "--\n";
    }
    return out;
}

rapidjson::Document EconomyFixture::post(const std::string& path, const std::string& body) {
    RouterReply reply = m_router->dispatch(path, body, m_now);
    m_lastStatus = reply.status;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    EXPECT_FALSE(doc.HasParseError()) << reply.body;
    return doc;
}

std::string EconomyFixture::logTime() { return "&logTime" + std::to_string(++m_token); }

rapidjson::Document EconomyFixture::login(int64_t player) {
    JsonObjectBuilder reply;
    EconomyProfile::appendLoginMembers(m_db, player, m_now, reply);
    rapidjson::Document doc;
    doc.Parse(reply.toString().c_str());
    return doc;
}

std::string EconomyFixture::str(const rapidjson::Value& obj, const char* key) {
    if (!obj.IsObject() || !obj.HasMember(key)) return "<absent>";
    const rapidjson::Value& v = obj[key];
    if (v.IsString()) return v.GetString();
    if (v.IsBool()) return v.GetBool() ? "true" : "false";
    if (v.IsInt64()) return "#" + std::to_string(v.GetInt64());
    return "<other>";
}
