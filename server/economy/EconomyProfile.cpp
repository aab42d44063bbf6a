/*
 * Sets up the economy rows of a new account and writes the economy's share of the login reply.
 * Both paths rest on EconomyStore::ensurePlayer for the state row and task slots; the first adds
 * items and a task, the second reads everything back. The state row doubles as the sign that an
 * account is already set up. Each path runs under the database lock from start to end, so its
 * checks and the work that follows see the same data.
 */
#include "server/economy/EconomyProfile.h"

#include <utility>

#include "server/Database.h"
#include "server/Json.h"
#include "server/ServerLog.h"
#include "server/Statement.h"
#include "server/economy/EconomyStore.h"
#include "server/economy/TaskService.h"

namespace {

// Books for the first skill levels, a few match tools and a box to open.
const std::pair<int64_t, int64_t> kStartingItems[] = {{31, 5}, {21, 3}, {61, 1}};

}  // namespace

void EconomyProfile::onNewPlayer(Database& db, int64_t playerId) {
    db.withLock([&] {
        // Starting items are given once, however often the caller reports the account.
        {
            // The state row is the marker for "already given". ensurePlayer creates that row too,
            // so an account that went through it before this call gets no starting items here.
            Statement seen(db, "SELECT 1 FROM eco_player_state WHERE player_id = ?");
            seen.bind(1, playerId);
            if (seen.step()) return;
        }
        Database::Tx tx(db);
        // Each step runs only if the ones before it succeeded, so after a first failure nothing
        // more is written and the commit below is skipped.
        bool ok = tx.ok() && EconomyStore::ensurePlayer(db, playerId);
        for (const auto& [propid, number] : kStartingItems)
            ok = ok && EconomyStore::addItem(db, playerId, propid, number);
        // The client fetches only slot 1 on its own, so slot 2 starts with a task.
        if (ok) {
            // The account's creation time stands in for the current time, as the caller passes
            // none; it stays 0 if the players row is not found.
            int64_t now = 0;
            Statement st(db, "SELECT created_at FROM players WHERE id = ?");
            st.bind(1, playerId);
            if (st.step()) now = st.columnInt(0);
            ok = TaskService::assignTask(db, playerId, 2, now) != 0;
        }
        // The method returns nothing, so a failed setup shows only in this log line and the caller
        // carries on.
        if (!ok || !tx.commit())
            ServerLog::error("economy: could not set up player " + std::to_string(playerId));
    });
}

void EconomyProfile::appendLoginMembers(Database& db, int64_t playerId, int64_t nowMillis,
                                        JsonObjectBuilder& reply) {
    db.withLock([&] {
        // A returning player has the state row and three task slots; reading the slot count
        // with the state spares a check of its own, and only a player without them is set up.
        struct State {
            bool found = false;
            int64_t skill[4] = {0, 0, 0, 0};
            int64_t activity = 0, boxPropid = 0, boxid = 0, maxActivity = 0, slots = 0;
        } state;
        auto readState = [&] {
            Statement st(
                db,
                "SELECT s.skill1, s.skill2, s.skill3, s.skill4, s.activity, b.box_propid, b.boxid, "
                "b.maxactivity, (SELECT count(*) FROM eco_task_slots WHERE player_id = s.player_id "
                "AND slot BETWEEN 1 AND 3) FROM eco_player_state s "
                "JOIN eco_activity_boxes b ON b.boxid = s.boxid WHERE s.player_id = ?");
            st.bind(1, playerId);
            // The lambda can run twice, so old values are cleared first; a second read that finds
            // no row must not keep the first one's figures.
            state = State{};
            if (!st.step()) return;
            state.found = true;
            for (int i = 0; i < 4; ++i) state.skill[i] = st.columnInt(i);
            state.activity = st.columnInt(4);
            state.boxPropid = st.columnInt(5);
            state.boxid = st.columnInt(6);
            state.maxActivity = st.columnInt(7);
            state.slots = st.columnInt(8);
        };
        readState();
        // A player with the state row but only two slots reads as found with slots 2; ensurePlayer
        // then inserts just the missing slot and the second read picks up the result. If the rows
        // cannot be made, the reply is left without any economy member.
        if (!state.found || state.slots != 3) {
            if (!EconomyStore::ensurePlayer(db, playerId)) return;
            readState();
        }

        reply.set("dressup", EconomyStore::wornRecords(db, playerId, nowMillis));

        // The query joins the box tier, so a state row whose boxid has no tier also counts as not
        // found. The members in this block are then left out while the rest of the reply is still
        // filled.
        if (state.found) {
            // The four levels travel as one text in skill order: levels 2, 0, 1 and 0 become
            // "2-0-1-0".
            reply.set("skill", std::to_string(state.skill[0]) + "-" + std::to_string(state.skill[1]) + "-" +
                                   std::to_string(state.skill[2]) + "-" + std::to_string(state.skill[3]));
            reply.set("activity", state.activity)
                .set("boxpropid", state.boxPropid)
                .set("boxid", state.boxid)
                .set("maxactivity", state.maxActivity);
        }
        reply.set("thispro", EconomyStore::ownedRecords(db, playerId));
        // The records come back as a reference into a cache used under the database lock, so this
        // call has to stay inside withLock.
        reply.set("prolist", EconomyStore::catalogueRecords(db));

        JsonArrayBuilder tasks;
        {
            Statement st(
                db,
                "SELECT t.slot, t.dnumber, d.title, t.relationid, d.taskid, d.money, "
                "d.probability, "
                "d.difficulty, d.number, d.activity, d.function, d.propid FROM eco_player_tasks t "
                "JOIN eco_task_defs d ON d.taskid = t.taskid WHERE t.player_id = ? ORDER BY "
                // The order the tasks were dealt in, as the client's list grows.
                "t.dealt, t.slot");
            st.bind(1, playerId);
            while (st.step()) {
                JsonObjectBuilder o;
                o.set("taskuser", st.columnInt(0))
                    .set("dnumber", st.columnInt(1))
                    .set("title", st.columnText(2))
                    .set("relationid", st.columnInt(3))
                    .set("taskid", st.columnInt(4))
                    .set("money", st.columnInt(5))
                    .set("probability", st.columnInt(6))
                    .set("difficulty", st.columnInt(7))
                    .set("number", st.columnInt(8))
                    .set("activity", st.columnInt(9))
                    .set("function", st.columnInt(10))
                    .set("propid", st.columnInt(11));
                tasks.push(o);
            }
        }
        reply.set("tasklist", tasks);

        Statement st(db,
                     "SELECT slot, locked, relationid, taskdate FROM eco_task_slots WHERE "
                     "player_id = ? ORDER BY slot");
        st.bind(1, playerId);
        while (st.step()) {
            std::string n = std::to_string(st.columnInt(0));
            // The slot number is part of the member name, as in "relationid3". A locked slot sends
            // "-1" whatever its row holds, and an open slot without a task sends "0", the column's
            // default.
            reply.set("relationid" + n,
                      st.columnInt(1) != 0 ? std::string("-1") : std::to_string(st.columnInt(2)));
            reply.set("taskdate" + n, st.columnText(3));
        }
    });
}
