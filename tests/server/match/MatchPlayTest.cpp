/*
 * Plays quiz and fly flower matches against a running server through test clients, and checks the
 * messages each client gets, the money and items in the database and the server's counters. A test
 * joins one or two players, asks for questions, sends answers and finally asks for the result.
 * Time limits are reached by moving the clock with advance(), while waitFor, waitUntil and
 * quietFor let the server catch up in between. The order of calls matters: the player who joins
 * first becomes side A, so tests wait for the queue counter before the second join.
 */
#include <gtest/gtest.h>

#include "server/QuestionBank.h"
#include "server/Statement.h"
#include "tests/server/match/MatchFixture.h"

namespace {

class MatchPlayTest : public MatchFixture {
protected:
    // Runs before each test. The exact checks on waiting and roomsFormed count on a server that
    // has queued nobody and formed no room yet.
    void SetUp() override {
        MatchFixture::SetUp();
        startServer();
    }

    // Reads the count straight from the database, not from a message. A player without a row for
    // the item gives 0, the same as a row holding 0.
    int64_t itemCount(const Player& p, int64_t propid) {
        Statement st(m_db, "SELECT number FROM eco_player_items WHERE player_id = ? AND propid = ?");
        st.bind(1, p.id).bind(2, propid);
        return st.step() ? st.columnInt(0) : 0;
    }
};

// Both players play five questions; odd questions A answers first, even ones B. A is always
// right at once; B is wrong on 1 and 3 (while claiming "isok") and right after half the time
// on the others.
TEST_F(MatchPlayTest, WholeQuizMatchIsJudgedScoredAndSettled) {
    Player pa = newPlayer(5000), pb = newPlayer(5000);
    auto a = quiz(), b = quiz();
    a->send(body::join(pa.token));
    // Without this wait the two joins travel on separate connections and could be handled in
    // either order, which would swap sides A and B and the messages expected below.
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().waiting == 1; }));
    b->send(body::join(pb.token));
    // The second to arrive is told with "join", the one who was already waiting with "join_B".
    rapidjson::Document jb = b->waitFor("join");
    rapidjson::Document ja = a->waitFor("join_B");
    ASSERT_TRUE(jb.IsObject());
    ASSERT_TRUE(ja.IsObject());
    // Each sees its own token and only the opponent's public id; the profile is the server's.
    EXPECT_EQ(str(jb, "useridB"), pb.token);
    EXPECT_EQ(str(jb, "useridA"), std::to_string(pa.publicId));
    EXPECT_EQ(str(ja, "useridA"), pa.token);
    EXPECT_EQ(str(ja, "useridB"), std::to_string(pb.publicId));
    EXPECT_EQ(str(jb, "nicknameA"), "p1");
    EXPECT_EQ(str(jb, "danA"), "1");
    // Five right answers at once: 4 * 20 + 40 = 120, as the last question counts double.
    EXPECT_EQ(str(jb, "maxscore"), "120");
    ASSERT_TRUE(jb["poetrys"].IsObject());
    EXPECT_EQ(jb["poetrys"]["sortid"].GetInt(), 1);
    // The entry cost of dan 1 is taken once per player.
    EXPECT_EQ(money(pa), 4900);
    EXPECT_EQ(money(pb), 4900);

    a->send(body::next(0));
    b->send(body::next(0));
    rapidjson::Document qa = a->waitFor("nextpoetrys");
    rapidjson::Document qb = b->waitFor("nextpoetrys");
    ASSERT_TRUE(qa.IsObject() && qb.IsObject());

    // qa and qb hold the current question on entry; the end of the loop body loads the next one
    // for the following round.
    for (int q = 1; q <= 5; ++q) {
        SCOPED_TRACE("question " + std::to_string(q));
        ASSERT_EQ(qa["poetrys"]["sortid"].GetInt(), q);
        ASSERT_EQ(qb["poetrys"]["sortid"].GetInt(), q);
        // Points into qa, so it is valid only until qa is assigned again at the end of the round.
        // The answers are copied into strings for that reason.
        const rapidjson::Value& rec = qa["poetrys"];
        // True for 2, 4 and 5. Question 5 is odd and needs its own condition, so that B also has a
        // right answer at double value.
        const bool bRight = q % 2 == 0 || q == 5;
        const std::string bAns = bRight ? rightAnswer(rec) : wrongAnswer(rec);
        const std::string aAns = rightAnswer(rec);
        rapidjson::Document selfA, selfB;
        if (q % 2 == 1) {
            // Waiting for the sender's own result before the other client sends is what fixes who
            // answers first.
            a->send(body::answer(q, aAns, 0));
            selfA = a->waitFor("answer_result_self");
            b->send(body::answer(q, bAns, 5000));
            selfB = b->waitFor("answer_result_self");
        } else {
            b->send(body::answer(q, bAns, 5000));
            selfB = b->waitFor("answer_result_self");
            a->send(body::answer(q, aAns, 0));
            selfA = a->waitFor("answer_result_self");
        }
        // otherA is what A hears about B's answer, and otherB what B hears about A's, so each is
        // compared with the self result of the opposite client.
        rapidjson::Document otherA = a->waitFor("answer_result");
        rapidjson::Document otherB = b->waitFor("answer_result");
        EXPECT_EQ(str(selfA, "number"), str(otherB, "number"));
        EXPECT_EQ(str(otherA, "answerY"), str(selfB, "answerY"));
        EXPECT_EQ(str(otherA, "otherans"), bAns);
        EXPECT_EQ(str(otherB, "answerY"), "isok");
        EXPECT_EQ(str(otherB, "number"), q == 5 ? "40" : "20");
        EXPECT_EQ(str(otherB, "otherans"), aAns);
        EXPECT_EQ(str(selfB, "answerY"), bRight ? "isok" : "iser");
        // Half of the 10000 answer time is used up, which costs a quarter of the points: 20
        // becomes 15, and 40 becomes 30 on question 5. A wrong answer gives 0 whatever the time.
        EXPECT_EQ(str(selfB, "number"), !bRight ? "0" : q == 5 ? "30" : "15");
        EXPECT_EQ(str(selfB, "skillnumber"), "0");
        // No question follows the fifth; the clients ask for the result instead.
        if (q == 5) break;
        // Both ask; the next question comes once, to both.
        a->send(body::next(q));
        b->send(body::next(q));
        qa = a->waitFor("nextpoetrys");
        qb = b->waitFor("nextpoetrys");
        ASSERT_TRUE(qa.IsObject() && qb.IsObject());
    }

    a->send(body::resultend(pa.token));
    b->send(body::resultend(pb.token));
    rapidjson::Document ra = a->waitFor("resulte");
    rapidjson::Document rb = b->waitFor("resulte");
    ASSERT_TRUE(ra.IsObject() && rb.IsObject());
    EXPECT_EQ(str(ra, "numberA"), "120");
    // B's points by question: 0 + 15 + 0 + 15 + 30 = 60, from three right answers.
    EXPECT_EQ(str(ra, "numberB"), "60");
    EXPECT_EQ(str(ra, "isokA"), "5");
    EXPECT_EQ(str(ra, "isokB"), "3");
    EXPECT_EQ(str(ra, "winflagA"), "1");
    EXPECT_EQ(str(ra, "winflagB"), "2");
    // The winner's payout on top of the balance after the entry: 4900 + 180 = 5080, checked in the
    // database below. The loser gets nothing back.
    EXPECT_EQ(str(ra, "zmoneyA"), "180");
    EXPECT_EQ(str(ra, "zmoneyB"), "0");
    EXPECT_EQ(str(ra, "starA"), "1");
    EXPECT_EQ(str(ra, "danA"), "1");
    EXPECT_EQ(str(ra, "useridA"), pa.token);
    // Side A stays side A in both results; only the form of the id changes, since B must not see
    // A's token.
    EXPECT_EQ(str(rb, "useridA"), std::to_string(pa.publicId));
    ASSERT_TRUE(ra["proplist"].IsArray());
    // Must be an ASSERT, because the next line indexes element 0.
    ASSERT_EQ(ra["proplist"].Size(), 1u);
    EXPECT_EQ(str(ra["proplist"][0], "propid"), "31");
    EXPECT_EQ(rb["proplist"].Size(), 0u);
    EXPECT_TRUE(ra["propsA"].IsArray());
    EXPECT_EQ(money(pa), 5080);
    EXPECT_EQ(column(pa, "star"), 1);
    EXPECT_EQ(money(pb), 4900);
    EXPECT_EQ(itemCount(pa, 31), 1);

    // A second resultend gets the same result and pays nothing more.
    a->send(body::resultend(pa.token));
    rapidjson::Document again = a->waitFor("resulte");
    EXPECT_EQ(str(again, "zmoneyA"), "180");
    EXPECT_EQ(money(pa), 5080);
    EXPECT_EQ(itemCount(pa, 31), 1);

    for (auto* c : {a.get(), b.get()}) {
        c->send(body::exit());
        EXPECT_TRUE(isType(c->waitFor("end"), "end"));
        // Once the connection is closed nothing more can arrive, so the leftover messages looked
        // at next are final.
        EXPECT_TRUE(c->waitClosed());
        for (const std::string& t : c->pendingTypes()) EXPECT_NE(t, "nextpoetrys") << "a question was sent twice";
    }
}

