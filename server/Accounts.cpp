/*
 * Keeps player accounts in the database: schema steps, look-ups by token or login id, creation,
 * and balance changes. A login first asks findForLogin for the kind and id; findOrCreate takes
 * such a kind and adds the row when none exists. Balance changes go through one conditional UPDATE
 * in addColumn, so check and change cannot be split by another writer. The class holds no state of
 * its own; callers pass the Database, whose tables must have been migrated first.
 */
#include "server/Accounts.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>

#include "server/Database.h"
#include "server/RankIndex.h"
#include "server/ServerLog.h"

namespace {

const std::vector<std::string> kSteps = {
    R"SQL(
CREATE TABLE players(
  id INTEGER PRIMARY KEY,
  token TEXT NOT NULL UNIQUE,
  public_id INTEGER NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK(kind IN ('visitor', 'wechat')),
  device_id TEXT UNIQUE,
  openid TEXT UNIQUE,
  nickname TEXT NOT NULL DEFAULT '',
  headimg TEXT NOT NULL DEFAULT '',
  sex TEXT NOT NULL DEFAULT '',
  country TEXT NOT NULL DEFAULT '',
  province TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  money INTEGER NOT NULL DEFAULT 0 CHECK(money >= 0),
  diamond INTEGER NOT NULL DEFAULT 0 CHECK(diamond >= 0),
  dan INTEGER NOT NULL DEFAULT 1,
  star INTEGER NOT NULL DEFAULT 0,
  score INTEGER NOT NULL DEFAULT 0,
  lv INTEGER NOT NULL DEFAULT 1,
  exp INTEGER NOT NULL DEFAULT 0,
  vip INTEGER NOT NULL DEFAULT 0,
  unlock_dan INTEGER NOT NULL DEFAULT 1,
  wins INTEGER NOT NULL DEFAULT 0,
  losses INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  last_login INTEGER NOT NULL
);
CREATE TABLE dan_tiers(
  dan INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  stars INTEGER NOT NULL,
  pkmoney INTEGER NOT NULL,
  win_money INTEGER NOT NULL
);
INSERT INTO dan_tiers(dan, name, stars, pkmoney, win_money) VALUES
  (1, '童生', 3, 100, 180),
  (2, '秀才', 3, 200, 360),
  (3, '举人', 4, 300, 540),
  (4, '贡士', 4, 400, 720),
  (5, '进士', 5, 500, 900),
  (6, '探花', 5, 600, 1080),
  (7, '榜眼', 5, 800, 1440),
  (8, '状元', 5, 1000, 1800),
  (9, '诗圣', 5, 1200, 2160);
)SQL",
    R"SQL(
ALTER TABLE players ADD COLUMN practice_correct INTEGER NOT NULL DEFAULT 0;
CREATE TABLE wechat_users(
  openid TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  nickname TEXT NOT NULL,
  sex INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
)SQL",
    // The top tier's name as the client's texts give it.
    "UPDATE dan_tiers SET name = '翰林' WHERE dan = 9;",
    RankIndex::migrationStep(),
    // Finished matches, draws included: the library trusts a rating only from a player.
    "ALTER TABLE players ADD COLUMN matches INTEGER NOT NULL DEFAULT 0;",
};

// load reads these columns by position, so a change in the order here needs the same change there.
// COALESCE turns the unused login id from NULL into an empty text.
const char* kSelectPlayer =
    "SELECT id, token, public_id, kind, COALESCE(device_id, ''), COALESCE(openid, ''), nickname, headimg, sex, "
    "country, province, city, money, diamond, dan, star, score, lv, exp, vip, unlock_dan, created_at, last_login "
    "FROM players WHERE id = ?";

// The column name is pasted into the SQL because a name cannot be bound as a parameter; it must be
// a literal from this code, never input. With a balance of 50, a delta of -80 would give -30, so
// the WHERE matches no row and the result is false. A delta of -50 gives 0 and passes.
bool addColumn(Database& db, const char* column, int64_t playerId, int64_t delta) {
    std::string sql = std::string("UPDATE players SET ") + column + " = " + column + " + ?1 WHERE id = ?2 AND " +
                      column + " + ?1 >= 0";
    Statement st(db, sql);
    st.bind(1, delta).bind(2, playerId);
    // A refused change is still a statement that ran without error; only the count of changed rows
    // tells it from a success.
    return st.run() && db.changes() == 1;
}

// An unknown player reads as 0, the same as an empty balance. As in addColumn, the column must be
// a literal.
int64_t readColumn(Database& db, const char* column, int64_t playerId) {
    Statement st(db, std::string("SELECT ") + column + " FROM players WHERE id = ?");
    st.bind(1, playerId);
    return st.step() ? st.columnInt(0) : 0;
}

}  // namespace

bool Accounts::migrate(Database& db) { return db.migrate("accounts", kSteps); }

int64_t Accounts::playerForToken(Database& db, const std::string& token) {
    // An empty token is turned away before any query, so it can match no row.
    if (token.empty()) return 0;
    Statement st(db, "SELECT id FROM players WHERE token = ?");
    st.bind(1, token);
    return st.step() ? st.columnInt(0) : 0;
}

int64_t Accounts::publicIdForToken(Database& db, const std::string& token) {
    if (token.empty()) return 0;
    Statement st(db, "SELECT public_id FROM players WHERE token = ?");
    st.bind(1, token);
    return st.step() ? st.columnInt(0) : 0;
}

