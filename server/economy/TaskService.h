#pragma once

#include <cstdint>

class Database;
class Router;

// The three task slots: fetching, reporting, unlocking, refreshing and ending tasks, and
// the daily gifts of the task board.
class TaskService {
public:
    static void registerHandlers(Router& router);
    /// Puts a freshly drawn task into a free, unlocked slot (used for a new player's second
    /// slot, which the client never fetches by itself). Returns the relation id, 0 on failure.
    static int64_t assignTask(Database& db, int64_t playerId, int slot, int64_t nowMillis);
};
