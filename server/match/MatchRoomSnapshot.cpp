/*
 * Flattens a room into a list of alternating names and values, and can later end the match from
 * such a list and the database, without the room object. Writer and readers share nothing but the
 * field names, so a name changed in one place must change in the others. Settling reloads the
 * human players from the store and takes just the scores, correct counts and entry fees from the
 * list.
 */
#include "server/match/MatchRoomSnapshot.h"

#include <cstdlib>
#include <map>

#include "server/match/MatchMessages.h"
#include "server/match/MatchRoom.h"
#include "server/match/MatchStore.h"

std::vector<std::string> MatchRoomSnapshot::fields(const MatchRoom& room, int64_t startedWall,
                                                   const std::string& settledBy) {
    const MatchPlayer& a = room.side(0);
    const MatchPlayer& b = room.side(1);
    std::vector<std::string> out{"kind",    std::to_string(static_cast<int>(room.kind())),
                                 "started", std::to_string(startedWall),
                                 "pa",      std::to_string(a.playerId),
                                 "pb",      std::to_string(b.playerId),
                                 "bot",     a.bot ? a.nickname : b.bot ? b.nickname : std::string(),
                                 "sa",      std::to_string(a.score),
                                 "sb",      std::to_string(b.score),
                                 "ca",      std::to_string(a.correct),
                                 "cb",      std::to_string(b.correct),
                                 "ea",      std::to_string(a.entryPaid),
                                 "eb",      std::to_string(b.entryPaid)};
    // The presence of "settled" is itself the sign that the room has finished; a running room has
    // no such field.
    if (room.phase() == MatchRoom::Phase::Finished) {
        out.push_back("settled");
        out.push_back(settledBy);
    }
    return out;
}

MatchRoom::Kind MatchRoomSnapshot::kindOf(const std::vector<std::string>& fields) {
    // Stepping by two with i + 1 in range ignores a last name that has no value.
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i] == "kind") return static_cast<MatchRoom::Kind>(std::atoi(fields[i + 1].c_str()));
    }
    return MatchRoom::Kind::Quiz;
}

std::vector<std::string> MatchRoomSnapshot::settle(Database& db, const std::string& token,
                                                   const std::vector<std::string>& fields, int64_t nowWall) {
    std::map<std::string, std::string> f;
    for (size_t i = 0; i + 1 < fields.size(); i += 2) f[fields[i]] = fields[i + 1];
    if (f.empty() || token.empty()) return {};
    MatchStore store(db);
    MatchPlayer mine;
    int64_t cost = 0;
    // The token only tells who is asking; the sides themselves are loaded by id below.
    if (!store.loadPlayer(token, nowWall, mine, cost)) return {};
    MatchPlayer sides[2];
    int self = -1;
    for (int s = 0; s < 2; ++s) {
        const int64_t playerId = std::atoll(f[s == 0 ? "pa" : "pb"].c_str());
        // Id 0 marks a bot, which has no profile to load, so its nickname travels in the list.
        if (playerId == 0) {
            sides[s].bot = true;
            sides[s].nickname = f["bot"];
        } else if (!store.loadPlayerById(playerId, nowWall, sides[s], cost)) {
            return {};
        }
        if (playerId == mine.playerId) self = s;
        // std::to_string wrote the score with six decimals, so 33.3 arrives as "33.300000" and
        // loses nothing at the one decimal that scores use.
        sides[s].score = std::atof(f[s == 0 ? "sa" : "sb"].c_str());
        sides[s].correct = std::atoi(f[s == 0 ? "ca" : "cb"].c_str());
        sides[s].entryPaid = std::atoll(f[s == 0 ? "ea" : "eb"].c_str());
    }
    // The token's player sits on neither side, so nothing is settled on its behalf.
    if (self < 0) return {};
    const int kind = std::atoi(f["kind"].c_str());
    // The room's node settles first and marks it in Redis a turn later; dying in between
    // must not pay the match twice. Its clock wrote both the start and the end.
    const int64_t started = std::atoll(f["started"].c_str());
    if (store.settledSince(sides[0].playerId, sides[1].playerId, kind, started)) return {};
    // Must come before the result body, which is built from the same two sides.
    store.settle(sides[0], sides[1], started, nowWall, kind);
    const MatchPlayer* view[2] = {&sides[0], &sides[1]};
    std::vector<std::string> bodies;
    // A fly-flower player gets two bodies, the end of play and then the result; a quiz player gets
    // the result alone.
    if (kind == static_cast<int>(MatchRoom::Kind::Fly)) bodies.push_back(MatchMessages::flyEnd("leave", self));
    bodies.push_back(MatchMessages::result(view, self));
    return bodies;
}
