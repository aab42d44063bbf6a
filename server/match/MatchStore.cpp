/*
 * Loads a player's match profile, takes the entry cost and settles the finished match against the
 * database. A MatchPlayer carries the state between these steps: loading fills dan, star and worn
 * items, charging records the entry paid, and settling reads them back with the scores. Settling
 * first works out a Change per side without writing, then stores both in one transaction, and only
 * then updates the players in memory. Charging has to come before settling, because a draw pays
 * back the recorded entry.
 */
#include "server/match/MatchStore.h"

#include <cstdlib>
#include <vector>

#include "server/Accounts.h"
#include "server/DanTiers.h"
#include "server/Database.h"
#include "server/ServerLog.h"
#include "server/economy/EconomyStore.h"
#include "server/economy/TaskProgress.h"

namespace {

// A bot's side has its nickname in bot_name, which stays empty between two players. winflag_a is
// '1' for a win of player_a, '2' for a loss and '0' for a draw.
const std::vector<std::string> kSteps = {
    R"SQL(
CREATE TABLE match_history(
  id INTEGER PRIMARY KEY,
  game_type INTEGER NOT NULL,
  started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL,
  player_a INTEGER NOT NULL,
  player_b INTEGER NOT NULL,
  bot_name TEXT NOT NULL DEFAULT '',
  score_a REAL NOT NULL,
  score_b REAL NOT NULL,
  correct_a INTEGER NOT NULL,
  correct_b INTEGER NOT NULL,
  winflag_a TEXT NOT NULL,
  zmoney_a INTEGER NOT NULL,
  zmoney_b INTEGER NOT NULL
);
CREATE INDEX match_history_a ON match_history(player_a);
CREATE INDEX match_history_b ON match_history(player_b);
)SQL",
};

// Worn item kinds that act in a match.
constexpr int kCoinCard = 1;    // timed: a won match pays "effect" times the coins
constexpr int kStarGuard = 3;   // counted: a lost match keeps the star, one charge a use
constexpr int kMatchCard = 8;   // counted: one charge spent per match played

// The book a win brings, by the tier of the winner.
int64_t rewardBook(int64_t dan) { return dan <= 3 ? 31 : dan <= 6 ? 32 : 33; }

}  // namespace

bool MatchStore::migrate() { return m_db.migrate("match", kSteps); }

std::vector<MatchWornItem> MatchStore::worn(int64_t playerId, int64_t nowMillis) {
    std::vector<MatchWornItem> out;
    Statement st(m_db, "SELECT d.id, d.propid, d.number, d.expires_at, i.effect, i.proptype, i.date "
                       "FROM eco_player_dressup d JOIN eco_items i ON i.propid = d.propid "
                       "WHERE d.player_id = ? ORDER BY d.id");
    st.bind(1, playerId);
    while (st.step()) {
        const bool timed = st.columnInt(6) != -1;
        // Whole seconds, rounded towards zero: an item with 900 ms left gives 0 and is dropped
        // below as expired.
        const int64_t left = (st.columnInt(3) - nowMillis) / 1000;
        MatchWornItem w;
        w.dressupid = st.columnInt(0);
        w.propid = st.columnInt(1);
        // Exactly one of the two fields carries meaning: a timed item has number 1 and its seconds
        // in date, a counted one has its charges in number and date -1. plan() tells the kinds
        // apart by date.
        w.number = timed ? 1 : st.columnInt(2);
        w.date = timed ? left : -1;
        w.effect = st.columnText(4);
        w.proptype = static_cast<int>(st.columnInt(5));
        if (timed ? left <= 0 : w.number <= 0) continue;
        out.push_back(w);
    }
    return out;
}

bool MatchStore::loadPlayer(const std::string& token, int64_t nowMillis, MatchPlayer& out, int64_t& entryCost) {
    // The lock is taken again inside loadPlayerById, so it has to be re-entrant; holding it here
    // keeps the token lookup and the load together.
    return m_db.withLock([&] { return loadPlayerById(Accounts::playerForToken(m_db, token), nowMillis, out, entryCost); });
}

