/*
 * Runs a real match server inside the test process, on a fresh database and a clock that moves
 * only when a test advances it. SetUp prepares the database and configuration, a derived fixture
 * then starts the server, and TearDown stops it. Players are written straight into the database,
 * then join through test clients over sockets. Match time is simulated, but waiting for the
 * server's threads uses real time.
 */
#include "tests/server/match/MatchFixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "server/Accounts.h"
#include "server/ServerLog.h"
#include "server/Statement.h"
#include "server/economy/EconomySchema.h"
#include "tests/support/PgCluster.h"

void MatchFixture::SetUp() {
    ServerLog::setQuiet(getenv("VD_MATCH_VERBOSE") == nullptr);
    char tmpl[] = "/tmp/vd-match-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    std::string url, error;
    if (!TestDatabase::fresh(url, error)) GTEST_SKIP() << "PostgreSQL tests skipped: " << error;
    // An empty url selects an SQLite file in the temporary directory.
    ASSERT_TRUE(m_db.open(url.empty() ? m_dir + "/db.sqlite" : url, error)) << error;
    ASSERT_TRUE(Accounts::migrate(m_db));
    ASSERT_TRUE(EconomySchema::migrate(m_db));
    // Port 0 lets the system pick a free port, so parallel runs don't collide.
    m_config.quizPort = 0;
    m_config.flyPort = 0;
    m_config.desKey = kKey;
}

void MatchFixture::TearDown() {
    // The server uses m_db and its clock reads m_now, so it must stop before the database closes.
    // It is null when a test never started it.
    if (m_server) m_server->stop();
    m_server.reset();
    m_db.close();
    std::system(("rm -rf '" + m_dir + "'").c_str());
}

// Times are in simulated milliseconds, so long ones cost no real waiting. Overrides start from
// these values and change a few.
MatchSettings MatchFixture::settings() const {
    MatchSettings s;
    s.subjectCount = 5;
    s.answerMs = 10000;
    s.leadInMs = 3000;
    s.doubleLeadInMs = 1500;
    s.countdownMs = 4000;
    s.graceMs = 2000;
    s.botWaitMs = 3000;
    s.botMinDelayMs = 2000;
    s.botMaxDelayMs = 4000;
    // Two loops: consecutive connections land on different ones, so every test pairs
    // across loops.
    s.loops = 2;
    return s;
}

void MatchFixture::startServer() {
    // settings() is virtual, so a derived fixture's values apply here.
    m_server = std::make_unique<MatchServer>(m_config, m_db, settings());
    // Set before start, so the server runs on test time from the beginning.
    m_server->setClock([this] { return m_now.load(); });
    std::string error;
    ASSERT_TRUE(m_server->start(error)) << error;
}

MatchFixture::Player MatchFixture::newPlayer(int64_t moneyLeft, int dan, int star) {
    bool created = false;
    Player p;
    // The counter makes each device name new within a test, so a new account is created. The
    // nickname below reuses the number: device-1 is p1.
    p.id = Accounts::findOrCreate(m_db, "device-" + std::to_string(++m_players), "visitor", 0, created);
    Statement st(m_db, "UPDATE players SET money = ?, dan = ?, star = ?, nickname = ? WHERE id = ?");
    st.bind(1, moneyLeft).bind(2, int64_t{dan}).bind(3, int64_t{star}).bind(4, "p" + std::to_string(m_players))
        .bind(5, p.id);
    st.run();
    Statement q(m_db, "SELECT token, public_id FROM players WHERE id = ?");
    q.bind(1, p.id);
    if (q.step()) {
        p.token = q.columnText(0);
        p.publicId = q.columnInt(1);
    }
    return p;
}

// A column name can't be a bound parameter, so it is joined into the SQL; pass literals naming
// integer columns. Returns -1 when the player has no row.
int64_t MatchFixture::column(const Player& p, const char* col) {
    Statement st(m_db, std::string("SELECT ") + col + " FROM players WHERE id = ?");
    st.bind(1, p.id);
    return st.step() ? st.columnInt(0) : -1;
}

