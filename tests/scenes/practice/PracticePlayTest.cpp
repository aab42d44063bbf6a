/*
 * Runs the practice screen against a scripted HTTP server: the screen asks for a page of
 * questions, the test replies with records, and taps and time steps drive it from question to
 * question. A wrong answer moves on by timer alone, while a right one is first reported and moves
 * on only after a positive reply. The current question number and record live in the shared
 * GameData, where the tests read them. A reply can be given only after the screen has made its
 * request, so the order of taps, replies and time steps matters.
 */
#include <string>
#include <vector>

#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"
#include "scenes/practice/GameTrain1Layer.h"
#include "scenes/practice/GameTrain2Layer.h"
#include "tests/support/Harness.h"

namespace {

// Choice question in the big layout; B is right, so tapping A gives the wrong case.
const std::string kText = R"({"poetype": "1", "category": "1", "answer_yes": "B", "difficulty": "1",
  "poetryid": "p1", "title": "“床前明月光”的作者是", "A": "杜甫", "B": "李白", "C": "王维", "D": "白居易"})";
// One blank, at the fourth place. The right character is the first of twelve candidates, so
// candidate 1 answers correctly and 2 is wrong.
const std::string kWord = R"({"poetype": "2", "category": "2", "answer_yes": "月", "poetryid": "p2",
  "title": "床,前,明,*,光", "answer": "月日星云水山花草鸟风雨雪", "A": "李白《静夜思》"})";
// Choice question in the small layout, with A as the right answer.
const std::string kPicture = R"({"poetype": "3", "category": "3", "answer_yes": "A", "poetryid": "p3",
  "title": "图中是什么", "img_name": "moon.png", "A": "月", "B": "日", "C": "星", "D": "云"})";

constexpr const char* kBigNormal = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigNormal.png";
constexpr const char* kBigOk = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigOk.png";
constexpr const char* kBigError = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigError.png";
constexpr const char* kSmallOk = "Images/GamePlay/GamePlayChoice/GamePlayChoiceSmallOk.png";

