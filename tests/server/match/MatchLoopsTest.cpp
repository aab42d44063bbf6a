#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "net/wire/DES.h"
#include "net/wire/MatchFrame.h"
#include "tests/server/match/MatchFixture.h"

namespace {

// Two loops (the fixture's): the n-th accepted connection is served first by loop n % 2.
class MatchLoopsTest : public MatchFixture {
protected:
    void SetUp() override {
        MatchFixture::SetUp();
        startServer();
    }

    // Waits until the loops hold exactly `perLoop` connections.
    bool loopsHold(std::vector<uint64_t> perLoop) {
        return waitUntil([&] { return m_server->stats().loopConnections == perLoop; });
    }

    // Plays questions 1..5 (A right, B wrong) and the result: A wins.
    void playToTheEnd(MatchTestClient& a, MatchTestClient& b, int fromQuestion,
                      rapidjson::Document qa, rapidjson::Document qb) {
        for (int q = fromQuestion; q <= 5; ++q) {
            SCOPED_TRACE("question " + std::to_string(q));
            ASSERT_TRUE(qa.IsObject() && qb.IsObject());
            ASSERT_EQ(qa["poetrys"]["sortid"].GetInt(), q);
            a.send(body::waymsg("3"));
            EXPECT_EQ(str(b.waitFor("waymsg"), "expression"), "3");
            a.send(body::answer(q, rightAnswer(qa["poetrys"]), 100));
            b.send(body::answer(q, wrongAnswer(qb["poetrys"]), 100));
            ASSERT_TRUE(a.waitFor("answer_result").IsObject());
            ASSERT_TRUE(b.waitFor("answer_result").IsObject());
            if (q == 5) break;
            a.send(body::next(q));
            b.send(body::next(q));
            qa = a.waitFor("nextpoetrys");
            qb = b.waitFor("nextpoetrys");
        }
        a.send(body::resultend(""));
        b.send(body::resultend(""));
        EXPECT_EQ(str(a.waitFor("resulte"), "winflagA"), "1");
        EXPECT_TRUE(b.waitFor("resulte").IsObject());
    }
};

TEST_F(MatchLoopsTest, PlayersOfDifferentLoopsPlayAWholeMatchOnOne) {
    Player pa = newPlayer(), pb = newPlayer();
    auto a = quiz();
    ASSERT_TRUE(loopsHold({1, 0}));
    auto b = quiz();
    ASSERT_TRUE(loopsHold({1, 1}));
    matchPair(*a, pa, *b, pb);
    // B was handed to the loop where A waited.
    EXPECT_TRUE(loopsHold({2, 0}));
    // The counters are published at the end of the loop turn that sent the replies.
    EXPECT_TRUE(waitUntil([&] { return m_server->stats().roomsFormed == 1; }));
    EXPECT_EQ(money(pa), 4900);
    EXPECT_EQ(money(pb), 4900);

    a->send(body::next(0));
    b->send(body::next(0));
    rapidjson::Document qa = a->waitFor("nextpoetrys");
    rapidjson::Document qb = b->waitFor("nextpoetrys");
    ASSERT_NO_FATAL_FAILURE(playToTheEnd(*a, *b, 1, std::move(qa), std::move(qb)));
    EXPECT_EQ(column(pa, "star"), 1);
}

// The killed client comes back on a new connection; whichever loop takes it, it reaches
// its room, and a join instead of a rejoin is refused there as the room is still running
// (so nobody plays two matches at once from two loops).
TEST_F(MatchLoopsTest, RejoinAfterAKillReachesTheRoomFromEitherLoop) {
    for (bool sameLoop : {true, false}) {
        SCOPED_TRACE(sameLoop ? "new connection on the room's loop"
                              : "new connection on the other loop");
        Player pa = newPlayer(), pb = newPlayer();
        auto a = quiz();
        auto b = quiz();
        matchPair(*a, pa, *b, pb);
        rapidjson::Document q;
        ASSERT_NO_FATAL_FAILURE(firstQuestion(*a, *b, &q));
        const std::vector<uint64_t> paired = m_server->stats().loopConnections;
        const size_t roomLoop = paired[0] == 2 ? 0 : 1;
        ASSERT_EQ(paired[roomLoop], 2u);
        const size_t target = sameLoop ? roomLoop : 1 - roomLoop;
        a->close();
        ASSERT_TRUE(waitUntil([&] { return m_server->stats().connections == 1; }));

        // Opens a connection served first by the target loop (a filler moves the
        // round-robin on when needed); true once the loops show it there.
        std::unique_ptr<MatchTestClient> filler;
        auto onTarget = [&](std::unique_ptr<MatchTestClient>& c) {
            filler.reset();
            if (!waitUntil([&] { return m_server->stats().connections == 1; })) return false;
            if (m_server->stats().accepted % 2 != target) filler = quiz();
            c = quiz();
            std::vector<uint64_t> expected(2, 0);
            expected[roomLoop] += 1;
            expected[target] += 1;
            if (filler) expected[1 - target] += 1;
            return loopsHold(expected);
        };

        // A refused rejoin first: the join after it must still find the running room.
        std::unique_ptr<MatchTestClient> join;
        ASSERT_TRUE(onTarget(join));
        join->send(body::endwifi("unknown-token"));
        EXPECT_EQ(str(join->waitFor("endwifi_poe"), "state"), "no_roomNo");
        join->send(body::join(pa.token));
        EXPECT_TRUE(isType(join->waitFor("end"), "end"));
        EXPECT_TRUE(join->waitClosed());
        join.reset();

        ASSERT_TRUE(onTarget(a));
        a->send(body::endwifi(pa.token));
        rapidjson::Document r = a->waitFor("endwifi_poe");
        ASSERT_EQ(str(r, "state"), "success");
        ASSERT_EQ(r["poetrys"]["sortid"].GetInt(), 1);
        // Both served by the room's loop now.
        filler.reset();
        std::vector<uint64_t> expected(2, 0);
        expected[roomLoop] = 2;
        EXPECT_TRUE(loopsHold(expected));

        rapidjson::Document qa;
        qa.CopyFrom(r, qa.GetAllocator());
        ASSERT_NO_FATAL_FAILURE(playToTheEnd(*a, *b, 1, std::move(qa), std::move(q)));
        // The room is reclaimed and both connections closed before the next round.
        advance(settings().reclaimMs + 2000);
        ASSERT_TRUE(a->waitClosed());
        ASSERT_TRUE(b->waitClosed());
    }
}

// Connections that never say who they are: at most the per-address share is let in, they
// keep no player from a match and are closed at the handshake deadline.
class MatchIdleTest : public MatchLoopsTest {
protected:
    static constexpr int kShare = 300;
    MatchSettings settings() const override {
        MatchSettings s = MatchLoopsTest::settings();
        s.maxPerAddress = kShare;
        s.handshakeMs = 2000;
        return s;
    }
    void TearDown() override {
        for (int fd : m_idle) ::close(fd);
        MatchLoopsTest::TearDown();
    }

