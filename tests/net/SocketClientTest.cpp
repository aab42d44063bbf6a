/*
 * Runs the socket client against a scripted peer and checks which messages reach the handler, in
 * what order and on which frame. A receive thread cuts the stream into frames, each a five-digit
 * length and a body, and queues the bodies; the test thread plays the frame loop, where one tick
 * hands over at most one message. A test therefore sends, waits until the queue is filled, ticks,
 * and compares m_received. The client outlives each test, so SetUp and TearDown clear its
 * connection, handler and exit flag and TearDown waits for the receive threads to end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/platform/Clock.h"
#include "net/SocketClient.h"
#include "net/wire/MatchFrame.h"
#include "tests/support/ScriptedMatchPeer.h"

namespace {

// Bounded wait for the receive thread; the frame loop itself runs on the test thread.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 10000) {
    // Uses the steady clock because the engine clock is virtual in these tests and is moved by
    // tick() alone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tried before the deadline, so one that already holds succeeds whatever the
    // timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SocketClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        vd::Clock::instance().useVirtual(1'500'000'000'000);
        m_client = SocketClient::construct();
        m_client->clear();
        m_client->setExitFlag(false);
        // The handler gets a pointer and a length into memory it does not own, so the bytes are
        // copied into a string at once.
        m_client->setMessageHandler(
            [this](const char* bytes, std::size_t length) { m_received.emplace_back(bytes, length); });
        ASSERT_TRUE(m_peer.listening());
    }

    void TearDown() override {
        m_client->clear();
        // The handler captures this fixture, which is destroyed after TearDown while the client
        // lives on, so it must be taken out here.
        m_client->setMessageHandler(nullptr);
        m_client->setExitFlag(false);
        EXPECT_TRUE(waitUntil([] { return SocketClient::activeReceivers() == 0; }));
    }

    void connect() {
        ASSERT_TRUE(m_client->connectServer("127.0.0.1", m_peer.port()));
        ASSERT_TRUE(m_peer.accept());
    }

    bool waitQueued(std::size_t count) {
        // No tick runs while this waits, so the handler takes nothing out of the queue meanwhile.
        // At least count is enough, as more may arrive between two looks.
        return waitUntil([this, count] { return m_client->queuedMessages() >= count; });
    }

    // Moves the virtual clock and the director by the same sixtieth of a second for each frame, so
    // time and frames stay in step.
    void tick(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            vd::Clock::instance().advance(1 / 60.0);
            vd::Director::getInstance()->tick(1 / 60.f);
        }
    }

    // Not owned: the fixture clears the client but does not delete it.
    SocketClient* m_client = nullptr;
    ScriptedMatchPeer m_peer;
    std::vector<std::string> m_received;
};

TEST_F(SocketClientTest, TwoMessagesInOneSegmentComeOnTwoFrames) {
    connect();
    m_peer.sendRaw(MatchFrame::frame("{\"type\":\"a\"}") + MatchFrame::frame("{\"type\":\"b\"}"));
    ASSERT_TRUE(waitQueued(2));
    // Both messages are already queued, yet this frame may deliver only the first.
    tick();
    EXPECT_EQ(m_received, std::vector<std::string>{"{\"type\":\"a\"}"});
    tick();
    EXPECT_EQ(m_received, (std::vector<std::string>{"{\"type\":\"a\"}", "{\"type\":\"b\"}"}));
    tick(3);
    EXPECT_EQ(m_received.size(), 2u);
}

TEST_F(SocketClientTest, HeaderAndBodySplitAcrossSegments) {
    connect();
    // The pieces cut both header and body: "000" and "05" make the length 00005, "hel" is three of
    // its five bytes, and "lo" completes hello. Until then nothing may be delivered.
    m_peer.sendRaw("000");
    tick(3);
    m_peer.sendRaw("05hel");
    tick(3);
    EXPECT_TRUE(m_received.empty());
    m_peer.sendRaw("lo");
    ASSERT_TRUE(waitQueued(1));
    tick();
    EXPECT_EQ(m_received, std::vector<std::string>{"hello"});
}

TEST_F(SocketClientTest, StreamSentByteByByteGivesTheSameMessages) {
    connect();
    const std::vector<std::string> bodies = {"{\"type\":\"join\",\"nicknameA\":\"杜甫\"}", "x",
                                             "{\"type\":\"end\"}"};
    std::string stream;
    for (const std::string& body : bodies) {
        stream += MatchFrame::frame(body);
    }
    for (char c : stream) {
        // One send for each byte puts a possible break at every position, also inside the header
        // and inside the multi-byte characters of the name.
        ASSERT_TRUE(m_peer.sendRaw(std::string(1, c)));
    }
    ASSERT_TRUE(waitQueued(bodies.size()));
    tick(static_cast<int>(bodies.size()));
    EXPECT_EQ(m_received, bodies);
}

TEST_F(SocketClientTest, BurstsOverManyBuffersArriveIntactAndInOrder) {
    // Each burst is several read buffers, so queued messages outlive the buffer they came in;
    // the later bursts are read into buffers the main thread let go of after the earlier ones.
    connect();
    for (int burst = 0; burst < 3; ++burst) {
        std::vector<std::string> bodies;
        std::string stream;
        for (int i = 0; i < 600; ++i) {
            // Sizes start at 200 and stay below 2200: i = 54 gives 200 + 1998 = 2198, and i = 55
            // wraps round to 235. Frame ends thus fall at changing places in the read buffers.
            const auto size = static_cast<std::size_t>(200 + i * 37 % 2000);
            // Burst and index make each body unique, so a lost, doubled or swapped message shows.
            // The fill letter moves on with the burst, so bytes left over from an earlier one show
            // too.
            bodies.push_back(std::to_string(burst) + "/" + std::to_string(i) + ":" +
                             std::string(size, static_cast<char>('a' + (i + burst) % 26)));
            stream += MatchFrame::frame(bodies.back());
        }
        ASSERT_TRUE(m_peer.sendRaw(stream));
        ASSERT_TRUE(waitQueued(bodies.size()));
        tick(static_cast<int>(bodies.size()));
        EXPECT_EQ(m_received, bodies) << "burst " << burst;
        m_received.clear();
    }
}

TEST_F(SocketClientTest, EmptyFrameQueuesNothing) {
    connect();
    // A complete header that announces no body. The reader has to step over it and take the next
    // five bytes as a new header.
    m_peer.sendRaw("00000");
    m_peer.sendRaw(MatchFrame::frame("after"));
    ASSERT_TRUE(waitQueued(1));
    // Exactly one: "after" comes later in the stream, so an empty message would have been queued
    // by now.
    EXPECT_EQ(m_client->queuedMessages(), 1u);
    tick(2);
    EXPECT_EQ(m_received, std::vector<std::string>{"after"});
}

TEST_F(SocketClientTest, GarbageHeaderClosesTheConnectionWithALogLine) {
    connect();
    // The line is logged while the receive thread works, so the capture must be open before the
    // bytes are sent.
    testing::internal::CaptureStderr();
    // "0x012" has the length of a header but is not all digits. Without a valid length the next
    // boundary is unknown, so the client closes and does not look for the frame that follows.
    m_peer.sendRaw(MatchFrame::frame("first") + "0x012hello" + MatchFrame::frame("never"));
    EXPECT_TRUE(m_peer.waitForClientClose());
    EXPECT_TRUE(waitUntil([this] { return !m_client->isConnected(); }));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("bad match frame header \"0x012\""), std::string::npos) << log;
    // "first" was queued before the bad header was met, and it is still delivered after the
    // connection is gone.
    tick(3);
    EXPECT_EQ(m_received, std::vector<std::string>{"first"});
}

TEST_F(SocketClientTest, ServerClosingMidBodyDeliversNothingOfIt) {
    connect();
    testing::internal::CaptureStderr();
    // 00010 announces ten bytes, but only the three of "abc" come before the close.
    m_peer.sendRaw(MatchFrame::frame("whole") + "00010abc");
    m_peer.closeClient();
    // Waits for the thread to end, so that its log line is written before the capture is read.
    EXPECT_TRUE(waitUntil([] { return SocketClient::activeReceivers() == 0; }));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("in the middle of a message"), std::string::npos) << log;
    EXPECT_FALSE(m_client->isConnected());
    tick(3);
    EXPECT_EQ(m_received, std::vector<std::string>{"whole"});
}

TEST_F(SocketClientTest, SendWithoutSocketOrLengthDoesNothing) {
    testing::internal::CaptureStderr();
    // Nothing is connected yet. The call must return quietly, without the log line of a failed
    // send.
    m_client->sendMessage("abc", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("send error!"), std::string::npos);

    connect();
    m_client->sendMessage("XY", 0);
    m_client->sendMessage("XY", -2);
    m_client->sendMessage("CD", 2);
    // Lengths 0 and -2 put nothing on the wire, so the first two bytes the peer reads are CD. They
    // also show that sendMessage adds no length header.
    EXPECT_EQ(m_peer.readRaw(2), "CD");
}

TEST_F(SocketClientTest, OnlyDottedIPv4AddressesConnect) {
    testing::internal::CaptureStderr();
    // A host name, empty text, an IPv6 address, a part above 255 and five parts: each is refused,
    // and names are not looked up.
    for (const char* host : {"localhost", "", "::1", "127.0.0.256", "127.0.0.1.5"}) {
        EXPECT_FALSE(m_client->connectServer(host, m_peer.port())) << host;
        EXPECT_FALSE(m_client->isConnected()) << host;
    }
    EXPECT_FALSE(m_client->connectServer("127.0.0.1", 0));
    testing::internal::GetCapturedStderr();
    // The calls in the loop used the peer's real port, so an address accepted by mistake would
    // show up here as a waiting connection.
    EXPECT_FALSE(m_peer.hasPendingConnection(50));
}

TEST_F(SocketClientTest, ClearDropsQueuedMessages) {
    connect();
    m_peer.sendRaw(MatchFrame::frame("one") + MatchFrame::frame("two"));
    ASSERT_TRUE(waitQueued(2));
    tick();
    // "two" is still queued at this point. Our own clear drops it, whereas messages queued before
    // the server closes are still delivered.
    m_client->clear();
    EXPECT_TRUE(m_peer.waitForClientClose());
    tick(3);
    EXPECT_EQ(m_received, std::vector<std::string>{"one"});
}

TEST_F(SocketClientTest, AServerThatGoesIsReportedOnceAfterWhatItSent) {
    struct Case {
        const char* name;
        bool serverCloses;  // else our own clear, or the stop after the exit flag
        bool exitFlag;
        int reports;
    };
    // Only a server that closes by itself counts as a loss. After our own clear, or once the exit
    // flag is set, the end is expected and no report may come.
    for (const Case& c : {Case{"server closes", true, false, 1}, Case{"we clear", false, false, 0},
                          Case{"stop after the exit flag", true, true, 0}}) {
        SCOPED_TRACE(c.name);
        m_received.clear();
        int reports = 0;
        size_t deliveredFirst = 0;
        // Captures locals of this loop by reference, so it has to be removed before the row ends.
        m_client->setLostHandler([&] {
            ++reports;
            deliveredFirst = m_received.size();
        });
        connect();
        m_client->setExitFlag(c.exitFlag);
        m_peer.sendRaw(MatchFrame::frame("one") + MatchFrame::frame("two"));
        // With the exit flag set the client takes one message and stops, so waiting for two would
        // run into the timeout.
        ASSERT_TRUE(waitQueued(c.exitFlag ? 1 : 2));
        if (c.serverCloses) {
            m_peer.closeClient();
            ASSERT_TRUE(waitUntil([this] { return !m_client->isConnected(); }));
        } else {
            m_client->clear();
        }
        // Two messages take two frames; the frames left over give room for the report and would
        // show a second one.
        tick(5);
        EXPECT_EQ(reports, c.reports);
        if (c.reports) {
            EXPECT_EQ(deliveredFirst, 2u) << "the messages before the loss come first";
        }
        // Puts the client back as TearDown does, so the next row starts with no handler, flag or
        // receive thread of this one.
        m_client->clear();
        m_client->setLostHandler(nullptr);
        m_client->setExitFlag(false);
        ASSERT_TRUE(waitUntil([] { return SocketClient::activeReceivers() == 0; }));
    }
}

TEST_F(SocketClientTest, AfterTheExitFlagExactlyOneMoreMessageArrives) {
    // Set before the receive thread has even started waiting: "end" must still come.
    connect();
    m_client->setExitFlag(true);
    // Both frames go out in one send, so "late" may already have been read together with "end". It
    // must be dropped all the same.
    m_peer.sendRaw(MatchFrame::frame("{\"type\":\"end\"}") + MatchFrame::frame("late"));
    EXPECT_TRUE(m_peer.waitForClientClose());
    tick(3);
    EXPECT_EQ(m_received, std::vector<std::string>{"{\"type\":\"end\"}"});
}

TEST_F(SocketClientTest, ExitFlagSetByTheHandlerAsScreensDo) {
    connect();
    m_client->setMessageHandler([this](const char* bytes, std::size_t length) {
        m_received.emplace_back(bytes, length);
        if (m_received.back() == "exit_yes") {
            m_client->setExitFlag(true);
        }
    });
    m_peer.sendFrame("exit_yes");
    ASSERT_TRUE(waitQueued(1));
    // The handler raises the flag during this frame, when the receive thread may already be
    // waiting for data. That wait must still bring in one message, "end".
    tick();
    m_peer.sendRaw(MatchFrame::frame("end") + MatchFrame::frame("late"));
    EXPECT_TRUE(m_peer.waitForClientClose());
    tick(3);
    EXPECT_EQ(m_received, (std::vector<std::string>{"exit_yes", "end"}));
}

TEST_F(SocketClientTest, HandlerMayReplaceItselfOrCloseTheConnection) {
    connect();
    std::vector<std::string> second;
    m_client->setMessageHandler([this, &second](const char* bytes, std::size_t length) {
        m_received.emplace_back(bytes, length);
        // Replaces the handler from inside its own call, so the client must not destroy the
        // function it is still running.
        m_client->setMessageHandler([this, &second](const char* b, std::size_t n) {
            second.emplace_back(b, n);
            // Ends the connection from inside a delivery. The client itself stays usable, since
            // TearDown still calls it.
            m_client->destroy();
        });
    });
    m_peer.sendRaw(MatchFrame::frame("1") + MatchFrame::frame("2") + MatchFrame::frame("3"));
    ASSERT_TRUE(waitQueued(3));
    // Frame one gives "1" to the first handler and frame two gives "2" to its replacement, which
    // ends the connection; "3" is dropped although it was queued.
    tick(4);
    EXPECT_EQ(m_received, std::vector<std::string>{"1"});
    EXPECT_EQ(second, std::vector<std::string>{"2"});
    EXPECT_TRUE(m_peer.waitForClientClose());
}

TEST_F(SocketClientTest, NewConnectionThreadNeverReadsTheOldSocket) {
    ScriptedMatchPeer oldPeer;
    ASSERT_TRUE(m_client->connectServer("127.0.0.1", oldPeer.port()));
    ASSERT_TRUE(oldPeer.accept());
    // The old thread is in the middle of a header when the new connection replaces it.
    oldPeer.sendRaw("000");
    tick(2);

    // Connects to the other peer without a clear in between, so connectServer itself has to end
    // the old connection.
    connect();
    EXPECT_TRUE(oldPeer.waitForClientClose());
    EXPECT_TRUE(waitUntil([] { return SocketClient::activeReceivers() == 1; }));
    // Would complete the old header to 00005 and deliver "stale" if anything still read that
    // socket.
    oldPeer.sendRaw("05stale");

    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back("m" + std::to_string(i));
        ASSERT_TRUE(m_peer.sendFrame(expected.back()));
    }
    ASSERT_TRUE(waitQueued(expected.size()));
    // Twenty messages need twenty frames; the five more would bring out a stray one, which the
    // exact comparison then catches.
    tick(25);
    EXPECT_EQ(m_received, expected);
}

}  // namespace
