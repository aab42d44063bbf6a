/*
 * Gives the economy handlers one way to resolve the player, read optional numbers and refuse a
 * request; both refusals set the rollback flag before building the reply.
 */
#include "server/economy/EconomyRequest.h"

#include "server/Accounts.h"
#include "server/Json.h"
#include "server/Router.h"
#include "server/economy/EconomyStore.h"

int64_t EconomyRequest::player(RequestContext& ctx) {
    int64_t id = Accounts::playerForToken(ctx.db, ctx.body.get("userid"));
    // A known player whose economy rows cannot be made is also reported as 0, so a caller's single
    // check for 0 covers both cases.
    if (id != 0 && !EconomyStore::ensurePlayer(ctx.db, id)) return 0;
    return id;
}

int64_t EconomyRequest::intField(const RequestContext& ctx, const std::string& name,
                                 int64_t fallback) {
    int64_t v = 0;
    return ctx.body.getInt(name, v) ? v : fallback;
}

std::string EconomyRequest::refuse(RequestContext& ctx, const JsonObjectBuilder& reply) {
    ctx.rollback = true;
    return reply.toString();
}

std::string EconomyRequest::refuse(RequestContext& ctx, const std::string& state) {
    ctx.rollback = true;
    return jsonState(state);
}
