/*
 * Turns held items into their effects and pays out boxes. A "/buy" useProp request is sent by its
 * "prop" field to one of three paths: use a held piece, open a package box, or make a new item
 * from material. These paths check the request first, then take what is spent, add what is gained,
 * and build the reply last. The catalogue and holdings are reached through EconomyStore, while the
 * activity box keeps its progress in eco_player_state and is opened through "/task".
 */
#include "server/economy/ItemUseService.h"

#include "server/Accounts.h"
#include "server/Database.h"
#include "server/Json.h"
#include "server/Router.h"
#include "server/Statement.h"
#include "server/economy/EconomyRequest.h"
#include "server/economy/EconomyStore.h"
#include "server/economy/TaskProgress.h"

namespace {

constexpr int kBookA = 4;  // skill books, combined into the book of the next kind
// Both book kinds count towards the BookSynthesis task, while kMaterial counts towards Synthesis.
constexpr int kBookB = 5;
constexpr int kMaterial = 7;
constexpr int kCoinBag = 9;
constexpr int kBox = 10;

// A refusal the item panel ignores: it keeps the panel open with its buttons enabled.
std::string refuseUse(RequestContext& ctx, const std::string& state) {
    JsonObjectBuilder reply;
    reply.set("type", "error").set("state", state);
    return EconomyRequest::refuse(ctx, reply);
}

// Spends one piece of a held item and applies it by its category.
std::string useHeld(RequestContext& ctx, int64_t player, const CatalogItem& item) {
    // The category is checked before the piece is spent, so an item that has no use here costs the
    // player nothing.
    if (item.proptype != kCoinBag && !item.wearable()) return refuseUse(ctx, "use_error");
    // This is also the ownership check: addItem returns false and changes nothing when the count
    // would drop below zero.
    if (!EconomyStore::addItem(ctx.db, player, item.propid, -1))
        return refuseUse(ctx, "prop_error");
    JsonObjectBuilder reply;
    if (item.proptype == kCoinBag) {
        if (!Accounts::addMoney(ctx.db, player, item.money) ||
            !TaskProgress::count(ctx.db, player, TaskAction::CoinBag))
            return refuseUse(ctx, "update_error");
        reply.set("type", "upmoney").set("state", "success");
        return reply.toString();
    }
    // The check at the top leaves only wearables at this point. wear returns 0 on failure, so a
    // positive id is the sign of success.
    int64_t dressupid = EconomyStore::wear(ctx.db, player, item, ctx.nowMillis);
    if (dressupid <= 0 ||
        !TaskProgress::count(ctx.db, player, TaskProgress::wearAction(item.proptype)))
        return refuseUse(ctx, "update_error");
    reply.set("type", "dressup").setNumber("dressupid", dressupid).set("state", "success");
    return reply.toString();
}

// An expectedPropid of 0 accepts whatever item the holding row contains. Any other value must
// equal the row's propid, which catches a client whose row id and item no longer belong together.
std::string useByHolding(RequestContext& ctx, int64_t player, int64_t expectedPropid) {
    int64_t holding = EconomyRequest::intField(ctx, "proptouserid", 0);
    // The lookup includes the player, so a row id that belongs to someone else gives 0 and is
    // refused.
    int64_t propid = EconomyStore::propOfHolding(ctx.db, player, holding);
    if (propid == 0 || (expectedPropid != 0 && propid != expectedPropid))
        return refuseUse(ctx, "prop_error");
    CatalogItem item;
    if (!EconomyStore::findItem(ctx.db, propid, item)) return refuseUse(ctx, "prop_error");
    return useHeld(ctx, player, item);
}

std::string openPackageBox(RequestContext& ctx, int64_t player) {
    CatalogItem box;
    int64_t boxid = EconomyRequest::intField(ctx, "boxid", 0);
    // The box category has to be confirmed here, because addItem below would spend a piece of any
    // item.
    if (!EconomyStore::findItem(ctx.db, boxid, box) || box.proptype != kBox)
        return refuseUse(ctx, "prop_error");
    // One box is taken before its contents are granted, so a player who holds none is stopped
    // here.
    if (!EconomyStore::addItem(ctx.db, player, boxid, -1)) return refuseUse(ctx, "prop_error");
    if (!EconomyStore::grantBox(ctx.db, player, boxid)) return refuseUse(ctx, "update_error");
    JsonArrayBuilder props;
    for (const auto& [propid, number] : EconomyStore::boxContents(ctx.db, boxid)) {
        JsonObjectBuilder o;
        o.set("propid", propid).set("number", number);
        props.push(o);
    }
    JsonObjectBuilder reply;
    reply.set("type", "openbox").set("state", "success").set("props", props);
    return reply.toString();
}

// The material's pid names the item it becomes, and that item's own record holds the recipe:
// pieces needed (synthesis), coin fee (fmoney) and holding limit (maxnum). With synthesis 3 and
// fmoney 100, making 2 uses 6 pieces of material and costs 200 coins.
std::string synthesise(RequestContext& ctx, int64_t player) {
    auto refuse = [&](const std::string& state) {
        JsonObjectBuilder reply;
        reply.set("type", "synthesis").set("state", state);
        return EconomyRequest::refuse(ctx, reply);
    };
    CatalogItem material, result;
    int64_t propid = EconomyRequest::intField(ctx, "propid", 0);
    // The order matters, since the second lookup uses the pid loaded by the first. A result with
    // synthesis of 0 or less has no recipe and cannot be made.
    if (!EconomyStore::findItem(ctx.db, propid, material) || material.pid == 0 ||
        !EconomyStore::findItem(ctx.db, material.pid, result) || result.synthesis <= 0)
        return refuse("prop_error");
    int64_t count = EconomyRequest::intField(ctx, "number", 0);
    // The count is bounded before it is used in the products below.
    if (count < 1 || count > result.maxnum) return refuse("number_error");
    // The client deducts the fee it sent; refuse figures that are not the catalogue's.
    if (EconomyRequest::intField(ctx, "fmoney", -1) != result.fmoney ||
        EconomyRequest::intField(ctx, "synthesis", -1) != result.synthesis)
        return refuse("param_error");
    if (EconomyStore::count(ctx.db, player, material.propid) < result.synthesis * count)
        return refuse("prop_error");
    // maxnum limits the total held, not just this request: with a limit of 10 and 8 held, making 3
    // gives 11 and is refused.
    if (EconomyStore::count(ctx.db, player, result.propid) + count > result.maxnum)
        return refuse("max_error");
    if (!Accounts::addMoney(ctx.db, player, -result.fmoney * count)) return refuse("money_error");
    // Material goes first, and the short circuit means no result is added when taking it fails.
    if (!EconomyStore::addItem(ctx.db, player, material.propid, -result.synthesis * count) ||
        !EconomyStore::addItem(ctx.db, player, result.propid, count))
        return refuse("update_error");
    // The package opens synthesis from these two kinds of material only; one synthesis counts
    // once, whatever the number of pieces made.
    if (material.proptype == kMaterial &&
        !TaskProgress::count(ctx.db, player, TaskAction::Synthesis))
        return refuse("update_error");
    if ((material.proptype == kBookA || material.proptype == kBookB) &&
        !TaskProgress::count(ctx.db, player, TaskAction::BookSynthesis))
        return refuse("update_error");
    JsonObjectBuilder reply;
    // On this path "0" is the success state, unlike the "success" used by the other replies.
    reply.set("type", "synthesis").set("state", "0");
    return reply.toString();
}

std::string useProp(RequestContext& ctx) {
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return refuseUse(ctx, "user_error");
    const std::string& form = ctx.body.get("prop");
    // A missing "propid" becomes -1 rather than 0, because 0 would switch off the comparison in
    // useByHolding.
    if (form == "0") return useByHolding(ctx, player, EconomyRequest::intField(ctx, "propid", -1));
    if (form == "9") return useByHolding(ctx, player, 0);
    if (form == "10") return openPackageBox(ctx, player);
    if (form == "2") return synthesise(ctx, player);
    return refuseUse(ctx, "prop_error");
}

// Previews a box without spending or granting anything, so no player is looked up.
std::string selBoxProp(RequestContext& ctx) {
    JsonArrayBuilder props;
    for (const auto& [propid, number] :
         EconomyStore::boxContents(ctx.db, EconomyRequest::intField(ctx, "boxid", 0))) {
        JsonObjectBuilder o;
        o.set("propid", propid).set("number", number);
        props.push(o);
    }
    JsonObjectBuilder reply;
    reply.set("state", "success").set("boxprops", props);
    return reply.toString();
}

std::string openActivityBox(RequestContext& ctx) {
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return EconomyRequest::refuse(ctx, "user_error");
    int64_t activity = 0, boxPropid = 0, maxActivity = 0, next = 0;
    {
        // The join finds the box the player is currently working towards. There is no row when the
        // player has no state or its boxid matches no box.
        Statement st(ctx.db,
                     "SELECT s.activity, b.box_propid, b.maxactivity, b.next_boxid "
                     "FROM eco_player_state s JOIN eco_activity_boxes b ON b.boxid = s.boxid "
                     "WHERE s.player_id = ?");
        st.bind(1, player);
        if (!st.step()) return EconomyRequest::refuse(ctx, "box_error");
        activity = st.columnInt(0);
        boxPropid = st.columnInt(1);
        maxActivity = st.columnInt(2);
        next = st.columnInt(3);
    }
    // Despite its name, the request's "boxid" is compared with the box's propid, not with the
    // boxid key of eco_activity_boxes.
    if (EconomyRequest::intField(ctx, "boxid", 0) != boxPropid)
        return EconomyRequest::refuse(ctx, "box_error");
    if (activity < maxActivity) return EconomyRequest::refuse(ctx, "activity_error");
    if (!EconomyStore::grantBox(ctx.db, player, boxPropid))
        return EconomyRequest::refuse(ctx, "update_error");
    {
        // Activity restarts at 0 and any surplus is dropped: 120 points on a box that needs 100
        // leave 0, not 20.
        Statement st(ctx.db,
                     "UPDATE eco_player_state SET activity = 0, boxid = ? WHERE player_id = ?");
        st.bind(1, next).bind(2, player);
        if (!st.run()) return EconomyRequest::refuse(ctx, "update_error");
    }
    Statement st(ctx.db,
                 "SELECT boxid, box_propid, maxactivity FROM eco_activity_boxes WHERE boxid = ?");
    st.bind(1, next);
    JsonObjectBuilder boxmap;
    // When the next box has no row, boxmap stays empty and the reply is still a success, as the
    // current box has been granted.
    if (st.step())
        boxmap.set("boxid", st.columnInt(0))
            .set("propid", st.columnInt(1))
            .set("maxactivity", st.columnInt(2));
    JsonObjectBuilder reply;
    reply.set("state", "success").set("boxmap", boxmap);
    return reply.toString();
}

}  // namespace

void ItemUseService::registerHandlers(Router& router) {
    router.add("/buy", "useProp", useProp);
    router.add("/buy", "selboxprop", selBoxProp);
    router.add("/task", "openbox", openActivityBox);
}
