/*
 * Serves the country and province rankings and records a player's home region. Both rankings run
 * through one function, which reads a page of players in SQL order and asks RankIndex for the
 * caller's own place. The region stored by addArea is what the province ranking filters on, so a
 * player without one gets empty results there.
 */
#include "server/economy/RankService.h"

#include <rapidjson/document.h>

#include <fstream>
#include <sstream>

#include "server/Accounts.h"
#include "server/Database.h"
#include "server/Json.h"
#include "server/RankIndex.h"
#include "server/Router.h"
#include "server/ServerLog.h"
#include "server/Statement.h"
#include "server/economy/EconomyRequest.h"

namespace {

// The limit is in bytes, not characters: of three-byte UTF-8 characters, 19 fit (57 bytes) and 20
// do not.
constexpr size_t kMaxAreaNameBytes = 59;

// Both the empty string and "0" mean that no region is set; the UPDATE in addArea tests for the
// same two values.
bool regionSet(const std::string& text) { return !text.empty() && text != "0"; }

// Rank order: higher dan, then more stars, then higher score; the older account first on a tie.
const char* const kOrder = "dan DESC, star DESC, score DESC, public_id ASC";

// The column numbers follow the SELECT list in ranking, so the two must change together. The place
// is passed in because the query does not number its rows.
JsonObjectBuilder row(const Statement& st, int64_t place) {
    JsonObjectBuilder o;
    std::string city = st.columnText(4);
    o.set("userid", st.columnInt(0))
        .set("nickname", st.columnText(1))
        .set("dan", st.columnInt(2))
        .set("star", st.columnInt(3))
        .set("i", place)
        .set("city", regionSet(city) ? city : "0")
        .set("headimgurl", st.columnText(5));
    return o;
}

std::string ranking(RequestContext& ctx, bool province, const char* suffix) {
    int64_t player = EconomyRequest::player(ctx);
    PlayerRecord me;
    if (player == 0 || !Accounts::load(ctx.db, player, me))
        return EconomyRequest::refuse(ctx, "user_error");
    int64_t page = EconomyRequest::intField(ctx, "page", 1);
    // An out-of-range page falls back to the first one instead of being refused.
    if (page < 1 || page > 1000) page = 1;

    JsonArrayBuilder rows;
    JsonObjectBuilder mine;
    bool ranked = !province || regionSet(me.province);
    if (ranked) {
        // The parameters are numbered so that LIMIT and OFFSET stay at 2 and 3 when the country
        // ranking leaves ?1 out.
        std::string where = province ? " WHERE province = ?1" : "";
        Statement list(ctx.db, "SELECT public_id, nickname, dan, star, city, headimg FROM players" +
                                   where + " ORDER BY " + kOrder + " LIMIT ?2 OFFSET ?3");
        if (province) list.bind(1, me.province);
        // With 50 rows to a page, page 3 has offset 100 and its places start at 101.
        int64_t offset = (page - 1) * RankService::kPageSize;
        list.bind(2, static_cast<int64_t>(RankService::kPageSize)).bind(3, offset);
        for (int64_t place = offset + 1; list.step(); ++place) rows.push(row(list, place));

        // The caller may be on another page, so the place is found separately. It has to follow
        // the same order as kOrder, or it would disagree with the list. An empty province asks for
        // the whole country.
        const int64_t place =
            RankIndex::position(ctx.db, province ? me.province : std::string(), me.dan, me.star, me.score, me.publicId);
        mine.set("i", place)
            .set("userid", me.publicId)
            .set("nickname", me.nickname)
            .set("dan", me.dan)
            .set("star", me.star)
            .set("city", regionSet(me.city) ? me.city : "0")
            .set("headimgurl", me.headimg);
    }
    // Both keys are sent even when the player is unranked; they then hold an empty object and an
    // empty array.
    JsonObjectBuilder reply;
    reply.set("state", "success")
        .set(std::string("myranks_") + suffix, mine)
        .set(std::string("ranks_") + suffix, rows);
    return reply.toString();
}

std::string getRank(RequestContext& ctx) { return ranking(ctx, false, "3"); }
std::string getRank2(RequestContext& ctx) { return ranking(ctx, true, "2"); }

// Checks the pair against the client's region file when the server has it.
bool knownRegion(const ServerConfig& config, const std::string& province, const std::string& city) {
    std::ifstream in(config.resDir + "/aera.json", std::ios::binary);
    // Without the file there is nothing to compare with, so any pair is accepted.
    if (!in) return true;
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    // Iterative parsing keeps deeply nested input from using up the call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.str().c_str());
    if (doc.HasParseError() || !doc.IsArray()) {
        ServerLog::error("aera.json is not a JSON array; region names are not checked");
        return true;
    }
    // Gives an empty string for a missing or non-string member. HasMember comes first because
    // operator[] must not be used on a missing key in RapidJSON.
    auto str = [](const rapidjson::Value& v, const char* key) -> std::string {
        return v.IsObject() && v.HasMember(key) && v[key].IsString() ? v[key].GetString()
                                                                     : std::string();
    };
    std::string provinceId;
    // Provinces are the entries with pid "0". A city points to its province through pid: if the
    // province's areaid is "12", the city's pid must be "12".
    for (const auto& v : doc.GetArray())
        if (str(v, "pid") == "0" && str(v, "areaname") == province) provinceId = str(v, "areaid");
    // An empty id must stop here, or it would match entries that have no pid.
    if (provinceId.empty()) return false;
    for (const auto& v : doc.GetArray())
        if (str(v, "pid") == provinceId && str(v, "areaname") == city) return true;
    return false;
}

std::string addArea(RequestContext& ctx) {
    auto refuse = [&](const std::string& msg) {
        JsonObjectBuilder reply;
        reply.setBool("state", false).set("msg", msg);
        return EconomyRequest::refuse(ctx, reply);
    };
    int64_t player = EconomyRequest::player(ctx);
    if (player == 0) return refuse("unknown player");
    // The province arrives under the key "practice".
    const std::string& province = ctx.body.get("practice");
    const std::string& city = ctx.body.get("city");
    if (!regionSet(province) || !regionSet(city) || province.size() > kMaxAreaNameBytes ||
        city.size() > kMaxAreaNameBytes)
        return refuse("bad region");
    if (!knownRegion(ctx.config, province, city)) return refuse("unknown region");
    // The region is set once in an account's life.
    Statement st(ctx.db,
                 "UPDATE players SET province = ?, city = ? "
                 "WHERE id = ? AND province IN ('', '0') AND city IN ('', '0')");
    st.bind(1, province).bind(2, city).bind(3, player);
    if (!st.run()) return refuse("database error");
    // An UPDATE that matches no row still runs without error, so the change count is what reveals
    // a region set earlier. Having the test in the WHERE clause makes check and write one step.
    if (ctx.db.changes() != 1) return refuse("region already set");
    JsonObjectBuilder reply;
    reply.setBool("state", true);
    return reply.toString();
}

}  // namespace

void RankService::registerHandlers(Router& router) {
    router.add("/buy", "getrank", getRank);
    router.add("/buy", "getrank2", getRank2);
    router.add("/buy", "addarea", addArea);
}