bool MatchStore::loadPlayerById(int64_t id, int64_t nowMillis, MatchPlayer& out, int64_t& entryCost) {
    return m_db.withLock([&] {
        PlayerRecord rec;
        // On failure neither `out` nor `entryCost` has been touched.
        if (id == 0 || !Accounts::load(m_db, id, rec)) return false;
        out = MatchPlayer();
        out.playerId = rec.id;
        out.token = rec.token;
        out.publicId = rec.publicId;
        out.nickname = rec.nickname;
        out.headimg = rec.headimg;
        out.sex = rec.sex;
        out.lv = rec.lv;
        out.dan = rec.dan;
        out.star = rec.star;
        {
            // Joining against the numbers 1 to 4 yields one row per skill slot in slot order, and
            // the LEFT JOIN keeps a slot without a matching level as 0. Row c therefore always
            // belongs to skill slot c + 1.
            Statement st(m_db, "SELECT COALESCE(l.fraction, 0) FROM eco_player_state s "
                               "CROSS JOIN (SELECT 1 AS c UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) k "
                               "LEFT JOIN eco_skill_levels l ON l.lv = CASE k.c WHEN 1 THEN s.skill1 "
                               "WHEN 2 THEN s.skill2 WHEN 3 THEN s.skill3 ELSE s.skill4 END "
                               "WHERE s.player_id = ? ORDER BY k.c");
            st.bind(1, id);
            for (int c = 0; c < 4 && st.step(); ++c) out.skillPercent[c] = static_cast<int>(st.columnInt(0));
        }
        out.worn = worn(id, nowMillis);
        DanTier tier;
        // A dan without a tier row plays for free.
        entryCost = DanTiers::find(m_db, static_cast<int>(rec.dan), tier) ? tier.pkmoney : 0;
        return true;
    });
}

bool MatchStore::chargeEntry(MatchPlayer& a, MatchPlayer* b, int64_t costA, int64_t costB, int& shortSide) {
    // Stays -1 when the transaction itself fails to open or commit, so the caller can tell that
    // from a side that could not pay.
    shortSide = -1;
    Database::Tx tx(m_db);
    if (!tx.ok()) return false;
    if (!Accounts::addMoney(m_db, a.playerId, -costA)) {
        shortSide = 0;
        return false;
    }
    if (b && !Accounts::addMoney(m_db, b->playerId, -costB)) {
        shortSide = 1;
        return false;
    }
    if (!tx.commit()) return false;
    // Recorded only after the commit, so a failed charge can't be refunded by a later draw.
    a.entryPaid = costA;
    if (b) b->entryPaid = costB;
    return true;
}

// Works out what the match changes for `self`, reading the database but writing nothing. Equal
// scores leave both win and loss false, which is a draw.
MatchStore::Change MatchStore::plan(const MatchPlayer& self, const MatchPlayer& other) {
    Change c;
    c.dan = self.dan;
    c.star = self.star;
    c.win = self.score > other.score;
    c.loss = self.score < other.score;
    DanTier tier;
    const bool hasTier = DanTiers::find(m_db, static_cast<int>(self.dan), tier);

    // The strongest card counts and cards don't multiply: effects 2 and 3 pay 3 times. An effect
    // that isn't a number reads as 0 and leaves the factor at 1.
    int64_t coinFactor = 1;
    for (const MatchWornItem& w : self.worn) {
        if (w.proptype == kCoinCard && w.date > 0) {
            const long long f = std::atoll(w.effect.c_str());
            if (f > coinFactor) coinFactor = f;
        }
        // Spent on a win, a loss and a draw alike, one charge from each such item worn.
        if (w.proptype == kMatchCard && w.date == -1 && w.number > 0) c.spend.push_back(w.dressupid);
    }

    if (c.win) {
        c.money = (hasTier ? tier.winMoney : 0) * coinFactor;
        c.star += 1;
        // With 3 stars in the tier, a win at 2 stars reaches 3 and becomes the next dan with 0
        // stars. At kMaxDan the stars just keep adding up.
        if (hasTier && self.dan < DanTiers::kMaxDan && tier.stars > 0 && c.star >= tier.stars) {
            c.dan += 1;
            c.star = 0;
        }
        CatalogItem book;
        // Chosen by the dan held before this win, even when the win promotes: going from 3 to 4
        // still brings book 31. A player already holding maxnum of it gets none.
        const int64_t bookId = rewardBook(self.dan);
        if (EconomyStore::findItem(m_db, bookId, book) &&
            EconomyStore::count(m_db, self.playerId, bookId) < book.maxnum)
            c.grant.emplace_back(bookId, 1);
    } else if (c.loss) {
        // At 0 stars there is nothing to lose, so no guard is spent, and a loss never lowers the
        // dan.
        if (c.star > 0) {
            const MatchWornItem* guard = nullptr;
            // Without a break the last match stays, so of several guards the one with the highest
            // dressup id pays.
            for (const MatchWornItem& w : self.worn)
                if (w.proptype == kStarGuard && w.date == -1 && w.number > 0) guard = &w;
            if (guard)
                c.spend.push_back(guard->dressupid);
            else
                c.star -= 1;
        }
    } else {
        // A draw gives the entry back.
        c.money = self.entryPaid;
    }
    return c;
}