TEST_F(MatchPlayTest, QuestionTimeRunsOutOnTheServer) {
    Player pa = newPlayer(), pb = newPlayer();
    auto a = quiz(), b = quiz();
    matchPair(*a, pa, *b, pb);
    rapidjson::Document q1;
    // An ASSERT inside a helper only returns from that helper. This wrapper ends the test too, so
    // q1 is not used unfilled.
    ASSERT_NO_FATAL_FAILURE(firstQuestion(*a, *b, &q1));

    // A answers, B never does; A's early request waits for B's time.
    a->send(body::answer(1, rightAnswer(q1["poetrys"]), 100));
    ASSERT_TRUE(a->waitFor("answer_result_self").IsObject());
    a->send(body::next(1));
    EXPECT_TRUE(a->quietFor(150));
    // B has sent neither an answer nor a request. A's request, held until now, is enough to bring
    // question 2 to both once B's time is over.
    advance(3000 + 10000);  // lead-in plus the answer time
    rapidjson::Document q2a = a->waitFor("nextpoetrys");
    rapidjson::Document q2b = b->waitFor("nextpoetrys");
    ASSERT_TRUE(q2a.IsObject() && q2b.IsObject());
    EXPECT_EQ(q2a["poetrys"]["sortid"].GetInt(), 2);
    EXPECT_EQ(q2b["poetrys"]["sortid"].GetInt(), 2);

    // Nobody asks at all: the server's own deadline moves on. A late answer is refused.
    advance(3000 + 10000 + 1000 + 2000);
    rapidjson::Document q3 = b->waitFor("nextpoetrys");
    ASSERT_TRUE(q3.IsObject());
    EXPECT_EQ(q3["poetrys"]["sortid"].GetInt(), 3);
    // Takes question 3 out of A's messages first, so that the silence checked below can only be
    // about the late answer to question 2.
    ASSERT_TRUE(a->waitFor("nextpoetrys").IsObject());
    a->send(body::answer(2, rightAnswer(q2a["poetrys"]), 100));
    EXPECT_TRUE(a->quietFor(150));
}

