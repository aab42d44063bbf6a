/*
 * Answers the task board requests: a handler checks the stored slot or task first, then writes,
 * and replies in JSON. A slot row points to its task row by relation id, where 0 means that the
 * slot is empty. assignTask draws a task into a free slot, TaskProgress advances it, rendTask may
 * exchange it in place, and endTask removes it. Ending a task also stamps the slot with the time
 * from which getTask measures the wait for the next one. Prices, waits and gift hours come from
 * the content settings.
 */
#include "server/economy/TaskService.h"

#include <random>
#include <vector>

#include "server/Accounts.h"
#include "server/Database.h"
#include "server/Json.h"
#include "server/Router.h"
#include "server/Statement.h"
#include "server/economy/EconomyClock.h"
#include "server/economy/EconomyRequest.h"
#include "server/economy/EconomyStore.h"
#include "server/economy/TaskProgress.h"

namespace {

// The client counts its wait down in whole seconds from a truncated difference, so it may
// ask a moment before the server's own wait is over.
constexpr int64_t kWaitToleranceMillis = 2000;
// Coins of one daily gift when the content sets no GiftMoney.
constexpr int64_t kDefaultGiftCoins = 100;

// Each thread has its own generator, seeded on that thread's first call, so concurrent draws need
// no lock.
std::mt19937_64& rng() {
    thread_local std::mt19937_64 gen{std::random_device{}()};
    return gen;
}

// One row of eco_task_defs. A task is finished once its stored dnumber reaches number; activity
// and propid are what endTask grants for it.
struct TaskDef {
    int64_t taskid = 0, function = 0, number = 0, difficulty = 0, activity = 0, money = 0,
            propid = 0;
    // Relative weight in drawDef, not a percentage.
    int64_t probability = 1;
    std::string title;
};

// readDef reads these columns by position, so a change of order or a new column must be made in
// both places.
const char* const kDefColumns =
    "taskid, title, function, number, difficulty, activity, money, propid, probability";

// The statement must stand on a row, that is, its last step() returned true.
TaskDef readDef(const Statement& st) {
    TaskDef d;
    d.taskid = st.columnInt(0);
    d.title = st.columnText(1);
    d.function = st.columnInt(2);
    d.number = st.columnInt(3);
    d.difficulty = st.columnInt(4);
    d.activity = st.columnInt(5);
    d.money = st.columnInt(6);
    d.propid = st.columnInt(7);
    d.probability = st.columnInt(8);
    return d;
}

// Leaves out untouched when it returns false.
bool findDef(Database& db, int64_t taskid, TaskDef& out) {
    Statement st(db, std::string("SELECT ") + kDefColumns + " FROM eco_task_defs WHERE taskid = ?");
    st.bind(1, taskid);
    if (!st.step()) return false;
    out = readDef(st);
    return true;
}

// Draws a task by weight among those the player does not hold already.
bool drawDef(Database& db, int64_t player, TaskDef& out) {
    std::vector<TaskDef> defs;
    {
        Statement st(
            db, std::string("SELECT ") + kDefColumns +
                    " FROM eco_task_defs WHERE taskid NOT IN "
                    "(SELECT taskid FROM eco_player_tasks WHERE player_id = ?) ORDER BY taskid");
        st.bind(1, player);
        while (st.step()) defs.push_back(readDef(st));
    }
    // Nothing can be drawn when the player already holds every defined task. The return also
    // protects the indexing below, since a distribution without weights still yields index 0.
    if (defs.empty()) return false;
    // A weight of zero or less counts as 1, so each definition can be drawn: stored weights 3, 1
    // and 0 become 3, 1 and 1, which gives chances of 3/5, 1/5 and 1/5.
    std::vector<double> weights;
    for (const auto& d : defs)
        weights.push_back(d.probability > 0 ? static_cast<double>(d.probability) : 1.0);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    out = defs[pick(rng())];
    return true;
}

// Relation ids are random so that a report, which carries no player id, cannot be aimed at
// somebody else's task by counting.
int64_t newRelationId(Database& db) {
    // Ids have 12 to 15 digits and stay below 2^53, so a reader that keeps JSON numbers as doubles
    // loses no digit.
    std::uniform_int_distribution<int64_t> dist(100000000000LL, 999999999999999LL);
    // An id that is already taken is drawn again, up to eight times. The 0 returned after that
    // cannot be mistaken for an id, because it lies outside the range and marks an empty slot.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int64_t id = dist(rng());
        Statement st(db, "SELECT 1 FROM eco_player_tasks WHERE relationid = ?");
        st.bind(1, id);
        if (!st.step()) return id;
    }
    return 0;
}