bool MatchStore::write(MatchPlayer& a, MatchPlayer& b, const Change& ca, const Change& cb, int64_t startedAt,
                       int64_t nowMillis, int gameType) {
    // Every early return below leaves before the commit, so one failing side also keeps the other
    // side's changes and the history row from being stored.
    Database::Tx tx(m_db);
    if (!tx.ok()) return false;
    MatchPlayer* sides[2] = {&a, &b};
    const Change* changes[2] = {&ca, &cb};
    for (int s = 0; s < 2; ++s) {
        const MatchPlayer& p = *sides[s];
        const Change& c = *changes[s];
        if (p.bot) continue;
        // The coins are added to the stored balance, while dan and star are set to the planned
        // values. A count of changed rows other than 1 means the player's row is missing, and
        // fails the settlement.
        Statement st(m_db, "UPDATE players SET money = money + ?, dan = ?, star = ?, wins = wins + ?, "
                           "losses = losses + ?, matches = matches + 1 WHERE id = ?");
        st.bind(1, c.money).bind(2, c.dan).bind(3, c.star).bind(4, c.win ? 1 : 0).bind(5, c.loss ? 1 : 0)
            .bind(6, p.playerId);
        if (!st.run() || m_db.changes() != 1) return false;
        for (int64_t dressupid : c.spend)
            if (!EconomyStore::spendWornCharges(m_db, p.playerId, dressupid, 1)) return false;
        for (const auto& [propid, number] : c.grant)
            if (!EconomyStore::addItem(m_db, p.playerId, propid, number)) return false;
        // The room judged every answer; the match's own transaction counts them with the result.
        if (!TaskProgress::count(m_db, p.playerId, TaskAction::RightAnswer, p.correct) ||
            !TaskProgress::count(m_db, p.playerId, TaskAction::MatchPlayed) ||
            (c.win && !TaskProgress::count(m_db, p.playerId, TaskAction::MatchWon)))
            return false;
    }
    Statement h(m_db, "INSERT INTO match_history(game_type, started_at, ended_at, player_a, player_b, bot_name, "
                      "score_a, score_b, correct_a, correct_b, winflag_a, zmoney_a, zmoney_b) "
                      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    h.bind(1, int64_t{gameType}).bind(2, startedAt).bind(3, nowMillis).bind(4, a.playerId).bind(5, b.playerId)
        .bind(6, a.bot ? a.nickname : b.bot ? b.nickname : std::string())
        .bind(7, a.score).bind(8, b.score).bind(9, int64_t{a.correct}).bind(10, int64_t{b.correct})
        .bind(11, ca.win ? "1" : ca.loss ? "2" : "0").bind(12, ca.money).bind(13, cb.money);
    if (!h.run()) return false;
    return tx.commit();
}

// The sides must be given in the order they were settled in; a swapped pair doesn't match.
bool MatchStore::settledSince(int64_t playerA, int64_t playerB, int gameType, int64_t since) {
    Statement st(m_db, "SELECT 1 FROM match_history WHERE player_a = ? AND player_b = ? AND game_type = ? "
                       "AND ended_at >= ? LIMIT 1");
    st.bind(1, playerA).bind(2, playerB).bind(3, int64_t{gameType}).bind(4, since);
    return st.step();
}

void MatchStore::settle(MatchPlayer& a, MatchPlayer& b, int64_t startedAt, int64_t nowMillis, int gameType) {
    // One lock spans planning, writing and reading the worn items back, so nothing else under this
    // lock can change the rows in between.
    m_db.withLock([&] {
        const Change ca = plan(a, b);
        const Change cb = plan(b, a);
        const bool ok = write(a, b, ca, cb, startedAt, nowMillis, gameType);
        if (!ok) ServerLog::error("match: settling a match failed: " + m_db.lastError());
        MatchPlayer* sides[2] = {&a, &b};
        const Change* changes[2] = {&ca, &cb};
        for (int s = 0; s < 2; ++s) {
            MatchPlayer& p = *sides[s];
            const Change& c = *changes[s];
            // Set even when the write failed: the result stands, only the gains are withheld.
            p.winflag = c.win ? "1" : c.loss ? "2" : "0";
            if (p.bot) {
                p.wornAfter.clear();
                continue;
            }
            if (ok) {
                p.zmoney = c.money;
                p.dan = c.dan;
                p.star = c.star;
                p.won = c.grant;
            }
            // Read after the write, so charges spent by this match are already gone from it.
            p.wornAfter = worn(p.playerId, nowMillis);
        }
    });
}