bool Accounts::load(Database& db, int64_t playerId, PlayerRecord& out) {
    Statement st(db, kSelectPlayer);
    st.bind(1, playerId);
    // On failure `out` keeps what it held before; callers must look at the result first.
    if (!st.step()) return false;
    out.id = st.columnInt(0);
    out.token = st.columnText(1);
    out.publicId = st.columnInt(2);
    out.kind = st.columnText(3);
    out.deviceId = st.columnText(4);
    out.openid = st.columnText(5);
    out.nickname = st.columnText(6);
    out.headimg = st.columnText(7);
    out.sex = st.columnText(8);
    out.country = st.columnText(9);
    out.province = st.columnText(10);
    out.city = st.columnText(11);
    out.money = st.columnInt(12);
    out.diamond = st.columnInt(13);
    out.dan = st.columnInt(14);
    out.star = st.columnInt(15);
    out.score = st.columnInt(16);
    out.lv = st.columnInt(17);
    out.exp = st.columnInt(18);
    out.vip = st.columnInt(19);
    out.unlockDan = st.columnInt(20);
    out.createdAt = st.columnInt(21);
    out.lastLogin = st.columnInt(22);
    return true;
}

int64_t Accounts::publicIdOf(Database& db, int64_t playerId) { return readColumn(db, "public_id", playerId); }

int64_t Accounts::findForLogin(Database& db, const std::string& loginId, std::string& kind) {
    // Clearing first makes an empty kind the mark of a failed query. Otherwise a text left in the
    // caller's variable would pass for an answer.
    kind.clear();
    // One statement for what a returning player's login needs first: the kind and the id.
    Statement st(db,
                 "SELECT EXISTS(SELECT 1 FROM wechat_users WHERE openid = ?1), "
                 "(SELECT id FROM players WHERE openid = ?1), (SELECT id FROM players WHERE device_id = ?1)");
    st.bind(1, loginId);
    if (!st.step()) return 0;
    const bool wechat = st.columnInt(0) != 0;
    kind = wechat ? "wechat" : "visitor";
    // Column 1 is the account by openid, column 2 the one by device id. An openid found in
    // wechat_users but not yet in players gives kind "wechat" with id 0, which tells the caller
    // what to create.
    return st.columnInt(wechat ? 1 : 2);
}

int64_t Accounts::findOrCreate(Database& db, const std::string& loginId, const std::string& kind, int64_t nowMillis,
                               bool& created) {
    created = false;
    // The kind is checked before it selects the column, so only two fixed names can reach the SQL.
    // An empty login id is refused, since all clients without an id would otherwise share one
    // account.
    if (loginId.empty() || (kind != "visitor" && kind != "wechat")) return 0;
    const char* column = kind == "wechat" ? "openid" : "device_id";
    return db.withLock([&]() -> int64_t {
        // The look-up and the insert share one transaction, so no other connection adds the
        // account between them. Inside the caller's transaction only the insert needs a
        // savepoint: finding a returning player costs no statements but the look-up.
        std::optional<Database::Tx> outer;
        if (!db.inTransaction()) {
            outer.emplace(db);
            // `outer` stays empty when the caller already has a transaction open; the final commit
            // is then the caller's to make.
            if (!outer->ok()) return 0;
        }
        {
            Statement st(db, kind == "wechat" ? "SELECT id FROM players WHERE openid = ?"
                                              : "SELECT id FROM players WHERE device_id = ?");
            st.bind(1, loginId);
            if (st.step()) {
                const int64_t found = st.columnInt(0);
                // The look-up still stands on its row; the reset ends it before the transaction is
                // committed.
                st.reset();
                if (outer) outer->commit();
                return found;
            }
            // No row and a failed query both end the step above. Without this test a database
            // error would be taken for a new player.
            if (st.failed()) return 0;
        }
        Database::Tx tx(db);
        if (!tx.ok()) return 0;
        // The new public id is one above the highest in use, or 100001 in an empty table. It comes
        // from a subquery, so the seven bound values skip that column: token, kind, login id,
        // money, diamond and the two times. Columns not named, such as dan and lv, take the
        // table's defaults.
        Statement ins(db, std::string("INSERT INTO players(token, public_id, kind, ") + column +
                              ", money, diamond, created_at, last_login) VALUES(?, "
                              "(SELECT COALESCE(MAX(public_id), 100000) + 1 FROM players), ?, ?, ?, ?, ?, ?)");
        ins.bind(1, newToken()).bind(2, kind).bind(3, loginId).bind(4, kStartMoney).bind(5, kStartDiamond);
        ins.bind(6, nowMillis).bind(7, nowMillis);
        if (!ins.run()) return 0;
        const int64_t id = db.lastInsertId();
        // The inner commit comes first, then the outer one if this call opened it. `created` is
        // set only after both, so a failed commit never reports a new account.
        if (!tx.commit() || (outer && !outer->commit())) return 0;
        created = true;
        return id;
    });
}

bool Accounts::addMoney(Database& db, int64_t playerId, int64_t delta) { return addColumn(db, "money", playerId, delta); }

bool Accounts::addDiamond(Database& db, int64_t playerId, int64_t delta) {
    return addColumn(db, "diamond", playerId, delta);
}

int64_t Accounts::money(Database& db, int64_t playerId) { return readColumn(db, "money", playerId); }

int64_t Accounts::diamond(Database& db, int64_t playerId) { return readColumn(db, "diamond", playerId); }

// Sixteen random bytes become 32 characters, two for each byte.
std::string Accounts::newToken() {
    unsigned char bytes[16];
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    if (!urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        // Without the system source fall back to random_device; never to a clock seed.
        std::random_device rd;
        // A partly filled buffer is overwritten in full, so bytes from the two sources are not
        // mixed.
        for (auto& b : bytes) b = static_cast<unsigned char>(rd());
    }
    static const char* kHex = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned char b : bytes) {
        // The high half of the byte comes first: 0xA7 gives "a" and then "7".
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}
