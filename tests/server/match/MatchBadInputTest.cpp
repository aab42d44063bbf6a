#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include "net/wire/DES.h"
#include "net/wire/MatchFrame.h"
#include "tests/server/match/MatchFixture.h"

namespace {

class MatchBadInputTest : public MatchFixture {
protected:
    MatchSettings settings() const override {
        MatchSettings s = MatchFixture::settings();
        s.maxOutputBytes = 16 * 1024;
        return s;
    }
    void SetUp() override {
        MatchFixture::SetUp();
        startServer();
        pa = newPlayer();
        pb = newPlayer();
        a = quiz();
        b = quiz();
        matchPair(*a, pa, *b, pb);
    }
    // The running room is untouched by whatever happened on another connection.
    void expectRoomStillPlays() {
        a->send(body::waymsg("7"));
        EXPECT_EQ(str(b->waitFor("waymsg"), "expression"), "7");
    }

    Player pa, pb;
    std::unique_ptr<MatchTestClient> a, b;
};

struct FatalInput {
    const char* name;
    std::string bytes;
};

TEST_F(MatchBadInputTest, StreamFaultsCloseOnlyThatConnection) {
    DES des(kKey);
    std::string noStar;
    for (int i = 0; i < 8192; ++i) noStar += des.encryptToHex("{abcdefg");  // 1 MB of hex, no "*"
    const FatalInput cases[] = {
        {"bad hex", "ZZ12XYZ!ZZ12XYZ!"},
        {"a megabyte without a terminator", noStar},
        {"a zero byte inside a message", des.encryptToHex(std::string("{type:'x'\0'}*", 13))},
    };
    for (const FatalInput& c : cases) {
        SCOPED_TRACE(c.name);
        auto x = quiz();
        x->sendRaw(c.bytes);
        EXPECT_TRUE(x->waitClosed());
    }
    expectRoomStillPlays();
}

TEST_F(MatchBadInputTest, UnreadableMessagesAreDroppedAndTheConnectionStays) {
    const std::string cases[] = {
        "{'nickname':'no type here'}",
        "{type:'no_such_type'}",
        "not an object at all",
        "{type:'nextpoetrys','subjectcount':'1'}",  // outside any room
        "{type:'answer_request','subjectcount':'1','otherans':'A'}",
    };
    auto y = quiz();
    for (const std::string& c : cases) y->send(c);
    y->send("{'type':'exitroom_request'}");
    EXPECT_TRUE(isType(y->waitFor("exit_yes"), "exit_yes"));
    expectRoomStillPlays();
}

TEST_F(MatchBadInputTest, CipherTextUnderAnotherKeyHarmsNoRoom) {
    // Deciphered with the server's key it is noise: dropped as unreadable, or the stream
    // is given up. Either way only this connection is concerned.
    auto x = quiz();
    x->sendRaw(MatchFrame::encipherClientMessage(body::join(pa.token), DES("Wrong123")));
    x->sendRaw(MatchFrame::encipherClientMessage(body::waymsg("2"), DES("Wrong123")));
    EXPECT_TRUE(x->quietFor(100));
    expectRoomStillPlays();
    EXPECT_EQ(m_server->stats().roomsFormed, 1u);
}

TEST_F(MatchBadInputTest, ClientThatNeverReadsIsDropped) {
    // B stops reading with a tiny receive window; A floods it with expressions.
    int small = 2048;
    setsockopt(b->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string one = MatchFrame::encipherClientMessage("{type:'waymsg','expression':'3'}", DES(kKey));
    constexpr int kPerRound = 500;
    std::string burst;
    for (int i = 0; i < kPerRound; ++i) burst += one;
    // Each round waits until the server has read it, so that on a slow (sanitized, loaded)
    // machine no backlog of A's is left to work through after B is dropped.
    const uint64_t before = m_server->stats().messagesIn;
    for (uint64_t round = 1; round <= 160 && m_server->stats().dropped == 0; ++round) {
        a->sendRaw(burst);
        ASSERT_TRUE(waitUntil([&] {
            return m_server->stats().dropped > 0 || m_server->stats().messagesIn >= before + round * kPerRound;
        }));
    }
    EXPECT_TRUE(waitUntil([&] { return m_server->stats().dropped == 1; }));
    EXPECT_TRUE(waitUntil([&] { return m_server->stats().connections == 1; }));
    // A is still served.
    a->send(body::exitRoom());
    EXPECT_TRUE(isType(a->waitFor("exit_no"), "exit_no"));
}

}  // namespace

namespace {

class MatchConnectionLimitTest : public MatchBadInputTest {
protected:
    MatchSettings settings() const override {
        MatchSettings s = MatchBadInputTest::settings();
        s.maxConnections = 2;
        return s;
    }
};

TEST_F(MatchConnectionLimitTest, AConnectionOverTheLimitIsRefusedAndAFreedPlaceIsTakenAgain) {
    for (const char* port : {"quiz", "fly"}) {
        SCOPED_TRACE(port);
        auto extra = std::string(port) == "quiz" ? quiz() : fly();
        EXPECT_TRUE(extra->waitClosed());
    }
    expectRoomStillPlays();
    EXPECT_EQ(m_server->stats().connections, 2u);

    b->close();
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().connections == 1; }));
    auto late = quiz();
    late->send(body::exitRoom());
    EXPECT_TRUE(isType(late->waitFor("exit_yes"), "exit_yes"));
}

}  // namespace
