/*
 * Holds the economy's tables and game data as two SQL steps and passes them to Database::migrate.
 * The first step seeds items before the box contents, activity tiers and tasks that refer to them
 * by propid; player tables start empty and are filled at run time. The item figures drive
 * EconomyStore::wear: date is in hours, so 24 on propid 12 adds 24 * 3600 * 1000 = 86400000 ms,
 * while -1 means the item is counted in charges, and prop 3 on propid 21 adds three of them.
 * Activity tiers form a ring through next_boxid: 1, 2, 3 and back to 1.
 */
#include "server/economy/EconomySchema.h"

#include <vector>

#include "server/Database.h"

namespace {

// Version 1: every table of the area and the seeded game data. Prices and durations live
// in the catalogue rows so the server and the client read the same figures.
const char* const kSchemaV1 = R"SQL(
CREATE TABLE eco_items(
    propid INTEGER PRIMARY KEY,
    orderid INTEGER NOT NULL,
    propname TEXT NOT NULL,
    proptype INTEGER NOT NULL,
    text TEXT NOT NULL DEFAULT '',
    imgurl TEXT NOT NULL DEFAULT '',
    quality INTEGER NOT NULL DEFAULT 1,
    money INTEGER NOT NULL DEFAULT 0,
    smoney INTEGER NOT NULL DEFAULT 0,
    maxnum INTEGER NOT NULL DEFAULT 1,
    date INTEGER NOT NULL DEFAULT -1,
    prop INTEGER NOT NULL DEFAULT 0,
    effect TEXT NOT NULL DEFAULT '0',
    pid INTEGER NOT NULL DEFAULT 0,
    synthesis INTEGER NOT NULL DEFAULT 0,
    fmoney INTEGER NOT NULL DEFAULT 0,
    status INTEGER NOT NULL DEFAULT 0,
    prostate INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE eco_box_contents(
    box_propid INTEGER NOT NULL REFERENCES eco_items(propid),
    propid INTEGER NOT NULL REFERENCES eco_items(propid),
    number INTEGER NOT NULL CHECK(number > 0),
    PRIMARY KEY(box_propid, propid)
);
CREATE TABLE eco_activity_boxes(
    boxid INTEGER PRIMARY KEY,
    box_propid INTEGER NOT NULL REFERENCES eco_items(propid),
    maxactivity INTEGER NOT NULL,
    next_boxid INTEGER NOT NULL
);
CREATE TABLE eco_skill_levels(
    skillid INTEGER PRIMARY KEY,
    lv INTEGER NOT NULL UNIQUE,
    fraction INTEGER NOT NULL,
    money INTEGER NOT NULL,
    upnum_a INTEGER NOT NULL DEFAULT 0,
    upnum_b INTEGER NOT NULL DEFAULT 0,
    upnum_c INTEGER NOT NULL DEFAULT 0,
    type INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE eco_task_defs(
    taskid INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    function INTEGER NOT NULL,
    number INTEGER NOT NULL CHECK(number > 0),
    difficulty INTEGER NOT NULL,
    activity INTEGER NOT NULL,
    money INTEGER NOT NULL DEFAULT 0,
    propid INTEGER NOT NULL REFERENCES eco_items(propid),
    probability INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE eco_player_items(
    id INTEGER PRIMARY KEY,
    player_id INTEGER NOT NULL,
    propid INTEGER NOT NULL REFERENCES eco_items(propid),
    number INTEGER NOT NULL CHECK(number > 0),
    sdate TEXT NOT NULL DEFAULT '',
    activation INTEGER NOT NULL DEFAULT 0,
    UNIQUE(player_id, propid)
);
CREATE TABLE eco_player_dressup(
    id INTEGER PRIMARY KEY,
    player_id INTEGER NOT NULL,
    propid INTEGER NOT NULL REFERENCES eco_items(propid),
    number INTEGER NOT NULL DEFAULT 0,
    expires_at INTEGER NOT NULL DEFAULT 0,
    UNIQUE(player_id, propid)
);
CREATE TABLE eco_player_state(
    player_id INTEGER PRIMARY KEY,
    skill1 INTEGER NOT NULL DEFAULT 0,
    skill2 INTEGER NOT NULL DEFAULT 0,
    skill3 INTEGER NOT NULL DEFAULT 0,
    skill4 INTEGER NOT NULL DEFAULT 0,
    activity INTEGER NOT NULL DEFAULT 0,
    boxid INTEGER NOT NULL DEFAULT 1 REFERENCES eco_activity_boxes(boxid)
);
CREATE TABLE eco_task_slots(
    player_id INTEGER NOT NULL,
    slot INTEGER NOT NULL CHECK(slot BETWEEN 1 AND 3),
    locked INTEGER NOT NULL DEFAULT 0,
    relationid INTEGER NOT NULL DEFAULT 0,
    taskdate TEXT NOT NULL DEFAULT '0',
    ended_at INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY(player_id, slot)
);
CREATE TABLE eco_player_tasks(
    relationid INTEGER PRIMARY KEY,
    player_id INTEGER NOT NULL,
    slot INTEGER NOT NULL,
    taskid INTEGER NOT NULL REFERENCES eco_task_defs(taskid),
    dnumber INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX eco_player_tasks_player ON eco_player_tasks(player_id);
CREATE TABLE eco_task_reports(
    relationid INTEGER NOT NULL,
    token TEXT NOT NULL,
    PRIMARY KEY(relationid, token)
);
CREATE TABLE eco_daily_claims(
    player_id INTEGER NOT NULL,
    day INTEGER NOT NULL,
    what TEXT NOT NULL,
    PRIMARY KEY(player_id, day, what)
);

INSERT INTO eco_items(propid, orderid, propname, proptype, text, imgurl, quality, money, smoney,
                      maxnum, date, prop, effect, pid, synthesis, fmoney, status) VALUES
 (12, 1, '双倍铜钱卡', 1, '佩戴后24小时内，对战赢得的铜钱翻倍。', 'tool12', 2, 0, 20, 5, 24, 1, '2', 0, 10, 200, 1),
 (17, 2, '经验加成卡', 2, '佩戴后12小时内，对战获得的经验增加五成。', 'tool17', 2, 3000, 0, 5, 12, 1, '150', 0, 0, 0, 1),
 (21, 3, '提示卡', 8, '对战中去掉一个错误选项，佩戴一次可用三次。', 'tool21', 1, 200, 0, 99, -1, 3, '1', 0, 0, 0, 1),
 (22, 4, '加时卡', 8, '对战中为本题多争取五秒，佩戴一次可用三次。', 'tool22', 1, 300, 0, 99, -1, 3, '5', 0, 0, 0, 1),
 (23, 5, '护星符', 3, '对战失利时不扣星，佩戴一次可用一次。', 'tool23', 3, 0, 10, 10, -1, 1, '1', 0, 0, 0, 1),
 (31, 6, '初级诗书', 4, '升级技能所需的书卷，三本可合成一本中级诗书。', 'book31', 1, 100, 0, 99, -1, 1, '0', 32, 0, 0, 1),
 (32, 7, '中级诗书', 5, '升级技能所需的书卷，三本可合成一本高级诗书。', 'book32', 2, 500, 0, 99, -1, 1, '0', 33, 3, 50, 1),
 (33, 8, '高级诗书', 6, '升级高阶技能所需的珍贵书卷。', 'book33', 3, 0, 10, 99, -1, 1, '0', 0, 3, 100, 1),
 (41, 9, '诗词残页', 7, '集齐十张可合成一张双倍铜钱卡。', 'frag41', 1, 0, 0, 999, -1, 1, '0', 12, 0, 0, 0),
 (51, 10, '铜钱袋', 9, '打开可得500铜钱。', 'coin51', 1, 500, 0, 99, -1, 1, '0', 0, 0, 0, 0),
 (52, 11, '大铜钱袋', 9, '打开可得2000铜钱。', 'coin52', 2, 2000, 0, 99, -1, 1, '0', 0, 0, 0, 0),
 (61, 12, '青铜宝箱', 10, '打开可得铜钱袋、提示卡和诗词残页。', 'box61', 1, 0, 15, 10, -1, 1, '0', 0, 0, 0, 1),
 (62, 13, '白银宝箱', 10, '打开可得大铜钱袋、加时卡、诗书和诗词残页。', 'box62', 2, 0, 40, 10, -1, 1, '0', 0, 0, 0, 1),
 (63, 14, '黄金宝箱', 10, '打开可得大量铜钱、诗书和诗词残页。', 'box63', 3, 0, 80, 10, -1, 1, '0', 0, 0, 0, 1),
 (71, 15, '活跃宝箱一', 11, '活跃度达到30可领取。', 'box61', 1, 0, 0, 1, -1, 0, '0', 61, 0, 0, 0),
 (72, 16, '活跃宝箱二', 11, '活跃度达到60可领取。', 'box62', 2, 0, 0, 1, -1, 0, '0', 62, 0, 0, 0),
 (73, 17, '活跃宝箱三', 11, '活跃度达到100可领取。', 'box63', 3, 0, 0, 1, -1, 0, '0', 63, 0, 0, 0),
 (81, 18, '任务铜箱', 11, '完成简单任务的奖励。', 'box61', 1, 0, 0, 1, -1, 0, '0', 0, 0, 0, 0),
 (82, 19, '任务银箱', 11, '完成普通任务的奖励。', 'box62', 2, 0, 0, 1, -1, 0, '0', 0, 0, 0, 0),
 (83, 20, '任务金箱', 11, '完成困难任务的奖励。', 'box63', 3, 0, 0, 1, -1, 0, '0', 0, 0, 0, 0);

INSERT INTO eco_box_contents(box_propid, propid, number) VALUES
 (61, 51, 1), (61, 21, 2), (61, 41, 2),
 (62, 52, 1), (62, 22, 2), (62, 31, 3), (62, 41, 5),
 (63, 52, 2), (63, 32, 2), (63, 33, 1), (63, 41, 10),
 (71, 51, 1), (71, 31, 2),
 (72, 52, 1), (72, 21, 2), (72, 32, 1),
 (73, 52, 2), (73, 33, 1), (73, 41, 5),
 (81, 51, 1), (81, 31, 1),
 (82, 51, 2), (82, 21, 1), (82, 32, 1),
 (83, 52, 1), (83, 33, 1), (83, 41, 3);

INSERT INTO eco_activity_boxes(boxid, box_propid, maxactivity, next_boxid) VALUES
 (1, 71, 30, 2), (2, 72, 60, 3), (3, 73, 100, 1);

INSERT INTO eco_skill_levels(skillid, lv, fraction, money, upnum_a, upnum_b, upnum_c) VALUES
 (1, 1, 2, 100, 1, 0, 0), (2, 2, 4, 200, 2, 0, 0), (3, 3, 6, 400, 3, 0, 0),
 (4, 4, 8, 600, 4, 0, 0), (5, 5, 10, 800, 0, 1, 0), (6, 6, 12, 1000, 0, 2, 0),
 (7, 7, 14, 1500, 0, 3, 0), (8, 8, 16, 2000, 0, 0, 1), (9, 9, 18, 3000, 0, 0, 2),
 (10, 10, 20, 5000, 0, 0, 3);

INSERT INTO eco_task_defs(taskid, title, function, number, difficulty, activity, money, propid, probability) VALUES
 (1, '对战中答对10道题', 2, 10, 1, 10, 100, 81, 20),
 (2, '进行5场对战', 1, 5, 1, 10, 100, 81, 15),
 (3, '在商城购买1次道具', 3, 1, 1, 10, 100, 81, 15),
 (4, '使用1个铜钱袋', 7, 1, 1, 10, 100, 81, 10),
 (5, '佩戴1次加成卡', 8, 1, 1, 10, 100, 81, 10),
 (6, '佩戴2次对战道具', 9, 2, 2, 20, 200, 82, 10),
 (7, '赢得3场对战', 4, 3, 2, 20, 200, 82, 10),
 (8, '升级1次技能', 5, 1, 2, 20, 200, 82, 10),
 (9, '合成1次道具', 6, 1, 2, 20, 200, 82, 5),
 (10, '合成1次诗书', 10, 1, 3, 30, 300, 83, 5),
 (11, '对战中答对30道题', 2, 30, 3, 30, 300, 83, 5),
 (12, '赢得10场对战', 4, 10, 3, 30, 300, 83, 5);
)SQL";

// Progress is counted where each action happens, so reports need no de-duplication any more.
// "dealt" orders a player's tasks as the client's list holds them: the later of two tasks of
// one code is the one an action advances.
const char* const kSchemaV2 = R"SQL(
ALTER TABLE eco_player_tasks ADD COLUMN dealt INTEGER NOT NULL DEFAULT 0;
DROP TABLE eco_task_reports;
)SQL";

}  // namespace

// The constraints in these steps carry rules the store code depends on. UNIQUE(player_id, propid)
// on eco_player_items is the conflict target of addItem's upsert, which SQLite rejects without it,
// and CHECK(number > 0) means a holding that reaches zero has to be deleted, not stored as 0. The
// primary keys of eco_player_state and eco_task_slots let ensurePlayer's INSERT OR IGNORE add just
// the missing rows. A new state row defaults to boxid 1, the tier with box 71 and maxactivity 30;
// the login query joins on it, so without that tier new players would lose their skill and
// activity members.
bool EconomySchema::migrate(Database& db) {
    // The order of the list matters: the second step alters eco_player_tasks and drops
    // eco_task_reports, both made by the first, so a further step goes at the end. The first step
    // uses plain CREATE TABLE, which fails if the table exists, so it can be applied to a database
    // just once, and editing its text does not change tables already created. Tasks older than the
    // second step get dealt 0. Login sorts by dealt and then slot, so three such tasks are listed
    // by slot as 1, 2, 3, and one with a higher dealt value comes after them.
    return db.migrate("economy", std::vector<std::string>{kSchemaV1, kSchemaV2});
}