// One row of eco_task_slots. A relationid of 0 means no task, an endedAt of 0 (milliseconds) means
// no wait is running, and a taskdate of "0" means no date yet.
struct Slot {
    bool found = false, locked = false;
    int64_t relationid = 0, endedAt = 0;
    std::string taskdate = "0";
};

// A slot without a row comes back with found false and the defaults, so callers must test found
// before they trust locked being false.
Slot loadSlot(Database& db, int64_t player, int64_t slot) {
    Slot s;
    Statement st(db,
                 "SELECT locked, relationid, taskdate, ended_at FROM eco_task_slots WHERE "
                 "player_id = ? AND slot = ?");
    st.bind(1, player).bind(2, slot);
    if (st.step()) {
        s.found = true;
        s.locked = st.columnInt(0) != 0;
        s.relationid = st.columnInt(1);
        s.taskdate = st.columnText(2);
        s.endedAt = st.columnInt(3);
    }
    return s;
}

// Gives "0" for a slot that has no row.
std::string slotDate(Database& db, int64_t player, int slot) {
    return loadSlot(db, player, slot).taskdate;
}

// The task as the client gets it from getTask and rendTask: the relation id belongs to the
// player's row, the rest to the definition. Progress is left out, as it is 0 in both cases.
JsonObjectBuilder taskObject(const TaskDef& d, int64_t relationid) {
    JsonObjectBuilder o;
    o.set("title", d.title)
        .set("relationid", relationid)
        .set("taskid", d.taskid)
        .set("money", d.money)
        .set("difficulty", d.difficulty)
        .set("number", d.number)
        .set("activity", d.activity)
        .set("function", d.function)
        .set("propid", d.propid);
    return o;
}

// A task in a player's slot; dnumber is the count reached so far.
struct HeldTask {
    bool found = false;
    int64_t slot = 0, taskid = 0, dnumber = 0;
};

// The player id is part of the condition, so a relation id held by another player is reported as
// not found.
HeldTask loadTask(Database& db, int64_t player, int64_t relationid) {
    HeldTask t;
    Statement st(db,
                 "SELECT slot, taskid, dnumber FROM eco_player_tasks WHERE relationid = ? AND "
                 "player_id = ?");
    st.bind(1, relationid).bind(2, player);
    if (st.step()) {
        t.found = true;
        t.slot = st.columnInt(0);
        t.taskid = st.columnInt(1);
        t.dnumber = st.columnInt(2);
    }
    return t;
}

