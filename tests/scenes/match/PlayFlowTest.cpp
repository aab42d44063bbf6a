/*
 * Plays matches against the scripted peer and checks the screen, the messages sent and the moments
 * at which things happen. A question is set up 1.5 s after it arrives and takes answers about 1.5
 * s later; its clock then runs from 10 to 0 and times out a second after that. The next request
 * follows a time-out or the second of the two answer results, and after the last question the
 * result screen opens instead. The subject counter in GameData ties these steps together: it goes
 * out as "subjectcount" and decides which question is accepted. The resume tests enter the same
 * flow with a counter and scores already set.
 */
#include "engine/ui/ProgressTimer.h"
#include "engine/ui/Sprite.h"
#include "core/StringFormat.h"
#include "net/SubjectRecord.h"
#include "scenes/match/GameMenuLayer.h"
#include "tests/scenes/match/PlayFixture.h"

namespace {
constexpr const char* kBigOk = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigOk.png";
constexpr const char* kBigError = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigError.png";
}  // namespace

class PlayFlowTest : public PlayFixture {
protected:
    // The play screen with question 1 on screen, just answerable.
    GamePlayLayer* playFirstQuestion(const std::string& record = textQuestion(1)) {
        auto* play = startPlay();
        const auto first = expectSent("nextpoetrys");
        EXPECT_EQ(first.values.at("subjectcount"), "0");
        ask(record);
        // Together with the 1.5 s inside ask this reaches the point where the clock starts, so
        // times in the tests count from a full 10 seconds.
        advance(1.5);
        return play;
    }

    void expectBackToTheMenuAfterTheToast() {
        ASSERT_FALSE(toasts().empty());
        EXPECT_EQ(toasts().back(), StringFormat::getJsonString("MatchLost"));
        // The question clock stopped with the match.
        const std::string left = answerTime();
        advance(2.0);
        EXPECT_EQ(answerTime(), left);
        advance(1.0);
        EXPECT_NE(screen<GameMenuLayer>(), nullptr);
    }
};

TEST_F(PlayFlowTest, QuestionComesOnStepByStepAndIsAnswerableAfterOneAndAHalfSeconds) {
    auto* play = startPlay();
    expectSent("nextpoetrys");
    EXPECT_EQ(audio().calls().back().op, "playBackgroundMusic");
    EXPECT_EQ(audio().calls().back().path, "Music/MusicPlay.mp3");

    deliver(nextpoetrys(textQuestion(1)));
    // Stops 0.05 s short of the set-up, so the two checks around it catch a question that comes
    // too early as well as one that comes too late.
    advance(1.45);
    EXPECT_FALSE(visible("TextTitleBig")) << "the question is set up 1.5 s after it arrives";
    advance(0.05);
    EXPECT_EQ(textOf("TextCat"), "唐诗");
    EXPECT_EQ(textOf("TextTitleNumber"), "第一题");
    EXPECT_EQ(textOf("TextTitleBigB"), "疑是地上霜");
    EXPECT_EQ(GameData::getInstance()->getCurGameSubCount(), 1);
    EXPECT_FALSE(visible("spDouble"));

    // At 1.4 s the last option is already visible but the buttons are still locked. They open by
    // 1.55 s, and the clock has not lost a second yet.
    advance(1.4);
    EXPECT_TRUE(visible("btnChoiceBigD"));
    EXPECT_FALSE(button("btnChoiceBigA")->isEnabled());
    advance(0.15);
    EXPECT_TRUE(button("btnChoiceBigA")->isEnabled());
    EXPECT_EQ(play->getSecondsLeft(), 10);
}

TEST_F(PlayFlowTest, ALostConnectionMidMatchSaysWhyAndGoesBackToTheMenu) {
    playFirstQuestion();
    m_peer.closeClient();
    // The loss is noticed outside the frame loop, so this waits in real time first. The single
    // frame after it lets the screen react.
    ASSERT_TRUE(waitUntil([] { return !SocketClient::construct()->isConnected(); }));
    frames(1);
    expectBackToTheMenuAfterTheToast();
}

