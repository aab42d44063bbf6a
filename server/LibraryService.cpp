/*
 * Handles the life of a player-written question: submission, rating by other players, and then
 * deletion if refused or a reward if accepted. Each handler reads form fields from the
 * RequestContext, turns the userid token into a player id, works on two SQL tables and returns
 * JSON text. The review column drives the flow: rows start under review, the third rating moves
 * them to accepted or refused, and only an accepted row holds a reward to collect. Handlers that
 * write refuse through helpers that set ctx.rollback, so a refusal halfway asks for the earlier
 * writes to be undone.
 */
#include "server/LibraryService.h"

#include <algorithm>
#include <random>
#include <set>

#include "server/Accounts.h"
#include "server/Json.h"
#include "server/Router.h"
#include "util/Utf8.h"

#include "server/economy/EconomyClock.h"
#include "server/economy/EconomyStore.h"

namespace {

// Order matters, as the second step alters the table made by the first. The default of 1 for
// review equals LibraryService::kUnderReview, so the two must change together. The index on
// reward_taken_at covers only rows with reward_taken = 1, so a query must carry that same
// condition to use it, as the daily count in handlePropReceive does.
const std::vector<std::string> kSteps = {
    R"SQL(
CREATE TABLE library_questions(
  id INTEGER PRIMARY KEY,
  author_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
  category TEXT NOT NULL,
  title TEXT NOT NULL,
  a TEXT NOT NULL, b TEXT NOT NULL, c TEXT NOT NULL, d TEXT NOT NULL,
  review INTEGER NOT NULL DEFAULT 1,
  good INTEGER NOT NULL DEFAULT 0,
  bad INTEGER NOT NULL DEFAULT 0,
  noexist INTEGER NOT NULL DEFAULT 0,
  reward_money INTEGER NOT NULL DEFAULT 0,
  reward_propid INTEGER NOT NULL DEFAULT 0,
  reward_taken INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX library_by_author ON library_questions(author_id, review);
CREATE INDEX library_by_review ON library_questions(review);
CREATE TABLE library_ratings(
  question_id INTEGER NOT NULL REFERENCES library_questions(id) ON DELETE CASCADE,
  player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
  verdict TEXT NOT NULL,
  PRIMARY KEY(question_id, player_id)
);
)SQL",
    R"SQL(
ALTER TABLE library_questions ADD COLUMN reward_taken_at INTEGER NOT NULL DEFAULT 0;
CREATE INDEX library_by_author_time ON library_questions(author_id, created_at);
CREATE INDEX library_rewards_by_time ON library_questions(author_id, reward_taken_at) WHERE reward_taken = 1;
)SQL",
};

// Midnight (China time) of the day `nowMillis` is in, for the per-day caps.
int64_t dayStartMillis(int64_t nowMillis) {
    // The offset is subtracted because the day number counts local days while the stored times are
    // UTC milliseconds. With an offset of 28800 seconds, day 1 starts at (86400 - 28800) * 1000 =
    // 57600000.
    return (EconomyClock::dayNumber(nowMillis) * 86400 - EconomyClock::kOffsetSeconds) * 1000;
}

// The SQL must take the player as its first placeholder and the start time as its second. A
// missing row counts as 0.
int64_t countSince(Database& db, const char* sql, int64_t player, int64_t since) {
    Statement st(db, sql);
    st.bind(1, player).bind(2, since);
    return st.step() ? st.columnInt(0) : 0;
}

// Meant for malformed requests, answered before the handler has written anything, so it sets
// status 400 and leaves ctx.rollback alone.
std::string badRequest(RequestContext& ctx, const std::string& msg) {
    ctx.status = 400;
    return jsonError(msg);
}

// The HTTP status stays as it was, so the client learns of the refusal from a JSON boolean false
// in state. handleAddPoetry uses this form because its success reply has a boolean state too.
std::string refuseBool(RequestContext& ctx, const std::string& msg) {
    ctx.rollback = true;
    JsonObjectBuilder reply;
    reply.setBool("state", false).set("msg", msg);
    return reply.toString();
}