// Fills an empty, unlocked slot with a new task once the wait since the slot's last task is over.
// The request names the slot in the field "relation", not a relation id.
std::string getTask(RequestContext& ctx) {
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return EconomyRequest::refuse(ctx, "user_error");
    int64_t slot = EconomyRequest::intField(ctx, "relation", 0);
    Slot s = loadSlot(ctx.db, player, slot);
    if (!s.found || s.locked) return EconomyRequest::refuse(ctx, "lock_error");
    if (s.relationid != 0) return EconomyRequest::refuse(ctx, "task_error");
    // TaskCalTime is in seconds. With the default of 3600, the wait is 3,600,000 ms and a request
    // is accepted from 3,598,000 ms after the last task ended. A slot that never ended a task has
    // endedAt 0 and skips the wait.
    int64_t wait = ctx.config.contentInt("TaskCalTime", 3600) * 1000;
    if (s.endedAt > 0 && ctx.nowMillis - s.endedAt < wait - kWaitToleranceMillis)
        return EconomyRequest::refuse(ctx, "time_error");

    // assignTask tests again that the slot is free and unlocked as part of its update, so the
    // checks above serve mainly to choose the right error.
    int64_t relationid =
        TaskService::assignTask(ctx.db, player, static_cast<int>(slot), ctx.nowMillis);
    if (relationid == 0) return EconomyRequest::refuse(ctx, "update_error");
    // assignTask returns only the relation id, so the drawn task is read back to build the reply.
    HeldTask held = loadTask(ctx.db, player, relationid);
    TaskDef def;
    if (!held.found || !findDef(ctx.db, held.taskid, def))
        return EconomyRequest::refuse(ctx, "update_error");
    JsonObjectBuilder task = taskObject(def, relationid);
    // The dates of all three slots are read after the assignment, so the reply includes the date
    // just written for this slot.
    for (int n = 1; n <= 3; ++n)
        task.set("tasktime" + std::to_string(n), slotDate(ctx.db, player, n));
    JsonObjectBuilder reply;
    reply.set("state", "success").set("task", task);
    return reply.toString();
}

// Progress is counted where each action happens (TaskProgress); a report, which names no
// player, only reads the count back and can finish nothing.
std::string makeTask(RequestContext& ctx) {
    Statement st(ctx.db, "SELECT dnumber FROM eco_player_tasks WHERE relationid = ?");
    st.bind(1, EconomyRequest::intField(ctx, "relationid", 0));
    if (!st.step()) return EconomyRequest::refuse(ctx, "task_error");
    JsonObjectBuilder reply;
    reply.set("state", "success").set("dnumber", st.columnInt(0));
    return reply.toString();
}

// Pays one of three daily gifts, each within its own hours and once per player and day.
std::string getGift(RequestContext& ctx) {
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return EconomyRequest::refuse(ctx, "user_error");
    int64_t n = EconomyRequest::intField(ctx, "count", 0);
    if (n < 1 || n > 3) return EconomyRequest::refuse(ctx, "gift_error");
    // Each gift uses two consecutive settings for its start and end: gift 1 uses GetGiftTime1 and
    // GetGiftTime2, gift 2 uses 3 and 4, gift 3 uses 5 and 6.
    int from = EconomyClock::parseClockMinutes(
        ctx.config.contentValue("GetGiftTime" + std::to_string(2 * n - 1)));
    int to = EconomyClock::parseClockMinutes(
        ctx.config.contentValue("GetGiftTime" + std::to_string(2 * n)));
    // Both ends of the window are included. A window cannot run past midnight: if the start is
    // later than the end, no minute of the day passes the test.
    int now = EconomyClock::minuteOfDay(ctx.nowMillis);
    if (from < 0 || to < 0 || now < from || now > to)
        return EconomyRequest::refuse(ctx, "time_error");

    // The claim is recorded before the coins are paid. An existing row for the same player, day
    // and gift makes the insert change nothing, which the changes() test below turns into a
    // refusal.
    Statement claim(ctx.db,
                    "INSERT OR IGNORE INTO eco_daily_claims(player_id, day, what) VALUES(?, ?, ?)");
    claim.bind(1, player)
        .bind(2, EconomyClock::dayNumber(ctx.nowMillis))
        .bind(3, "gift" + std::to_string(n));
    if (!claim.run()) return EconomyRequest::refuse(ctx, "update_error");
    if (ctx.db.changes() != 1) return EconomyRequest::refuse(ctx, "gift_error");
    int64_t coins = ctx.config.contentInt("GiftMoney", kDefaultGiftCoins);
    if (coins < 0 || !Accounts::addMoney(ctx.db, player, coins))
        return EconomyRequest::refuse(ctx, "update_error");
    JsonObjectBuilder reply;
    reply.set("state", "success").set("money", coins);
    return reply.toString();
}