int64_t MatchFixture::money(const Player& p) { return column(p, "money"); }

// Time moves before the wake-up, so the woken server sees the new value. This doesn't wait for the
// effects: follow it with waitFor or waitUntil.
void MatchFixture::advance(int64_t ms) {
    m_now += ms;
    m_server->wake();
}

bool MatchFixture::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check, for a condition that came true during the final sleep.
    return done();
}

// The first to join plays side A and is told by "join_B"; the second plays B and gets "join".
void MatchFixture::matchPair(MatchTestClient& a, const Player& pa, MatchTestClient& b, const Player& pb) {
    const uint64_t waiting = m_server->stats().waiting;
    a.send(body::join(pa.token));
    // The first must be waiting before the second joins, or the sides could swap.
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().waiting == waiting + 1; }));
    b.send(body::join(pb.token));
    ASSERT_TRUE(isType(b.waitFor("join"), "join"));
    ASSERT_TRUE(isType(a.waitFor("join_B"), "join_B"));
}

// Works out who met whom when many join at once; clients[i] must belong to players[i]. A message
// carries the receiver's own token but the opponent's public id, hence the map. If client 0 gets
// "join_B" with player 3's public id in useridB, side[0] is 0 and opponent[0] is 3.
void MatchFixture::readPairing(const std::vector<std::unique_ptr<MatchTestClient>>& clients,
                               const std::vector<Player>& players, std::vector<size_t>& opponent,
                               std::vector<int>& side) {
    std::map<int64_t, size_t> byPublic;
    for (size_t i = 0; i < players.size(); ++i) byPublic[players[i].publicId] = i;
    opponent.assign(players.size(), SIZE_MAX);
    side.assign(players.size(), -1);
    for (size_t i = 0; i < clients.size(); ++i) {
        rapidjson::Document j = clients[i]->next(10000);
        ASSERT_TRUE(isType(j, "join") || isType(j, "join_B")) << "client " << i;
        const bool isB = isType(j, "join");
        side[i] = isB ? 1 : 0;
        ASSERT_EQ(str(j, isB ? "useridB" : "useridA"), players[i].token);
        const std::string other = str(j, isB ? "useridA" : "useridB");
        ASSERT_TRUE(byPublic.count(std::stoll(other))) << "opponent is not a player";
        opponent[i] = byPublic[std::stoll(other)];
    }
    for (size_t i = 0; i < opponent.size(); ++i) {
        ASSERT_NE(opponent[i], i);
        ASSERT_EQ(opponent[opponent[i]], i) << "pairing is not mutual";
        ASSERT_NE(side[i], side[opponent[i]]);
    }
}

// Reads the question on both connections, so neither copy is left for a later wait to pick up.
// Pass null for qa when the content doesn't matter.
void MatchFixture::firstQuestion(MatchTestClient& a, MatchTestClient& b, rapidjson::Document* qa) {
    a.send(body::next(0));
    b.send(body::next(0));
    rapidjson::Document q = a.waitFor("nextpoetrys");
    ASSERT_TRUE(q.IsObject());
    ASSERT_TRUE(b.waitFor("nextpoetrys").IsObject());
    if (qa) *qa = std::move(q);
}

// Type "2" lists its characters with commas, which the answer leaves out: "春,眠" becomes "春眠".
// Going byte by byte is fine, as no UTF-8 multibyte character contains a comma byte.
std::string rightAnswer(const rapidjson::Value& q) {
    std::string yes = str(q, "answer_yes");
    if (str(q, "poetype") != "2") return yes;
    std::string joined;
    for (char c : yes)
        if (c != ',') joined += c;
    return joined;
}

std::string wrongAnswer(const rapidjson::Value& q) {
    if (str(q, "poetype") == "2") return "错";
    // Differs from the right choice in every case: "A" gives "B", and "B" or "C" gives "A".
    return str(q, "answer_yes") == "A" ? "B" : "A";
}
