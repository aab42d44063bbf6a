/*
 * Serves the practice requests under "/sub": a random page of questions for a level, a counter of
 * correct answers, and the purchase of the next level. Malformed input gets status 400, while a
 * well-formed request that cannot be granted gets a reply with state false and marks the request
 * for rollback. The two player requests resolve the "userid" token to a player before they touch
 * that player's row.
 */
#include "server/PracticeService.h"

#include <algorithm>
#include <random>

#include "server/Accounts.h"
#include "server/DanTiers.h"
#include "server/Json.h"
#include "server/QuestionBank.h"
#include "server/Router.h"

namespace {

std::string badRequest(RequestContext& ctx, const std::string& msg) {
    ctx.status = 400;
    return jsonError(msg);
}

// Leaves the HTTP status alone, unlike badRequest, and sets the rollback flag, which matters in
// handleUnlock, where coins may already have been taken when a later step fails.
std::string refuse(RequestContext& ctx, const std::string& msg) {
    ctx.rollback = true;
    JsonObjectBuilder reply;
    reply.setBool("state", false).set("msg", msg);
    return reply.toString();
}

std::string handleGetPractice(RequestContext& ctx) {
    int64_t dan = 0;
    int64_t pagecount = 10;
    if (!ctx.body.getInt("dan", dan)) return badRequest(ctx, "missing or bad dan");
    if (ctx.body.has("pagecount") && !ctx.body.getInt("pagecount", pagecount))
        return badRequest(ctx, "bad pagecount");
    if (dan < DanTiers::kMinDan || dan > DanTiers::kMaxDan) return badRequest(ctx, "dan out of range");
    // An odd page size is adjusted rather than refused: 0 becomes 1 and 500 becomes 50. The page
    // can still be shorter when the bank holds fewer questions of the chosen difficulty.
    pagecount = std::clamp<int64_t>(pagecount, 1, PracticeService::kMaxPage);
    // One generator per thread, seeded once, so requests on different threads share no generator
    // state and need no lock for it.
    static thread_local std::mt19937 rng{std::random_device{}()};
    JsonArrayBuilder list;
    for (const QuestionRecord& q : QuestionBank::randomForDan(ctx.db, static_cast<int>(dan), static_cast<int>(pagecount), rng))
        list.push(QuestionBank::toJson(q));
    JsonObjectBuilder reply;
    reply.set("state", "success").set("list", list);
    return reply.toString();
}

std::string handleAddAnswer(RequestContext& ctx) {
    if (!ctx.body.has("userid")) return badRequest(ctx, "missing userid");
    int64_t player = Accounts::playerForToken(ctx.db, ctx.body.get("userid"));
    if (player == 0) return refuse(ctx, "unknown player");
    // The report names no question, so it only counts; it pays nothing that could be forged.
    Statement st(ctx.db, "UPDATE players SET practice_correct = practice_correct + 1 WHERE id = ?");
    st.bind(1, player);
    if (!st.run()) return refuse(ctx, "not recorded");
    JsonObjectBuilder reply;
    reply.setBool("state", true);
    return reply.toString();
}

std::string handleUnlock(RequestContext& ctx) {
    if (!ctx.body.has("userid")) return badRequest(ctx, "missing userid");
    int64_t dan = 0;
    int64_t money = 0;
    if (!ctx.body.getInt("dan", dan)) return badRequest(ctx, "missing or bad dan");
    if (!ctx.body.getInt("money", money)) return badRequest(ctx, "missing or bad money");
    int64_t player = Accounts::playerForToken(ctx.db, ctx.body.get("userid"));
    if (player == 0) return refuse(ctx, "unknown player");
    PlayerRecord p;
    if (!Accounts::load(ctx.db, player, p)) return refuse(ctx, "unknown player");
    // Only the level right after the open limit can be bought, at the server's price.
    const int64_t open = std::max(p.dan, p.unlockDan);
    if (dan != open + 1 || dan > DanTiers::kMaxDan) return refuse(ctx, "level not offered");
    const int64_t price = PracticeService::unlockPrice(ctx.config, static_cast<int>(dan));
    // The client sends the price it showed the player; a mismatch is refused, so nobody is charged
    // an amount other than the one sent.
    if (money != price) return refuse(ctx, "price changed");
    if (!Accounts::addMoney(ctx.db, player, -price)) return refuse(ctx, "not enough coins");
    Statement st(ctx.db, "UPDATE players SET unlock_dan = ? WHERE id = ?");
    st.bind(1, dan).bind(2, player);
    if (!st.run()) return refuse(ctx, "not recorded");
    JsonObjectBuilder reply;
    reply.setBool("state", true).set("unlock", dan).set("money", Accounts::money(ctx.db, player));
    return reply.toString();
}

}  // namespace

int64_t PracticeService::unlockPrice(const ServerConfig& config, int dan) {
    static const int64_t kDefaults[10] = {0, 0, 500, 1000, 1500, 2000, 3000, 4000, 5000, 6000};
    // Also keeps the index inside kDefaults, whose first two entries are mere padding. For dan 4
    // the key is "UnlockDanMoney4" and the default 1500; a negative configured price falls back to
    // the default, while 0 is accepted.
    if (dan < 2 || dan > 9) return 0;
    long long price = config.contentInt("UnlockDanMoney" + std::to_string(dan), kDefaults[dan]);
    return price < 0 ? kDefaults[dan] : price;
}

void PracticeService::registerHandlers(Router& router) {
    router.add("/sub", "getpractice", handleGetPractice);
    router.add("/sub", "addanswer", handleAddAnswer);
    router.add("/sub", "unlock", handleUnlock);
}
