#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sstream>

#include "server/ServerLog.h"
#include "tests/server/match/MatchFixture.h"

// With JSON log lines on, every message a match server handles gives one line: its type,
// whose it is (the public id, never the token), what that player got back and the time.
namespace {

class MatchLogLinesTest : public MatchFixture {
protected:
    void SetUp() override {
        MatchFixture::SetUp();
        startServer();
    }
    void TearDown() override {
        ServerLog::setFormat(ServerLog::Format::Text);
        ServerLog::setQuiet(true);
        MatchFixture::TearDown();
    }
};

struct Line {
    std::string type, outcome;
    int64_t player = 0;
};

TEST_F(MatchLogLinesTest, EachHandledMessageNamesItsTypePlayerOutcomeAndTime) {
    Player pa = newPlayer(5000), pb = newPlayer(5000);
    auto a = quiz(), b = quiz();
    ServerLog::setFormat(ServerLog::Format::Json);
    ServerLog::setQuiet(false);
    testing::internal::CaptureStdout();
    matchPair(*a, pa, *b, pb);
    rapidjson::Document qa;
    firstQuestion(*a, *b, &qa);
    ASSERT_TRUE(qa.IsObject());
    a->send(body::answer(1, rightAnswer(qa["poetrys"]), 0));
    const bool answered = a->waitFor("answer_result_self").IsObject();
    auto stranger = quiz();
    stranger->send(R"({"type":"no_such_type"})");
    ASSERT_TRUE(waitUntil([&] { return m_server->stats().messagesIn >= 6; }));
    ServerLog::setQuiet(true);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered);

    std::vector<Line> lines;
    std::istringstream in(out);
    for (std::string text; std::getline(in, text);) {
        rapidjson::Document d;
        d.Parse(text.c_str());
        ASSERT_FALSE(d.HasParseError()) << text;
        ASSERT_TRUE(d.IsObject() && d.HasMember("time") && d["time"].IsString()) << text;
        if (!d.HasMember("event") || d["event"] != "match") continue;
        ASSERT_TRUE(d["game"] == "quiz" && d["type"].IsString() && d["outcome"].IsString() && d["us"].IsInt64() &&
                    d["us"].GetInt64() >= 0 && (d["player"].IsNull() || d["player"].IsInt64()))
            << text;
        lines.push_back({d["type"].GetString(), d["outcome"].GetString(),
                         d["player"].IsNull() ? 0 : d["player"].GetInt64()});
    }
    auto has = [&](const std::string& type, int64_t player, const std::string& outcome) {
        for (const Line& l : lines)
            if (l.type == type && l.player == player && l.outcome == outcome) return true;
        return false;
    };
    // The waiting side hears nothing back at once; the joiner is paired.
    EXPECT_TRUE(has("join_request", pa.publicId, "none")) << out;
    EXPECT_TRUE(has("join_request", pb.publicId, "join")) << out;
    // The question goes out when the second of the two asks for it.
    EXPECT_TRUE(has("nextpoetrys", pa.publicId, "nextpoetrys") || has("nextpoetrys", pb.publicId, "nextpoetrys"))
        << out;
    EXPECT_TRUE(has("answer_request", pa.publicId, "answer_result_self")) << out;
    EXPECT_TRUE(has("no_such_type", 0, "none")) << out;
    for (const std::string& secret : {pa.token, pb.token}) EXPECT_EQ(out.find(secret), std::string::npos);
}

}  // namespace
