#include <gtest/gtest.h>

#include "tests/server/match/MatchFixture.h"

namespace {

class MatchRejoinTest : public MatchFixture {
protected:
    void SetUp() override {
        MatchFixture::SetUp();
        startServer();
        pa = newPlayer();
        pb = newPlayer();
        a = quiz();
        b = quiz();
        matchPair(*a, pa, *b, pb);
        rapidjson::Document q;
        ASSERT_NO_FATAL_FAILURE(firstQuestion(*a, *b, &q));
        // Question 1: A right, B wrong; then question 2 is running.
        a->send(body::answer(1, rightAnswer(q["poetrys"]), 0));
        b->send(body::answer(1, wrongAnswer(q["poetrys"]), 0));
        ASSERT_TRUE(a->waitFor("answer_result").IsObject());
        ASSERT_TRUE(b->waitFor("answer_result").IsObject());
        a->send(body::next(1));
        ASSERT_TRUE(a->waitFor("nextpoetrys").IsObject());
        ASSERT_TRUE(b->waitFor("nextpoetrys").IsObject());
        a->close();
        ASSERT_TRUE(waitUntil([&] { return m_server->stats().connections == 1; }));
    }

    rapidjson::Document rejoin(std::unique_ptr<MatchTestClient>& c, const Player& p) {
        c = quiz();
        c->send(body::endwifi(p.token));
        return c->waitFor("endwifi_poe");
    }

    Player pa, pb;
    std::unique_ptr<MatchTestClient> a, b;
};

TEST_F(MatchRejoinTest, NothingToResume) {
    auto x = quiz();
    x->send(body::endwifi("unknown-token"));
    EXPECT_EQ(str(x->waitFor("endwifi_poe"), "state"), "no_roomNo");

    auto y = quiz();
    y->send(body::endwifi(newPlayer().token));
    EXPECT_EQ(str(y->waitFor("endwifi_poe"), "state"), "no_endwifi");
    y->send(body::exit());
    EXPECT_TRUE(isType(y->waitFor("end"), "end"));
    EXPECT_TRUE(y->waitClosed());
}

TEST_F(MatchRejoinTest, ResumesARunningQuestionWithItsTimeLeft) {
    // The opponent plays on while A is away.
    rapidjson::Document r = rejoin(a, pa);
    ASSERT_EQ(str(r, "state"), "success");
    EXPECT_EQ(str(r, "useridA"), pa.token);
    EXPECT_EQ(str(r, "useridB"), std::to_string(pb.publicId));
    EXPECT_EQ(str(r, "numberA"), "20");
    EXPECT_EQ(str(r, "numberB"), "0");
    EXPECT_EQ(str(r, "subjectcount"), "1");
    EXPECT_EQ(str(r, "maxscore"), "120");
    ASSERT_TRUE(r["poetrys"].IsObject());
    EXPECT_EQ(r["poetrys"]["sortid"].GetInt(), 2);
    EXPECT_EQ(str(r["poetrys"], "poetrystime").size(), 19u);
    EXPECT_EQ(str(r, "cuttime").size(), 19u);

    // The resumed player answers the current question and the opponent hears of it.
    a->send(body::answer(2, rightAnswer(r["poetrys"]), 0));
    EXPECT_EQ(str(a->waitFor("answer_result_self"), "answerY"), "isok");
    EXPECT_EQ(str(b->waitFor("answer_result"), "answerY"), "isok");
}

TEST_F(MatchRejoinTest, ExpiredQuestionLeadsToTheFollowingOne) {
    // Past the answer time by the client's reckoning, still inside the server's grace.
    advance(10000 + 1500);
    rapidjson::Document r = rejoin(a, pa);
    ASSERT_EQ(str(r, "state"), "success");
    EXPECT_EQ(str(r, "subjectcount"), "2");
    EXPECT_EQ(r["poetrys"]["sortid"].GetInt(), 2);
    // The client then asks with its counter plus one and must be sent question 3, once.
    a->send(body::next(3));
    advance(2000);
    rapidjson::Document qa = a->waitFor("nextpoetrys");
    rapidjson::Document qb = b->waitFor("nextpoetrys");
    ASSERT_TRUE(qa.IsObject() && qb.IsObject());
    EXPECT_EQ(qa["poetrys"]["sortid"].GetInt(), 3);
    EXPECT_EQ(qb["poetrys"]["sortid"].GetInt(), 3);
    b->send(body::next(2));  // the opponent's late request for the same step changes nothing
    EXPECT_TRUE(a->quietFor(100));
}

TEST_F(MatchRejoinTest, AnAnsweredQuestionIsNotOfferedAgainOnARejoin) {
    rapidjson::Document r = rejoin(a, pa);
    a->send(body::answer(2, rightAnswer(r["poetrys"]), 0));
    ASSERT_TRUE(a->waitFor("answer_result_self").IsObject());
    a->close();
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().connections == 1; }));

    rapidjson::Document again = rejoin(a, pa);
    ASSERT_EQ(str(again, "state"), "success");
    EXPECT_EQ(str(again, "subjectcount"), "2") << "question 2 is over for this player";
    EXPECT_EQ(str(again, "cuttime"), "");
    // The client asks for the next one; it comes once the opponent is done too.
    a->send(body::next(3));
    b->send(body::answer(2, wrongAnswer(again["poetrys"]), 0));
    b->send(body::next(2));
    rapidjson::Document qa = a->waitFor("nextpoetrys");
    ASSERT_TRUE(qa.IsObject());
    EXPECT_EQ(qa["poetrys"]["sortid"].GetInt(), 3);
}

