// Fly-flower matches over real sockets: turns, judgements, the ways a match ends, rejoin
// and the bot.
#include <gtest/gtest.h>

#include "server/Statement.h"
#include "tests/server/match/FlyBank.h"
#include "tests/server/match/MatchFixture.h"

namespace {

std::string flyLine(int turn, const std::string& text) {
    return "{type:'flyline','line':'" + text + "','turn':'" + std::to_string(turn) + "'}";
}

class FlyPlayTest : public MatchFixture {
protected:
    static constexpr int64_t kTurnMs = 5000;
    static constexpr int64_t kCountdownMs = 4000;

    MatchSettings settings() const override {
        MatchSettings s = MatchFixture::settings();
        s.flyTurnSeconds = 5;
        s.flyLineLimit = 3;
        s.flyRejoinMs = 3000;
        s.countdownMs = kCountdownMs;
        return s;
    }
    void SetUp() override {
        MatchFixture::SetUp();
        startServer();
        flybank::fill(m_db);
    }

    // A (waited) and B (joined) are paired; gives the key word and the side to begin.
    void pair(MatchTestClient& a, const Player& pa, MatchTestClient& b, const Player& pb) {
        a.send(body::join(pa.token, true));
        ASSERT_TRUE(waitUntil([&] { return m_server->stats().waiting == 1; }));
        b.send(body::join(pb.token, true));
        rapidjson::Document jb = b.waitFor("join");
        ASSERT_TRUE(a.waitFor("join_B").IsObject());
        m_word = str(jb, "flystr");
        m_first = str(jb, "ansp") == "A" ? 0 : 1;
        m_lines = flybank::linesWith(m_word);
        ASSERT_GE(m_lines.size(), 3u) << m_word;
    }

    // The accepted line reaches both with its poem; then the turn passes to the other side.
    void giveLine(MatchTestClient* sides[2], int s, int turn, const std::string& text) {
        sides[s]->send(flyLine(turn, text));
        for (int r = 0; r < 2; ++r) {
            rapidjson::Document j = sides[r]->waitFor("fly_judge");
            ASSERT_EQ(str(j, "state"), "ok") << text;
            EXPECT_EQ(str(j, "side"), s == 0 ? "A" : "B");
            EXPECT_EQ(str(j, "line"), text);
            EXPECT_FALSE(str(j, "title").empty());
        }
    }
    void expectTurn(MatchTestClient* sides[2], int s, int turn) {
        for (int r = 0; r < 2; ++r) {
            rapidjson::Document t = sides[r]->waitFor("fly_turn");
            EXPECT_EQ(str(t, "ansp"), s == 0 ? "A" : "B");
            EXPECT_EQ(str(t, "turn"), std::to_string(turn));
            EXPECT_EQ(str(t, "left"), "5");
        }
    }

