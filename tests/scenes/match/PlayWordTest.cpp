/*
 * Plays word-grid questions through the running match screen: a record is delivered, time is
 * advanced to the point where input opens, and taps land on the positions of the labels that the
 * display reports. The checks then read the display's blanks and cells, and the messages the
 * screen sends. The screen's request for a question is consumed before a record is delivered, so
 * later expectations see only what the player's taps caused.
 */
#include "engine/ui/ImageView.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"
#include "tests/scenes/match/PlayFixture.h"

namespace {
// The two looks of a candidate's cell: free, and taken by a blank. Taking a character back must
// restore the first.
constexpr const char* kCell = "Images/GamePlay/GamePlayWord/GamePlayChoiceWord.png";
constexpr const char* kCellInUse = "Images/GamePlay/GamePlayWord/GamePlayChoiceWordSel.png";
}  // namespace

class PlayWordTest : public PlayFixture {
protected:
    // Question 1 of type 2 on screen and answerable (0.6 s after its set-up).
    GamePlayLayer* showWord(const std::string& record) {
        auto* play = startPlay();
        expectSent("nextpoetrys");
        ask(record);
        advance(0.65);
        return play;
    }
    // Candidates are numbered from 1; 0 is what candidateInBlank reports for an empty blank. The
    // null assertion ends only this helper, not the calling test.
    void pick(const QuestionDisplay& display, int candidate) {
        auto* label = display.candidateLabel(candidate);
        ASSERT_NE(label, nullptr);
        tapPoint(label->getPositionX(), label->getPositionY());
    }
    // The tap goes to the character lying in the blank, so the blank must be filled.
    void takeBack(const QuestionDisplay& display, int blank) {
        auto* label = display.placedLabel(blank);
        ASSERT_NE(label, nullptr);
        tapPoint(label->getPositionX(), label->getPositionY());
    }
};

TEST_F(PlayWordTest, PickTakeBackAndRepickFillTheLowestFreeBlank) {
    holdTask(2);
    auto* play = showWord(wordQuestion(1, "*,日,*,山,*", "白,依,尽", "白依尽天地海"));
    const QuestionDisplay& d = play->display();
    ASSERT_EQ(d.blankCount(), 3u);
    EXPECT_TRUE(visible("TextRan"));
    EXPECT_EQ(textOf("TextRan"), "王之涣《登鹳雀楼》");

    // The candidates are 白, 依, 尽 and so on, so these picks put 依 in blank 1 and 白 in blank 2:
    // blanks fill in pick order, whatever the candidate number.
    pick(d, 2);
    pick(d, 1);
    EXPECT_EQ(d.candidateInBlank(1), 2);
    EXPECT_EQ(d.candidateInBlank(2), 1);
    EXPECT_EQ(d.cell(2)->getTexture(), kCellInUse);

    // A placed candidate cannot be picked again.
    pick(d, 1);
    EXPECT_EQ(d.candidateInBlank(3), 0);

    takeBack(d, 1);
    EXPECT_EQ(d.candidateInBlank(1), 0);
    EXPECT_EQ(d.cell(2)->getTexture(), kCell);
    EXPECT_EQ(d.cell(1)->getTexture(), kCellInUse);

    pick(d, 3);
    EXPECT_EQ(d.candidateInBlank(1), 3) << "the next pick goes into blank 1 again";
    expectNothingSent();

    // This pick fills blank 3, the last one free, and that alone sends the answer. The blanks now
    // hold candidates 3, 1 and 2, which read 尽白依; the record wants 白依尽, hence "iser".
    pick(d, 2);
    const auto answer = expectSent("answer_request");
    EXPECT_EQ(answer.values.at("otherans"), "尽白依");
    EXPECT_EQ(answer.values.at("thisanswer"), "尽白依");
    EXPECT_EQ(answer.values.at("answerY"), "iser");
    EXPECT_EQ(reportsOf(2), 0);
    EXPECT_TRUE(visible("TextRightAns"));
    EXPECT_EQ(textOf("TextRightAns"), "白日依山尽");

    // Locked until the next question.
    takeBack(d, 1);
    EXPECT_EQ(d.candidateInBlank(1), 3);
}