TEST_F(PlayFlowTest, AnEndMidMatchSaysWhyAndGoesBackToTheMenu) {
    playFirstQuestion();
    deliver("{\"type\":\"end\"}");
    expectBackToTheMenuAfterTheToast();
}

TEST_F(PlayFlowTest, AResultMidMatchEndsItOnTheResultScreen) {
    playFirstQuestion();
    deliver("{\"type\":\"resulte\",\"winflagA\":\"1\"}");
    EXPECT_EQ(expectSent("resultend").values["userid"], "me-01");
    EXPECT_EQ(ScreenDriver::findAll("btnConfirm").size(), 1u);
    // The question's clock is stopped: no time-out asks for a next question later.
    advance(15);
    expectNothingSent();
    EXPECT_EQ(ScreenDriver::findAll("btnConfirm").size(), 1u);
}

TEST_F(PlayFlowTest, AnswerTimeRunsDownAndTimesOutOneSecondAfterZero) {
    playFirstQuestion();
    advance(1.0);
    EXPECT_EQ(answerTime(), "9");
    advance(9.0);
    EXPECT_EQ(answerTime(), "0");
    // With 0 shown the answer is not taken; the time-out follows at the next tick.
    tap("btnChoiceBigB");
    // The clock reached 0 after 10 s. At 10.9 s nothing may have happened, neither from the tap
    // nor from the clock, and at 11.1 s the time-out must have come.
    advance(0.9);
    EXPECT_TRUE(toasts().empty());
    expectNothingSent();
    advance(0.2);
    EXPECT_EQ(toasts().back(), "下一题即将开始");
    EXPECT_EQ(expectSent("nextpoetrys").values["subjectcount"], "1");
    EXPECT_FALSE(button("btnChoiceBigA")->isEnabled());
}

TEST_F(PlayFlowTest, ChoiceAnswerIsJudgedMarkedAndSentWithItsTime) {
    struct Case {
        const char* letter;
        const char* verdict;
        const char* marker;
        const char* image;
        int task;
    };
    // B is the right answer of textQuestion, so the first case expects one task report and the
    // second, with C, none.
    for (const Case& c : {Case{"B", "isok", "spCorrectSelf", kBigOk, 1}, Case{"C", "iser", "spErrorSelf", kBigError, 0}}) {
        SCOPED_TRACE(c.letter);
        holdTask(2);
        // Forgets requests made before the question, so that reportsOf counts this case alone.
        http().clear();
        playFirstQuestion();
        advance(2.0);
        tap(std::string("btnChoiceBig") + c.letter);
        const auto answer = expectSent("answer_request");
        EXPECT_EQ(answer.values.at("otherans"), c.letter);
        EXPECT_EQ(answer.values.at("answerY"), c.verdict);
        EXPECT_EQ(answer.values.at("subjectcount"), "1");
        // The time is sent in milliseconds: 2.0 s after the clock started gives 2000, and the
        // margin of 40 allows for a few frames.
        EXPECT_NEAR(std::stoi(answer.values.at("time")), 2000, 40);
        EXPECT_EQ(answer.values.at("thisanswer"), textOf(std::string("TextTitleBig") + c.letter));
        EXPECT_TRUE(visible(c.marker));
        EXPECT_EQ(button(std::string("btnChoiceBig") + c.letter)->getCurrentTexture(), c.image);
        EXPECT_FALSE(button("btnChoiceBigA")->isEnabled());
        EXPECT_EQ(reportsOf(2), c.task);
        // A second tap sends nothing: the options are locked.
        tap(std::string("btnChoiceBig") + c.letter);
        expectNothingSent();
        // Each case needs a fresh match and connection. Ending with SetUp leaves the fixture ready
        // for the TearDown that the test framework runs itself after the last case.
        TearDown();
        SetUp();
    }
}

