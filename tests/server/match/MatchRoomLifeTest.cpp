#include <gtest/gtest.h>

#include "tests/server/match/MatchFixture.h"

// How long a room lives: the hard bound on a room nobody finishes, and a long match that
// the settings allow running to its end within that bound.
namespace {

class MatchAbandonTest : public MatchFixture {
protected:
    static constexpr int64_t kAbandonMs = 20000;

    MatchSettings settings() const override {
        MatchSettings s = MatchFixture::settings();
        s.abandonMs = kAbandonMs;  // shorter than the match: the bound falls on question 2
        return s;
    }
    void SetUp() override {
        MatchFixture::SetUp();
        startServer();
    }
};

TEST_F(MatchAbandonTest, RoomNobodyFinishesIsReclaimedAtTheBound) {
    Player pa = newPlayer(), pb = newPlayer();
    auto a = quiz(), b = quiz();
    matchPair(*a, pa, *b, pb);
    ASSERT_NO_FATAL_FAILURE(firstQuestion(*a, *b));

    // Nobody answers. Question 1 runs out on the server; the room is still there.
    advance(kAbandonMs - 1000);
    rapidjson::Document q2 = a->waitFor("nextpoetrys");
    ASSERT_TRUE(q2.IsObject());
    EXPECT_EQ(q2["poetrys"]["sortid"].GetInt(), 2);
    EXPECT_EQ(m_server->stats().rooms, 1u);

    // Past the bound (the reclaim runs once a second): gone, and both players are told.
    advance(2000);
    for (auto* c : {a.get(), b.get()}) {
        EXPECT_TRUE(isType(c->waitFor("end"), "end"));
        EXPECT_TRUE(c->waitClosed());
    }
    EXPECT_TRUE(waitUntil([&] { return m_server->stats().rooms == 0; }));

    // Nothing holds the players any more: no match to resume, and a new one can start.
    auto r = quiz();
    r->send(body::endwifi(pa.token));
    EXPECT_EQ(str(r->waitFor("endwifi_poe"), "state"), "no_endwifi");
    auto j = quiz();
    j->send(body::join(pb.token));
    EXPECT_TRUE(waitUntil([&] { return m_server->stats().waiting == 1; }));
}

// The settings that the server reads from its config, with the longest answer time and
// more questions than the client's default: such a match outlasts the default room bound.
class MatchLongConfigTest : public MatchFixture {
protected:
    static constexpr int kQuestions = 10;

    MatchSettings settings() const override {
        ServerConfig config = m_config;
        config.content["SubjectCount"] = std::to_string(kQuestions);
        config.content["AnswerSubTime"] = "120";
        return MatchSettings::fromConfig(config);
    }
    void SetUp() override {
        MatchFixture::SetUp();
        startServer();
    }
};

TEST_F(MatchLongConfigTest, LongestConfiguredMatchPlaysToItsResult) {
    const MatchSettings s = settings();
    ASSERT_EQ(s.answerMs, 120000);
    Player pa = newPlayer(), pb = newPlayer();
    auto a = quiz(), b = quiz();
    matchPair(*a, pa, *b, pb);
    ASSERT_NO_FATAL_FAILURE(firstQuestion(*a, *b));
    // Nobody answers: every question runs its whole time out on the server.
    for (int q = 1; q <= kQuestions; ++q) {
        SCOPED_TRACE("question " + std::to_string(q));
        const int64_t lead = s.leadInMs + (q == s.doubleQuestion ? s.doubleLeadInMs : 0);
        const uint64_t before = m_server->stats().timersRun;
        advance(lead + s.answerMs + 1000 + s.graceMs);
        if (q < kQuestions) {
            rapidjson::Document next = a->waitFor("nextpoetrys");
            ASSERT_TRUE(next.IsObject());
            EXPECT_EQ(next["poetrys"]["sortid"].GetInt(), q + 1);
        } else {
            ASSERT_TRUE(waitUntil([&] { return m_server->stats().timersRun > before; }));
        }
    }
    a->send(body::resultend(pa.token));
    rapidjson::Document r = a->waitFor("resulte");
    ASSERT_TRUE(r.IsObject());
    EXPECT_EQ(str(r, "winflagA"), "0");
    EXPECT_EQ(money(pa), 5000);  // a draw gives the entry back
    EXPECT_EQ(m_server->stats().rooms, 1u);
}

}  // namespace
