#include "server/LoginService.h"

#include "server/Accounts.h"
#include "server/DanTiers.h"
#include "server/Json.h"
#include "server/Router.h"
#include "server/ServerClock.h"
#include "util/Utf8.h"

#include "server/economy/EconomyProfile.h"

namespace {

constexpr size_t kMaxLoginId = 128;
constexpr size_t kMaxNickname = 64;
constexpr size_t kMaxHeadUrl = 512;

// A visitor has no avatar, yet its sign-in sends the bare size ("96") in its place. Only a
// web address is kept, so that no client downloads "96" and rankings never wait for it.
bool isImageAddress(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string handleLogin(RequestContext& ctx) {
    const std::string& openid = ctx.body.get("openid");
    if (openid.empty() || openid.size() > kMaxLoginId) {
        ctx.status = 400;
        return jsonError(openid.empty() ? "missing openid" : "openid too long");
    }
    const std::string& nickname = ctx.body.get("nickname");
    const std::string& sex = ctx.body.get("sex");
    const std::string& sentHeadimg = ctx.body.get("headimgurl");
    if (vd::utf8::length(nickname) > kMaxNickname || sentHeadimg.size() > kMaxHeadUrl || sex.size() > 8) {
        ctx.status = 400;
        return jsonError("profile field too long");
    }
    const std::string headimg = isImageAddress(sentHeadimg) ? sentHeadimg : "";
    std::string kind;
    bool created = false;
    int64_t playerId = Accounts::findForLogin(ctx.db, openid, kind);
    if (playerId == 0) playerId = Accounts::findOrCreate(ctx.db, openid, kind, ctx.nowMillis, created);
    if (playerId == 0) {
        ctx.status = 500;
        return jsonError("account unavailable");
    }
    if (created) EconomyProfile::onNewPlayer(ctx.db, playerId);
    // The profile the client sends is its latest; empty fields keep what is stored. A login
    // that changes nothing writes nothing (last_login is kept to the minute), so returning
    // players do not each wait for a disk sync. The stored row is read anyway for the reply,
    // so whether to write is decided on it rather than by an UPDATE that matches no row.
    PlayerRecord p;
    if (!Accounts::load(ctx.db, playerId, p)) {
        ctx.status = 500;
        return jsonError("account unavailable");
    }
    const bool changed = (!nickname.empty() && nickname != p.nickname) || (!sex.empty() && sex != p.sex) ||
                         (!headimg.empty() && headimg != p.headimg) || ctx.nowMillis - p.lastLogin >= 60000;
    if (changed) {
        Statement up(ctx.db,
                     "UPDATE players SET nickname = CASE WHEN ?1 = '' THEN nickname ELSE ?1 END, "
                     "sex = CASE WHEN ?2 = '' THEN sex ELSE ?2 END, "
                     "headimg = CASE WHEN ?3 = '' THEN headimg ELSE ?3 END, last_login = ?4 WHERE id = ?5");
        up.bind(1, nickname).bind(2, sex).bind(3, headimg).bind(4, ctx.nowMillis).bind(5, playerId);
        if (!up.run() || !Accounts::load(ctx.db, playerId, p)) {
            ctx.status = 500;
            return jsonError("account unavailable");
        }
    }
    JsonObjectBuilder reply;
    reply.set("state", "success");
    LoginService::appendProfile(ctx.db, p, ctx.nowMillis, reply);
    return std::move(reply).toString();
}

}  // namespace

void LoginService::appendProfile(Database& db, int64_t playerId, int64_t nowMillis, JsonObjectBuilder& reply) {
    PlayerRecord p;
    if (Accounts::load(db, playerId, p)) appendProfile(db, p, nowMillis, reply);
}

void LoginService::appendProfile(Database& db, const PlayerRecord& p, int64_t nowMillis, JsonObjectBuilder& reply) {
    const int64_t playerId = p.id;
    reply.set("useridshare", p.token).set("publicid", p.publicId).set("nickname", p.nickname);
    // The client reads "0" as a region not chosen yet.
    reply.set("country", p.country)
        .set("province", p.province.empty() ? "0" : p.province)
        .set("city", p.city.empty() ? "0" : p.city);
    reply.set("dan", p.dan).set("star", p.star).set("money", p.money).set("lv", p.lv).set("exp", p.exp);
    reply.set("vip", p.vip).set("diamond", p.diamond).set("sex", p.sex).set("headimgurl", p.headimg);
    reply.set("ctime", ServerClock::dateTimeText(nowMillis)).set("unlock", p.unlockDan);
    JsonArrayBuilder pklist;
    for (const DanTier& tier : DanTiers::all(db)) {
        JsonObjectBuilder row;
        row.set("dan", tier.dan).set("pkmoney", tier.pkmoney).set("name", tier.name).set("stars", tier.stars);
        pklist.push(row);
    }
    reply.set("pklist", pklist);
    EconomyProfile::appendLoginMembers(db, playerId, nowMillis, reply);
}

void LoginService::registerHandlers(Router& router) { router.add("/login", "login", handleLogin); }
