#pragma once

#include <cstdint>
#include <string>

#include "server/match/MatchPlayer.h"

class Database;

// The match server's use of the database: the player behind a token, the entry cost, and
// the settlement of a finished match (coins, dan, stars, worn charges, won items and the
// match history) in one transaction.
class MatchStore {
public:
    explicit MatchStore(Database& db) : m_db(db) {}

    /// The "match" area tables.
    bool migrate();

    /// Fills the profile, skills, worn items and entry cost of the player behind `token`.
    /// False when the token is unknown.
    bool loadPlayer(const std::string& token, int64_t nowMillis, MatchPlayer& out, int64_t& entryCost);
    /// The same for a player id.
    bool loadPlayerById(int64_t playerId, int64_t nowMillis, MatchPlayer& out, int64_t& entryCost);
    /// Takes the entry cost of both players (or of `a` alone when `b` is null) at once.
    /// On false nothing was taken; `shortSide` is 0 or 1 when that side could not pay.
    bool chargeEntry(MatchPlayer& a, MatchPlayer* b, int64_t costA, int64_t costB, int& shortSide);
    /// Settles a match of `gameType` (1 quiz, 2 fly-flower; the higher score wins): fills
    /// winflag, zmoney, dan, star, wornAfter and won of both sides and writes them with the
    /// history row. On a database failure the stored state is left unchanged and the sides
    /// report no gain.
    void settle(MatchPlayer& a, MatchPlayer& b, int64_t startedAt, int64_t nowMillis, int gameType);

    /// Whether a match of `gameType` between these two sides ended at or after `since`: the
    /// room's own node may have settled it just before it died.
    bool settledSince(int64_t playerA, int64_t playerB, int gameType, int64_t since);

    /// Worn items of a player as they stand.
    std::vector<MatchWornItem> worn(int64_t playerId, int64_t nowMillis);

private:
    struct Change {
        int64_t money = 0, dan = 1, star = 0;
        bool win = false, loss = false;
        std::vector<int64_t> spend;                      // dressupids losing one charge
        std::vector<std::pair<int64_t, int64_t>> grant;  // (propid, number)
    };
    Change plan(const MatchPlayer& self, const MatchPlayer& other);
    bool write(MatchPlayer& a, MatchPlayer& b, const Change& ca, const Change& cb, int64_t startedAt,
               int64_t nowMillis, int gameType);

    Database& m_db;
};