// Like refuseBool, but state is a word chosen by the caller: "fail" when deleting or collecting,
// "norated" when rating.
std::string refuseText(RequestContext& ctx, const std::string& state, const std::string& msg) {
    ctx.rollback = true;
    JsonObjectBuilder reply;
    reply.set("state", state).set("msg", msg);
    return reply.toString();
}

// Stops at the first absent name, so the order of the list decides which one is reported. On
// success, missing is left untouched.
bool requireFields(const FormBody& body, std::initializer_list<const char*> names, std::string& missing) {
    for (const char* n : names)
        if (!body.has(n)) {
            missing = n;
            return false;
        }
    return true;
}

// "12-15-20" into ids; false on anything but distinct positive decimals.
bool parseIdList(const std::string& text, std::vector<int64_t>& out) {
    // After a false return, out may still hold the ids read before the bad piece, so callers must
    // not use it then.
    out.clear();
    std::set<int64_t> seen;
    size_t pos = 0;
    // The bound includes text.size() so that an empty text or a trailing dash yields one more,
    // empty piece and is rejected: for "12-" the second round starts at 3, the size of the text.
    while (pos <= text.size()) {
        size_t dash = text.find('-', pos);
        if (dash == std::string::npos) dash = text.size();
        std::string piece = text.substr(pos, dash - pos);
        // Eighteen digits stay below the int64 maximum of about 9.2e18, so stoll cannot overflow,
        // and the digit check means it cannot throw for lack of a number.
        if (piece.empty() || piece.size() > 18 || piece.find_first_not_of("0123456789") != std::string::npos)
            return false;
        int64_t id = std::stoll(piece);
        // Duplicates are compared as numbers, so "7-007" is rejected as well. handlePropReceive
        // relies on this to add each question's reward once.
        if (id <= 0 || !seen.insert(id).second) return false;
        out.push_back(id);
        pos = dash + 1;
        if (dash == text.size()) break;
    }
    return !out.empty() && out.size() <= 100;
}

