#pragma once

#include <cstdint>

class Database;
class JsonObjectBuilder;

// The economy's part of an account: its starting state and its members of the login reply.
class EconomyProfile {
public:
    /// Gives a new player the starting items, skills at level 0, the task slots (slot 1
    /// empty for the client's first fetch, slot 2 holding a task, slot 3 locked) and the
    /// first activity box. Runs inside the caller's transaction.
    static void onNewPlayer(Database& db, int64_t playerId);
    /// Adds "prolist", "thispro", "dressup", "skill", "tasklist", the slot, box and
    /// activity members to the login reply.
    static void appendLoginMembers(Database& db, int64_t playerId, int64_t nowMillis,
                                   JsonObjectBuilder& reply);
};