// One answer per player per question: a repeat, sent right behind the first, is dropped
// whatever it says, and the score is the first answer's.
TEST_F(MatchPlayTest, RepeatedAnswerIsJudgedOnce) {
    struct Case {
        const char* name;
        bool firstRight;
        const char* answerY;
        const char* score;
    };
    const Case cases[] = {
        {"wrong, then the right answer", false, "iser", "0"},
        {"right, then right again", true, "isok", "20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player pa = newPlayer(), pb = newPlayer();
        auto a = quiz(), b = quiz();
        matchPair(*a, pa, *b, pb);
        rapidjson::Document q1;
        ASSERT_NO_FATAL_FAILURE(firstQuestion(*a, *b, &q1));
        const rapidjson::Value& rec = q1["poetrys"];
        a->send(body::answer(1, c.firstRight ? rightAnswer(rec) : wrongAnswer(rec), 0));
        // Sent before any reply is read, so the repeat is already on its way while the first
        // answer is being judged.
        a->send(body::answer(1, rightAnswer(rec), 0));
        EXPECT_EQ(str(a->waitFor("answer_result_self"), "answerY"), c.answerY);
        EXPECT_EQ(str(b->waitFor("answer_result"), "answerY"), c.answerY);
        EXPECT_TRUE(a->quietFor(100));
        EXPECT_TRUE(b->quietFor(10));

        // The rest runs out unanswered; the result holds only the first answer.
        b->send(body::answer(1, wrongAnswer(rec), 0));
        // B's answer completes question 1, so the two requests below can move on without any clock
        // change.
        ASSERT_TRUE(a->waitFor("answer_result").IsObject());
        a->send(body::next(1));
        b->send(body::next(1));
        for (int q = 2; q <= 5; ++q) {
            SCOPED_TRACE("question " + std::to_string(q));
            ASSERT_TRUE(a->waitFor("nextpoetrys").IsObject());
            // Taken before the clock moves, so the wait below sees a timer run caused by this
            // step. After question 5 no further question arrives to wait for, and this counter is
            // the only sign that the match has run out.
            const uint64_t before = m_server->stats().timersRun;
            // Gives 16000 for questions 2 to 4 and 17500 for question 5, which is allowed 1500
            // more.
            advance(3000 + (q == 5 ? 1500 : 0) + 10000 + 1000 + 2000);
            ASSERT_TRUE(waitUntil([&] { return m_server->stats().timersRun > before; }));
        }
        a->send(body::resultend(pa.token));
        rapidjson::Document r = a->waitFor("resulte");
        EXPECT_EQ(str(r, "numberA"), c.score);
        EXPECT_EQ(str(r, "isokA"), c.firstRight ? "1" : "0");
        // A judged repeat would have left a second self result unread here.
        for (const std::string& t : a->pendingTypes()) EXPECT_NE(t, "answer_result_self");
    }
}

TEST_F(MatchPlayTest, ExitBeforeAndAfterMatching) {
    Player pa = newPlayer(), pb = newPlayer(), pc = newPlayer();
    auto a = quiz();
    a->send(body::join(pa.token));
    // A must really be queued before exit is asked, otherwise the test would not cover leaving the
    // queue.
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().waiting == 1; }));
    a->send(body::exitRoom());
    EXPECT_TRUE(isType(a->waitFor("exit_yes"), "exit_yes"));
    a->send(body::exit());
    EXPECT_TRUE(isType(a->waitFor("end"), "end"));
    EXPECT_TRUE(a->waitClosed());
    // Joining alone costs nothing; the entry is taken on pairing.
    EXPECT_EQ(money(pa), 5000);
    // Gone from the queue: nobody is paired with the player who left, not even a bot.
    advance(5000);
    // The 5000 passed is more than the 3000 after which a lone waiting player gets a bot, so a
    // stale queue entry would show up as a formed room.
    EXPECT_TRUE(waitUntil([&] { return m_server->stats().waiting == 0 && m_server->stats().roomsFormed == 0; }));

    auto b = quiz(), c = quiz();
    matchPair(*b, pb, *c, pc);
    b->send(body::exitRoom());
    // After pairing the same request is refused, as the match has begun.
    EXPECT_TRUE(isType(b->waitFor("exit_no"), "exit_no"));
}

