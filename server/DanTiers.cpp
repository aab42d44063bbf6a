#include "server/DanTiers.h"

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

}  // namespace

std::vector<DanTier> DanTiers::all(Database& db) {
    std::vector<DanTier> out;
    Statement st(db, "SELECT dan, name, stars, pkmoney, win_money FROM dan_tiers ORDER BY dan");
    while (st.step()) out.push_back(readTier(st));
    return out;
}

bool DanTiers::find(Database& db, int dan, DanTier& out) {
    Statement st(db, "SELECT dan, name, stars, pkmoney, win_money FROM dan_tiers WHERE dan = ?");
    st.bind(1, dan);
    if (!st.step()) return false;
    out = readTier(st);
    return true;
}