// Unlocks a slot for diamonds. A slot that is already open is refused before any payment.
std::string openTask(RequestContext& ctx) {
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return EconomyRequest::refuse(ctx, "user_error");
    int64_t slot = EconomyRequest::intField(ctx, "relation", 0);
    Slot s = loadSlot(ctx.db, player, slot);
    if (!s.found || !s.locked) return EconomyRequest::refuse(ctx, "open_error");
    // The same price rule as the task board: dearer while both extra slots are locked.
    bool bothLocked = loadSlot(ctx.db, player, 2).locked && loadSlot(ctx.db, player, 3).locked;
    // Without settings, the price is 30 while slots 2 and 3 are both locked and 50 otherwise.
    int64_t price =
        ctx.config.contentInt(bothLocked ? "TaskMoney2" : "TaskMoney1", bothLocked ? 30 : 50);
    // The client sends the price it showed. If it differs from the current one, the player is not
    // charged an amount they did not see; a missing smoney reads as -1.
    if (EconomyRequest::intField(ctx, "smoney", -1) != price)
        return EconomyRequest::refuse(ctx, "param_error");
    if (!Accounts::addDiamond(ctx.db, player, -price))
        return EconomyRequest::refuse(ctx, "money_error");
    // The slot starts out empty with ended_at 0, so getTask can fill it without a wait.
    Statement st(
        ctx.db,
        "UPDATE eco_task_slots SET locked = 0, relationid = 0, taskdate = '0', ended_at = 0 "
        "WHERE player_id = ? AND slot = ?");
    st.bind(1, player).bind(2, slot);
    if (!st.run()) return EconomyRequest::refuse(ctx, "update_error");
    return jsonState("success");
}

// Exchanges an unfinished task for another one against diamonds. The relation id and the slot stay
// the same, so only the task row changes.
std::string rendTask(RequestContext& ctx) {
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return EconomyRequest::refuse(ctx, "user_error");
    int64_t relationid = EconomyRequest::intField(ctx, "relationid", 0);
    HeldTask held = loadTask(ctx.db, player, relationid);
    TaskDef current;
    if (!held.found || !findDef(ctx.db, held.taskid, current))
        return EconomyRequest::refuse(ctx, "task_error");
    // A finished task can only be ended, not exchanged, which keeps the player from paying to lose
    // a reward already earned.
    if (held.dnumber >= current.number) return EconomyRequest::refuse(ctx, "finish_error");
    int64_t price = ctx.config.contentInt("TaskRefreshMoney", 10);
    if (EconomyRequest::intField(ctx, "smoney", -1) != price)
        return EconomyRequest::refuse(ctx, "param_error");

    TaskDef next;
    // The draw comes before the payment, so a player with no other task to get is not charged. It
    // leaves out every task the player holds, including this one, so the new task differs from the
    // old.
    if (!drawDef(ctx.db, player, next)) return EconomyRequest::refuse(ctx, "task_error");
    if (!Accounts::addDiamond(ctx.db, player, -price))
        return EconomyRequest::refuse(ctx, "money_error");
    // Progress restarts at 0, while dealt is kept, so the task holds its place in the order in
    // which TaskProgress advances tasks.
    Statement st(ctx.db,
                 "UPDATE eco_player_tasks SET taskid = ?, dnumber = 0 WHERE relationid = ?");
    st.bind(1, next.taskid).bind(2, relationid);
    if (!st.run()) return EconomyRequest::refuse(ctx, "update_error");
    JsonObjectBuilder reply;
    reply.set("state", "success").set("task", taskObject(next, relationid));
    return reply.toString();
}

