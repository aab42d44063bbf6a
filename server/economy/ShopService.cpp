/*
 * Lists a player's holdings, sells catalogue items and exchanges diamonds for coins. Prices come
 * from the catalogue, and exchange and reward figures must match the configuration, so a client's
 * numbers select an offer but do not set it. Payment is taken before goods or coins are added. The
 * diamoney handler has two uses: a diamond amount of 0 leads to the share reward instead of an
 * exchange.
 */
#include "server/economy/ShopService.h"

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

std::string getThisPro(RequestContext& ctx) {
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return EconomyRequest::refuse(ctx, "user_error");
    JsonObjectBuilder reply;
    reply.set("state", "success").set("thispro", EconomyStore::ownedRecords(ctx.db, player));
    return reply.toString();
}

// Row id and count are read from the database here, so addProToUser has to call this after adding
// the item for the reply to show the new holding.
JsonObjectBuilder holdingRecord(Database& db, int64_t player, const CatalogItem& it) {
    std::string sdate, activation = "0";
    {
        Statement st(
            db,
            "SELECT sdate, activation FROM eco_player_items WHERE player_id = ? AND propid = ?");
        st.bind(1, player).bind(2, it.propid);
        // Without a holding row, sdate stays empty and activation stays "0".
        if (st.step()) {
            sdate = st.columnText(0);
            activation = std::to_string(st.columnInt(1));
        }
    }
    JsonObjectBuilder o;
    o.set("propname", it.propname)
        .set("text", it.text)
        .set("prop", it.prop)
        .set("proptouserid", EconomyStore::holdingId(db, player, it.propid))
        .set("number", EconomyStore::count(db, player, it.propid))
        .set("date", it.date)
        .set("proptype", it.proptype)
        .set("fmoney", it.fmoney)
        .set("maxnum", it.maxnum)
        .set("propid", it.propid)
        .set("synthesis", it.synthesis)
        .set("pid", it.pid)
        .set("sdate", sdate)
        .set("imgurl", it.imgurl)
        .set("quality", it.quality)
        .set("activation", activation);
    return o;
}

std::string addProToUser(RequestContext& ctx) {
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return EconomyRequest::refuse(ctx, "add_error");
    CatalogItem item;
    int64_t propid = EconomyRequest::intField(ctx, "propid", 0);
    // Only items with status 1 can be bought; others are refused even though they are in the
    // catalogue.
    if (!EconomyStore::findItem(ctx.db, propid, item) || item.status != 1)
        return EconomyRequest::refuse(ctx, "add_error");
    int64_t number = EconomyRequest::intField(ctx, "number", 0);
    if (number < 1 || number > item.maxnum) return EconomyRequest::refuse(ctx, "add_error");

    // The price follows the item's currency whatever button was used, as the client
    // deducts it that way; "moneytype" is not trusted.
    bool coins = item.money != 0;
    // Any non-zero coin price wins: an item with money 200 and smoney 5 is sold for 200 coins.
    int64_t unit = coins ? item.money : item.smoney;
    // A price of 0 would give the item away, and a negative one would turn the charge below into a
    // credit.
    if (unit <= 0) return EconomyRequest::refuse(ctx, "add_error");
    int64_t total = unit * number;
    // The total is passed as a negative change: 3 pieces at 200 give -600. A false result is
    // reported as money_error before any item is added.
    bool paid = coins ? Accounts::addMoney(ctx.db, player, -total)
                      : Accounts::addDiamond(ctx.db, player, -total);
    if (!paid) return EconomyRequest::refuse(ctx, "money_error");
    if (!EconomyStore::addItem(ctx.db, player, propid, number) ||
        !TaskProgress::count(ctx.db, player, TaskAction::Purchase))
        return EconomyRequest::refuse(ctx, "update_error");

    JsonObjectBuilder reply;
    // Balances are read after the payment, so the client receives the new figures.
    reply.set("state", "success")
        .set("thisprop", holdingRecord(ctx.db, player, item))
        .set("money", Accounts::money(ctx.db, player))
        .set("diamond", Accounts::diamond(ctx.db, player));
    return reply.toString();
}

// A coin pack of the client's list: "DiaMoney1".."DiaMoney6" hold "<diamonds>-<coins>".
bool isCoinPack(const ServerConfig& config, int64_t diamonds, int64_t coins) {
    // The comparison is on exact text: 10 diamonds for 1000 coins must be configured as "10-1000",
    // without spaces or leading zeros.
    std::string wanted = std::to_string(diamonds) + "-" + std::to_string(coins);
    for (int k = 1; k <= 6; ++k)
        if (config.contentValue("DiaMoney" + std::to_string(k)) == wanted) return true;
    return false;
}

std::string shareReward(RequestContext& ctx, int64_t player) {
    // Without a money figure, or with 0, the client only reports the share.
    const std::string& moneyText = ctx.body.get("money");
    // Text that is present but is not a number is refused instead of being treated as 0.
    int64_t money = 0;
    if (!moneyText.empty() && !ctx.body.getInt("money", money))
        return EconomyRequest::refuse(ctx, "money_error");
    if (money == 0) return jsonState("success");
    // The amount is not 0 at this point, so the default of 0 refuses every reward when
    // ShareAddMoney is not configured.
    if (money != ctx.config.contentInt("ShareAddMoney", 0))
        return EconomyRequest::refuse(ctx, "money_error");

    // The claim is recorded before the coins are paid. A repeated claim is ignored by the INSERT
    // without an error, so run succeeds and changes() shows whether this request made the claim.
    Statement claim(
        ctx.db,
        "INSERT OR IGNORE INTO eco_daily_claims(player_id, day, what) VALUES(?, ?, 'share')");
    claim.bind(1, player).bind(2, EconomyClock::dayNumber(ctx.nowMillis));
    if (!claim.run()) return EconomyRequest::refuse(ctx, "update_error");
    if (ctx.db.changes() != 1) return EconomyRequest::refuse(ctx, "share_error");
    if (!Accounts::addMoney(ctx.db, player, money))
        return EconomyRequest::refuse(ctx, "update_error");
    return jsonState("success");
}

std::string diamoney(RequestContext& ctx) {
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return EconomyRequest::refuse(ctx, "user_error");
    int64_t diamonds = 0;
    // The diamond figure has to be present and readable; a missing one is an error and does not
    // count as the 0 that selects the share reward.
    if (!ctx.body.getInt("smoney", diamonds) || diamonds < 0)
        return EconomyRequest::refuse(ctx, "money_error");
    if (diamonds == 0) return shareReward(ctx, player);

    int64_t coins = 0;
    // The short circuit makes sure that coins has been read and is positive before it is looked up
    // as a pack.
    if (!ctx.body.getInt("money", coins) || coins <= 0 || !isCoinPack(ctx.config, diamonds, coins))
        return EconomyRequest::refuse(ctx, "money_error");
    // Diamonds are taken first, so a player who cannot pay is stopped before any coins are
    // credited.
    if (!Accounts::addDiamond(ctx.db, player, -diamonds))
        return EconomyRequest::refuse(ctx, "money_error");
    if (!Accounts::addMoney(ctx.db, player, coins))
        return EconomyRequest::refuse(ctx, "update_error");
    return jsonState("success");
}

}  // namespace

void ShopService::registerHandlers(Router& router) {
    router.add("/buy", "getthispro", getThisPro);
    router.add("/buy", "addProToUser", addProToUser);
    router.add("/buy", "diamoney", diamoney);
}
