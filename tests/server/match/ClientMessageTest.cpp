#include <gtest/gtest.h>

#include "server/match/ClientMessage.h"

namespace {

struct Case {
    const char* name;
    const char* text;
    const char* key;
    const char* value;
};

TEST(ClientMessage, ReadsTheClientsSingleQuotedForms) {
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
    ASSERT_TRUE(ClientMessage::parse("{type:'join_request','props':[],'skill':'0'}", m, error));
    EXPECT_TRUE(m.list("props").empty());
}

TEST(ClientMessage, RefusesWhatIsNoObject) {
    for (const char* bad : {"", "type:'x'", "{type:'x'", "{type:'x'} trailing", "{type 'x'}", "{'a':'b',}",
                            "{'props':[{'a':'b'}}"}) {
        ClientMessage m;
        std::string error;
        EXPECT_FALSE(ClientMessage::parse(bad, m, error)) << bad;
    }
}

TEST(ClientMessage, IntegersAreStrict) {
    ClientMessage m;
    std::string error;
    ASSERT_TRUE(ClientMessage::parse("{type:'x','a':'12','b':'1x','c':'-3','d':''}", m, error));
    long long v = 0;
    EXPECT_TRUE(m.getInt("a", v));
    EXPECT_EQ(v, 12);
    EXPECT_FALSE(m.getInt("b", v));
    EXPECT_TRUE(m.getInt("c", v));
    EXPECT_EQ(v, -3);
    EXPECT_FALSE(m.getInt("d", v));
    EXPECT_FALSE(m.getInt("missing", v));
}

}  // namespace