    // A raw connection from another loopback address.
    int connectFrom(const char* source) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, source, &src.sin_addr);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(static_cast<uint16_t>(m_server->quizPort()));
        inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        m_idle.push_back(fd);
        return fd;
    }

    // The server closed it within `ms` of real time (replies before the close are skipped).
    static bool closedByServer(int fd, int ms) {
        char buf[512];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, ms) != 1) return false;
            if (recv(fd, buf, sizeof buf, 0) <= 0) return true;
        }
    }

    std::vector<int> m_idle;
};

TEST_F(MatchIdleTest, IdleConnectionsLockNobodyOutAndCloseAtTheDeadline) {
    for (int i = 0; i < kShare; ++i) ASSERT_GE(connectFrom("127.0.0.2"), 0) << i;
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().connections == kShare; }));
    // Over the share, the same address is turned away at once.
    const int extra = connectFrom("127.0.0.2");
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(closedByServer(extra, 5000));
    EXPECT_EQ(m_server->stats().refused, 1u);
    // Talking without joining does not count as saying who one is.
    const std::string hello = MatchFrame::encipherClientMessage(body::exitRoom(), DES(kKey));
    ASSERT_EQ(::send(m_idle[0], hello.data(), hello.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(hello.size()));

    // Players from another address are served meanwhile.
    Player pa = newPlayer(), pb = newPlayer();
    auto a = quiz(), b = quiz();
    matchPair(*a, pa, *b, pb);
    ASSERT_NO_FATAL_FAILURE(firstQuestion(*a, *b));

    advance(settings().handshakeMs - 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(closedByServer(m_idle[static_cast<size_t>(i)], 20)) << i;
    advance(1);
    for (int i = 0; i < kShare; ++i)
        ASSERT_TRUE(closedByServer(m_idle[static_cast<size_t>(i)], 5000)) << i;
    EXPECT_TRUE(waitUntil([&] { return m_server->stats().connections == 2; }));

    // The players outlive the deadline: waiting and playing are bounded by the room.
    a->send(body::waymsg("7"));
    EXPECT_EQ(str(b->waitFor("waymsg"), "expression"), "7");
    // Freed places are let in again.
    EXPECT_GE(connectFrom("127.0.0.2"), 0);
    EXPECT_FALSE(closedByServer(m_idle.back(), 100));
}

}  // namespace