    std::string m_word;
    int m_first = 0;
    std::vector<std::string> m_lines;
};

TEST_F(FlyPlayTest, RefusedLinesKeepTheTurnAndARunOutTurnLoses) {
    Player pa = newPlayer(5000, 1, 0), pb = newPlayer(5000, 1, 1);
    auto a = fly(), b = fly();
    ASSERT_NO_FATAL_FAILURE(pair(*a, pa, *b, pb));
    MatchTestClient* sides[2] = {a.get(), b.get()};
    const int s = m_first;
    advance(kCountdownMs);

    // Each refusal goes to the sender alone, with its reason.
    struct Refusal {
        std::string text;
        const char* state;
    };
    const std::string noWord = m_word == "月" ? "花落知多少" : "床前明月光";
    for (const Refusal& r : {Refusal{noWord, "noword"}, Refusal{m_word + "不在诗里", "unknown"}}) {
        sides[s]->send(flyLine(1, r.text));
        rapidjson::Document j = sides[s]->waitFor("fly_judge");
        EXPECT_EQ(str(j, "state"), r.state) << r.text;
        EXPECT_EQ(str(j, "title"), "");
    }
    EXPECT_TRUE(sides[1 - s]->quietFor(50));
    // The opponent cannot give a line in the other's turn.
    sides[1 - s]->send(flyLine(1, m_lines[1]));
    EXPECT_TRUE(sides[1 - s]->quietFor(50));

    ASSERT_NO_FATAL_FAILURE(giveLine(sides, s, 1, m_lines[0]));
    expectTurn(sides, 1 - s, 2);
    sides[1 - s]->send(flyLine(2, "，" + m_lines[0] + "。"));
    EXPECT_EQ(str(sides[1 - s]->waitFor("fly_judge"), "state"), "repeat");

    // The second side lets its time run out (with the allowance for delays).
    advance(kTurnMs + 1000);
    EXPECT_TRUE(sides[0]->quietFor(30));
    advance(1);
    for (int r = 0; r < 2; ++r) {
        rapidjson::Document e = sides[r]->waitFor("fly_end");
        EXPECT_EQ(str(e, "reason"), "timeout");
        EXPECT_EQ(str(e, "winner"), s == 0 ? "A" : "B");
    }
    // A late line changes nothing.
    sides[1 - s]->send(flyLine(2, m_lines[1]));
    EXPECT_TRUE(sides[1 - s]->quietFor(50));

    const Player* players[2] = {&pa, &pb};
    for (int r = 0; r < 2; ++r) {
        sides[r]->send(body::resultend(players[r]->token));
        rapidjson::Document res = sides[r]->waitFor("resulte");
        ASSERT_TRUE(res.IsObject());
        EXPECT_EQ(str(res, s == 0 ? "winflagA" : "winflagB"), "1");
        EXPECT_EQ(str(res, s == 0 ? "winflagB" : "winflagA"), "2");
        EXPECT_EQ(str(res, "flyreason"), "timeout");
        EXPECT_EQ(str(res, "flystr"), m_word);
        EXPECT_EQ(str(res, s == 0 ? "numberA" : "numberB"), "1");
        ASSERT_TRUE(res.HasMember("lines") && res["lines"].IsArray() && res["lines"].Size() == 1);
        EXPECT_EQ(str(res["lines"][0], "line"), m_lines[0]);
        EXPECT_FALSE(str(res["lines"][0], "author").empty());
    }
    // Stars by the quiz's rules: the winner gains one, a loser who had one loses it.
    const int64_t starsBefore[2] = {0, 1};
    EXPECT_EQ(column(*players[s], "star"), starsBefore[s] + 1);
    EXPECT_EQ(column(*players[1 - s], "star"), 0);
    EXPECT_EQ(column(*players[s], "wins"), 1);
    EXPECT_EQ(column(*players[1 - s], "losses"), 1);
}

TEST_F(FlyPlayTest, AFullRoundOfLinesIsADraw) {
    Player pa = newPlayer(), pb = newPlayer();
    auto a = fly(), b = fly();
    ASSERT_NO_FATAL_FAILURE(pair(*a, pa, *b, pb));
    MatchTestClient* sides[2] = {a.get(), b.get()};
    advance(kCountdownMs);
    int s = m_first;
    for (int turn = 1; turn <= 3; ++turn) {
        advance(kTurnMs -
                500);  // every line near the end of its turn: the clock restarts each time
        ASSERT_NO_FATAL_FAILURE(giveLine(sides, s, turn, m_lines[static_cast<size_t>(turn - 1)]));
        s = 1 - s;
        if (turn < 3) expectTurn(sides, s, turn + 1);
    }
    for (int r = 0; r < 2; ++r) {
        rapidjson::Document e = sides[r]->waitFor("fly_end");
        EXPECT_EQ(str(e, "reason"), "limit");
        EXPECT_EQ(str(e, "winner"), "");
    }
    a->send(body::resultend(pa.token));
    rapidjson::Document res = a->waitFor("resulte");
    EXPECT_EQ(str(res, "winflagA"), "0");
    EXPECT_EQ(str(res, "winflagB"), "0");
    EXPECT_EQ(str(res, m_first == 0 ? "numberA" : "numberB"), "2");
    EXPECT_EQ(str(res, m_first == 0 ? "numberB" : "numberA"), "1");
}

TEST_F(FlyPlayTest, LeavingLosesAndTheOtherIsTold) {
    Player pa = newPlayer(), pb = newPlayer();
    auto a = fly(), b = fly();
    ASSERT_NO_FATAL_FAILURE(pair(*a, pa, *b, pb));
    advance(kCountdownMs + 1000);
    b->send(body::exit());
    EXPECT_TRUE(isType(b->waitFor("end"), "end"));
    EXPECT_TRUE(b->waitClosed());
    rapidjson::Document e = a->waitFor("fly_end");
    EXPECT_EQ(str(e, "reason"), "leave");
    EXPECT_EQ(str(e, "winner"), "A");
    EXPECT_EQ(column(pa, "wins"), 1);
    EXPECT_EQ(column(pb, "losses"), 1);
    Statement h(m_db, "SELECT game_type, winflag_a FROM match_history");
    ASSERT_TRUE(h.step());
    EXPECT_EQ(h.columnInt(0), 2);
    EXPECT_EQ(h.columnText(1), "1");
}

TEST_F(FlyPlayTest, ARejoinResumesTheMatchAndStayingAwayLoses) {
    Player pa = newPlayer(), pb = newPlayer();
    auto a = fly();
    auto b = fly();
    ASSERT_NO_FATAL_FAILURE(pair(*a, pa, *b, pb));
    MatchTestClient* sides[2] = {a.get(), b.get()};
    advance(kCountdownMs);
    ASSERT_NO_FATAL_FAILURE(giveLine(sides, m_first, 1, m_lines[0]));
    expectTurn(sides, 1 - m_first, 2);

    // B loses its connection and is back inside the window, on the quiz port as the game
    // rejoins: the lines so far, whose turn and the time left.
    b->close();
    advance(2000);
    b = quiz();
    b->send(body::endwifi(pb.token));
    rapidjson::Document r = b->waitFor("endwifi_fly");
    ASSERT_TRUE(r.IsObject());
    EXPECT_EQ(str(r, "state"), "success");
    EXPECT_EQ(str(r, "flystr"), m_word);
    EXPECT_EQ(str(r, "ansp"), m_first == 0 ? "B" : "A");
    EXPECT_EQ(str(r, "turn"), "2");
    EXPECT_EQ(str(r, "time"), "5");
    EXPECT_EQ(str(r, "left"), "3");
    EXPECT_EQ(str(r, "useridB"), pb.token);
    ASSERT_TRUE(r["lines"].IsArray() && r["lines"].Size() == 1);
    EXPECT_EQ(str(r["lines"][0], "line"), m_lines[0]);
    EXPECT_EQ(str(r["lines"][0], "side"), m_first == 0 ? "A" : "B");

    // The rejoined connection plays on.
    sides[1] = b.get();
    advance(2000);  // the window restarted: 2 s more away would not have lost yet either
    ASSERT_NO_FATAL_FAILURE(giveLine(sides, 1 - m_first, 2, m_lines[1]));
    expectTurn(sides, m_first, 3);

    // Now B goes for longer than the window.
    b->close();
    advance(1);
    ASSERT_TRUE(waitUntil([&] { return a->quietFor(1); }));
    advance(3000);
    rapidjson::Document e = a->waitFor("fly_end");
    EXPECT_EQ(str(e, "reason"), "lost");
    EXPECT_EQ(str(e, "winner"), "A");
    // Back after the end: the result is waiting.
    auto late = quiz();
    late->send(body::endwifi(pb.token));
    EXPECT_TRUE(isType(late->waitFor("endpoe"), "endpoe"));
    late->send(body::resultend(pb.token));
    EXPECT_EQ(str(late->waitFor("resulte"), "winflagB"), "2");
}

TEST_F(FlyPlayTest, TheBotGivesKnownLinesWithTheWordOrRunsOutOfTime) {
    Player pa = newPlayer(5000, 9);
    auto a = fly();
    a->send(body::join(pa.token, true));
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().waiting == 1; }));
    advance(3000);
    rapidjson::Document j = a->waitFor("join_B");
    ASSERT_TRUE(j.IsObject());
    const std::string word = str(j, "flystr");
    std::vector<std::string> mine = flybank::linesWith(word);
    int turnSide = str(j, "ansp") == "A" ? 0 : 1;
    advance(kCountdownMs);
    std::set<std::string> given;
    int turn = 1;
    for (;;) {
        if (turnSide == 0) {
            std::string pick;
            for (const auto& l : mine)
                if (!given.count(l)) pick = l;
            if (pick.empty()) break;  // out of lines: we run out of time
            a->send(flyLine(turn, pick));
        } else {
            advance(4000);  // past the bot's longest delay
        }
        rapidjson::Document m = a->next(2000);
        if (isType(m, "fly_end")) {
            EXPECT_EQ(turnSide, 1) << "only the bot can run out here";
            EXPECT_EQ(str(m, "reason"), "timeout");
            return;
        }
        if (!isType(m, "fly_judge")) {
            advance(kTurnMs);  // the bot stays quiet: its time runs out
            rapidjson::Document e = a->waitFor("fly_end");
            EXPECT_EQ(str(e, "winner"), "A");
            return;
        }
        ASSERT_EQ(str(m, "state"), "ok");
        const std::string line = str(m, "line");
        EXPECT_NE(line.find(word), std::string::npos) << line;
        EXPECT_TRUE(given.insert(line).second) << "repeated " << line;
        rapidjson::Document next = a->next(2000);
        if (isType(next, "fly_end")) {
            EXPECT_EQ(str(next, "reason"), "limit");
            break;
        }
        ASSERT_TRUE(isType(next, "fly_turn"));
        turnSide = 1 - turnSide;
        ++turn;
    }
}

}  // namespace
