/*
 * Follows a player who answers another user's question and then rates it. The answering screen
 * requests a question when it opens, shows it and puts its id, category and title into the shared
 * game data. Two seconds after an answer the rating screen takes over and sends the rating for the
 * stored id, and a reply with a state leads on to the next question. The tests script each reply
 * and move the clock by hand, looking just before and after these delays.
 */
#include <string>

#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "scenes/library/GameCheckSubLayer.h"
#include "scenes/library/GameCommentSubLayer.h"
#include "scenes/library/GameSubLibLayer.h"
#include "tests/scenes/library/LibraryTestSupport.h"

namespace {

// The tests read a button's state from its picture: kOk for the right answer, kError for a wrong
// one that was tapped, kNormal for the rest.
constexpr const char* kOk = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigOk.png";
constexpr const char* kError = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigError.png";
constexpr const char* kNormal = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigNormal.png";

// The right answer is C, which the expected button pictures below depend on.
const char* kTopic = R"({"state": "success", "topicpoe": {"poetryid": "42", "category": "2",
  "title": "“明月几时有”的下一句是", "A": "把酒问青天", "B": "天上宫阙", "C": "今夕是何年",
  "D": "我欲乘风归去", "answer_yes": "C"}})";

class ReviewTest : public LibraryHarness {
protected:
    // The screen sends its request on opening, so the reply is queued after the start and taken in
    // by advance(0).
    GameCheckSubLayer* openWithTopic(const std::string& reply = kTopic) {
        auto* check = start<GameCheckSubLayer>();
        http().replyNext(200, reply);
        advance(0);
        return check;
    }

    std::string texture(const std::string& button) { return find<vd::Button>(button)->getNormalTexture(); }
};

TEST_F(ReviewTest, FetchedQuestionFillsTheScreenAndTheStore) {
    start<GameCheckSubLayer>();
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_EQ(http().requests()[0].url, "http://127.0.0.1:18080/sub");
    EXPECT_EQ(lastBody(), "type=getpoetry&userid=U1");
    http().replyNext(200, kTopic);
    advance(0);
    EXPECT_EQ(textOf("TextCat"), "宋词");
    EXPECT_EQ(textOf("TextTitle"), "“明月几时有”的下一句是");
    EXPECT_EQ(textOf("TextA"), "把酒问青天");
    EXPECT_EQ(textOf("TextD"), "我欲乘风归去");
    EXPECT_EQ(m_data->getLibSubCat(), "2");
    EXPECT_EQ(m_data->getLibPoeId(), "42");
    EXPECT_EQ(m_data->getLibSubCcontent(), "“明月几时有”的下一句是");
}

TEST_F(ReviewTest, AnsweringMarksTheButtonsAndLocksTheScreen) {
    struct Case {
        const char* tapped;
        const char* a;
        const char* c;
    };
    // Tapping C marks just that button. Tapping A marks A as wrong and still reveals C as right.
    for (const Case& c : {Case{"btnC", kNormal, kOk}, Case{"btnA", kError, kOk}}) {
        SCOPED_TRACE(c.tapped);
        http().clear();
        openWithTopic();
        tap(c.tapped);
        EXPECT_EQ(texture("btnA"), c.a);
        EXPECT_EQ(texture("btnB"), kNormal);
        EXPECT_EQ(texture("btnC"), c.c);
        // The buttons are locked after an answer, so the disabled picture is the one the player
        // sees and has to match.
        EXPECT_EQ(find<vd::Button>("btnC")->getDisabledTexture(), c.c);
        for (const char* locked : {"btnA", "btnB", "btnC", "btnD", "btnNext", "btnAddSub"}) {
            EXPECT_FALSE(find<vd::Button>(locked)->isEnabled()) << locked;
        }
        EXPECT_TRUE(find<vd::Button>("btnBack")->isEnabled());
    }
}

TEST_F(ReviewTest, RatingScreenFollowsTwoSecondsLater) {
    openWithTopic();
    tap("btnB");
    // Just short of the two seconds the question is still up; at 2.4 seconds in total the change
    // has happened.
    advance(1.9);
    EXPECT_NE(screen<GameCheckSubLayer>(), nullptr);
    advance(0.5);
    ASSERT_NE(screen<GameCommentSubLayer>(), nullptr);
    EXPECT_EQ(textOf("TextCat"), "宋词");
    EXPECT_EQ(textOf("TextTitle"), "“明月几时有”的下一句是");
}

TEST_F(ReviewTest, WithoutAQuestionTheScreenSaysSoAndOffersNoAnswers) {
    // An id left from an earlier question must not lead to a rating when no new question arrives.
    m_data->setLibPoeId("7");
    openWithTopic(R"({"state": "empty"})");
    EXPECT_EQ(textOf("TextTitle"), StringFormat::getJsonString("EmptyReview"));
    for (const char* button : {"btnA", "btnB", "btnC", "btnD"}) EXPECT_FALSE(visible(button)) << button;
    // The way on stays: write a question, or look again.
    EXPECT_TRUE(visible("btnAddSub"));
    EXPECT_TRUE(visible("btnNext"));
    // Longer than the two-second delay, so a rating screen started by mistake would be up by now.
    advance(2.5);
    EXPECT_EQ(screen<GameCommentSubLayer>(), nullptr) << "nothing to rate";
}

TEST_F(ReviewTest, EveryRatingPressSendsAndAnyStateMovesOn) {
    m_data->setLibPoeId("42");
    start<GameCommentSubLayer>();
    // A press does not lock the buttons: the second rating goes out while the first is still
    // unanswered.
    tap("btnBad");
    EXPECT_EQ(lastBody(), "type=updatepoetry&topictype=bad&poetryid=42&userid=U1");
    tap("btnNoExist");
    EXPECT_EQ(lastBody(), "type=updatepoetry&topictype=noexist&poetryid=42&userid=U1");
    EXPECT_EQ(http().requestCount(), 2u);

    // A failed request and a reply without "state" leave the rating open.
    http().failNext("timeout");
    advance(0);
    http().replyNext(200, R"({"msg": "x"})");
    advance(0.5);
    EXPECT_NE(screen<GameCommentSubLayer>(), nullptr);

    tap("btnGood");
    http().replyNext(200, R"({"state": "norated", "msg": "already rated"})");
    advance(0.5);
    // The thanks show first, then the next question comes.
    EXPECT_EQ(toasts(), std::vector<std::string>{StringFormat::getJsonString("RateThanks")});
    EXPECT_NE(screen<GameCommentSubLayer>(), nullptr);
    // Half a second after the reply the rating screen is still there; after one and a half the
    // next question has replaced it.
    advance(1.0);
    EXPECT_NE(screen<GameCheckSubLayer>(), nullptr);
    // The next question is asked for at once.
    EXPECT_EQ(lastBody(), "type=getpoetry&userid=U1");
}

TEST_F(ReviewTest, BackStaysUsableDuringTheWait) {
    openWithTopic();
    tap("btnD");
    tap("btnBack");
    // Runs past the moment when the rating screen would have come, which must not push aside the
    // screen that Back opened.
    advance(2.5);
    EXPECT_NE(screen<GameSubLibLayer>(), nullptr);
}

}  // namespace