// Records are joined as raw text without a check, so a test can slip in an entry that is not an
// object. An empty vector gives an empty list.
std::string page(const std::vector<std::string>& records) {
    std::string out = R"({"state": "success", "list": [)";
    for (size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
    return out + "]}";
}

class PracticePlayTest : public Harness {
protected:
    // The base set-up comes first. The dan returns in the page request, and the map turns a
    // record's category into the name on screen, for example "1" into 唐诗.
    void SetUp() override {
        Harness::SetUp();
        m_data = GameData::getInstance();
        m_data->setUserID("U1");
        m_data->setTrainDan("4");
        m_data->setSubCat({{"1", vd::Value("唐诗")}, {"2", vd::Value("宋词")}, {"3", vd::Value("元曲")}});
    }

    /// Opens practice and answers its page request with `records`.
    GameTrain2Layer* openWith(const std::vector<std::string>& records) {
        auto* practice = start<GameTrain2Layer>();
        // Starting the screen has already issued the request that this answers. The zero step
        // processes the reply without using time, so the delays in the tests count from the page's
        // arrival.
        http().replyNext(200, page(records));
        advance(0);
        return practice;
    }

    std::string texture(const std::string& button) { return find<vd::Button>(button)->getNormalTexture(); }
    int current() { return m_data->getTrainCurSubCount(); }
    // Tests whether the node exists, not whether it is visible, because the flash is removed when
    // it ends.
    bool flashing() { return !ScreenDriver::findAll("spWrongAnsBg").empty(); }
    // The candidate must be on screen, since the label is used without a null check. Numbers start
    // at 1.
    void tapCandidate(GameTrain2Layer* practice, int number) {
        ScreenDriver::tapPoint(ScreenDriver::centreOf(practice->display().candidateLabel(number)));
    }

    GameData* m_data = nullptr;
};

TEST_F(PracticePlayTest, PageArrivalShowsTheFirstQuestion) {
    start<GameTrain2Layer>();
    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    EXPECT_EQ(request.url, "http://127.0.0.1:18080/sub");
    // Sent while the screen was built, one frame ago.
    const std::string prefix = "type=getpractice&pagecount=10&dan=4&logTime";
    // The body is compared in two parts because its end is a clock value. That value follows
    // "logTime" directly, with no equals sign, and lies one frame before the present time.
    ASSERT_EQ(request.body.compare(0, prefix.size(), prefix), 0) << request.body;
    EXPECT_EQ(request.body.substr(prefix.size()),
              std::to_string(StringFormat::getMilliSec() - static_cast<int32_t>(kFrame * 1000)));
    EXPECT_FALSE(visible("spCorrectSelf"));
    EXPECT_FALSE(visible("TextRightAns"));

    // The middle entry is a string instead of an object and is dropped, which leaves two questions
    // of three. Questions are numbered from 1, so 0 means that none is shown.
    http().replyNext(200, page({kText, R"("junk")", kPicture}));
    advance(0);
    EXPECT_EQ(m_data->getSubListInfo().size(), 2u);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(m_data->getTrainCurSubInfo().at("poetryid").asString(), "p1");
    EXPECT_EQ(textOf("TextCat"), "唐诗");
    EXPECT_EQ(textOf("TextTitleBig"), "“床前明月光”的作者是");
    EXPECT_EQ(textOf("TextTitleBigD"), "白居易");
    advance(1.6);
    EXPECT_TRUE(visible("btnChoiceBigD"));
    EXPECT_TRUE(find<vd::Button>("btnChoiceBigD")->isEnabled());
}

TEST_F(PracticePlayTest, BadPagesLeaveTheScreenEmpty) {
    // A missing list, a list of the wrong type and text that is not JSON. Each must leave the
    // question number at 0 and the back button working.
    for (const char* reply : {R"({"state": "success"})", R"({"list": "none"})", "oops"}) {
        SCOPED_TRACE(reply);
        http().clear();
        start<GameTrain2Layer>();
        http().replyNext(200, reply);
        advance(2);
        EXPECT_EQ(current(), 0);
        EXPECT_FALSE(visible("TextTitleBig"));
        EXPECT_FALSE(visible("btnChoiceBigA"));
    }
    tap("btnBack");
    advance(0.5);
    EXPECT_NE(screen<GameTrain1Layer>(), nullptr);
}

TEST_F(PracticePlayTest, NextIsRefusedDuringTheRevealAndSkipsOnceAnswerable) {
    openWith({kText, kPicture});
    // Still inside the reveal, so "Next" only shows a hint. After 1.7 s in total the question is
    // answerable and the same tap skips it, using the page already held.
    advance(0.5);
    tap("btnNext");
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip13"));
    EXPECT_EQ(current(), 1);
    advance(1.2);
    tap("btnNext");
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(textOf("TextTitleSmall"), "图中是什么");
    EXPECT_EQ(http().requestCount(), 1u);
}

TEST_F(PracticePlayTest, WrongChoiceShowsTheRightOneAndMovesOnWithoutARequest) {
    openWith({kText, kText});
    advance(2);
    tap("btnChoiceBigA");
    EXPECT_EQ(texture("btnChoiceBigA"), kBigError);
    EXPECT_EQ(texture("btnChoiceBigB"), kBigOk);
    EXPECT_EQ(texture("btnChoiceBigC"), kBigNormal);
    EXPECT_TRUE(visible("spErrorSelf"));
    EXPECT_FALSE(find<vd::Button>("btnChoiceBigB")->isEnabled());
    EXPECT_TRUE(flashing());
    advance(0.25);
    EXPECT_FALSE(flashing());
    // Answered: "Next" is refused now.
    tap("btnNext");
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip13"));
    // With the 0.25 s above this makes 1.35 s after the answer, still too early; at 1.55 s the
    // next question is up. The step also has to reset the textures and the marker.
    advance(1.1);
    EXPECT_EQ(current(), 1);
    advance(0.2);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(texture("btnChoiceBigA"), kBigNormal);
    EXPECT_FALSE(visible("spErrorSelf"));
    EXPECT_EQ(http().requestCount(), 1u);
}

TEST_F(PracticePlayTest, RightPictureChoiceIsReportedAndMovesOnAfterTheReply) {
    openWith({kPicture, kText});
    advance(2.2);
    tap("btnChoiceSmallA");
    EXPECT_EQ(texture("btnChoiceSmallA"), kSmallOk);
    auto* marker = find<vd::Sprite>("spCorrectSelf");
    auto* button = find<vd::Button>("btnChoiceSmallA");
    EXPECT_TRUE(marker->isVisible());
    // The marker lines up with the left edge of the chosen button, not with its centre, so the
    // bounding boxes are compared.
    EXPECT_FLOAT_EQ(marker->getBoundingBox().getMinX(), button->getBoundingBox().getMinX());
    EXPECT_FLOAT_EQ(marker->getPositionY(), button->getPositionY());
    ASSERT_EQ(http().requestCount(), 2u);
    EXPECT_EQ(http().requests()[1].body, "type=addanswer&userid=U1&logTime" + std::to_string(StringFormat::getMilliSec()));

    advance(3);
    EXPECT_EQ(current(), 1);  // no advance before the reply
    http().replyNext(200, R"({"state": true})");
    // The delay counts from the reply, not from the tap: 3 s have already passed without a change,
    // and the step falls between 1.4 and 1.6 s after the reply.
    advance(1.4);
    EXPECT_EQ(current(), 1);
    advance(0.2);
    EXPECT_EQ(current(), 2);
}

TEST_F(PracticePlayTest, AFailedReportLeavesTheQuestionOnScreen) {
    // The state must be the boolean true: false and the string "true" both count as failure. The
    // last entry selects the branch that fails the request itself.
    for (const char* reply : {R"({"state": false})", R"({"state": "true"})", ""}) {
        SCOPED_TRACE(reply);
        http().clear();
        openWith({kText, kText});
        advance(2);
        tap("btnChoiceBigB");
        if (*reply) {
            http().replyNext(200, reply);
        } else {
            http().failNext("timeout");
        }
        advance(5);
        EXPECT_EQ(current(), 1);
        // The question has been answered, so "Next" cannot be used to get past the failed report.
        tap("btnNext");
        EXPECT_EQ(current(), 1);
    }
}

TEST_F(PracticePlayTest, RightWordAnswerWaitsForTheReportThenTwoAndAHalfSeconds) {
    auto* practice = openWith({kWord, kText});
    advance(1);
    EXPECT_TRUE(visible("TextRan"));
    EXPECT_EQ(practice->display().blankCount(), 1u);
    // With a single blank this one pick completes the answer, locks the grid and sends the report.
    tapCandidate(practice, 1);
    EXPECT_TRUE(practice->display().isLocked());
    EXPECT_TRUE(visible("TextRightAns"));
    EXPECT_EQ(textOf("TextRightAns"), "床前明月光");
    ASSERT_EQ(http().requestCount(), 2u);
    http().replyNext(200, R"({"state": true})");
    // A word answer stays longer than a choice, so that the full verse can be read: unchanged at
    // 2.4 s after the reply, replaced at 2.6 s.
    advance(2.4);
    EXPECT_EQ(current(), 1);
    advance(0.2);
    EXPECT_EQ(current(), 2);
    // The grid of the word question is gone.
    EXPECT_EQ(practice->display().candidateLabel(1), nullptr);
}

TEST_F(PracticePlayTest, WrongWordAnswerFlashesAndMovesOnOnce) {
    // The third record is there so that a second, unwanted step would be seen as question 3.
    auto* practice = openWith({kWord, kText, kPicture});
    advance(1);
    tapCandidate(practice, 2);
    EXPECT_TRUE(flashing());
    EXPECT_EQ(http().requestCount(), 1u);
    // Further touches do nothing once locked.
    tapCandidate(practice, 3);
    EXPECT_EQ(practice->display().candidateInBlank(1), 2);

    // The word input leaves the question answerable, so "Next" may skip the wait; the
    // pending step must not then skip the question after it as well.
    tap("btnNext");
    EXPECT_EQ(current(), 2);
    // Long enough for the step that was pending at the skip to have come due.
    advance(3);
    EXPECT_EQ(current(), 2);
}

TEST_F(PracticePlayTest, AfterTheTenthQuestionANewPageStartsAtOne) {
    openWith(std::vector<std::string>(10, kText));
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(current(), i);
        // Longer than the reveal, since "Next" is refused before it ends. The tenth skip asks for
        // a new page, and the number returns to 1 when that page arrives.
        advance(1.6);
        tap("btnNext");
    }
    ASSERT_EQ(http().requestCount(), 2u);
    EXPECT_NE(http().requests()[1].body.find("type=getpractice&pagecount=10&dan=4"), std::string::npos);
    http().replyNext(200, page({kPicture}));
    advance(0);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(m_data->getTrainCurSubInfo().at("poetryid").asString(), "p3");
}