TEST_F(PlayWordTest, SingleBlankLineIsAnsweredByOnePick) {
    holdTask(2);
    auto* play = showWord(wordQuestion(1, "白,日,*,山,尽", "依", "天依海"));
    const QuestionDisplay& d = play->display();
    ASSERT_EQ(d.lineNodes().size(), 5u);
    int characters = 0;
    // Only the four given characters are labels. The blank is a node of another type, and it sits
    // at index 2 because nodes count from 0 while blanks count from 1.
    for (const auto& node : d.lineNodes()) characters += dynamic_cast<vd::Label*>(node.get()) ? 1 : 0;
    EXPECT_EQ(characters, 4);
    EXPECT_EQ(d.lineNodes()[2].get(), d.blank(1));

    advance(2.0);
    pick(d, 2);
    const auto answer = expectSent("answer_request");
    EXPECT_EQ(answer.values.at("answerY"), "isok");
    // Time runs from the moment the question becomes answerable: 0.65 - 0.6 + 2.0 s gives 2050 ms,
    // with 40 ms of tolerance for frame steps.
    EXPECT_NEAR(std::stoi(answer.values.at("time")), 2050, 40);
    EXPECT_EQ(reportsOf(2), 1);
}

TEST_F(PlayWordTest, CandidatesTakeNoTouchUntilTheQuestionIsAnswerable) {
    auto* play = startPlay();
    expectSent("nextpoetrys");
    ask(wordQuestion(1, "白,日,*,山,尽", "依", "天依海"));
    // Just short of the 0.6 s at which input opens. The further 0.1 s below crosses it, so the
    // reported time must be small and not negative.
    advance(0.55);
    const QuestionDisplay& d = play->display();
    ASSERT_NE(d.candidateLabel(2), nullptr) << "the grid is on screen";
    pick(d, 2);
    EXPECT_EQ(d.candidateInBlank(1), 0);
    expectNothingSent();
    advance(0.1);
    pick(d, 2);
    const auto answer = expectSent("answer_request");
    const int millis = std::stoi(answer.values.at("time"));
    EXPECT_GE(millis, 0);
    EXPECT_LT(millis, 200);
}

TEST_F(PlayWordTest, LinesOtherThanFiveOrSevenGetTheGridOnly) {
    auto* play = showWord(wordQuestion(1, "春,眠,*,觉,晓,处", "不", "不天地"));
    const QuestionDisplay& d = play->display();
    EXPECT_TRUE(d.lineNodes().empty());
    EXPECT_EQ(d.blankCount(), 0u);
    // The verse has six characters, so no line and no blanks are built, yet the twelfth cell
    // exists. Even the right candidate then has no blank to go to, and nothing is sent.
    EXPECT_NE(d.cell(12), nullptr);
    EXPECT_NE(d.candidateLabel(3), nullptr);
    pick(d, 1);
    expectNothingSent();
}

TEST_F(PlayWordTest, MoreBlanksThanAnswerPiecesShowsNoVerseAndDoesNotOverrun) {
    auto* play = showWord(wordQuestion(1, "*,日,*,山,尽", "依", "白依天"));
    const QuestionDisplay& d = play->display();
    // Two blanks but one answer piece: the full verse cannot be put together, so it stays empty
    // and the right-answer text stays hidden. Both blanks must still be filled before an answer
    // goes out.
    EXPECT_EQ(d.wholeVerse(), "");
    ASSERT_EQ(d.blankCount(), 2u);
    pick(d, 1);
    pick(d, 2);
    EXPECT_EQ(expectSent("answer_request").values.at("answerY"), "iser");
    EXPECT_FALSE(visible("TextRightAns"));
}

TEST_F(PlayWordTest, PictureQuestionAfterAWordQuestionLeavesNothingOfTheGrid) {
    auto* play = showWord(wordQuestion(1, "白,日,*,山,尽", "依", "天依海"));
    const QuestionDisplay& d = play->display();
    pick(d, 2);
    expectSent("answer_request");
    // Both results have to arrive before the screen asks for the next question.
    deliver(result(true, "isok", "90"));
    deliver(result(false, "iser", "0", ",\"otherans\":\"天\""));
    expectSent("nextpoetrys");
    ask(pictureQuestion(2));
    EXPECT_TRUE(d.lineNodes().empty());
    EXPECT_EQ(d.cell(1), nullptr);
    // Searches the scene itself, since a node that the display has forgotten could still be
    // attached to the root. The font tells the grid's characters from other labels.
    for (const auto& child : play->getRoot()->getChildren()) {
        auto* label = dynamic_cast<vd::Label*>(child.get());
        EXPECT_FALSE(label && label->getFontName() == "STXINGKA.ttf") << "left over: " << label->getString();
    }
    EXPECT_FALSE(visible("TextRan"));
    advance(1.85);
    EXPECT_EQ(find<vd::ImageView>("ImageSub")->getTexture(), "Images/ImgSubject/T/libai.png");
    tap("btnChoiceSmallC");
    EXPECT_EQ(expectSent("answer_request").values.at("answerY"), "isok");
    EXPECT_EQ(button("btnChoiceSmallC")->getCurrentTexture(),
              "Images/GamePlay/GamePlayChoice/GamePlayChoiceSmallOk.png");
    EXPECT_TRUE(visible("spCorrectSelf"));
}
