#include "server/economy/EconomyStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "server/Database.h"
#include "server/Json.h"
#include "server/Statement.h"

namespace {

const char* const kItemColumns =
    "propid, orderid, propname, proptype, text, imgurl, quality, money, smoney, maxnum, date, "
    "prop, effect, pid, synthesis, fmoney, status, prostate";

CatalogItem readItem(const Statement& st) {
    CatalogItem it;
    it.propid = st.columnInt(0);
    it.orderid = st.columnInt(1);
    it.propname = st.columnText(2);
    it.proptype = static_cast<int>(st.columnInt(3));
    it.text = st.columnText(4);
    it.imgurl = st.columnText(5);
    it.quality = static_cast<int>(st.columnInt(6));
    it.money = st.columnInt(7);
    it.smoney = st.columnInt(8);
    it.maxnum = st.columnInt(9);
    it.date = st.columnInt(10);
    it.prop = st.columnInt(11);
    it.effect = st.columnText(12);
    it.pid = st.columnInt(13);
    it.synthesis = st.columnInt(14);
    it.fmoney = st.columnInt(15);
    it.status = static_cast<int>(st.columnInt(16));
    it.prostate = static_cast<int>(st.columnInt(17));
    return it;
}

// One cache per open connection. It is the data of the connection's "eco_catalogue_touched"
// function, which triggers on eco_items call for every changed row, and SQLite frees it when
// the connection closes, so a later connection at the same address starts empty. All fields
// are used under the database lock.
struct CatalogueCache {
    sqlite3* handle = nullptr;
    uint64_t touches = 0;  // changes of eco_items seen, rolled back or not
    // A change in the open transaction: what is read now may still be rolled back, so it is
    // not kept. Cleared when the transaction ends.
    bool pending = false;
    bool valid = false;
    uint64_t builtAtTouch = 0;
    int64_t schemaVersion = 0;
    int64_t dataVersion = 0;
    JsonArrayBuilder records;
};

std::mutex s_cachesLock;
std::unordered_map<sqlite3*, CatalogueCache*> s_caches;

// The marker table is made in the same transaction as the triggers, so it exists exactly
// when they do (a rolled-back creation removes both). Dropping eco_items drops only the
// triggers; that changes the schema version, which makes them be created again.
const char* const kWatchMarker = "eco_catalogue_watch";
const char* const kWatchObjects =
    "CREATE TEMP TABLE IF NOT EXISTS eco_catalogue_watch(unused INTEGER);"
    "CREATE TEMP TRIGGER IF NOT EXISTS eco_items_touch_insert AFTER INSERT ON main.eco_items "
    "BEGIN SELECT eco_catalogue_touched(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS eco_items_touch_update AFTER UPDATE ON main.eco_items "
    "BEGIN SELECT eco_catalogue_touched(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS eco_items_touch_delete AFTER DELETE ON main.eco_items "
    "BEGIN SELECT eco_catalogue_touched(); END;";

void catalogueTouched(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* cache = static_cast<CatalogueCache*>(sqlite3_user_data(ctx));
    ++cache->touches;
    cache->pending = true;
    sqlite3_result_null(ctx);
}

int transactionCommitted(void* data) {
    static_cast<CatalogueCache*>(data)->pending = false;
    return 0;  // never veto the commit
}

void transactionRolledBack(void* data) { static_cast<CatalogueCache*>(data)->pending = false; }

void destroyCache(void* data) {
    auto* cache = static_cast<CatalogueCache*>(data);
    {
        std::lock_guard<std::mutex> lock(s_cachesLock);
        auto it = s_caches.find(cache->handle);
        if (it != s_caches.end() && it->second == cache) s_caches.erase(it);
    }
    delete cache;
}

CatalogueCache* cacheOf(sqlite3* handle) {
    {
        std::lock_guard<std::mutex> lock(s_cachesLock);
        auto it = s_caches.find(handle);
        if (it != s_caches.end()) return it->second;
    }
    auto* cache = new CatalogueCache;
    cache->handle = handle;
    // On failure SQLite has already run destroyCache.
    if (sqlite3_create_function_v2(handle, "eco_catalogue_touched", 0, SQLITE_UTF8, cache,
                                   catalogueTouched, nullptr, nullptr, destroyCache) != SQLITE_OK)
        return nullptr;
    // NOTE: these are the connection's only commit and rollback hooks; nothing else may set them.
    sqlite3_commit_hook(handle, transactionCommitted, cache);
    sqlite3_rollback_hook(handle, transactionRolledBack, cache);
    std::lock_guard<std::mutex> lock(s_cachesLock);
    s_caches[handle] = cache;
    return cache;
}

bool watching(sqlite3* handle) {
    // A look-up in the loaded schema; unlike a query it opens no transaction on the temp database.
    return sqlite3_table_column_metadata(handle, "temp", kWatchMarker, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Records of a player's rows in the order of their (unique) ids, sorted here for the reason
// given in ownedRecords.
JsonArrayBuilder inIdOrder(std::vector<std::pair<int64_t, JsonObjectBuilder>>& rows) {
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    JsonArrayBuilder arr;
    for (const auto& row : rows) arr.push(row.second);
    return arr;
}

JsonArrayBuilder buildRecords(Database& db) {
    JsonArrayBuilder records;
    for (const CatalogItem& item : EconomyStore::catalogue(db))
        records.push(EconomyStore::catalogueRecord(item));
    return records;
}

}  // namespace

bool CatalogItem::wearable() const {
    // Books, materials, coin bags, boxes and the box markers cannot be worn.
    return proptype == 1 || proptype == 2 || proptype == 3 || proptype == 8;
}

bool EconomyStore::findItem(Database& db, int64_t propid, CatalogItem& out) {
    Statement st(db, std::string("SELECT ") + kItemColumns + " FROM eco_items WHERE propid = ?");
    st.bind(1, propid);
    if (!st.step()) return false;
    out = readItem(st);
    return true;
}

std::vector<CatalogItem> EconomyStore::catalogue(Database& db) {
    std::vector<CatalogItem> items;
    Statement st(
        db, std::string("SELECT ") + kItemColumns + " FROM eco_items ORDER BY orderid, propid");
    while (st.step()) items.push_back(readItem(st));
    return items;
}

int64_t EconomyStore::count(Database& db, int64_t playerId, int64_t propid) {
    Statement st(db, "SELECT number FROM eco_player_items WHERE player_id = ? AND propid = ?");
    st.bind(1, playerId).bind(2, propid);
    return st.step() ? st.columnInt(0) : 0;
}

int64_t EconomyStore::holdingId(Database& db, int64_t playerId, int64_t propid) {
    Statement st(db, "SELECT id FROM eco_player_items WHERE player_id = ? AND propid = ?");
    st.bind(1, playerId).bind(2, propid);
    return st.step() ? st.columnInt(0) : 0;
}

int64_t EconomyStore::propOfHolding(Database& db, int64_t playerId, int64_t holdingId) {
    Statement st(db, "SELECT propid FROM eco_player_items WHERE id = ? AND player_id = ?");
    st.bind(1, holdingId).bind(2, playerId);
    return st.step() ? st.columnInt(0) : 0;
}

bool EconomyStore::addItem(Database& db, int64_t playerId, int64_t propid, int64_t delta) {
    return db.withLock([&] {
        CatalogItem item;
        if (playerId <= 0 || !findItem(db, propid, item)) return false;
        int64_t now = count(db, playerId, propid);
        int64_t next = now + delta;
        if (next < 0) return false;
        if (delta == 0) return true;
        if (next == 0) {
            Statement st(db, "DELETE FROM eco_player_items WHERE player_id = ? AND propid = ?");
            st.bind(1, playerId).bind(2, propid);
            return st.run();
        }
        Statement st(db,
                     "INSERT INTO eco_player_items(player_id, propid, number) VALUES(?, ?, ?) "
                     "ON CONFLICT(player_id, propid) DO UPDATE SET number = excluded.number");
        st.bind(1, playerId).bind(2, propid).bind(3, next);
        return st.run();
    });
}

std::vector<std::pair<int64_t, int64_t>> EconomyStore::boxContents(Database& db,
                                                                   int64_t boxPropid) {
    std::vector<std::pair<int64_t, int64_t>> out;
    Statement st(
        db, "SELECT propid, number FROM eco_box_contents WHERE box_propid = ? ORDER BY propid");
    st.bind(1, boxPropid);
    while (st.step()) out.emplace_back(st.columnInt(0), st.columnInt(1));
    return out;
}

bool EconomyStore::grantBox(Database& db, int64_t playerId, int64_t boxPropid) {
    return db.withLock([&] {
        for (const auto& [propid, number] : boxContents(db, boxPropid))
            if (!addItem(db, playerId, propid, number)) return false;
        return true;
    });
}

int64_t EconomyStore::wear(Database& db, int64_t playerId, const CatalogItem& item,
                           int64_t nowMillis) {
    return db.withLock([&]() -> int64_t {
        if (!item.wearable()) return 0;
        int64_t id = 0, number = 0, expiresAt = 0;
        {
            Statement st(db,
                         "SELECT id, number, expires_at FROM eco_player_dressup "
                         "WHERE player_id = ? AND propid = ?");
            st.bind(1, playerId).bind(2, item.propid);
            if (st.step()) {
                id = st.columnInt(0);
                number = st.columnInt(1);
                expiresAt = st.columnInt(2);
            }
        }
        if (item.timed()) {
            // A worn timed item that ran out starts again from now.
            int64_t from = expiresAt > nowMillis ? expiresAt : nowMillis;
            expiresAt = from + item.date * 3600 * 1000;
        } else {
            number += item.prop;
        }
        if (id == 0) {
            Statement st(db,
                         "INSERT INTO eco_player_dressup(player_id, propid, number, expires_at) "
                         "VALUES(?, ?, ?, ?)");
            st.bind(1, playerId).bind(2, item.propid).bind(3, number).bind(4, expiresAt);
            if (!st.run()) return 0;
            return db.lastInsertId();
        }
        Statement st(db, "UPDATE eco_player_dressup SET number = ?, expires_at = ? WHERE id = ?");
        st.bind(1, number).bind(2, expiresAt).bind(3, id);
        return st.run() ? id : 0;
    });
}

bool EconomyStore::spendWornCharges(Database& db, int64_t playerId, int64_t dressupid, int64_t n) {
    return db.withLock([&] {
        if (n <= 0) return false;
        Statement upd(db,
                      "UPDATE eco_player_dressup SET number = number - ? "
                      "WHERE id = ? AND player_id = ? AND expires_at = 0 AND number >= ?");
        upd.bind(1, n).bind(2, dressupid).bind(3, playerId).bind(4, n);
        if (!upd.run() || db.changes() != 1) return false;
        Statement del(db, "DELETE FROM eco_player_dressup WHERE id = ? AND number <= 0");
        del.bind(1, dressupid);
        return del.run();
    });
}

bool EconomyStore::ensurePlayer(Database& db, int64_t playerId) {
    return db.withLock([&] {
        {
            // A returning player has all four rows; reading first keeps their login write-free.
            Statement have(db,
                           "SELECT (SELECT count(*) FROM eco_player_state WHERE player_id = ?1) + "
                           "(SELECT count(*) FROM eco_task_slots WHERE player_id = ?1 AND slot "
                           "BETWEEN 1 AND 3)");
            have.bind(1, playerId);
            if (have.step() && have.columnInt(0) == 4) return true;
        }
        Statement st(db, "INSERT OR IGNORE INTO eco_player_state(player_id) VALUES(?)");
        st.bind(1, playerId);
        if (!st.run()) return false;
        // Slot 3 starts locked; it is bought with diamonds.
        Statement slots(db,
                        "INSERT OR IGNORE INTO eco_task_slots(player_id, slot, locked, relationid) "
                        "VALUES(?, 1, 0, 0), (?, 2, 0, 0), (?, 3, 1, 0)");
        slots.bind(1, playerId).bind(2, playerId).bind(3, playerId);
        return slots.run();
    });
}

JsonObjectBuilder EconomyStore::catalogueRecord(const CatalogItem& it) {
    JsonObjectBuilder o;
    o.set("prostate", it.prostate)
        .set("propname", it.propname)
        .set("text", it.text)
        .set("smoney", it.smoney)
        .set("status", it.status)
        .set("money", it.money)
        .set("fmoney", it.fmoney)
        .set("maxnum", it.maxnum)
        .set("propid", it.propid)
        .set("proptype", it.proptype)
        .set("prop", it.prop)
        .set("synthesis", it.synthesis)
        .set("imgurl", it.imgurl)
        .set("orderid", it.orderid)
        .set("pid", it.pid)
        .set("date", it.date)
        .set("effect", it.effect)
        .set("quality", it.quality);
    return o;
}

const JsonArrayBuilder& EconomyStore::catalogueRecords(Database& db) {
    return db.withLock([&]() -> const JsonArrayBuilder& {
        // Only SQLite tells this connection of every change; elsewhere other processes write.
        CatalogueCache* cache = db.handle() ? cacheOf(db.handle()) : nullptr;
        if (!cache) {
            thread_local JsonArrayBuilder uncached;
            uncached = buildRecords(db);
            return uncached;
        }
        // Outside a transaction nothing can be rolled back any more.
        if (sqlite3_get_autocommit(db.handle())) cache->pending = false;
        int64_t schemaVersion = -1, dataVersion = -1;
        {
            // Plain pragmas: their table-valued forms compile a statement on every call.
            Statement schema(db, "PRAGMA schema_version");
            if (schema.step()) schemaVersion = schema.columnInt(0);
            Statement data(db, "PRAGMA data_version");
            if (data.step()) dataVersion = data.columnInt(0);
        }
        bool watched = watching(db.handle());
        if (!watched || schemaVersion != cache->schemaVersion) {
            // Changes made while no trigger watched the table went unseen.
            cache->valid = false;
            watched = db.exec(kWatchObjects) && watching(db.handle());
        }
        if (cache->valid && cache->builtAtTouch == cache->touches &&
            cache->dataVersion == dataVersion)
            return cache->records;
        cache->records = buildRecords(db);
        cache->builtAtTouch = cache->touches;
        cache->schemaVersion = schemaVersion;
        cache->dataVersion = dataVersion;
        cache->valid = watched && schemaVersion >= 0 && !cache->pending;
        return cache->records;
    });
}

JsonArrayBuilder EconomyStore::ownedRecords(Database& db, int64_t playerId) {
    struct Holding {
        int64_t id, number, activation, propid, proptype, date, prop, synthesis, fmoney, pid,
            maxnum, quality;
        std::string sdate, propname, text, imgurl;
    };
    Statement st(
        db,
        "SELECT h.id, h.number, h.sdate, h.activation, i.propid, i.propname, i.proptype, "
        "i.text, i.imgurl, i.date, i.prop, i.synthesis, i.fmoney, i.pid, i.maxnum, i.quality "
        "FROM eco_player_items h JOIN eco_items i ON i.propid = h.propid "
        "WHERE h.player_id = ?");
    st.bind(1, playerId);
    std::vector<Holding> rows;
    while (st.step()) {
        rows.push_back({st.columnInt(0), st.columnInt(1), st.columnInt(3), st.columnInt(4),
                        st.columnInt(6), st.columnInt(9), st.columnInt(10), st.columnInt(11),
                        st.columnInt(12), st.columnInt(13), st.columnInt(14), st.columnInt(15),
                        st.columnText(2), st.columnText(5), st.columnText(7), st.columnText(8)});
    }
    // In id order, sorted here: the index SQLite reads is ordered by item, and a sort of the
    // few rows in SQL would build a temporary b-tree on every login.
    std::sort(rows.begin(), rows.end(), [](const Holding& a, const Holding& b) { return a.id < b.id; });
    JsonArrayBuilder arr;
    for (const Holding& h : rows) {
        // A new record per row: setting the keys of a used one again replaces each value in
        // place, which moves the rest of the text every time.
        JsonObjectBuilder o;
        o.set("proptouserid", h.id)
            .set("number", h.number)
            .set("sdate", h.sdate)
            .set("activation", h.activation)
            .set("propid", h.propid)
            .set("propname", h.propname)
            .set("proptype", h.proptype)
            .set("text", h.text)
            .set("imgurl", h.imgurl)
            .set("date", h.date)
            .set("prop", h.prop)
            .set("synthesis", h.synthesis)
            .set("fmoney", h.fmoney)
            .set("pid", h.pid)
            .set("maxnum", h.maxnum)
            .set("quality", h.quality);
        arr.push(o);
    }
    return arr;
}

JsonArrayBuilder EconomyStore::wornRecords(Database& db, int64_t playerId, int64_t nowMillis) {
    Statement st(db,
                 "SELECT d.id, d.propid, d.number, d.expires_at, i.effect, i.proptype, i.date "
                 "FROM eco_player_dressup d JOIN eco_items i ON i.propid = d.propid "
                 "WHERE d.player_id = ?");
    st.bind(1, playerId);
    std::vector<std::pair<int64_t, JsonObjectBuilder>> rows;
    while (st.step()) {
        bool timed = st.columnInt(6) != -1;
        int64_t number = st.columnInt(2);
        int64_t left = (st.columnInt(3) - nowMillis) / 1000;
        if (timed ? left <= 0 : number <= 0) continue;
        JsonObjectBuilder o;
        o.set("propid", st.columnInt(1))
            .set("number", timed ? int64_t{1} : number)
            .set("dressupid", st.columnInt(0))
            .set("date", timed ? left : int64_t{-1})
            .set("effect", st.columnText(4))
            .set("proptype", st.columnInt(5));
        rows.emplace_back(st.columnInt(0), std::move(o));
    }
    return inIdOrder(rows);
}
