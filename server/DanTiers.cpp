#include "server/DanTiers.h"

#include <mutex>
#include <unordered_map>

#include "server/Database.h"

namespace {

DanTier readTier(const Statement& st) {
    DanTier t;
    t.dan = static_cast<int>(st.columnInt(0));
    t.name = st.columnText(1);
    t.stars = static_cast<int>(st.columnInt(2));
    t.pkmoney = st.columnInt(3);
    t.winMoney = st.columnInt(4);
    return t;
}

// Only the accounts migrations write the table, so the tiers read once stay right until the
// connection's generation moves (open, exec, rollback) or another connection commits (the
// data version). Every login sends them; reading them each time cost a query.
struct CachedTiers {
    uint64_t generation = 0;
    int64_t dataVersion = -1;
    std::vector<DanTier> tiers;
};

std::mutex s_cacheLock;
std::unordered_map<const Database*, CachedTiers> s_cache;

int64_t dataVersion(Database& db) {
    Statement st(db, "PRAGMA data_version");
    return st.step() ? st.columnInt(0) : -1;
}

}  // namespace

std::vector<DanTier> DanTiers::all(Database& db) {
    return db.withLock([&] {
        const uint64_t generation = db.generation();
        const int64_t version = dataVersion(db);
        {
            std::lock_guard<std::mutex> lock(s_cacheLock);
            auto it = s_cache.find(&db);
            if (it != s_cache.end() && it->second.generation == generation && it->second.dataVersion == version &&
                version >= 0)
                return it->second.tiers;
        }
        std::vector<DanTier> out;
        Statement st(db, "SELECT dan, name, stars, pkmoney, win_money FROM dan_tiers ORDER BY dan");
        while (st.step()) out.push_back(readTier(st));
        if (!st.failed() && version >= 0) {
            std::lock_guard<std::mutex> lock(s_cacheLock);
            s_cache[&db] = CachedTiers{generation, version, out};
        }
        return out;
    });
}

bool DanTiers::find(Database& db, int dan, DanTier& out) {
    Statement st(db, "SELECT dan, name, stars, pkmoney, win_money FROM dan_tiers WHERE dan = ?");
    st.bind(1, dan);
    if (!st.step()) return false;
    out = readTier(st);
    return true;
}
