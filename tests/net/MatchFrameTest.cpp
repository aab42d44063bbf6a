/*
 * Checks both directions of the match protocol: plain frames, whose five decimal digits give the
 * length of the body behind them, and client messages, which are DES-enciphered, written as hex
 * and ended by "*". The frame tests push bytes in through feed, or through prepare and commit,
 * then take bodies out with next or nextAll. Those bodies are views into the reader's storage, so
 * tests copy them before feeding more or hold sharedBuffer to keep them readable. The client tests
 * go mostly through readAll, which cuts the hex into chunks and collects finished messages until
 * the first error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/wire/DES.h"
#include "net/wire/MatchFrame.h"

namespace {

// Everything a reader yields for a stream fed in the given chunk sizes (0 = all at once),
// taking bodies one at a time or, with Take::All, all that are whole at once.
struct Drained {
    std::vector<std::string> bodies;
    bool failed = false;
};

enum class Take { OneByOne, All };

// Each chunk is fed and then emptied of whole messages before the next one goes in, so a frame cut
// by a chunk edge has to be carried over inside the reader.
Drained drain(const std::string& stream, std::size_t chunk, Take how = Take::OneByOne) {
    MatchFrameReader reader;
    Drained out;
    std::size_t pos = 0;
    // The body runs once even for an empty stream, and with chunk 0 that single pass feeds
    // everything.
    do {
        // The last piece may be shorter: 16 bytes in chunks of 7 are fed as 7, 7 and 2.
        const std::size_t take = chunk == 0 ? stream.size() : std::min(chunk, stream.size() - pos);
        reader.feed(stream.data() + pos, take);
        pos += take;
        if (how == Take::All) {
            std::vector<std::string_view> bodies;
            reader.nextAll(bodies);
            // The views are turned into strings here, before the next feed can touch the storage
            // they point into.
            out.bodies.insert(out.bodies.end(), bodies.begin(), bodies.end());
        }
        std::string_view body;
        MatchFrameReader::Result result;
        // This runs after nextAll as well: the result that ends the loop is how a failed stream is
        // told from one that only waits for more bytes.
        while ((result = reader.next(body)) == MatchFrameReader::Result::Message) {
            EXPECT_EQ(how, Take::OneByOne) << "nextAll left a whole message behind";
            out.bodies.emplace_back(body);
        }
        if (result == MatchFrameReader::Result::Error) {
            out.failed = true;
            break;
        }
    } while (pos < stream.size());
    return out;
}

TEST(MatchFrameReader, StreamsTable) {
    const std::string big(MatchFrame::kMaxBody, 'x');
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> bodies;
        bool failed;
    };
    // Bodies lists what must come out before the stream ends or fails, so a good frame ahead of
    // garbage still counts. Incomplete input is not a failure, it just yields nothing. The row
    // with a zero byte gives explicit lengths, since a plain literal would end at that byte.
    const std::vector<Case> cases = {
        {"two in one chunk", "00002{}00009{\"a\":\"b\"}", {"{}", "{\"a\":\"b\"}"}, false},
        {"empty frame yields nothing", "00000", {}, false},
        {"empty frames between", "0000000003abc0000000001z", {"abc", "z"}, false},
        {"partial header waits", "000", {}, false},
        {"partial body waits", "00005ab", {}, false},
        {"largest body", "99999" + big, {big}, false},
        {"letter in header", "0a005hello", {}, true},
        {"sign in header", "-0005hello", {}, true},
        {"space in header", " 0005hello", {}, true},
        {"good then garbage", "00001aXYZ12", {"a"}, true},
        {"body with zero bytes", std::string("00003a\0b", 8), {std::string("a\0b", 3)}, false},
    };
    for (const Case& c : cases) {
        for (const Take how : {Take::OneByOne, Take::All}) {
            const Drained whole = drain(c.stream, 0, how);
            EXPECT_EQ(whole.bodies, c.bodies) << c.name;
            EXPECT_EQ(whole.failed, c.failed) << c.name;
        }
    }
}

TEST(MatchFrameReader, EveryByteInEveryHeaderPlace) {
    // The fast path checks the five header bytes as one word: every byte value in every place
    // must be taken exactly when it is a digit, with a whole frame behind it either way.
    for (std::size_t place = 0; place < 5; ++place) {
        for (int value = 0; value < 256; ++value) {
            std::string header = "00003";
            header[place] = static_cast<char>(value);
            const bool digit = value >= '0' && value <= '9';
            // A digit changes the length the header announces, so the body is sized to match: '7'
            // in place 0 makes 70003, '9' in place 3 makes 93. For other bytes std::stoul is not
            // called and the body keeps the 3 bytes of the unaltered header.
            const std::size_t length = digit ? std::stoul(header) : 3;
            const std::string body(length, 'b');
            const std::string stream = header + body + MatchFrame::frame("after");
            // Only '0' in place 4 gives length zero, where the empty frame is skipped and just
            // "after" arrives. A byte that is no digit stops the reader at once, so not even
            // "after" comes out.
            const std::vector<std::string> expected =
                digit && length > 0 ? std::vector<std::string>{body, "after"}
                : digit             ? std::vector<std::string>{"after"}
                                    : std::vector<std::string>{};
            for (const Take how : {Take::OneByOne, Take::All}) {
                const Drained out = drain(stream, 0, how);
                EXPECT_EQ(out.failed, !digit) << "byte " << value << " in place " << place;
                EXPECT_EQ(out.bodies, expected) << "byte " << value << " in place " << place;
            }
        }
    }
}

TEST(MatchFrameReader, EverySplitPointGivesTheSameMessages) {
    const std::string stream = MatchFrame::frame("{\"type\":\"join\",\"nicknameA\":\"李白\"}") +
                               "00000" + MatchFrame::frame("{\"type\":\"end\"}");
    const std::vector<std::string> expected = {"{\"type\":\"join\",\"nicknameA\":\"李白\"}",
                                               "{\"type\":\"end\"}"};
    // Both ends are included, so the reader is also fed an empty part, once before the data and
    // once after it.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        MatchFrameReader reader;
        std::vector<std::string> bodies;
        for (const std::string& part : {stream.substr(0, split), stream.substr(split)}) {
            reader.feed(part.data(), part.size());
            std::string_view body;
            while (reader.next(body) == MatchFrameReader::Result::Message) {
                bodies.emplace_back(body);
            }
        }
        EXPECT_EQ(bodies, expected) << "split at " << split;
        // Nothing may stay behind, neither bytes of taken frames nor the header of the empty one.
        EXPECT_EQ(reader.buffered(), 0u);
    }
    for (const std::size_t chunk : {1, 3, 7, 8, 9}) {
        EXPECT_EQ(drain(stream, chunk).bodies, expected) << "chunk " << chunk;
        EXPECT_EQ(drain(stream, chunk, Take::All).bodies, expected) << "chunk " << chunk;
    }
}

TEST(MatchFrameReader, DirectReadsAndErrorText) {
    MatchFrameReader reader;
    // The literal is in two pieces because a hex escape takes in every hex digit that follows it,
    // and "2345" would become part of the escape.
    const std::string stream = MatchFrame::frame("abc") + "\x01" "2345";
    std::size_t room = 0;
    char* into = reader.prepare(room);
    // An assertion that ends the test, because the copy below writes straight into this room.
    ASSERT_GE(room, MatchFrameReader::kReadChunk);
    std::copy(stream.begin(), stream.end(), into);
    // The reader cannot know how much was written into the prepared room, so the count is passed
    // here.
    reader.commit(stream.size());

    std::string_view body;
    ASSERT_EQ(reader.next(body), MatchFrameReader::Result::Message);
    EXPECT_EQ(body, "abc");
    EXPECT_EQ(reader.next(body), MatchFrameReader::Result::Error);
    // The message quotes the five header bytes, with the unprintable one written as an escape.
    EXPECT_EQ(reader.error(), "bad match frame header \"\\x012345\"");
    // The stream cannot be resynchronised: more good frames do not help.
    reader.feed("00001a", 6);
    EXPECT_EQ(reader.next(body), MatchFrameReader::Result::Error);
}

TEST(MatchFrameReader, SharedBufferKeepsBodiesAfterLaterReads) {
    MatchFrameReader reader;
    // One prepare may offer less room than the data needs, so the copy goes on in pieces until all
    // of it is committed.
    const auto receive = [&reader](const std::string& data) {
        for (std::size_t pos = 0; pos < data.size();) {
            std::size_t room = 0;
            char* into = reader.prepare(room);
            const std::size_t take = std::min(room, data.size() - pos);
            data.copy(into, take, pos);
            reader.commit(take);
            pos += take;
        }
    };
    // A large message first, so the buffer is big enough to make room in place later.
    receive(MatchFrame::frame(std::string(70000, 'z')) + MatchFrame::frame("first") + "000");
    std::string_view body;
    ASSERT_EQ(reader.next(body), MatchFrameReader::Result::Message);
    ASSERT_EQ(reader.next(body), MatchFrameReader::Result::Message);
    ASSERT_EQ(body, "first");
    // Holding this pointer is what keeps the view in body valid while the reader goes on reading.
    const std::shared_ptr<const char[]> held = reader.sharedBuffer();

    // Enough new bytes to reach where "first" lies if the buffer were reused.
    receive("10" + std::string(10, 'y') + MatchFrame::frame(std::string(70000, 'x')));
    EXPECT_EQ(body, "first");
    std::string_view next;
    ASSERT_EQ(reader.next(next), MatchFrameReader::Result::Message);
    EXPECT_EQ(next, std::string(10, 'y'));
    ASSERT_EQ(reader.next(next), MatchFrameReader::Result::Message);
    EXPECT_EQ(next, std::string(70000, 'x'));
}

TEST(MatchFrameReader, StorageLetGoIsReusedAndStorageStillHeldIsNot) {
    MatchFrameReader reader;
    // Fills the room of one read with whole frames, takes them all and shares the storage.
    struct Shared {
        const char* start;
        std::shared_ptr<const char[]> hold;
        std::string_view last;
    };
    char fill = 'a';
    // Each frame is 5 header bytes and 1000 body bytes, hence 1005. Filling the room leaves less
    // than one frame free, so the next call has to find new room. The fill letter advances with
    // each call, which shows in the bodies whose storage is being read.
    const auto fillAndShare = [&reader, &fill]() {
        std::size_t room = 0;
        char* into = reader.prepare(room);
        std::string frames;
        while (frames.size() + 1005 <= room) {
            frames += MatchFrame::frame(std::string(1000, fill));
        }
        ++fill;
        std::copy(frames.begin(), frames.end(), into);
        reader.commit(frames.size());
        std::vector<std::string_view> bodies;
        EXPECT_EQ(reader.nextAll(bodies), frames.size() / 1005);
        return Shared{into, reader.sharedBuffer(), bodies.back()};
    };
    Shared first = fillAndShare();
    first.hold.reset();
    EXPECT_EQ(reader.spareStorage(), 0u) << "the reader itself still holds it";
    Shared second = fillAndShare();
    EXPECT_EQ(reader.spareStorage(), 1u) << "moving on gives storage nobody else holds back";
    // The second storage is still held outside, so the one spare, the first, is taken and the
    // count drops to zero.
    Shared third = fillAndShare();
    EXPECT_EQ(third.start, first.start) << "given-back storage is reused";
    EXPECT_EQ(reader.spareStorage(), 0u) << "the second is still held";
    Shared fourth = fillAndShare();
    EXPECT_NE(fourth.start, second.start) << "storage still held is never written over";
    // Read while second.hold still exists, since the view is only good as long as its storage is
    // held.
    EXPECT_EQ(second.last, std::string(1000, 'b'));
    EXPECT_EQ(fourth.last, std::string(1000, 'd'));
    second.hold.reset();
    third.hold.reset();
    // The two are the second and third storages; the reader is still using the fourth.
    EXPECT_EQ(reader.spareStorage(), 2u) << "let go on the holder's side, too";
}

TEST(MatchFrame, FrameWriter) {
    EXPECT_EQ(MatchFrame::frame(""), "00000");
    EXPECT_EQ(MatchFrame::frame("{}"), "00002{}");
    std::string out = "untouched";
    // One byte over the maximum makes 100000, which no longer fits five digits. The call reports
    // false and must leave the output as it was.
    EXPECT_FALSE(MatchFrame::frame(std::string(MatchFrame::kMaxBody + 1, 'x'), out));
    EXPECT_EQ(out, "untouched");
}

class ClientMessageReaderTest : public ::testing::Test {
protected:
    DES m_des{"Vd26Poem"};

    // Messages finished before an error are still returned, and last, if given, receives the
    // result of the final feed. The chunk must be above zero, as the position advances by it.
    std::vector<std::string> readAll(const std::string& hex, std::size_t chunk,
                                      ClientMessageReader::Result* last = nullptr,
                                      std::size_t bound = ClientMessageReader::kDefaultMaxMessage) {
        ClientMessageReader reader(m_des, bound);
        std::vector<std::string> messages;
        ClientMessageReader::Result result = ClientMessageReader::Result::Ok;
        for (std::size_t pos = 0; pos < hex.size() && result == ClientMessageReader::Result::Ok;
             pos += chunk) {
            result = reader.feed(hex.data() + pos, std::min(chunk, hex.size() - pos), messages);
        }
        if (last != nullptr) {
            *last = result;
        }
        return messages;
    }
};

TEST_F(ClientMessageReaderTest, SplitsConcatenatedMessagesAtAnyChunking) {
    // Lengths around the block size, a "*" inside a quoted value (also at a block end, where
    // it looks like a terminator), escaped quotes and multi-byte text.
    const std::vector<std::string> bodies = {
        "{'type':'exit'}",
        "{type:'waymsg','expression':'1'}",
        "1234567",
        "{'a':'x*'}",
        "{'n':'ab*'}",
        "{'nickname':'it\\'s *杜甫* \\\\'}",
        "{'type':'endwifi','userid':'9'}",
    };
    std::string hex;
    for (const std::string& body : bodies) {
        const std::string one = MatchFrame::encipherClientMessage(body, m_des);
        // A block of 8 bytes is 16 hex digits, so whole blocks keep every following message
        // aligned when the texts are joined.
        ASSERT_EQ(one.size() % 16, 0u);
        hex += one;
    }
    for (std::size_t chunk : {hex.size(), std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{33}}) {
        EXPECT_EQ(readAll(hex, chunk), bodies) << "chunk " << chunk;
    }
}

TEST_F(ClientMessageReaderTest, BadStreamsTable) {
    const std::string good = MatchFrame::encipherClientMessage("{'type':'exit'}", m_des);
    // A whole block of text after the terminator: "*" followed by more bytes in its block.
    const std::string trailing = m_des.encryptToHex(std::string("{}*abcde", 8));
    const std::string endless = m_des.encryptToHex(std::string(64, 'x'));
    struct Case {
        const char* name;
        std::string hex;
        std::size_t bound;
        std::size_t messagesBefore;
    };
    // Two stray characters are refused at once, without waiting for the 16 that make a block, and
    // a line end is no exception. Text after the terminator spoils the message before it too, so
    // "{}" is not delivered. With bound 32 the good message of 15 characters passes and the 64
    // without a terminator do not.
    const std::vector<Case> cases = {
        {"not hex", good + "ZZ", ClientMessageReader::kDefaultMaxMessage, 1},
        {"line end", good + "\n", ClientMessageReader::kDefaultMaxMessage, 1},
        {"text after the terminator", trailing, ClientMessageReader::kDefaultMaxMessage, 0},
        {"no terminator within the bound", good + endless, 32, 1},
    };
    for (const Case& c : cases) {
        ClientMessageReader::Result result;
        // Everything goes in with one feed, so messages completed ahead of the fault must be
        // handed over by the same call that reports the error.
        const auto messages = readAll(c.hex, c.hex.size(), &result, c.bound);
        EXPECT_EQ(result, ClientMessageReader::Result::Error) << c.name;
        EXPECT_EQ(messages.size(), c.messagesBefore) << c.name;
    }
}

TEST_F(ClientMessageReaderTest, UnfinishedBlockWaits) {
    const std::string hex = MatchFrame::encipherClientMessage("{'type':'exit'}", m_des);
    ClientMessageReader reader(m_des);
    std::vector<std::string> messages;
    // Holding back a single hex digit leaves the last block incomplete, which counts as waiting
    // and not as an error. The final digit alone must then release the message.
    EXPECT_EQ(reader.feed(hex.data(), hex.size() - 1, messages), ClientMessageReader::Result::Ok);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(reader.feed(hex.data() + hex.size() - 1, 1, messages), ClientMessageReader::Result::Ok);
    EXPECT_EQ(messages, std::vector<std::string>{"{'type':'exit'}"});
}

}  // namespace