TEST_F(PlayFlowTest, NextRequestGoesOutAfterTheSecondAnswerResultInEitherOrder) {
    for (bool selfFirst : {true, false}) {
        SCOPED_TRACE(selfFirst ? "own result first" : "opponent's result first");
        auto* play = playFirstQuestion();
        deliver(result(selfFirst, "isok", "60"));
        // One result alone must not trigger the request, whichever side it belongs to; the second
        // one does.
        expectNothingSent();
        deliver(result(!selfFirst, "iser", "0", ",\"otherans\":\"A\""));
        EXPECT_EQ(expectSent("nextpoetrys").values["subjectcount"], "1");
        EXPECT_EQ(play->getAnswerResults(), 2);
        // The answer time has stopped: no time-out request follows.
        advance(12);
        expectNothingSent();
        TearDown();
        SetUp();
    }
}

TEST_F(PlayFlowTest, TimeOutBeforeTheSecondResultAsksTwiceAfterItOnce) {
    playFirstQuestion();
    deliver(result(false, "isok", "50", ",\"otherans\":\"B\""));
    // The time-out at 11 s asks for the next question with one result in. The other result then
    // completes the pair and asks again, with the same count of 1 because no new question has
    // arrived in between.
    advance(11.1);
    EXPECT_EQ(expectSent("nextpoetrys").values["subjectcount"], "1");
    deliver(result(true, "iser", "0"));
    EXPECT_EQ(expectSent("nextpoetrys").values["subjectcount"], "1");
    expectNothingSent();
}

TEST_F(PlayFlowTest, ScoresFollowTheServersVerdictNotTheLocalOne) {
    auto* play = playFirstQuestion();
    tap("btnChoiceBigB");
    expectSent("answer_request");
    // Marked right locally, judged wrong by the server.
    deliver(result(true, "iser", "80"));
    EXPECT_EQ(textOf("TextScoreSelf"), "0");
    EXPECT_EQ(play->getSelfScore(), 0.0f);
    EXPECT_NE(find<vd::Sprite>("spWrongAnsBg"), nullptr);
    advance(0.25);
    EXPECT_TRUE(ScreenDriver::findAll("spWrongAnsBg").empty());

    // The score is shown without its fraction, 100.7 as 100, and a skill bonus of "0" brings up no
    // floating label.
    deliver(result(false, "isok", "100.7", ",\"otherans\":\"B\",\"skillnumber\":\"0\""));
    EXPECT_EQ(textOf("TextScoreOther"), "100");
    EXPECT_TRUE(ScreenDriver::findAll("skillNumberOther").empty());
    // 100.7 of 500 is 20.1 %: the bar climbs in steps of 0.5 and stops just past it.
    advance(1.0);
    const float p = find<vd::ProgressTimer>("proScoreOther")->getPercentage();
    // Counted from 0, the steps reach 20.0, which is short of 20.14, and then 20.5, which lies
    // inside these bounds.
    EXPECT_GE(p, 20.14f);
    EXPECT_LE(p, 20.7f);
}

TEST_F(PlayFlowTest, SkillBonusFloatsInAndWrongOpponentFlashesItsScore) {
    playFirstQuestion();
    deliver(result(true, "isok", "90", ",\"skillnumber\":\"12\""));
    auto* label = find<vd::Text>("skillNumberSelf");
    ASSERT_NE(label, nullptr);
    // The text is the name of the question's category followed by the bonus, here category "7" and
    // 12.
    EXPECT_EQ(label->getString(), "唐诗+12");
    advance(1.9);
    EXPECT_TRUE(ScreenDriver::findAll("skillNumberSelf").empty());

    deliver(result(false, "iser", "0", ",\"otherans\":\"D\""));
    EXPECT_EQ(find<vd::Text>("TextScoreOther")->getTextColor(), vd::Color3B(255, 0, 0));
    EXPECT_NE(find<vd::Sprite>("spWrongProBg"), nullptr);
    advance(0.25);
    EXPECT_EQ(find<vd::Text>("TextScoreOther")->getTextColor(), find<vd::Text>("TextScoreSelf")->getTextColor())
        << "back to the score's own colour";
}