TEST_F(MatchPlayTest, LonePlayerPlaysAWholeMatchAgainstABot) {
    Player pa = newPlayer(5000, 4);
    auto a = quiz();
    a->send(body::join(pa.token));
    // The clock has not been moved yet, so no bot may join however long the real wait.
    EXPECT_TRUE(a->quietFor(100));
    advance(3000);
    rapidjson::Document j = a->waitFor("join_B");
    ASSERT_TRUE(j.IsObject());
    EXPECT_EQ(str(j, "useridA"), pa.token);
    EXPECT_FALSE(str(j, "nicknameB").empty());
    const int botDan = std::stoi(str(j, "danB"));
    // The bot's dan lies within one of the player's: 4 gives 3 to 5. The entry rises with dan too,
    // 400 here against 100 at dan 1.
    EXPECT_GE(botDan, 3);
    EXPECT_LE(botDan, 5);
    EXPECT_EQ(money(pa), 5000 - 400);

    a->send(body::next(0));
    for (int q = 1; q <= 5; ++q) {
        SCOPED_TRACE("question " + std::to_string(q));
        rapidjson::Document rec = a->waitFor("nextpoetrys");
        ASSERT_TRUE(rec.IsObject());
        ASSERT_EQ(rec["poetrys"]["sortid"].GetInt(), q);
        a->send(body::answer(q, rightAnswer(rec["poetrys"]), 500));
        ASSERT_TRUE(a->waitFor("answer_result_self").IsObject());
        // The bot answers within its delay, never before the question can be answered.
        EXPECT_TRUE(a->quietFor(50));
        // Moves 8500 on, enough for the bot's answer to fall due on any question, the fifth
        // included.
        advance(3000 + 1500 + 4000);
        ASSERT_TRUE(isType(a->waitFor("answer_result"), "answer_result"));
        if (q < 5) a->send(body::next(q));
    }
    a->send(body::resultend(pa.token));
    rapidjson::Document r = a->waitFor("resulte");
    ASSERT_TRUE(r.IsObject());
    EXPECT_NE(str(r, "winflagA"), "2");  // always right and faster than the bot's least delay
}