TEST_F(MatchRejoinTest, MatchThatEndedMeanwhileGivesItsResult) {
    // B plays alone to the end; A's questions time out on the server.
    for (int q = 2; q <= 5; ++q) {
        advance(3000 + 1500 + 10000 + 1000 + 2000);
        if (q < 5) {
            ASSERT_TRUE(b->waitFor("nextpoetrys").IsObject());
        }
    }
    b->send(body::resultend(pb.token));
    rapidjson::Document rb = b->waitFor("resulte");
    ASSERT_TRUE(rb.IsObject());
    EXPECT_EQ(str(rb, "winflagA"), "1");

    a = quiz();
    a->send(body::endwifi(pa.token));
    EXPECT_TRUE(isType(a->waitFor("endpoe"), "endpoe"));
    a->send(body::resultend(pa.token));
    rapidjson::Document ra = a->waitFor("resulte");
    EXPECT_EQ(str(ra, "useridA"), pa.token);
    EXPECT_EQ(str(ra, "winflagA"), "1");
    EXPECT_EQ(str(ra, "zmoneyA"), "180");
    EXPECT_EQ(money(pa), 5000 - 100 + 180);

    // Once the player has left the finished room, there is nothing to resume.
    a->send(body::exit());
    EXPECT_TRUE(a->waitClosed());
    auto again = quiz();
    again->send(body::endwifi(pa.token));
    EXPECT_EQ(str(again->waitFor("endwifi_poe"), "state"), "no_endwifi");
}

TEST_F(MatchRejoinTest, AbandonedRoomFinishesOnItsOwnAndIsReclaimed) {
    b->close();
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().connections == 0; }));
    // One question runs out per step; nobody is there to watch, so follow the server's timers.
    for (int q = 2; q <= 5; ++q) {
        const uint64_t before = m_server->stats().timersRun;
        advance(3000 + 1500 + 10000 + 1000 + 2000);
        ASSERT_TRUE(waitUntil([&] { return m_server->stats().timersRun > before; }));
    }
    // Settled without anybody there: A won question 1 and with it the match.
    EXPECT_TRUE(waitUntil([&] { return money(pa) == 5000 - 100 + 180; }));
    EXPECT_EQ(money(pb), 5000 - 100);
    EXPECT_EQ(m_server->stats().rooms, 1u);  // kept for a while for the result
    advance(120000);
    EXPECT_TRUE(waitUntil([&] { return m_server->stats().rooms == 0; }));
    auto again = quiz();
    again->send(body::endwifi(pa.token));
    EXPECT_EQ(str(again->waitFor("endwifi_poe"), "state"), "no_endwifi");
}

}  // namespace