TEST_F(PlayFlowTest, RevealShowsTheOpponentsAnswerAndTheRightOne) {
    playFirstQuestion();
    tap("btnChoiceBigC");
    expectSent("answer_request");
    deliver(result(true, "iser", "0"));
    deliver(result(false, "iser", "0", ",\"otherans\":\"D\""));
    expectSent("nextpoetrys");
    // Delivered without the wait that ask adds, because the reveal shows between the arrival of
    // the next question and its set-up. The checks after the 1.5 s confirm that the set-up clears
    // it.
    deliver(nextpoetrys(textQuestion(2)));
    EXPECT_TRUE(visible("spErrorOther"));
    EXPECT_EQ(button("btnChoiceBigD")->getCurrentTexture(), kBigError);
    EXPECT_EQ(button("btnChoiceBigB")->getCurrentTexture(), kBigOk);
    // The opponent's marker sits at the right end of its option.
    auto* d = button("btnChoiceBigD");
    auto* marker = find<vd::Sprite>("spErrorOther");
    // Positions are centres, so half the option's width is added and half the marker's taken off.
    // An option at 300 that is 200 wide and a marker 40 wide give 380: the marker spans 360 to 400
    // and ends where the option ends.
    EXPECT_FLOAT_EQ(marker->getPositionX(),
                    d->getPositionX() + d->getContentSize().width / 2 - marker->getContentSize().width / 2);
    advance(1.5);
    EXPECT_EQ(textOf("TextTitleNumber"), "第二题");
    EXPECT_FALSE(visible("spErrorOther"));
}

TEST_F(PlayFlowTest, OnlyTheFifthQuestionIsAnnouncedAsDouble) {
    auto* data = GameData::getInstance();
    // Question 4 is accepted because it is one more than the counter.
    data->setCurGameSubCount(3);
    auto* play = startPlay();
    expectSent("nextpoetrys");
    ask(textQuestion(4));
    EXPECT_FALSE(visible("spDouble"));
    advance(1.6);
    deliver(result(true, "iser", "0"));
    deliver(result(false, "iser", "0"));
    expectSent("nextpoetrys");
    ask(textQuestion(5));
    EXPECT_TRUE(visible("spDouble"));
    // Checked right after the set-up, while the sign has hardly begun to shrink.
    EXPECT_GT(find<vd::Sprite>("spDouble")->getScale(), 4.0f) << "it starts at 5 and shrinks";
    advance(0.2);
    EXPECT_FLOAT_EQ(find<vd::Sprite>("spDouble")->getScale(), 1.0f);
    // The announcement comes first; the question follows 1.5 s later and is answerable
    // 1.5 s after that.
    advance(1.25);
    EXPECT_FALSE(visible("TextTitleBig"));
    advance(1.5);
    EXPECT_FALSE(button("btnChoiceBigA")->isEnabled());
    advance(0.15);
    EXPECT_TRUE(button("btnChoiceBigA")->isEnabled());
    EXPECT_EQ(play->getSecondsLeft(), 10);
}

TEST_F(PlayFlowTest, LastQuestionOpensOneResultScreenEvenWhenBothEndingsHappen) {
    GameData::getInstance()->setCurGameSubCount(4);
    startPlay();
    expectSent("nextpoetrys");
    ask(textQuestion(5));
    // The 3.0 s cover the double-score sign and the question's own display, and 11.1 s run the
    // clock past its time-out. That is the first ending; the second result, delivered 0.5 s later,
    // is the other.
    advance(3.0 + 11.1);
    deliver(result(false, "iser", "0"));
    advance(0.5);
    deliver(result(true, "iser", "0"));
    // After question 5 of 5 neither ending may ask for another question.
    expectNothingSent();
    advance(1.6);
    EXPECT_EQ(expectSent("resultend").values["userid"], "me-01");
    EXPECT_EQ(ScreenDriver::findAll("btnConfirm").size(), 1u);
    // Leaves time for the later ending to open a second result screen or send a second
    // "resultend", if it were going to.
    advance(2);
    expectNothingSent();
}