TEST_F(MatchPlayTest, FlyFlowerPairsTwoPlayersForTheSameEntryAsTheQuiz) {
    Player pa = newPlayer(), pb = newPlayer();
    auto a = fly(), b = fly();
    a->send(body::join(pa.token, true));
    // As in the quiz, the wait makes pa side A.
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().waiting == 1; }));
    b->send(body::join(pb.token, true));
    rapidjson::Document jb = b->waitFor("join");
    rapidjson::Document ja = a->waitFor("join_B");
    ASSERT_TRUE(jb.IsObject() && ja.IsObject());
    EXPECT_EQ(str(jb, "useridA"), std::to_string(pa.publicId));
    EXPECT_EQ(str(ja, "useridB"), std::to_string(pb.publicId));
    EXPECT_FALSE(str(jb, "flystr").empty());
    // Both clients must be given the same flystr and the same ansp, or they would disagree about
    // the game. Which side ansp names is left open.
    EXPECT_EQ(str(jb, "flystr"), str(ja, "flystr"));
    EXPECT_EQ(str(jb, "ansp"), str(ja, "ansp"));
    EXPECT_TRUE(str(jb, "ansp") == "A" || str(jb, "ansp") == "B");
    EXPECT_EQ(str(jb, "time"), "15");
    EXPECT_EQ(money(pa), 4900);
    EXPECT_EQ(money(pb), 4900);
    // A quiz join on the fly port is not taken.
    auto c = fly();
    c->send(body::join(newPlayer().token));
    // Silence is expected: neither a pairing nor an "end".
    EXPECT_TRUE(c->quietFor(100));
}

