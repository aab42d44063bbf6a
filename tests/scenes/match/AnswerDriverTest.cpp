// The right-answer driver of the scripted tour, on the play screen against the scripted peer.
#include "tools/driver/AnswerDriver.h"
#include "tools/driver/ScreenDriver.h"
#include "tests/scenes/match/PlayFixture.h"

namespace {

class AnswerDriverTest : public PlayFixture {};

TEST_F(AnswerDriverTest, TouchesTheRightAnswerOfEachKindOnceItOpens) {
    struct Case {
        const char* name;
        std::string record;
        const char* sent;  // the answer the server hears
    };
    const Case cases[] = {
        {"text choice", textQuestion(1, "D"), "D"},
        {"picture choice", pictureQuestion(1), "C"},
        {"blanks with a repeated candidate", wordQuestion(1, "*,日,*,山,*", "白,依,白", "白依白天地海"), "白依白"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_TRUE(AnswerDriver::rightAnswerTouches(&why).empty());
        EXPECT_EQ(why, "no question on screen");

        startPlay();
        expectSent("nextpoetrys");
        deliver(nextpoetrys(c.record));
        advance(1.6);
        EXPECT_TRUE(AnswerDriver::rightAnswerTouches().empty()) << "nothing to touch while it comes on";
        advance(2.5);
        const auto touches = AnswerDriver::rightAnswerTouches(&why);
        ASSERT_FALSE(touches.empty()) << why;
        for (const vd::Vec2& point : touches) ScreenDriver::tapPoint(point);

        const auto answer = expectSent("answer_request");
        EXPECT_EQ(answer.values.at("otherans"), c.sent);
        EXPECT_EQ(answer.values.at("answerY"), "isok");
        EXPECT_TRUE(AnswerDriver::rightAnswerTouches().empty()) << "answered already";
        TearDown();
        SetUp();
    }
}

TEST_F(AnswerDriverTest, AnAnswerThatNoCandidateSpellsGivesNoTouches) {
    startPlay();
    expectSent("nextpoetrys");
    ask(wordQuestion(1, "*,日,*,山,*", "白,依,尽", "白依天地海山"));
    advance(1.6);
    std::string why;
    EXPECT_TRUE(AnswerDriver::rightAnswerTouches(&why).empty());
    EXPECT_EQ(why, "an answer piece is not among the candidates");
}

}  // namespace