TEST_F(PracticePlayTest, ShortPageWaitsAfterItsLastQuestion) {
    openWith({kText});
    advance(1.6);
    tap("btnNext");
    advance(2);
    // The number moves past the single record and the current record becomes empty. A new page is
    // requested after question ten, not when the list runs out, so no request follows and "Next"
    // has no further effect.
    EXPECT_EQ(current(), 2);
    EXPECT_TRUE(m_data->getTrainCurSubInfo().empty());
    EXPECT_EQ(http().requestCount(), 1u);
    tap("btnNext");
    EXPECT_EQ(current(), 2);
}

TEST_F(PracticePlayTest, AQuestionSkippedPastThePageEndTakesNoAnswer) {
    struct Case {
        const char* name;
        size_t pageSize;
    };
    // The two ways to stand behind the last question: ten skips leave a page request open, one
    // skip on a short page sends nothing.
    for (const Case& c : {Case{"full page", 10}, Case{"short page", 1}}) {
        SCOPED_TRACE(c.name);
        http().clear();
        openWith(std::vector<std::string>(c.pageSize, kText));
        for (size_t i = 0; i < c.pageSize; ++i) {
            advance(1.6);
            tap("btnNext");
        }
        // Taken after the skips because the cases differ here: two requests for the full page, one
        // for the short page. The tap must add none to either.
        const size_t sent = http().requestCount();
        EXPECT_FALSE(find<vd::Button>("btnChoiceBigB")->isEnabled());
        tap("btnChoiceBigB");
        advance(0);
        EXPECT_EQ(http().requestCount(), sent) << "no answer for a skipped question";
    }
}

