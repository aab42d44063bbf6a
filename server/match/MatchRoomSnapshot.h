#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Database;
#include "server/match/MatchRoom.h"

// What a room's node keeps in Redis about a room that seats a player of another node, and how
// that node ends the match from it should the room's node die: the players, their scores and
// correct answers, the entry they paid, and whether the room has settled already.
class MatchRoomSnapshot {
public:
    /// The room's state as field/value pairs; `settledBy` is added once the room has finished.
    static std::vector<std::string> fields(const MatchRoom& room, int64_t startedWall, const std::string& settledBy);
    /// Settles the match of `fields` once, for the player of `token`, and returns the bodies
    /// that player is sent: the end of a fly-flower match and the result. Empty when the
    /// state is incomplete or the player is not in it.
    /// The game of a room's `fields`.
    static MatchRoom::Kind kindOf(const std::vector<std::string>& fields);
    static std::vector<std::string> settle(Database& db, const std::string& token,
                                           const std::vector<std::string>& fields, int64_t nowWall);
};