// The cheap checks and the daily cap come before the insert, which is the only write. A missing
// field gives status 400, while a bad value or a reached limit gives state false.
std::string handleAddPoetry(RequestContext& ctx) {
    std::string missing;
    if (!requireFields(ctx.body, {"title", "answer_yes", "A", "B", "C", "D", "category", "userid"}, missing))
        return badRequest(ctx, "missing " + missing);
    int64_t player = Accounts::playerForToken(ctx.db, ctx.body.get("userid"));
    if (player == 0) return refuseBool(ctx, "unknown player");
    // The count covers the author's questions in every review state and excludes the one being
    // sent, hence >=: with a limit of 5, a player with 5 rows today is refused the sixth.
    if (countSince(ctx.db, "SELECT COUNT(*) FROM library_questions WHERE author_id = ? AND created_at >= ?", player,
                   dayStartMillis(ctx.nowMillis)) >= ctx.config.dailySubmissions)
        return refuseBool(ctx, "daily submission limit");
    const std::string& category = ctx.body.get("category");
    if (category != "1" && category != "2" && category != "3" && category != "4")
        return refuseBool(ctx, "bad category");
    // Submissions always carry the right answer as A; the review shuffles the options.
    if (ctx.body.get("answer_yes") != "A") return refuseBool(ctx, "answer must be A");
    const std::string& title = ctx.body.get("title");
    if (title.empty() || vd::utf8::length(title) > LibraryService::kMaxTitleChars) return refuseBool(ctx, "bad title");
    for (const char* key : {"A", "B", "C", "D"}) {
        const std::string& v = ctx.body.get(key);
        if (v.empty() || vd::utf8::length(v) > LibraryService::kMaxAnswerChars)
            return refuseBool(ctx, std::string("bad answer ") + key);
    }
    // review, the vote counters and the reward columns are not named, so their defaults apply: the
    // question is under review with no votes and no reward.
    Statement st(ctx.db, "INSERT INTO library_questions(author_id, category, title, a, b, c, d, created_at) "
                         "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, player).bind(2, category).bind(3, title).bind(4, ctx.body.get("A")).bind(5, ctx.body.get("B"));
    st.bind(6, ctx.body.get("C")).bind(7, ctx.body.get("D")).bind(8, ctx.nowMillis);
    if (!st.run()) return refuseBool(ctx, "not stored");
    JsonObjectBuilder reply;
    // The id must be read before any other insert on this connection, which would replace it.
    reply.setBool("state", true).set("poetryid", ctx.db.lastInsertId());
    return reply.toString();
}

// An unknown player gets an empty mypoelist instead of an error; only a missing or bad field is
// refused.
std::string handleGetMyPoe(RequestContext& ctx) {
    if (!ctx.body.has("userid")) return badRequest(ctx, "missing userid");
    int64_t tab = 0;
    if (!ctx.body.getInt("poetype", tab)) return badRequest(ctx, "missing or bad poetype");
    // poetype is used directly as the review value in the query, so this range check depends on
    // the enum values being consecutive, 1 to 3.
    if (tab < LibraryService::kUnderReview || tab > LibraryService::kRefused) return badRequest(ctx, "bad poetype");
    JsonArrayBuilder list;
    int64_t player = Accounts::playerForToken(ctx.db, ctx.body.get("userid"));
    if (player != 0) {
        Statement st(ctx.db, "SELECT id, category, title, a, b, c, d, reward_money, reward_propid, reward_taken "
                             "FROM library_questions WHERE author_id = ? AND review = ? ORDER BY id DESC");
        st.bind(1, player).bind(2, tab);
        while (st.step()) {
            JsonObjectBuilder e;
            e.set("poetryid", st.columnInt(0)).set("category", st.columnText(1)).set("title", st.columnText(2));
            // Stored questions have their right answer in column a, because handleAddPoetry
            // accepts nothing but A, so the letter can be fixed here. Only handleGetPoetry
            // shuffles.
            e.set("answer_yes", "A").set("A", st.columnText(3)).set("B", st.columnText(4));
            e.set("C", st.columnText(5)).set("D", st.columnText(6));
            // Only an accepted question whose reward is still uncollected is open and gets protype
            // "0". Those under review or refused get "1", just like collected ones.
            const bool open = tab == LibraryService::kAccepted && st.columnInt(9) == 0;
            e.set("protype", open ? "0" : "1").set("money", st.columnInt(7)).set("propid", st.columnInt(8));
            list.push(e);
        }
    }
    JsonObjectBuilder reply;
    reply.set("mypoelist", list);
    return reply.toString();
}

std::string handleDeletePoe(RequestContext& ctx) {
    int64_t id = 0;
    if (!ctx.body.getInt("poetryid", id)) return badRequest(ctx, "missing or bad poetryid");
    // The request names no player, so only a refused question (dead for everyone) may go;
    // when a player is named it must be the author.
    int64_t owner = 0;
    int review = 0;
    {
        // The row is read first so that each reason for refusal gets its own message; the values
        // are copied out because the statement ends with this block.
        Statement st(ctx.db, "SELECT author_id, review FROM library_questions WHERE id = ?");
        st.bind(1, id);
        if (!st.step()) return refuseText(ctx, "fail", "no such question");
        owner = st.columnInt(0);
        review = static_cast<int>(st.columnInt(1));
    }
    if (review != LibraryService::kRefused) return refuseText(ctx, "fail", "only refused questions can be deleted");
    if (ctx.body.has("userid") && Accounts::playerForToken(ctx.db, ctx.body.get("userid")) != owner)
        return refuseText(ctx, "fail", "not your question");
    // The ratings refer to the question with ON DELETE CASCADE, so where foreign keys are enforced
    // they go with it.
    Statement del(ctx.db, "DELETE FROM library_questions WHERE id = ?");
    del.bind(1, id);
    if (!del.run()) return refuseText(ctx, "fail", "not deleted");
    return jsonState("success");
}

// Collects several rewards at once, all or none: the rows are read and summed, compared with the
// client's figures, checked against the daily cap, marked as taken, and only then paid out. A
// refusal at a later step sets ctx.rollback, which covers the marks and money already written.
std::string handlePropReceive(RequestContext& ctx) {
    std::string missing;
    if (!requireFields(ctx.body, {"userid", "propid", "poetryid", "money"}, missing))
        return badRequest(ctx, "missing " + missing);
    int64_t clientMoney = 0;
    if (!ctx.body.getInt("money", clientMoney)) return badRequest(ctx, "bad money");
    std::vector<int64_t> ids;
    if (!parseIdList(ctx.body.get("poetryid"), ids)) return badRequest(ctx, "bad poetryid");
    int64_t player = Accounts::playerForToken(ctx.db, ctx.body.get("userid"));
    if (player == 0) return refuseText(ctx, "fail", "unknown player");
    int64_t total = 0;
    std::string propids;
    std::vector<int64_t> items;
    // The author, the accepted state and the untaken reward are all part of the condition, so one
    // id that fails any of them refuses the whole batch.
    Statement st(ctx.db, "SELECT reward_money, reward_propid FROM library_questions "
                         "WHERE id = ? AND author_id = ? AND review = ? AND reward_taken = 0");
    for (int64_t id : ids) {
        st.reset();
        st.bind(1, id).bind(2, player).bind(3, static_cast<int64_t>(LibraryService::kAccepted));
        if (!st.step()) return refuseText(ctx, "fail", "no open reward");
        total += st.columnInt(0);
        items.push_back(st.columnInt(1));
        // The text follows the order of the ids and includes 0 for a row without an item. Two
        // rewards of 200 money and item 31 give a total of 400 and "31-31", and the client must
        // send exactly these.
        propids += (propids.empty() ? "" : "-") + std::to_string(items.back());
    }
    // The client adds its own sum on success, so a different figure means a stale list.
    if (clientMoney != total || ctx.body.get("propid") != propids) return refuseText(ctx, "fail", "stale rewards");
    // Counted before this batch is marked, so the batch size is added afterwards. With a limit of
    // 10 and 8 collected today, two ids pass (10) but three (11) are refused together.
    const int64_t today = countSince(ctx.db,
                                     "SELECT COUNT(*) FROM library_questions WHERE author_id = ? AND "
                                     "reward_taken = 1 AND reward_taken_at >= ?",
                                     player, dayStartMillis(ctx.nowMillis));
    if (today + static_cast<int64_t>(ids.size()) > ctx.config.dailyRewards)
        return refuseText(ctx, "fail", "daily reward limit");
    Statement mark(ctx.db, "UPDATE library_questions SET reward_taken = 1, reward_taken_at = ? "
                           "WHERE id = ? AND reward_taken = 0");
    for (int64_t id : ids) {
        mark.reset();
        mark.bind(1, ctx.nowMillis).bind(2, id);
        // The update repeats reward_taken = 0, so a changed-row count other than 1 means the
        // reward was no longer open, and nothing is paid for it.
        if (!mark.run() || ctx.db.changes() != 1) return refuseText(ctx, "fail", "already collected");
    }
    if (!Accounts::addMoney(ctx.db, player, total)) return refuseText(ctx, "fail", "not granted");
    // Items are granted one unit per question, so the same item id twice is added twice; 0 stands
    // for no item and is skipped.
    for (int64_t propid : items)
        if (propid != 0 && !EconomyStore::addItem(ctx.db, player, propid, 1))
            return refuseText(ctx, "fail", "item not granted");
    JsonObjectBuilder reply;
    // usermoney is read after addMoney, so it already includes the total.
    reply.set("state", "success").set("money", total).set("usermoney", Accounts::money(ctx.db, player));
    return reply.toString();
}

std::string handleGetPoetry(RequestContext& ctx) {
    // Reviewers never get their own questions nor ones they have rated; without a player
    // any question under review may come.
    int64_t player = ctx.body.has("userid") ? Accounts::playerForToken(ctx.db, ctx.body.get("userid")) : 0;
    // From a random id onwards (and round from the start), so the pick reads a few rows of
    // the review index instead of shuffling every question under review.
    int64_t maxId = 0;
    {
        // The highest id of the whole table, not only of questions under review, so the random
        // start may lie beyond the last candidate. The second pass below covers that case.
        Statement st(ctx.db, "SELECT COALESCE(MAX(id), 0) FROM library_questions");
        if (st.step()) maxId = st.columnInt(0);
    }
    // One generator per thread, seeded on first use, so threads share no generator state and need
    // no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // Gives 1 to maxId: with maxId 50 the remainder is 0 to 49, plus 1. An empty table gives 0,
    // which avoids a modulo by zero.
    const int64_t from = maxId > 0 ? static_cast<int64_t>(rng() % static_cast<uint64_t>(maxId)) + 1 : 0;
    // Player 0 matches no author and no rating, so for a request without a known player both
    // exclusions let every question through.
    Statement st(ctx.db,
                 "SELECT id, category, title, a, b, c, d FROM library_questions q WHERE review = ?1 "
                 "AND id >= ?3 AND author_id != ?2 AND NOT EXISTS (SELECT 1 FROM library_ratings r "
                 "WHERE r.question_id = q.id AND r.player_id = ?2) ORDER BY id LIMIT 1");
    st.bind(1, static_cast<int64_t>(LibraryService::kUnderReview)).bind(2, player).bind(3, from);
    if (!st.step()) {
        // The second pass starts at 0 and so sees every candidate. With questions 4 and 9 under
        // review and a start of 12, the first pass finds nothing and this one returns 4; only when
        // it also fails is the state "empty".
        st.reset();
        st.bind(1, static_cast<int64_t>(LibraryService::kUnderReview)).bind(2, player).bind(3, int64_t{0});
        if (!st.step()) return jsonState("empty");
    }
    std::vector<std::string> options = {st.columnText(3), st.columnText(4), st.columnText(5), st.columnText(6)};
    std::vector<int> order = {0, 1, 2, 3};
    // Indices are shuffled instead of the texts, so the right answer stays recognisable as index
    // 0. With order 2, 0, 3, 1 the letter A shows option c, B shows option a, and answer_yes
    // becomes "B".
    std::shuffle(order.begin(), order.end(), rng);
    static const char* kLetters[] = {"A", "B", "C", "D"};
    JsonObjectBuilder topic;
    topic.set("poetryid", st.columnInt(0)).set("category", st.columnText(1)).set("title", st.columnText(2));
    for (int i = 0; i < 4; ++i) {
        topic.set(kLetters[i], options[order[i]]);
        if (order[i] == 0) topic.set("answer_yes", kLetters[i]);
    }
    JsonObjectBuilder reply;
    reply.set("state", "success").set("topicpoe", topic);
    return reply.toString();
}

// The checks run from the request to the player to the question, and the writes follow in a fixed
// order: store the rating, raise its counter, then decide. The decision reads the counters, so it
// must come last to include this vote.
std::string handleUpdatePoetry(RequestContext& ctx) {
    const std::string& verdict = ctx.body.get("topictype");
    if (verdict != "good" && verdict != "bad" && verdict != "noexist") return badRequest(ctx, "bad topictype");
    int64_t id = 0;
    if (!ctx.body.getInt("poetryid", id)) return badRequest(ctx, "missing or bad poetryid");
    // One rating per player and question: a rating that names no player cannot count.
    int64_t player = ctx.body.has("userid") ? Accounts::playerForToken(ctx.db, ctx.body.get("userid")) : 0;
    if (player == 0) return refuseText(ctx, "norated", "rating needs a known userid");
    // A sign-in costs nothing, so only a player who has played counts: fresh accounts
    // cannot vote a question (and its reward) through.
    {
        Statement st(ctx.db, "SELECT matches FROM players WHERE id = ?");
        st.bind(1, player);
        if (!st.step() || st.columnInt(0) < ctx.config.ratingMinMatches)
            return refuseText(ctx, "norated", "rating needs a finished match");
    }
    int64_t author = 0;
    {
        Statement st(ctx.db, "SELECT author_id, review FROM library_questions WHERE id = ?");
        st.bind(1, id);
        if (!st.step()) return refuseText(ctx, "norated", "no such question");
        // Once a question is decided, later votes stop here, so its result and reward are not
        // computed again.
        if (st.columnInt(1) != LibraryService::kUnderReview) return refuseText(ctx, "norated", "review closed");
        author = st.columnInt(0);
    }
    if (author == player) return refuseText(ctx, "norated", "own question");
    // The primary key on question and player turns a second rating into a conflict, which inserts
    // nothing. The changed-row count of 0 then reports it, and must be read before the next write.
    Statement ins(ctx.db, "INSERT INTO library_ratings(question_id, player_id, verdict) VALUES(?, ?, ?) "
                          "ON CONFLICT DO NOTHING");
    ins.bind(1, id).bind(2, player).bind(3, verdict);
    if (!ins.run()) return refuseText(ctx, "norated", "not stored");
    if (ctx.db.changes() == 0) return refuseText(ctx, "norated", "already rated");
    const std::string column = verdict;  // one of three fixed names, checked above
    // A column name cannot be a bound parameter, so it is joined into the SQL text; this depends
    // on the check of verdict at the top.
    Statement count(ctx.db, "UPDATE library_questions SET " + column + " = " + column + " + 1 WHERE id = ?");
    count.bind(1, id);
    if (!count.run()) return refuseText(ctx, "norated", "not stored");
    // Matches no row until three ratings are in, leaving the question under review. Two good and
    // one bad give accepted with 200 money and item 31; one of each verdict gives refused with
    // both rewards 0.
    Statement decide(ctx.db,
                     "UPDATE library_questions SET "
                     "review = CASE WHEN good >= ?2 THEN ?3 ELSE ?4 END, "
                     "reward_money = CASE WHEN good >= ?2 THEN ?5 ELSE 0 END, "
                     "reward_propid = CASE WHEN good >= ?2 THEN ?6 ELSE 0 END "
                     "WHERE id = ?1 AND good + bad + noexist >= ?7");
    decide.bind(1, id).bind(2, static_cast<int64_t>(LibraryService::kGoodToAccept));
    decide.bind(3, static_cast<int64_t>(LibraryService::kAccepted)).bind(4, static_cast<int64_t>(LibraryService::kRefused));
    decide.bind(5, LibraryService::kRewardMoney).bind(6, LibraryService::kRewardPropId);
    decide.bind(7, static_cast<int64_t>(LibraryService::kRatingsToDecide));
    if (!decide.run()) return refuseText(ctx, "norated", "not stored");
    // The reply is the same whether or not this vote closed the review.
    return jsonState("success");
}

}  // namespace

// Must have run before the handlers serve requests, with both steps applied, since
// handlePropReceive writes reward_taken_at from the second.
bool LibraryService::migrate(Database& db) { return db.migrate("library", kSteps); }

// Collecting a reward is the only action under "/buy"; the other five are under "/sub".
void LibraryService::registerHandlers(Router& router) {
    router.add("/sub", "addpoetry", handleAddPoetry);
    router.add("/sub", "getmypoe", handleGetMyPoe);
    router.add("/sub", "deletepoe", handleDeletePoe);
    router.add("/buy", "propreceive", handlePropReceive);
    router.add("/sub", "getpoetry", handleGetPoetry);
    router.add("/sub", "updatepoetry", handleUpdatePoetry);
}
