// The right-answer driver of the scripted tour, on the play screen against the scripted peer.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "server/Database.h"
#include "server/PoemStore.h"
#include "server/PoetryImporter.h"
#include "server/QuestionBank.h"
#include "server/ServerLog.h"
#include "server/match/MatchMessages.h"
#include "server/match/MatchQuestionSource.h"
#include "tests/scenes/match/PlayFixture.h"
#include "tools/driver/AnswerDriver.h"
#include "tools/driver/ScreenDriver.h"

namespace {

class AnswerDriverTest : public PlayFixture {};

TEST_F(AnswerDriverTest, TouchesTheRightAnswerOfEachKindOnceItOpens) {
    struct Case {
        const char* name;
        std::string record;
        const char* sent;  // the answer the server hears
    };
    // The right answers are D, C and the pieces 白, 依, 白. In the last row the title has three
    // blanks and 白 occurs twice among the candidates, so the driver has to touch two different
    // tiles for the same character.
    const Case cases[] = {
        {"text choice", textQuestion(1, "D"), "D"},
        {"picture choice", pictureQuestion(1), "C"},
        {"blanks with a repeated candidate", wordQuestion(1, "*,日,*,山,*", "白,依,白", "白依白天地海"), "白依白"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // Nothing is being played yet at the start of each pass, and the driver says so through
        // why instead of giving touches.
        EXPECT_TRUE(AnswerDriver::rightAnswerTouches(&why).empty());
        EXPECT_EQ(why, "no question on screen");

        startPlay();
        expectSent("nextpoetrys");
        deliver(nextpoetrys(c.record));
        // After 1.6 seconds the question does not take an answer yet; after 4.1 in total it does.
        // Touches given too early would be lost.
        advance(1.6);
        EXPECT_TRUE(AnswerDriver::rightAnswerTouches().empty()) << "nothing to touch while it comes on";
        advance(2.5);
        const auto touches = AnswerDriver::rightAnswerTouches(&why);
        ASSERT_FALSE(touches.empty()) << why;
        // The touches are tapped in the order given, since for blanks that order spells the
        // answer: 白, 依, 白.
        for (const vd::Vec2& point : touches) ScreenDriver::tapPoint(point);

        const auto answer = expectSent("answer_request");
        EXPECT_EQ(answer.values.at("otherans"), c.sent);
        EXPECT_EQ(answer.values.at("answerY"), "isok");
        EXPECT_TRUE(AnswerDriver::rightAnswerTouches().empty()) << "answered already";
        // Resets the fixture by hand so that the next row starts a fresh game. The order matters:
        // the framework has already run SetUp once and runs TearDown at the end, so the calls stay
        // paired.
        TearDown();
        SetUp();
    }
}

TEST_F(AnswerDriverTest, AnAnswerThatNoCandidateSpellsGivesNoTouches) {
    startPlay();
    expectSent("nextpoetrys");
    // The third piece, 尽, is not among the candidates 白依天地海山, so the driver gives no touches at
    // all instead of a partial answer.
    ask(wordQuestion(1, "*,日,*,山,*", "白,依,尽", "白依天地海山"));
    advance(1.6);
    std::string why;
    EXPECT_TRUE(AnswerDriver::rightAnswerTouches(&why).empty());
    EXPECT_EQ(why, "an answer piece is not among the candidates");
}

// Every kind of question the match server deals, taken from a bank imported from the test
// texts as the server builds its own, must be answerable on the play screen.
class DealtQuestionsTest : public PlayFixture {
protected:
    // Each sample costs a whole game on the play screen, so a few of each kind are kept.
    static constexpr size_t kPerKind = 3;

    // Blanks are told apart by their number of pieces, which is the commas plus one: "*,日,*,山,*"
    // has four commas and so five pieces. Other questions go by their type number.
    static std::string kindOf(const MatchQuestion& q) {
        if (q.poetype == "2")
            return "blanks of " + std::to_string(std::count(q.title.begin(), q.title.end(), ',') + 1) + " pieces";
        return "type " + q.poetype;
    }

    // Runs once before the tests of this suite, so the texts are imported a single time and the
    // samples are shared through the static map.
    static void SetUpTestSuite() {
        ServerLog::setQuiet(true);
        // mkdtemp writes the final name into this array, so it has to be a writable buffer and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/vd-dealt-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        {
            // The inner block closes the database before the directory that holds it is removed.
            Database db;
            std::string error;
            ASSERT_TRUE(db.open(std::string(tmpl) + "/bank.db", error)) << error;
            PoetryImporter::Result imported;
            ASSERT_TRUE(QuestionBank::migrate(db));
            ASSERT_TRUE(PoemStore::migrate(db));
            ASSERT_TRUE(PoetryImporter::importIfNeeded(db, "tests/server/backend/fixtures/poetry", 0, imported))
                << imported.error;
            // Matches as the server deals them, for every dan and a spread of seeds.
            MatchQuestionSource source(&db);
            for (int dan = 1; dan <= 9; ++dan) {
                for (uint32_t seed = 0; seed < 10; ++seed) {
                    // Fixed seeds give the same random numbers in each run. Nine dan values with
                    // ten seeds make 90 draws of five questions.
                    std::mt19937 rng(seed);
                    for (const MatchQuestion& q : source.pick(5, dan, rng)) {
                        auto& kind = s_samples["bank, " + kindOf(q)];
                        if (kind.size() < kPerKind) kind.push_back(q);
                    }
                }
            }
        }
        std::filesystem::remove_all(tmpl);
        // What a match falls back on when the bank is short.
        for (const MatchQuestion& q : MatchQuestionSource::builtIn()) {
            // The prefix keeps these apart from the bank's samples, so a kind that occurs in both
            // is tried from both.
            auto& kind = s_samples["built-in, " + kindOf(q)];
            if (kind.size() < kPerKind) kind.push_back(q);
        }
    }

    static std::map<std::string, std::vector<MatchQuestion>> s_samples;
};

std::map<std::string, std::vector<MatchQuestion>> DealtQuestionsTest::s_samples;

TEST_F(DealtQuestionsTest, EveryKindTheServerDealsIsAnsweredRight) {
    // The loop below visits just the kinds that were found, so a missing one would go unnoticed
    // without this check.
    for (const char* kind : {"bank, type 1", "bank, type 3", "bank, blanks of 5 pieces", "bank, blanks of 7 pieces"})
        EXPECT_EQ(s_samples.count(kind), 1u) << "the bank dealt no " << kind;
    for (const auto& [kind, questions] : s_samples) {
        for (const MatchQuestion& q : questions) {
            SCOPED_TRACE(kind + ": " + q.title);
            startPlay();
            expectSent("nextpoetrys");
            deliver(MatchMessages::nextQuestion(q, 1));
            advance(4.1);
            std::string why;
            const auto touches = AnswerDriver::rightAnswerTouches(&why);
            EXPECT_FALSE(touches.empty()) << why;
            for (const vd::Vec2& point : touches) ScreenDriver::tapPoint(point);
            // A question without touches is recorded as a failure and the loop goes on; waiting
            // for an answer that was never sent would make no sense.
            if (!touches.empty()) {
                const auto answer = expectSent("answer_request");
                EXPECT_EQ(answer.values.at("answerY"), "isok");
                // Two verdicts have to agree: the client reports its own in answerY, and the
                // server's judge is run on the text the client sent.
                EXPECT_TRUE(q.judge(answer.values.at("otherans"))) << "the server judges it wrong";
            }
            TearDown();
            SetUp();
        }
    }
}

}  // namespace
