/*
 * Plays whole matches between two raw clients and a running server, then compares what each side
 * is told with what the database keeps. The first three tests prepare players by writing skills,
 * worn items or tasks before the match, since the settlement works from stored rows. They then
 * call play(), which drives five questions and fills a Played with the replies to each answer and
 * both results. The last test uses no clients: it hands a hand-written room state to
 * MatchRoomSnapshot::settle twice and checks that money moves only once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "server/Statement.h"
#include "server/economy/EconomyStore.h"
#include "server/match/MatchRoomSnapshot.h"
#include "tests/server/match/MatchFixture.h"

// What a match pays and changes: skill bonuses on the answers, worn items after the match,
// coins, stars and dans in "resulte" and in the database.
namespace {

using Worn = std::map<int64_t, int64_t>;  // propid -> charges left (1 for a timed item)

// Catalogue items of the economy area that act in a match.
constexpr int64_t kCoinCard = 12;   // timed, effect 2: doubles the coins of a win
constexpr int64_t kTipCard = 21;    // counted, 3 charges: one spent per match
constexpr int64_t kTimeCard = 22;   // counted, 3 charges: one spent per match
constexpr int64_t kStarGuard = 23;  // counted, 1 charge: spent when it saves a star

class MatchSettlementTest : public MatchFixture {
protected:
    void SetUp() override {
        MatchFixture::SetUp();
        startServer();
    }

    void wear(const Player& p, int64_t propid) {
        CatalogItem item;
        ASSERT_TRUE(EconomyStore::findItem(m_db, propid, item));
        const int64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
        // A result of 0 counts as failure. A failed ASSERT leaves only this helper and not the
        // calling test, so the propid is printed to tell which item it was.
        ASSERT_NE(EconomyStore::wear(m_db, p.id, item, wall), 0) << propid;
    }

    void setSkills(const Player& p, int s1, int s2, int s3, int s4) {
        // The row has to exist first: an UPDATE that matches no row is no SQL error, and the
        // skills would be missing without notice.
        ASSERT_TRUE(EconomyStore::ensurePlayer(m_db, p.id));
        Statement st(m_db, "UPDATE eco_player_state SET skill1 = ?, skill2 = ?, skill3 = ?, skill4 = ? "
                           "WHERE player_id = ?");
        st.bind(1, int64_t{s1}).bind(2, int64_t{s2}).bind(3, int64_t{s3}).bind(4, int64_t{s4}).bind(5, p.id);
        ASSERT_TRUE(st.run());
    }

    Worn storedWorn(const Player& p) {
        Worn out;
        // A timed item reads as 1, a counted one as its charges left, the same scale as the
        // expected maps. After one match the tip card goes from 3 to 2 and the coin card stays at
        // 1. A spent item must have no row at all: a leftover row with 0 charges would put {23, 0}
        // in the map and fail the comparison.
        Statement st(m_db, "SELECT propid, CASE WHEN expires_at > 0 THEN 1 ELSE number END "
                           "FROM eco_player_dressup WHERE player_id = ?");
        st.bind(1, p.id);
        while (st.step()) out[st.columnInt(0)] = st.columnInt(1);
        return out;
    }

    static Worn reportedWorn(const rapidjson::Value& result, const char* key) {
        Worn out;
        // A missing or non-array member gives an empty map. Inside the array both texts are
        // needed: str() turns an absent one into "", on which std::stoll throws and fails the
        // test.
        if (!result.IsObject() || !result.HasMember(key) || !result[key].IsArray()) return out;
        for (const auto& w : result[key].GetArray()) out[std::stoll(str(w, "propid"))] = std::stoll(str(w, "number"));
        return out;
    }

    struct Answered {
        std::string category;
        bool doubled = false;
        rapidjson::Document selfA, aboutA, selfB, aboutB;  // aboutA: what B is told of A's answer
    };
    struct Played {
        std::vector<Answered> questions;
        rapidjson::Document resultA, resultB;
    };

    // A whole match in which both answer every question at once: A right, B right or wrong.
    void play(const Player& pa, const Player& pb, bool bRight, Played& out) {
        auto a = quiz(), b = quiz();
        matchPair(*a, pa, *b, pb);
        // next(n) names the last question done, so 0 asks for question 1 and next(q) below for
        // question q + 1.
        a->send(body::next(0));
        b->send(body::next(0));
        for (int q = 1; q <= 5; ++q) {
            SCOPED_TRACE("question " + std::to_string(q));
            rapidjson::Document qa = a->waitFor("nextpoetrys");
            ASSERT_TRUE(b->waitFor("nextpoetrys").IsObject());
            ASSERT_TRUE(qa.IsObject());
            ASSERT_EQ(qa["poetrys"]["sortid"].GetInt(), q);
            // Points into qa, which lives until the end of this round. The one record supplies the
            // answers of both players.
            const rapidjson::Value& rec = qa["poetrys"];
            Answered ans;
            ans.category = str(rec, "category");
            ans.doubled = q == 5;
            a->send(body::answer(q, rightAnswer(rec), 0));
            // Both replies to A's answer are collected before B answers, so the answer_result that
            // B takes here is about A, and the one A takes below is about B.
            ans.selfA = a->waitFor("answer_result_self");
            ans.aboutA = b->waitFor("answer_result");
            b->send(body::answer(q, bRight ? rightAnswer(rec) : wrongAnswer(rec), 0));
            ans.selfB = b->waitFor("answer_result_self");
            ans.aboutB = a->waitFor("answer_result");
            out.questions.push_back(std::move(ans));
            if (q < 5) {
                a->send(body::next(q));
                b->send(body::next(q));
            }
        }
        a->send(body::resultend(pa.token));
        b->send(body::resultend(pb.token));
        out.resultA = a->waitFor("resulte");
        out.resultB = b->waitFor("resulte");
        ASSERT_TRUE(out.resultA.IsObject() && out.resultB.IsObject());
    }

    // One incomplete task (target 50) of every function code for the player.
    void dealEveryCode(const Player& p) {
        ASSERT_TRUE(EconomyStore::ensurePlayer(m_db, p.id));
        for (int code = 0; code <= 10; ++code) {
            // The definitions are shared by all players, so OR IGNORE lets the second player's
            // call pass over the rows that the first one made. The target of 50 is far above the
            // five right answers of a match, so no task gets completed on the way.
            Statement def(m_db, "INSERT OR IGNORE INTO eco_task_defs(taskid, title, function, number, "
                                "difficulty, activity, propid) VALUES(?, 't', ?, 50, 1, 10, 81)");
            def.bind(1, int64_t{100 + code}).bind(2, int64_t{code});
            ASSERT_TRUE(def.run());
            Statement task(m_db, "INSERT INTO eco_player_tasks(relationid, player_id, slot, taskid, dnumber, "
                                 "dealt) VALUES(?, ?, 1, ?, 0, ?)");
            // Player id times 100 plus the code keeps relationid unique: player 7 gets 700 to 710,
            // player 8 starts at 800.
            task.bind(1, p.id * 100 + code).bind(2, p.id).bind(3, int64_t{100 + code}).bind(4, int64_t{code});
            ASSERT_TRUE(task.run());
        }
    }

    // Done counts by function code, the codes left at 0 omitted.
    std::map<int, int64_t> progress(const Player& p) {
        std::map<int, int64_t> out;
        Statement st(m_db, "SELECT d.function, t.dnumber FROM eco_player_tasks t JOIN eco_task_defs d "
                           "ON d.taskid = t.taskid WHERE t.player_id = ? AND t.dnumber > 0");
        st.bind(1, p.id);
        while (st.step()) out[static_cast<int>(st.columnInt(0))] = st.columnInt(1);
        return out;
    }

    double storedScoreA() {
        // The newest row belongs to the match just played. Without a row the result is -1, which
        // no total of points can equal.
        Statement st(m_db, "SELECT score_a FROM match_history ORDER BY id DESC LIMIT 1");
        return st.step() ? st.columnDouble(0) : -1;
    }
};

TEST_F(MatchSettlementTest, SkillOfTheQuestionsCategoryAddsItsBonus) {
    Player pa = newPlayer(), pb = newPlayer();
    // Skill levels 1, 5 and 10 give 2, 10 and 20 percent; category 4 has no skill.
    setSkills(pa, 1, 5, 10, 0);
    struct Bonus {
        const char *skill, *number, *doubledSkill, *doubledNumber;
        double points, doubledPoints;
    };
    // A right answer at time 0 earns 20 points and the bonus is a percentage of that: level 1
    // gives 2 percent, so 0.4 and 20.4. The doubled question doubles both parts, to 0.8 and 40.8.
    const std::map<std::string, Bonus> byCategory = {
        {"1", {"0.4", "20.4", "0.8", "40.8", 20.4, 40.8}},
        {"2", {"2", "22", "4", "44", 22, 44}},
        {"3", {"4", "24", "8", "48", 24, 48}},
        {"4", {"0", "20", "0", "40", 20, 40}},
    };
    Played m;
    // A failed ASSERT inside play() only returns from it. The wrapper ends the test there, before
    // the checks read a half-filled Played.
    ASSERT_NO_FATAL_FAILURE(play(pa, pb, true, m));
    double total = 0;
    for (const Answered& q : m.questions) {
        SCOPED_TRACE("category " + q.category + (q.doubled ? ", doubled" : ""));
        ASSERT_TRUE(byCategory.count(q.category));
        const Bonus& want = byCategory.at(q.category);
        const char* skill = q.doubled ? want.doubledSkill : want.skill;
        const char* number = q.doubled ? want.doubledNumber : want.number;
        total += q.doubled ? want.doubledPoints : want.points;
        EXPECT_EQ(str(q.selfA, "skillnumber"), skill);
        EXPECT_EQ(str(q.selfA, "number"), number);
        // The opponent is told the same figures of A's answer.
        EXPECT_EQ(str(q.aboutA, "skillnumber"), skill);
        EXPECT_EQ(str(q.aboutA, "number"), number);
        // B has no skill: its own answers carry none, whatever A has.
        EXPECT_EQ(str(q.selfB, "skillnumber"), "0");
        EXPECT_EQ(str(q.aboutB, "skillnumber"), "0");
        EXPECT_EQ(str(q.selfB, "number"), q.doubled ? "40" : "20");
    }
    // The client is told whole points with the fraction cut off, while the history row keeps it.
    // With categories 1, 2, 3, 4 and a doubled 1 the total is 20.4 + 22 + 24 + 20 + 40.8 = 127.2:
    // numberA is "127" and score_a 127.2.
    EXPECT_EQ(str(m.resultA, "numberA"), std::to_string(static_cast<int64_t>(total)));
    EXPECT_EQ(str(m.resultA, "numberB"), "120");
    EXPECT_NEAR(storedScoreA(), total, 1e-6);
}

// A wins every row (always right, B always wrong); the rows differ in dans, stars and items.
TEST_F(MatchSettlementTest, ResultPaysCoinsMovesStarsAndDansAndUsesUpWornItems) {
    struct Side {
        int dan, star;
        std::vector<int64_t> wears;
    };
    struct After {
        int dan, star;
        int64_t zmoney;
        Worn worn;
    };
    struct Case {
        const char* name;
        Side a, b;
        After wantA, wantB;
        int64_t book;  // won by A
    };
    // In the first row A would win 180 at dan 1, and the coin card makes it 360. The star guard is
    // gone from B's map because its only charge was spent on keeping the star at 1. In the third
    // row B has no star to lose, so the guard stays with its charge.
    const Case cases[] = {
        {"coin card doubles the win; match cards lose a charge; a guard saves B's star",
         {1, 0, {kCoinCard, kTipCard}}, {1, 1, {kStarGuard, kTimeCard}},
         {1, 1, 360, {{kCoinCard, 1}, {kTipCard, 2}}}, {1, 1, 0, {{kTimeCard, 2}}}, 31},
        {"the last star of a tier moves A up a dan; B loses a star without a guard",
         {1, 2, {}}, {2, 2, {}}, {2, 0, 180, {}}, {2, 1, 0, {}}, 31},
        {"a guard is not spent when there is no star to lose", {4, 3, {}}, {1, 0, {kStarGuard}},
         {5, 0, 720, {}}, {1, 0, 0, {{kStarGuard, 1}}}, 32},
        {"from the last tier but one to the top", {8, 4, {}}, {8, 0, {}}, {9, 0, 1800, {}}, {8, 0, 0, {}}, 33},
        {"the top dan keeps counting stars", {9, 5, {kCoinCard}}, {9, 0, {}},
         {9, 6, 4320, {{kCoinCard, 1}}}, {9, 0, 0, {}}, 33},
    };
    // The entry fee, indexed by the dan held before the match. In the second row A rises from dan
    // 1 to 2 but paid the fee of dan 1: 5000 - 100 + 180 = 5080.
    const int64_t entry[] = {0, 100, 200, 300, 400, 500, 600, 800, 1000, 1200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player pa = newPlayer(5000, c.a.dan, c.a.star), pb = newPlayer(5000, c.b.dan, c.b.star);
        for (int64_t propid : c.a.wears) wear(pa, propid);
        for (int64_t propid : c.b.wears) wear(pb, propid);
        Played m;
        ASSERT_NO_FATAL_FAILURE(play(pa, pb, false, m));
        const struct {
            const char* side;
            const Player& p;
            const Side& before;
            const After& want;
            const char* winflag;
        } sides[] = {{"A", pa, c.a, c.wantA, "1"}, {"B", pb, c.b, c.wantB, "2"}};
        for (const auto& s : sides) {
            SCOPED_TRACE(std::string("side ") + s.side);
            const std::string x = s.side;
            // Each player's result describes both sides, with the member names told apart by a
            // trailing A or B.
            for (const rapidjson::Document* r : {&m.resultA, &m.resultB}) {
                EXPECT_EQ(str(*r, ("winflag" + x).c_str()), s.winflag);
                EXPECT_EQ(str(*r, ("dan" + x).c_str()), std::to_string(s.want.dan));
                EXPECT_EQ(str(*r, ("star" + x).c_str()), std::to_string(s.want.star));
                EXPECT_EQ(str(*r, ("zmoney" + x).c_str()), std::to_string(s.want.zmoney));
                EXPECT_EQ(reportedWorn(*r, ("props" + x).c_str()), s.want.worn);
            }
            EXPECT_EQ(column(s.p, "dan"), s.want.dan);
            EXPECT_EQ(column(s.p, "star"), s.want.star);
            EXPECT_EQ(column(s.p, "matches"), 1) << "both sides finished one match";
            EXPECT_EQ(money(s.p), 5000 - entry[s.before.dan] + s.want.zmoney);
            EXPECT_EQ(storedWorn(s.p), s.want.worn);
        }
        ASSERT_TRUE(m.resultA["proplist"].IsArray());
        ASSERT_EQ(m.resultA["proplist"].Size(), 1u);
        EXPECT_EQ(str(m.resultA["proplist"][0], "propid"), std::to_string(c.book));
        EXPECT_EQ(m.resultB["proplist"].Size(), 0u);
    }
}

// The match counts what it judged: every right answer, the match played to its result, a win.
TEST_F(MatchSettlementTest, ResultCountsRightAnswersThePlayedMatchAndAWinTowardsTasks) {
    using Progress = std::map<int, int64_t>;
    struct Case {
        const char* name;
        bool bRight;
        Progress wantA, wantB;
    };
    // Code 1 counts played matches, 2 right answers and 4 wins. progress() leaves out zeros, so B
    // without a right answer shows only {1, 1}, and a draw has no code 4 for either player.
    const Case cases[] = {
        {"A wins with five right answers, B none", false, {{1, 1}, {2, 5}, {4, 1}}, {{1, 1}}},
        {"a draw: both right five times, nobody wins", true, {{1, 1}, {2, 5}}, {{1, 1}, {2, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player pa = newPlayer(), pb = newPlayer();
        dealEveryCode(pa);
        dealEveryCode(pb);
        Played m;
        ASSERT_NO_FATAL_FAILURE(play(pa, pb, c.bRight, m));
        EXPECT_EQ(progress(pa), c.wantA);
        EXPECT_EQ(progress(pb), c.wantB);
    }
}

// A room whose node died is settled by the node of its other player, from the room's last
// state; a match already paid (by the room's node just before it died, or by the node of
// the room's other relay) is never paid again.
TEST_F(MatchSettlementTest, AMatchEndedFromItsLastStateIsPaidOnce) {
    const Player a = newPlayer(), b = newPlayer();
    const int64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // A flat list in which each key is followed by its value, all as text. The match is dated one
    // minute before the settlement.
    const std::vector<std::string> room{"kind", "1", "started", std::to_string(wall - 60000),
                                        "pa", std::to_string(a.id), "pb", std::to_string(b.id),
                                        "bot", "", "sa", "30", "sb", "10", "ca", "3", "cb", "1",
                                        "ea", "0", "eb", "0"};
    const auto historyRows = [this] {
        Statement st(m_db, "SELECT count(*) FROM match_history");
        return st.step() ? st.columnInt(0) : -1;
    };
    // The first settlement is asked for by B, though A is the one who wins: either player's token
    // settles the room for both.
    ASSERT_EQ(MatchRoomSnapshot::settle(m_db, b.token, room, wall).size(), 1u);
    EXPECT_EQ(historyRows(), 1);
    const int64_t paidA = money(a), paidB = money(b);
    EXPECT_GT(paidA, 5000) << "the winner is paid";

    // The same room from the other player's side and 10 ms later: an empty result, no second
    // history row and unchanged balances show that the repeat is recognised by the match, not by
    // who asks.
    EXPECT_TRUE(MatchRoomSnapshot::settle(m_db, a.token, room, wall + 10).empty());
    EXPECT_EQ(historyRows(), 1);
    EXPECT_EQ(money(a), paidA);
    EXPECT_EQ(money(b), paidB);
}

}  // namespace
