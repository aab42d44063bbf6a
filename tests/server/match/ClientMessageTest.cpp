/*
 * Feeds client texts to the message parser, and in the last test sends them enciphered through the
 * stream reader first, to show that both agree on where a quoted value ends. The texts are JSON in
 * shape, but may have bare keys, single quotes and inner quotes left unescaped. No server or
 * database takes part; parse fills a message, and an error text that is printed on failure.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "net/wire/ClientMessageReader.h"
#include "net/wire/DES.h"
#include "net/wire/MatchFrame.h"
#include "server/match/ClientMessage.h"

namespace {

struct Case {
    const char* name;
    const char* text;
    const char* key;
    const char* value;
};

TEST(ClientMessage, ReadsTheClientsSingleQuotedForms) {
    // A quote closes a value when a separator or closing bracket follows it, and otherwise belongs
    // to the text: in 'it's me' the s after the second quote keeps the value open. Backslashes in
    // the raw strings reach the parser as written, so the doubled one there is read as one.
    const Case cases[] = {
        {"bare type key", "{type:'join_request','userid':'abc'}", "type", "join_request"},
        {"quoted key", "{'type':'endwifi','userid':'abc'}", "userid", "abc"},
        {"escaped quote", R"({type:'x','nickname':'O\'Neil'})", "nickname", "O'Neil"},
        {"escaped backslash", R"({type:'x','nickname':'a\\b'})", "nickname", "a\\b"},
        {"unescaped quote inside", "{type:'x','nickname':'it's me','lv':'3'}", "nickname", "it's me"},
        {"comma inside", "{type:'x','nickname':'a,b'}", "nickname", "a,b"},
        {"empty value", "{type:'x','nickname':''}", "nickname", ""},
        {"double quotes", "{\"type\":\"x\",\"lv\":\"7\"}", "lv", "7"},
        {"chinese text", "{type:'x','nickname':'李白'}", "nickname", "李白"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientMessage m;
        std::string error;
        ASSERT_TRUE(ClientMessage::parse(c.text, m, error)) << error;
        EXPECT_EQ(m.get(c.key), c.value);
    }
}

TEST(ClientMessage, ReadsTheWornItemList) {
    ClientMessage m;
    std::string error;
    ASSERT_TRUE(ClientMessage::parse("{type:'join_request','props':[{'dressupid':'1','number':'3'},"
                                     "{'dressupid':'2','number':'0'}],'skill':'1-2-3-4'}",
                                     m, error))
        << error;
    ASSERT_EQ(m.list("props").size(), 2u);
    EXPECT_EQ(m.list("props")[1].at("dressupid"), "2");
    EXPECT_EQ(m.get("skill"), "1-2-3-4");
    // Parsed into the same message object, so the two entries from before must be gone.
    ASSERT_TRUE(ClientMessage::parse("{type:'join_request','props':[],'skill':'0'}", m, error));
    EXPECT_TRUE(m.list("props").empty());
}

TEST(ClientMessage, RefusesWhatIsNoObject) {
    // The last: nested past any stack, a refusal rather than a crash.
    for (const std::string& bad : {std::string(""), std::string("type:'x'"), std::string("{type:'x'"),
                                  std::string("{type:'x'} trailing"), std::string("{type 'x'}"),
                                  std::string("{'a':'b',}"), std::string("{'props':[{'a':'b'}}"),
                                  "{'props':" + std::string(200000, '[')}) {
        ClientMessage m;
        std::string error;
        // substr keeps the text with 200000 brackets from flooding the output.
        EXPECT_FALSE(ClientMessage::parse(bad, m, error)) << bad.substr(0, 40);
    }
}

TEST(ClientMessage, IntegersAreStrict) {
    ClientMessage m;
    std::string error;
    ASSERT_TRUE(ClientMessage::parse("{type:'x','a':'12','b':'1x','c':'-3','d':''}", m, error));
    long long v = 0;
    // The whole value must be a number: "1x" is not read as 1, and an empty or missing value is
    // refused, not taken as 0.
    EXPECT_TRUE(m.getInt("a", v));
    EXPECT_EQ(v, 12);
    EXPECT_FALSE(m.getInt("b", v));
    EXPECT_TRUE(m.getInt("c", v));
    EXPECT_EQ(v, -3);
    EXPECT_FALSE(m.getInt("d", v));
    EXPECT_FALSE(m.getInt("missing", v));
}

// The stream cutter and the body reader agree on where a quoted value ends, also for a client
// that does not escape quotes: a "*" in such a value neither ends the message nor is lost.
TEST(ClientMessage, StreamCutterAgreesWithTheReaderOnUnescapedQuotes) {
    const Case cases[] = {
        {"quote inside a name", "{type:'join_request','nickname':'it's me','userid':'9'}", "nickname", "it's me"},
        {"stars after an inner quote", "{'nickname':'it's *me*','lv':'3'}", "nickname", "it's *me*"},
        {"star right after an inner quote", "{'n':'a'*b','m':'x'}", "n", "a'*b"},
        {"quotes in a row", "{'n':'x','m':'''*'}", "m", "''*"},
        {"space before the separator", "{'a':'b' ,'c':'d*' }", "c", "d*"},
        {"escaped, as our client sends", R"({'nickname':'it\'s *me*','lv':'3'})", "nickname", "it's *me*"},
        {"empty value", "{'a':'','b':'*'}", "b", "*"},
    };
    const DES des("Vd26Poem");
    std::string hex;
    // One unbroken stream, so the reader has to find the message ends itself.
    for (const Case& c : cases) hex += MatchFrame::encipherClientMessage(c.text, des);
    // Whole, one character at a time, and 23 at a time. As 23 is odd, pieces also end in the
    // middle of a hex pair.
    for (size_t chunk : {hex.size(), size_t{1}, size_t{23}}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        // A new reader for each size, as it keeps the unfinished part between calls.
        ClientMessageReader reader(des);
        std::vector<std::string> bodies;
        for (size_t pos = 0; pos < hex.size(); pos += chunk)
            ASSERT_EQ(reader.feed(hex.data() + pos, std::min(chunk, hex.size() - pos), bodies),
                      ClientMessageReader::Result::Ok)
                << reader.error();
        // feed adds to bodies over many calls. The count is checked here because i indexes both
        // bodies and cases below.
        ASSERT_EQ(bodies.size(), std::size(cases));
        for (size_t i = 0; i < bodies.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(bodies[i], cases[i].text);
            ClientMessage m;
            std::string error;
            ASSERT_TRUE(ClientMessage::parse(bodies[i], m, error)) << error;
            EXPECT_EQ(m.get(cases[i].key), cases[i].value);
        }
    }
}

}  // namespace