TEST_F(PracticePlayTest, EmptyRightAnswerCountsEveryChoiceWrongWithoutMarks) {
    std::string record = kText;
    // 17 is the length of the replaced text: 12 for the quoted key, 2 for the colon and space, 3
    // for the quoted letter.
    record.replace(record.find(R"("answer_yes": "B")"), 17, R"("answer_yes": "")");
    openWith({record, kText});
    advance(2);
    tap("btnChoiceBigB");
    // No choice matches, so there is no right button to mark, and the tapped one is not marked
    // wrong either. The answer still counts as wrong: it flashes, moves on by timer and is not
    // reported.
    for (const char* button : {"btnChoiceBigA", "btnChoiceBigB", "btnChoiceBigC", "btnChoiceBigD"}) {
        EXPECT_EQ(texture(button), kBigNormal) << button;
    }
    EXPECT_FALSE(visible("spErrorSelf"));
    EXPECT_FALSE(visible("spCorrectSelf"));
    EXPECT_TRUE(flashing());
    advance(1.6);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(http().requestCount(), 1u);
}

TEST_F(PracticePlayTest, LeavingCancelsThePendingStep) {
    openWith({kText, kText});
    advance(2);
    tap("btnChoiceBigA");
    tap("btnBack");
    // Longer than the delay after a wrong answer. A step that outlived the screen would raise the
    // shared question number to 2.
    advance(2);
    EXPECT_NE(screen<GameTrain1Layer>(), nullptr);
    EXPECT_EQ(current(), 1);
}

}  // namespace
