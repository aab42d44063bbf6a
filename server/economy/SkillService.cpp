/*
 * Lists the skill level table and raises one of a player's four skills by one level. A player's
 * levels are the skill1 to skill4 columns of eco_player_state, and the costs are in
 * eco_skill_levels. An upgrade checks the request against that table, takes books and then coins,
 * and finally stores the level and counts the task.
 */
#include "server/economy/SkillService.h"

#include "server/Accounts.h"
#include "server/Database.h"
#include "server/Json.h"
#include "server/Router.h"
#include "server/Statement.h"
#include "server/economy/EconomyRequest.h"
#include "server/economy/EconomyStore.h"
#include "server/economy/TaskProgress.h"

namespace {

// The table is the same for all players, so no player is looked up.
std::string getSkill(RequestContext& ctx) {
    JsonArrayBuilder skills;
    Statement st(ctx.db,
                 "SELECT skillid, lv, fraction, money, upnum_a, upnum_b, upnum_c, type "
                 "FROM eco_skill_levels ORDER BY lv");
    while (st.step()) {
        JsonObjectBuilder o;
        o.set("skillid", st.columnInt(0))
            .set("lv", st.columnInt(1))
            .set("fraction", st.columnInt(2))
            .set("money", st.columnInt(3))
            .set("upnum_a", st.columnInt(4))
            .set("upnum_b", st.columnInt(5))
            .set("upnum_c", st.columnInt(6))
            .set("type", st.columnInt(7));
        skills.push(o);
    }
    JsonObjectBuilder reply;
    reply.set("state", "success").set("skills", skills);
    return reply.toString();
}

std::string upSkill(RequestContext& ctx) {
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return EconomyRequest::refuse(ctx, "user_error");
    int64_t category = EconomyRequest::intField(ctx, "category", 0);
    if (category < 1 || category > 4) return EconomyRequest::refuse(ctx, "category_error");
    // The column name comes from the checked range above, never from the request text.
    const std::string column = "skill" + std::to_string(category);

    int64_t level = 0;
    {
        Statement st(ctx.db, "SELECT " + column + " FROM eco_player_state WHERE player_id = ?");
        st.bind(1, player);
        // A player without a state row is refused; the row is not created here.
        if (!st.step()) return EconomyRequest::refuse(ctx, "update_error");
        level = st.columnInt(0);
    }
    if (level >= SkillService::kTopLevel) return EconomyRequest::refuse(ctx, "level_error");

    int64_t money = 0, books = 0, kind = 0;
    {
        Statement st(ctx.db,
                     "SELECT money, upnum_a, upnum_b, upnum_c FROM eco_skill_levels WHERE lv = ?");
        // The cost is stored with the level being reached, so going from 3 to 4 reads the row with
        // lv 4.
        st.bind(1, level + 1);
        if (!st.step()) return EconomyRequest::refuse(ctx, "level_error");
        money = st.columnInt(0);
        // The last kind that is needed decides, as the upgrade screen reads it.
        for (int k = 1; k <= 3; ++k) {
            // Column k is the amount for book kind k, as money takes column 0. Amounts 0, 2, 0
            // give kind 2 and 2 books; all zeros leave kind 0.
            if (st.columnInt(k) != 0) {
                kind = k;
                books = st.columnInt(k);
            }
        }
    }
    // The client deducts the figures it sent; refuse any that are not the table's.
    if (EconomyRequest::intField(ctx, "money", -1) != money ||
        EconomyRequest::intField(ctx, "number", -1) != books)
        return EconomyRequest::refuse(ctx, "param_error");
    // With kind 0 the level needs no books and "propid" is not read, but the client must still
    // have sent "number" as 0, since a missing one counts as -1.
    if (kind != 0) {
        CatalogItem book;
        int64_t propid = EconomyRequest::intField(ctx, "propid", 0);
        // Kinds 1, 2 and 3 correspond to proptype 4, 5 and 6. The kind is checked before addItem,
        // so a wrong book is not spent, and addItem itself refuses when too few are held.
        if (!EconomyStore::findItem(ctx.db, propid, book) || book.proptype != 3 + kind ||
            !EconomyStore::addItem(ctx.db, player, propid, -books))
            return EconomyRequest::refuse(ctx, "prop_error");
    }
    if (!Accounts::addMoney(ctx.db, player, -money))
        return EconomyRequest::refuse(ctx, "money_error");
    // A column name cannot be a bound parameter, so it is joined into the text while the values
    // are bound.
    Statement st(ctx.db, "UPDATE eco_player_state SET " + column + " = ? WHERE player_id = ?");
    st.bind(1, level + 1).bind(2, player);
    if (!st.run() || !TaskProgress::count(ctx.db, player, TaskAction::SkillUpgrade))
        return EconomyRequest::refuse(ctx, "update_error");

    JsonObjectBuilder reply;
    reply.set("state", "success").set("lv", level + 1);
    return reply.toString();
}

}  // namespace

void SkillService::registerHandlers(Router& router) {
    router.add("/buy", "getskill", getSkill);
    router.add("/buy", "upskill", upSkill);
}
