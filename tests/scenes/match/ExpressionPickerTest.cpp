/*
 * Drives the expression picker on the play screen through taps and scripted peer messages, then
 * checks what goes out, which face is drawn and how long it lives. A pick is followed from its
 * button to the app event, the waymsg at the peer and the sprite beside the player's own head; an
 * incoming waymsg takes the opposite path to the opponent's head. The tests begin in a running
 * match and move time by hand with advance, so the seconds passed inside helpers count towards the
 * lifetimes they check.
 */
#include "engine/ui/Sprite.h"
#include "scenes/match/GameExpressionLayer.h"
#include "tests/scenes/match/PlayFixture.h"

class ExpressionPickerTest : public PlayFixture {
protected:
    void SetUp() override {
        PlayFixture::SetUp();
        startPlay();
        // Starting play makes the screen ask for questions; taking that message here leaves the
        // queue empty for the later expectations.
        expectSent("nextpoetrys");
    }
    bool pickerOpen() { return !ScreenDriver::findAll("btnExpression1").empty(); }

    // The face sits 5 points off its head frame's edge, on the score's side, and never over
    // the score, through its whole wobble.
    void expectBesideItsHeadClearOfTheScore(vd::Sprite* face, const char* head, const char* score) {
        // A failed ASSERT returns from this helper alone, so the calling test still goes on to its
        // next line.
        ASSERT_NE(face, nullptr);
        const vd::Rect headBox = find<vd::Node>(head)->getBoundingBox();
        const vd::Rect scoreBox = find<vd::Node>(score)->getBoundingBox();
        // The side comes from the layout, which lets one helper serve both heads.
        const bool right = scoreBox.getMidX() > headBox.getMidX();
        const float half = face->getContentSize().width * face->getScaleX() / 2;
        // The gap is worked out from the position and the scaled width, taking the position as the
        // face's horizontal centre, so the rotation of the wobble does not enter into it.
        const float gap = right ? face->getPositionX() - half - headBox.getMaxX()
                                : headBox.getMinX() - (face->getPositionX() + half);
        EXPECT_NEAR(gap, 5.0f, 0.5f);
        // The six checks also move the clock by 0.6 s, which callers must add to their own timing.
        for (int step = 0; step < 6; ++step) {
            EXPECT_FALSE(face->getBoundingBox().intersectsRect(scoreBox)) << head << " at step " << step;
            advance(0.1);
        }
    }
};

TEST_F(ExpressionPickerTest, PickedExpressionWobblesBesideTheAvatarAndGoesToTheOpponent) {
    tap("btnSelfHead");
    ASSERT_TRUE(pickerOpen());
    EXPECT_EQ(ScreenDriver::findAll("btnExpression15").size(), 1u);
    tap("btnExpression7");
    EXPECT_FALSE(pickerOpen());
    EXPECT_EQ(events().back().name, "SendExpressionMsg");
    EXPECT_EQ(events().back().payload, "7");
    EXPECT_EQ(expectSent("waymsg").values["expression"], "7");

    auto* sprite = find<vd::Sprite>("spExpressionSelf");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getTexture(), "Images/Expression/Exp7.png");
    advance(0.1);
    EXPECT_NEAR(sprite->getRotation(), -15.0f, 1.0f);
    expectBesideItsHeadClearOfTheScore(sprite, "HeadFrameSelf", "TextScoreSelf");
    // By now 0.1 + 0.6 + 1.15 = 1.85 s have passed since the pick, and the face must have removed
    // itself.
    advance(1.15);
    EXPECT_TRUE(ScreenDriver::findAll("spExpressionSelf").empty());
}

TEST_F(ExpressionPickerTest, PickerStaysShutForFiveSecondsAfterSending) {
    tap("btnSelfHead");
    tap("btnExpression2");
    expectSent("waymsg");
    // The two waits bracket the five seconds: at 4.9 s the tap is refused with a toast, at 5.1 s
    // the picker opens.
    advance(4.9);
    tap("btnSelfHead");
    EXPECT_FALSE(pickerOpen());
    EXPECT_EQ(toasts().back(), "操作太频繁，请稍后再试");
    advance(0.2);
    tap("btnSelfHead");
    EXPECT_TRUE(pickerOpen());
}

TEST_F(ExpressionPickerTest, TapOutsideTheButtonsClosesWithoutSending) {
    tap("btnSelfHead");
    ASSERT_TRUE(pickerOpen());
    // This point lies on none of the expression buttons.
    tapPoint(320, 300);
    EXPECT_FALSE(pickerOpen());
    expectNothingSent();
    EXPECT_TRUE(events().empty());
    tap("btnSelfHead");
    EXPECT_TRUE(pickerOpen()) << "closing without a pick starts no cool-down";
}

TEST_F(ExpressionPickerTest, ReceivedExpressionsShowBesideTheOpponentAndBadOnesAreIgnored) {
    deliver("{\"type\":\"waymsg\",\"expression\":\"3\"}");
    deliver("{\"type\":\"waymsg\",\"expression\":\"15\"}");
    EXPECT_EQ(ScreenDriver::findAll("spExpressionOther").size(), 2u);
    expectBesideItsHeadClearOfTheScore(find<vd::Sprite>("spExpressionOther"), "HeadFrameOther", "TextScoreOther");
    // Valid numbers run from 1 to 15, so 0 and 16 sit just outside both ends; the other two are no
    // number and no field. The count staying at 2 shows that they neither add a face nor clear the
    // ones on show.
    for (const char* bad : {"{\"type\":\"waymsg\",\"expression\":\"0\"}", "{\"type\":\"waymsg\",\"expression\":\"16\"}",
                            "{\"type\":\"waymsg\",\"expression\":\"x\"}", "{\"type\":\"waymsg\"}"}) {
        deliver(bad);
    }
    EXPECT_EQ(ScreenDriver::findAll("spExpressionOther").size(), 2u);
    advance(1.25);
    EXPECT_TRUE(ScreenDriver::findAll("spExpressionOther").empty());
}
