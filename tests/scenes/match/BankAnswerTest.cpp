// Every kind of question the bank deals can be shown and answered by the client: the answer
// driver finds the touches of its right answer on the play screen and the client sends it.
#include <cstdio>
#include <map>
#include <random>

#include "app/driver/AnswerDriver.h"
#include "app/driver/ScreenDriver.h"
#include "server/Database.h"
#include "server/PoemStore.h"
#include "server/PoetryImporter.h"
#include "server/QuestionBank.h"
#include "server/ServerLog.h"
#include "server/match/MatchMessages.h"
#include "server/match/MatchQuestionSource.h"
#include "tests/scenes/match/PlayFixture.h"

namespace {

// The kind of a dealt question, as the player sees it.
std::string kindOf(const MatchQuestion& q) {
    // Text questions are told apart by a phrase in the title, and one with neither phrase counts
    // as "who wrote it". A poetype other than "1" or "2" counts as a picture.
    if (q.poetype != "1") return q.poetype == "2" ? "fill" : "picture";
    if (q.title.find("的下一句是") != std::string::npos) return "next line";
    if (q.title.find("出自哪一篇") != std::string::npos) return "which piece";
    return "who wrote it";
}

class BankAnswerTest : public PlayFixture {};

TEST_F(BankAnswerTest, EveryKindTheBankDealsIsAnswered) {
    char tmpl[] = "/tmp/vd-bank-answer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::map<std::string, std::vector<MatchQuestion>> byKind;
    {
        // The database lives in this block so that it is closed before its directory is deleted
        // below.
        Database db;
        std::string error;
        ASSERT_TRUE(db.open(dir + "/bank.sqlite", error)) << error;
        ASSERT_TRUE(QuestionBank::migrate(db) && PoemStore::migrate(db));
        ServerLog::setQuiet(true);
        PoetryImporter::Result imported;
        // The path is joined from string literals at compile time, so the texts are found whatever
        // the working directory is.
        ASSERT_TRUE(PoetryImporter::importIfNeeded(db, VD_SOURCE_DIR "/tests/server/backend/fixtures/poetry", 0,
                                                   imported))
            << imported.error;
        MatchQuestionSource source(&db);
        // One generator with a fixed seed serves all 40 x 9 = 360 draws. Its state moves on
        // between them, so repeated draws for the same dan need not give the same questions.
        std::mt19937 rng(19);
        for (int draw = 0; draw < 40; ++draw)
            for (int dan = 1; dan <= 9; ++dan)
                for (const MatchQuestion& q : source.pick(5, dan, rng))
                    if (byKind[kindOf(q)].size() < 3) byKind[kindOf(q)].push_back(q);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    // A kind that was never dealt gets an empty list from the map and fails here with size 0.
    for (const char* kind : {"fill", "picture", "next line", "which piece", "who wrote it"})
        EXPECT_EQ(byKind[kind].size(), 3u) << "the bank dealt too few of " << kind;

    bool first = true;
    for (const auto& [kind, questions] : byKind)
        for (const MatchQuestion& q : questions) {
            SCOPED_TRACE(kind + ": " + q.title);
            // The framework has already set up the fixture for the first question, so the reset
            // comes before each later one. The last game is torn down by the framework.
            if (!first) {
                TearDown();
                SetUp();
            }
            first = false;
            startPlay();
            expectSent("nextpoetrys");
            deliver(MatchMessages::nextQuestion(q, 1));
            // Long enough for the question to open; before that the driver gives no touches.
            advance(4.1);
            std::string why;
            const auto touches = AnswerDriver::rightAnswerTouches(&why);
            // Stops the test here, as there is no answer to wait for without touches.
            ASSERT_FALSE(touches.empty()) << why;
            for (const vd::Vec2& point : touches) ScreenDriver::tapPoint(point);
            const auto answer = expectSent("answer_request");
            EXPECT_EQ(answer.values.at("answerY"), "isok");
            // The sent text goes through the server's own judge too, so client and server must
            // agree on what is right.
            EXPECT_TRUE(q.judge(answer.values.at("otherans"))) << "the server judges it wrong: "
                                                               << answer.values.at("otherans");
        }
}

}  // namespace