TEST_F(MatchPlayTest, RefusedJoins) {
    Player poor = newPlayer(50), rich = newPlayer();
    auto x = quiz();
    x->send(body::join("not-a-token"));
    EXPECT_TRUE(isType(x->waitFor("end"), "end"));
    EXPECT_TRUE(x->waitClosed());

    // A player who cannot pay the entry is turned away when paired; the other keeps waiting.
    auto r = quiz(), p = quiz();
    r->send(body::join(rich.token));
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().waiting == 1; }));
    p->send(body::join(poor.token));
    EXPECT_TRUE(isType(p->waitFor("end"), "end"));
    // The balance of 50 is below the entry of 100 and must stay untouched, with no partial charge.
    EXPECT_EQ(money(poor), 50);
    EXPECT_EQ(money(rich), 5000);
    EXPECT_TRUE(waitUntil([&] { return m_server->stats().waiting == 1; }));

    // A player already in a running match cannot open a second room.
    Player other = newPlayer();
    auto o = quiz();
    o->send(body::join(other.token));
    // "join_B" shows that r kept its place in the queue after the failed pairing and was there
    // before o.
    ASSERT_TRUE(r->waitFor("join_B").IsObject());
    auto again = quiz();
    again->send(body::join(rich.token));
    EXPECT_TRUE(isType(again->waitFor("end"), "end"));
    // Only the pairing of rich and other counts; neither the failed pairing nor the second join
    // formed a room.
    EXPECT_EQ(m_server->stats().roomsFormed, 1u);
}

TEST_F(MatchPlayTest, ExpressionsAreRelayedOnlyInRange) {
    Player pa = newPlayer(), pb = newPlayer();
    auto a = quiz(), b = quiz();
    matchPair(*a, pa, *b, pb);
    // Just below and just above the range 1 to 15, then text that is no number and an empty value.
    for (const char* bad : {"0", "16", "x", ""}) a->send(body::waymsg(bad));
    a->send(body::waymsg("15"));
    a->send(body::waymsg("1"));
    rapidjson::Document w1 = b->waitFor("waymsg");
    rapidjson::Document w2 = b->waitFor("waymsg");
    // The bad values were sent first, so seeing 15 as the first relayed message proves that they
    // were dropped.
    EXPECT_EQ(str(w1, "expression"), "15");
    EXPECT_EQ(str(w2, "expression"), "1");
    EXPECT_TRUE(a->quietFor(50));  // never echoed to the sender
}

TEST_F(MatchPlayTest, QuestionsComeFromTheBankWhenItHasEnough) {
    ASSERT_TRUE(QuestionBank::migrate(m_db));
    // Six records cover the five questions of a match. They are inserted after SetUp has started
    // the server, so the server has to find rows added while it runs.
    for (int i = 0; i < 6; ++i) {
        QuestionRecord q;
        q.poetype = "1";
        q.category = "2";
        q.difficulty = 1;
        q.title = "bank question " + std::to_string(i);
        q.a = "x";
        q.b = "y";
        q.c = "z";
        q.d = "w";
        q.answerYes = "C";
        ASSERT_TRUE(QuestionBank::insert(m_db, q, "test-" + std::to_string(i)));
    }
    Player pa = newPlayer(), pb = newPlayer();
    auto a = quiz(), b = quiz();
    matchPair(*a, pa, *b, pb);
    a->send(body::next(0));
    rapidjson::Document q = a->waitFor("nextpoetrys");
    ASSERT_TRUE(q.IsObject());
    // rfind with position 0 tests for a prefix, since any of the six records may be picked.
    EXPECT_EQ(str(q["poetrys"], "title").rfind("bank question", 0), 0u);
    // Judged against the bank's answer.
    a->send(body::answer(1, "C", 0));
    EXPECT_EQ(str(a->waitFor("answer_result_self"), "answerY"), "isok");
}

}  // namespace
