#pragma once

#include <cstdint>

class Database;

// The actions a task counts, by the function code its definition carries.
enum class TaskAction : int {
    WearOther = 0,       // an item worn that is neither of the two kinds below
    MatchPlayed = 1,     // a quiz match played to its result
    RightAnswer = 2,     // a match question answered right
    Purchase = 3,        // a shop purchase
    MatchWon = 4,        // a quiz match won
    SkillUpgrade = 5,    // a skill raised by one level
    Synthesis = 6,       // a synthesis from material pieces
    CoinBag = 7,         // a coin bag used
    WearType1 = 8,       // an item of proptype 1 worn
    WearType8 = 9,       // an item of proptype 8 worn
    BookSynthesis = 10,  // a synthesis from books
};

// Task progress as the server sees it: each action is counted where the server performs or
// judges it, never from the client's reports, so that only real actions finish a task.
class TaskProgress {
public:
    /// Counts `times` actions for the player. Each one advances the incomplete task of that
    /// code dealt last, as the client counts its own list. Call inside the action's
    /// transaction, so that a refused or rolled-back action counts nothing. False on a
    /// database failure.
    static bool count(Database& db, int64_t playerId, TaskAction action, int64_t times = 1);
    /// The code a successful wear of an item of `proptype` counts as.
    static TaskAction wearAction(int proptype);
    /// The order number for a task dealt now: after every task the player holds.
    static int64_t nextDealt(Database& db, int64_t playerId);
};