TEST_F(PlayFlowTest, SecondQuestionThatIsNotTheCountersIsNotShown) {
    auto* play = playFirstQuestion();
    tap("btnChoiceBigA");
    expectSent("answer_request");
    deliver(result(true, "iser", "0"));
    deliver(result(false, "iser", "0"));
    expectSent("nextpoetrys");
    // The counter stands at 1, so question 2 is due and 3 does not fit. The counter still moves on
    // to 2, but the old title stays, no clock starts, and so no time-out request follows.
    ask(textQuestion(3));
    EXPECT_EQ(GameData::getInstance()->getCurGameSubCount(), 2);
    advance(2.0);
    EXPECT_EQ(textOf("TextTitleNumber"), "第一题");
    EXPECT_EQ(play->getSecondsLeft(), 10);
    advance(12);
    expectNothingSent();
}

class PlayResumeTest : public PlayFixture {};

TEST_F(PlayResumeTest, ExpiredQuestionAsksForTheOneAfterItOrEndsTheMatch) {
    struct Case {
        int finished;  // "subjectcount" of the rejoin: the expired question counts as finished
        const char* expect;
    };
    // With 2 of 5 finished the next is question 3, with 4 it is question 5, and with all 5 there
    // is none left, so the result screen opens at once.
    for (const Case& c : {Case{2, "3"}, Case{4, "5"}, Case{5, nullptr}}) {
        SCOPED_TRACE(c.finished);
        auto* data = GameData::getInstance();
        data->setIsRecon(true);
        // A negative time left marks the question as expired.
        data->setReconLeftTime(-1);
        data->setCurGameSubCount(c.finished);
        data->setSubInfo(SubjectRecord::fromValueMap({{"sortid", vd::Value(c.finished)}}).toValueMap());
        data->setReconSelfScore(120);
        data->setReconOtherScore(80);
        startPlay();
        EXPECT_EQ(textOf("TextScoreSelf"), "120");
        // 120 of the maximum score of 500 is 24 %, shown from the start without climbing.
        EXPECT_FLOAT_EQ(find<vd::ProgressTimer>("proScoreSelf")->getPercentage(), 24.0f);
        if (c.expect) {
            EXPECT_EQ(expectSent("nextpoetrys").values["subjectcount"], c.expect);
            EXPECT_FALSE(data->getIsRecon());
            ask(textQuestion(std::stoi(c.expect)));
            EXPECT_EQ(data->getCurGameSubCount(), c.finished + 1);
            // Question 5 opens with the double-score sign, so its title needs these 1.6 s; for
            // question 3 the title is already there.
            advance(1.6);
            EXPECT_TRUE(visible("TextTitleBig")) << "the question after the expired one is shown";
        } else {
            EXPECT_EQ(expectSent("resultend").values["type"], "resultend");
            EXPECT_NE(screen<GameResultLayer>(), nullptr);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(PlayResumeTest, QuestionWithTimeLeftIsShownWithThatTime) {
    auto* data = GameData::getInstance();
    data->setIsRecon(true);
    data->setReconLeftTime(4);
    // One question is finished, so the restored question 2 is the one in play.
    data->setCurGameSubCount(1);
    data->setSubInfo(SubjectRecord::fromValueMap({{"poetype", vd::Value("3")},
                                                  {"sortid", vd::Value(2)},
                                                  {"answer_yes", vd::Value("C")},
                                                  {"A", vd::Value("杜甫")},
                                                  {"C", vd::Value("李白")}})
                         .toValueMap());
    auto* play = startPlay();
    // The restored question can still be answered, so no request for another may go out.
    expectNothingSent();
    EXPECT_EQ(answerTime(), "4");
    advance(1.85);
    EXPECT_EQ(textOf("TextTitleSmallA"), "杜甫");
    EXPECT_TRUE(button("btnChoiceSmallC")->isEnabled());
    // Long enough for the 4 s that were left plus the second between zero and the time-out. The
    // request then carries 2, as the restored question has been counted.
    advance(5.1);
    EXPECT_EQ(play->getSecondsLeft(), 0);
    EXPECT_EQ(expectSent("nextpoetrys").values["subjectcount"], "2");
}