// Turns in a finished task: grants its box and activity, deletes the task row and frees the slot.
std::string endTask(RequestContext& ctx) {
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return EconomyRequest::refuse(ctx, "user_error");
    int64_t relationid = EconomyRequest::intField(ctx, "relationid", 0);
    HeldTask held = loadTask(ctx.db, player, relationid);
    TaskDef def;
    // The taskid must match as well, because rendTask keeps the relation id: a request made for
    // the task before an exchange no longer fits.
    if (!held.found || held.taskid != EconomyRequest::intField(ctx, "taskid", 0) ||
        !findDef(ctx.db, held.taskid, def))
        return EconomyRequest::refuse(ctx, "task_error");
    if (held.dnumber < def.number) return EconomyRequest::refuse(ctx, "unfinished");

    // The same text goes into the slot and into the reply, so both show one time.
    std::string tasktime = EconomyClock::dateTimeText(ctx.nowMillis);
    if (!EconomyStore::grantBox(ctx.db, player, def.propid))
        return EconomyRequest::refuse(ctx, "update_error");
    Statement act(ctx.db,
                  "UPDATE eco_player_state SET activity = activity + ? WHERE player_id = ?");
    act.bind(1, def.activity).bind(2, player);
    Statement del(ctx.db, "DELETE FROM eco_player_tasks WHERE relationid = ?");
    del.bind(1, relationid);
    // ended_at starts the wait that getTask checks, and relationid 0 makes the slot free again.
    Statement slot(ctx.db,
                   "UPDATE eco_task_slots SET relationid = 0, taskdate = ?, ended_at = ? "
                   "WHERE player_id = ? AND slot = ?");
    slot.bind(1, tasktime).bind(2, ctx.nowMillis).bind(3, player).bind(4, held.slot);
    if (!act.run() || !del.run() || !slot.run()) return EconomyRequest::refuse(ctx, "update_error");
    JsonObjectBuilder reply;
    reply.set("state", "success").set("tasktime", tasktime);
    return reply.toString();
}

}  // namespace

int64_t TaskService::assignTask(Database& db, int64_t playerId, int slot, int64_t nowMillis) {
    // The return type is spelled out because the lambda returns both a plain 0 and an int64_t,
    // which deduction would reject.
    return db.withLock([&]() -> int64_t {
        Database::Tx tx(db);
        TaskDef def;
        int64_t relationid = newRelationId(db);
        // 0 is returned before anything is written if the transaction did not open, no free id was
        // found or no task is left to draw.
        if (!tx.ok() || relationid == 0 || !drawDef(db, playerId, def)) return 0;
        Statement ins(db,
                      "INSERT INTO eco_player_tasks(relationid, player_id, slot, taskid, dnumber, "
                      "dealt) VALUES(?, ?, ?, ?, 0, ?)");
        ins.bind(1, relationid)
            .bind(2, playerId)
            .bind(3, static_cast<int64_t>(slot))
            .bind(4, def.taskid)
            .bind(5, TaskProgress::nextDealt(db, playerId));
        // The conditions on locked and relationid make the update the real test of the slot: for a
        // missing, locked or occupied one it changes no row.
        Statement upd(db,
                      "UPDATE eco_task_slots SET relationid = ?, taskdate = ? "
                      "WHERE player_id = ? AND slot = ? AND locked = 0 AND relationid = 0");
        upd.bind(1, relationid)
            .bind(2, EconomyClock::dateTimeText(nowMillis))
            .bind(3, playerId)
            .bind(4, static_cast<int64_t>(slot));
        // The order matters: changes() must follow the slot update to report on it and not on the
        // insert. The commit comes last, so a task row is not committed without a slot that points
        // to it.
        if (!ins.run() || !upd.run() || db.changes() != 1 || !tx.commit()) return 0;
        return relationid;
    });
}

// Each action name under /task leads to one handler.
void TaskService::registerHandlers(Router& router) {
    router.add("/task", "gettask", getTask);
    router.add("/task", "maketask", makeTask);
    router.add("/task", "getgift", getGift);
    router.add("/task", "opentask", openTask);
    router.add("/task", "rendtask", rendTask);
    router.add("/task", "endtask", endTask);
}
