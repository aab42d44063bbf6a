#include "server/economy/EconomyStore.h"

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

JsonArrayBuilder EconomyStore::ownedRecords(Database& db, int64_t playerId) {
    JsonArrayBuilder arr;
    Statement st(
        db,
        "SELECT h.id, h.number, h.sdate, h.activation, i.propid, i.propname, i.proptype, "
        "i.text, i.imgurl, i.date, i.prop, i.synthesis, i.fmoney, i.pid, i.maxnum, i.quality "
        "FROM eco_player_items h JOIN eco_items i ON i.propid = h.propid "
        "WHERE h.player_id = ? ORDER BY h.id");
    st.bind(1, playerId);
    while (st.step()) {
        JsonObjectBuilder o;
        o.set("proptouserid", st.columnInt(0))
            .set("number", st.columnInt(1))
            .set("sdate", st.columnText(2))
            .set("activation", st.columnInt(3))
            .set("propid", st.columnInt(4))
            .set("propname", st.columnText(5))
            .set("proptype", st.columnInt(6))
            .set("text", st.columnText(7))
            .set("imgurl", st.columnText(8))
            .set("date", st.columnInt(9))
            .set("prop", st.columnInt(10))
            .set("synthesis", st.columnInt(11))
            .set("fmoney", st.columnInt(12))
            .set("pid", st.columnInt(13))
            .set("maxnum", st.columnInt(14))
            .set("quality", st.columnInt(15));
        arr.push(o);
    }
    return arr;
}

JsonArrayBuilder EconomyStore::wornRecords(Database& db, int64_t playerId, int64_t nowMillis) {
    JsonArrayBuilder arr;
    Statement st(db,
                 "SELECT d.id, d.propid, d.number, d.expires_at, i.effect, i.proptype, i.date "
                 "FROM eco_player_dressup d JOIN eco_items i ON i.propid = d.propid "
                 "WHERE d.player_id = ? ORDER BY d.id");
    st.bind(1, playerId);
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
        arr.push(o);
    }
    return arr;
}
