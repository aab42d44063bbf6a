#include <gtest/gtest.h>

#include "server/Statement.h"
#include "tests/server/match/MatchFixture.h"

// A draining match server: the match already running plays to its end and is stored, a
// player who rejoins it is let back in, everyone else is sent away without paying.
namespace {

class MatchDrainTest : public MatchFixture {
protected:
    void SetUp() override {
        MatchFixture::SetUp();
        startServer();
    }

    int64_t storedMatches(const Player& a, const Player& b) {
        Statement st(m_db,
                     "SELECT count(*) FROM match_history WHERE player_a = ? AND player_b = ?");
        st.bind(1, a.id).bind(2, b.id);
        return st.step() ? st.columnInt(0) : -1;
    }
};

TEST_F(MatchDrainTest, RunningMatchEndsAndIsStoredWhileNewPlayersAreRefused) {
    Player pa = newPlayer(5000), pb = newPlayer(5000), late = newPlayer(5000),
           waiter = newPlayer(5000);
    auto a = quiz(), b = quiz();
    matchPair(*a, pa, *b, pb);
    rapidjson::Document qa;
    firstQuestion(*a, *b, &qa);
    // One more waits for an opponent when the drain begins (fly-flower: nobody else plays it).
    auto w = fly();
    w->send(body::join(waiter.token, true));
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().waiting == 1; }));

    m_server->drain();
    ASSERT_TRUE(waitUntil([&] { return m_server->drainSettled(); }));
    EXPECT_EQ(m_server->stats().runningMatches, 1u);
    EXPECT_TRUE(isType(w->waitFor("end"), "end"));
    EXPECT_TRUE(w->waitClosed());

    // A join after the drain began is refused before anything is charged.
    auto c = quiz();
    c->send(body::join(late.token));
    EXPECT_TRUE(isType(c->waitFor("end"), "end"));
    EXPECT_TRUE(c->waitClosed());
    EXPECT_EQ(money(late), 5000);
    // Nor can the bot wait form a room now.
    advance(10000);
    EXPECT_EQ(m_server->stats().matchesStarted[0], 1u);

    // B's connection breaks mid-match; its rejoin is still taken.
    b->close();
    auto b2 = quiz();
    b2->send(body::endwifi(pb.token));
    ASSERT_TRUE(isType(b2->waitFor("endwifi_poe"), "endwifi_poe"));

    for (int q = 1; q <= 5; ++q) {
        SCOPED_TRACE("question " + std::to_string(q));
        ASSERT_TRUE(qa.IsObject());
        const std::string answer = rightAnswer(qa["poetrys"]);
        a->send(body::answer(q, answer, 0));
        b2->send(body::answer(q, answer, 1000));
        ASSERT_TRUE(a->waitFor("answer_result").IsObject());
        ASSERT_TRUE(b2->waitFor("answer_result").IsObject());
        if (q == 5) break;
        a->send(body::next(q));
        b2->send(body::next(q));
        qa = a->waitFor("nextpoetrys");
        ASSERT_TRUE(b2->waitFor("nextpoetrys").IsObject());
    }
    a->send(body::resultend(pa.token));
    b2->send(body::resultend(pb.token));
    EXPECT_TRUE(isType(a->waitFor("resulte"), "resulte"));
    EXPECT_TRUE(isType(b2->waitFor("resulte"), "resulte"));

    ASSERT_TRUE(waitUntil([&] { return m_server->stats().runningMatches == 0; }));
    EXPECT_EQ(storedMatches(pa, pb), 1);
    EXPECT_EQ(m_server->stats().matchesFinished[0], 1u);
    EXPECT_GT(money(pa), 4900) << "the winner's coins were settled";
}

}  // namespace
