/*
 * Advances a player's stored tasks one action at a time and hands out the deal numbers that decide
 * which task moves first.
 */
#include "server/economy/TaskProgress.h"

#include "server/Database.h"
#include "server/Statement.h"

bool TaskProgress::count(Database& db, int64_t playerId, TaskAction action, int64_t times) {
    return db.withLock([&] {
        // The task is looked up again on each round because one may fill up midway: with the
        // newest at 4 of 5 and an older one at 0 of 5, three actions leave them at 5 and 2.
        for (int64_t n = 0; n < times; ++n) {
            int64_t relationid = 0;
            {
                Statement st(db,
                             "SELECT t.relationid FROM eco_player_tasks t JOIN eco_task_defs d "
                             "ON d.taskid = t.taskid WHERE t.player_id = ? AND d.function = ? "
                             "AND t.dnumber < d.number ORDER BY t.dealt DESC, t.slot DESC LIMIT 1");
                st.bind(1, playerId).bind(2, static_cast<int64_t>(action));
                // step() gives false both for no row and for an error, so the status tells them
                // apart; having nothing to advance counts as success.
                if (!st.step()) return st.ok() && !st.failed();  // nothing left to advance
                relationid = st.columnInt(0);
            }
            Statement up(db,
                         "UPDATE eco_player_tasks SET dnumber = dnumber + 1 WHERE relationid = ?");
            up.bind(1, relationid);
            if (!up.run()) return false;
        }
        return true;
    });
}

TaskAction TaskProgress::wearAction(int proptype) {
    if (proptype == 1) return TaskAction::WearType1;
    if (proptype == 8) return TaskAction::WearType8;
    return TaskAction::WearOther;
}

// COALESCE gives 1 to a player without tasks; held numbers 3 and 5 give 6.
int64_t TaskProgress::nextDealt(Database& db, int64_t playerId) {
    Statement st(db,
                 "SELECT COALESCE(MAX(dealt), 0) + 1 FROM eco_player_tasks WHERE player_id = ?");
    st.bind(1, playerId);
    return st.step() ? st.columnInt(0) : 1;
}
