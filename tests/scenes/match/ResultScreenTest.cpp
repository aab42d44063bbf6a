/*
 * Feeds result messages to the match result screen and checks what it shows, what it stores in the
 * shared GameData and what it sends. Each test opens the screen, which announces itself with
 * "resultend", and then delivers a "resulte" message, withholds it or drops the connection. Time
 * is advanced in small steps because the score count, the stars and the confirm button follow
 * timers. Leaving is a sequence of its own: confirm sends "exit", and the server's "end" brings
 * the menu, unless the connection is already gone.
 */
#include "scenes/social/GameShareLayer.h"
#include "core/StringFormat.h"
#include "engine/ui/Sprite.h"
#include "scenes/match/GameMenuLayer.h"
#include "tests/scenes/match/PlayFixture.h"

namespace {

// A result for the player on side A; `extra` adds or overrides members.
std::string resulte(const std::string& extra = "") {
    // The extra text is spliced in before the closing brace, so it must start with a comma. An
    // override becomes a second member with the same key and counts on the parser keeping the
    // later one.
    return "{\"type\":\"resulte\",\"useridA\":\"me-01\",\"useridB\":\"rival-9\",\"nicknameA\":\"Li\","
           "\"nicknameB\":\"Wang\",\"lvB\":\"6\",\"danB\":\"5\",\"numberA\":\"95\",\"numberB\":\"40\","
           "\"isokA\":\"4\",\"isokB\":\"2\",\"zmoneyA\":\"60\"" +
           extra + "}";
}

}  // namespace

class ResultScreenTest : public PlayFixture {
protected:
    // Consumes the message sent on opening, so that a later expectSent meets only what the test
    // itself triggers.
    GameResultLayer* startResult() {
        auto* layer = start<GameResultLayer>();
        EXPECT_EQ(expectSent("resultend").values["userid"], "me-01");
        return layer;
    }
    // For names that several nodes share, such as the stars, where the number of nodes matters.
    std::vector<vd::Node*> all(const std::string& name) { return ScreenDriver::findAll(name); }
};

TEST_F(ResultScreenTest, ScoreCountsUpInStepsOfTwentyAndConfirmAppearsWhenAllAreDone) {
    startResult();
    EXPECT_EQ(textOf("TextUserScoreSelf"), "0");
    EXPECT_FALSE(visible("btnConfirm"));
    EXPECT_FALSE(visible("spResultBg"));
    deliver(resulte(",\"winflagA\":\"2\""));
    std::vector<std::string> shown;
    // Reads before each frame, so the initial 0 is caught, and keeps a value only when it differs
    // from the last one. The final step is cut from 20 to 15 to end on 95.
    for (int i = 0; i < 40; ++i) {
        const std::string now = textOf("TextUserScoreSelf");
        if (shown.empty() || shown.back() != now) shown.push_back(now);
        frames(1);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "20", "40", "60", "80", "95"}));
    EXPECT_EQ(textOf("TextUserScoreOther"), "40");
    EXPECT_EQ(textOf("TextCoinSelf"), "60");
    EXPECT_EQ(textOf("TextUserSubCountSelf"), "4");
    EXPECT_EQ(textOf("TextUserSubCountOther"), "2");
    EXPECT_EQ(textOf("TextUserNameOther"), "Wang");
    // The 60 from zmoneyA is already included in the stored money.
    EXPECT_EQ(GameData::getInstance()->getUserMoney(), "1060");
    // The button follows the end of the counting by a short delay, so it is not expected in the
    // same frame.
    advance(0.15);
    EXPECT_TRUE(visible("btnConfirm"));
}

TEST_F(ResultScreenTest, OutcomeChoosesBackgroundAndShareImages) {
    struct Case {
        const char* winflag;
        const char* background;  // nullptr: stays hidden
        const char* share;
    };
    for (const Case& c : {Case{"1", "Images/GameResult/GameResultUserBg1.png", "Images/GameResult/btnShareShowOff.png"},
                          Case{"2", "Images/GameResult/GameResultUserBg2.png", "Images/GameResult/btnShareResult.png"},
                          Case{"0", "Images/GameResult/GameResultUserBg3.png", nullptr},
                          Case{"7", nullptr, nullptr}}) {
        SCOPED_TRACE(c.winflag);
        startResult();
        // Read before the result arrives, because outcomes without a share image of their own must
        // leave this texture as it was.
        const std::string before = find<vd::Button>("btnShare")->getNormalTexture();
        deliver(resulte(std::string(",\"winflagA\":\"") + c.winflag + "\""));
        EXPECT_EQ(visible("spResultBg"), c.background != nullptr);
        if (c.background) {
            EXPECT_EQ(find<vd::Sprite>("spResultBg")->getTexture(), c.background);
        }
        EXPECT_EQ(find<vd::Button>("btnShare")->getNormalTexture(), c.share ? c.share : before);
        // A screen accepts one result only, so each case needs a fresh fixture. Ending on SetUp
        // leaves a live one for the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(ResultScreenTest, WinRefreshesTheInventoryShowsWonItemsAndCountsTheTasks) {
    auto* data = GameData::getInstance();
    // Links propid 31 to the picture card1. Item 99 in the message below has no such record, so
    // only one of the two won items can be drawn.
    data->setShopProAll({vd::Value(vd::ValueMap{{"propid", vd::Value("31")}, {"imgurl", vd::Value("card1")}})});
    data->setTaskList({vd::Value(vd::ValueMap{{"relationid", vd::Value("r1")}, {"function", vd::Value("1")},
                                              {"number", vd::Value("9")}, {"dnumber", vd::Value("0")}}),
                       vd::Value(vd::ValueMap{{"relationid", vd::Value("r4")}, {"function", vd::Value("4")},
                                              {"number", vd::Value("9")}, {"dnumber", vd::Value("0")}})});
    startResult();
    deliver(resulte(",\"winflagA\":\"1\",\"proplist\":[{\"propid\":\"31\",\"number\":\"2\"},"
                    "{\"propid\":\"99\",\"number\":\"1\"}]"));
    EXPECT_EQ(reportsOf(1), 1);
    EXPECT_EQ(reportsOf(4), 1);
    // Picks the inventory refresh out of the recorded requests by its body, so other requests do
    // not disturb the count.
    int refreshes = 0;
    for (const auto& r : http().requests()) refreshes += r.body.find("type=getthispro") != std::string::npos;
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(all("spWonTool").size(), 1u) << "an item without a shop record is not shown";
    auto* tool = find<vd::Sprite>("spWonTool");
    EXPECT_EQ(tool->getTexture(), "Images/NewShop/Tool/card1.png");
    EXPECT_FLOAT_EQ(tool->getScale(), 0.7f);
    EXPECT_EQ(find<vd::Text>("TextWonTool")->getString(), "×2");

    // This message carries no outcome, yet it raises the first task's count again. It also closes
    // the connection and leads to the menu.
    deliver("{\"type\":\"end\"}");
    EXPECT_EQ(reportsOf(1), 2) << "every message with a type counts";
    advance(0.5);
    EXPECT_NE(screen<GameMenuLayer>(), nullptr);
    EXPECT_FALSE(SocketClient::construct()->isConnected());
}

TEST_F(ResultScreenTest, SecondResultChangesNothing) {
    startResult();
    deliver(resulte(",\"winflagA\":\"2\",\"danA\":\"3\",\"starA\":\"1\""));
    advance(0.5);
    // Differs from the first result in outcome, score, money and dan, so applying any of these
    // would show in a check below. Money is the critical one: a second credit would change the
    // stored 1060.
    deliver(resulte(",\"winflagA\":\"1\",\"numberA\":\"300\",\"zmoneyA\":\"500\",\"danA\":\"4\""));
    advance(0.5);
    EXPECT_EQ(textOf("TextUserScoreSelf"), "95");
    EXPECT_EQ(GameData::getInstance()->getUserMoney(), "1060");
    EXPECT_EQ(GameData::getInstance()->getUserDan(), "3");
    EXPECT_EQ(find<vd::Sprite>("spResultBg")->getTexture(), "Images/GameResult/GameResultUserBg2.png");
    // The four places drawn for dan 3 by the first result.
    EXPECT_EQ(all("spStarGray").size(), 4u);
}

TEST_F(ResultScreenTest, StarsOfTheTierAndThePulseOfTheNewStarOnAWin) {
    // Dan 1 has three star places.
    startResult();
    // Two stars of three places: three gray ones are drawn and two full ones lie over the first of
    // them. The second full star is the newly won one, so it alone pulses.
    deliver(resulte(",\"winflagA\":\"1\",\"danA\":\"1\",\"starA\":\"2\""));
    const auto gray = all("spStarGray");
    const auto full = all("spStar");
    ASSERT_EQ(gray.size(), 3u);
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(static_cast<vd::Sprite*>(gray[0])->getTexture(), "Images/UserDan/UserStarGray.png");
    EXPECT_FLOAT_EQ(full[1]->getPositionX(), gray[1]->getPositionX());
    EXPECT_EQ(find<vd::Sprite>("spUserDanSelf")->getTexture(), "Images/UserDan/UserDanResult1.png");
    EXPECT_EQ(GameData::getInstance()->getUserStar(), "2");
    // Stops in the middle of the pulse, while the new star is still enlarged.
    advance(0.3);
    EXPECT_GT(full[1]->getScale(), 1.8f);
    EXPECT_FLOAT_EQ(full[0]->getScale(), 1.0f);
    // Dan 3 before, dan 1 now: the emblem is still turning (0.5 s).
    EXPECT_NE(find<vd::Sprite>("spUserDanSelf")->getNumberOfRunningActions(), 0u);
}

TEST_F(ResultScreenTest, HighDanShowsOneStarAndTheCountAsANumber) {
    // Set to the dan that the result will carry, so the emblem has no change to animate.
    GameData::getInstance()->setUserDan("9");
    startResult();
    // Taken before the result, which moves the label 70 to the right; reading it later would hide
    // the shift.
    const float x = find<vd::Text>("TextUserStar")->getPositionX();
    deliver(resulte(",\"winflagA\":\"2\",\"danA\":\"9\",\"starA\":\"12\""));
    EXPECT_EQ(all("spStar").size(), 1u);
    EXPECT_TRUE(all("spStarGray").empty());
    EXPECT_TRUE(visible("TextUserStar"));
    EXPECT_TRUE(visible("TextUserStar1"));
    EXPECT_EQ(textOf("TextUserStar"), "12");
    EXPECT_FLOAT_EQ(find<vd::Text>("TextUserStar")->getPositionX(), x + 70);
    EXPECT_EQ(find<vd::Sprite>("spUserDanSelf")->getNumberOfRunningActions(), 0u) << "same dan: no turn";
}

TEST_F(ResultScreenTest, RejoinFindsTheSideByIdAndClearsTheRejoinFlag) {
    auto* data = GameData::getInstance();
    // Puts the data in the state of a rejoined player: the side is unknown and nothing is stored
    // about the opponent, so both must come from the message.
    data->setIsRecon(true);
    data->setUserType("");
    data->clearOtherInfo();
    startResult();
    EXPECT_FALSE(data->getIsRecon());
    // The player's id stands in useridB, so the side becomes B and the opponent is read from the A
    // members. There is no lvA, which gives an empty level. Of the two items in propsB, the one
    // with number 0 is dropped.
    deliver("{\"type\":\"resulte\",\"useridA\":\"rival-9\",\"nicknameA\":\"Wang\",\"danA\":\"5\","
            "\"useridB\":\"me-01\",\"numberB\":\"40\",\"winflagB\":\"1\",\"propsB\":[{\"propid\":\"5\","
            "\"number\":\"2\",\"effect\":\"10\"},{\"propid\":\"6\",\"number\":\"0\"}]}");
    EXPECT_EQ(data->getUserType(), "B");
    EXPECT_EQ(data->getOtherInfo()["nickname"].asString(), "Wang");
    EXPECT_EQ(data->getOtherInfo()["lv"].asString(), "");
    EXPECT_EQ(textOf("TextUserNameOther"), "Wang");
    const auto worn = data->getDressSelf();
    ASSERT_EQ(worn.size(), 1u) << "used-up items drop out";
    EXPECT_EQ(worn[0].asValueMap().at("effect").asString(), "10");
}

TEST_F(ResultScreenTest, ConfirmLeavesTheRoomAndABadMessageEnablesItAgain) {
    startResult();
    deliver(resulte(",\"winflagA\":\"2\""));
    advance(0.5);
    tap("btnConfirm");
    EXPECT_TRUE(SocketClient::construct()->getExitFlag());
    EXPECT_EQ(expectSent("exit").values["type"], "exit");
    // Disabled after the press, so that "exit" is not sent twice while the server's answer is
    // awaited. An unreadable message ends that wait and gives the button back.
    EXPECT_FALSE(find<vd::Button>("btnConfirm")->isEnabled());
    deliver("not json");
    EXPECT_TRUE(find<vd::Button>("btnConfirm")->isEnabled());
}

TEST_F(ResultScreenTest, ALostConnectionBeforeTheResultSaysWhyAndConfirmGoesToTheMenu) {
    startResult();
    EXPECT_FALSE(visible("btnConfirm"));
    m_peer.closeClient();
    // The client notices the closing with a delay, so the test waits for it; the frame after that
    // lets the screen react.
    ASSERT_TRUE(waitUntil([] { return !SocketClient::construct()->isConnected(); }));
    frames(1);
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("MatchLost"));
    ASSERT_TRUE(visible("btnConfirm"));
    // With the connection gone no "end" can arrive, so confirm has to open the menu by itself.
    tap("btnConfirm");
    advance(0.5);
    EXPECT_NE(screen<GameMenuLayer>(), nullptr);
}

TEST_F(ResultScreenTest, WithoutAResultConfirmAppearsAfterABoundedWait) {
    startResult();
    // Brackets the wait: the button is still hidden at 9.5 s and present at 10.5 s.
    advance(9.5);
    EXPECT_FALSE(visible("btnConfirm"));
    advance(1.0);
    EXPECT_TRUE(visible("btnConfirm"));
    EXPECT_TRUE(find<vd::Button>("btnConfirm")->isEnabled());
    // Still connected: confirm leaves the room and waits for the server's "end".
    tap("btnConfirm");
    EXPECT_EQ(expectSent("exit").values["type"], "exit");
    deliver("{\"type\":\"end\"}");
    advance(0.5);
    EXPECT_NE(screen<GameMenuLayer>(), nullptr);
}

TEST_F(ResultScreenTest, ConfirmOncePressedStaysDisabledWhenTheWonItemsRefreshAnswers) {
    startResult();
    // Past the bounded wait, so confirm can be pressed before any result exists. The win then
    // arrives late and starts an inventory refresh.
    advance(10.5);
    tap("btnConfirm");
    expectSent("exit");
    deliver(resulte(",\"winflagA\":\"1\""));
    // The refresh is the only request still open, so the next reply is certain to go to it. Its
    // completion may enable sharing but must not revive the pressed confirm button.
    ASSERT_EQ(http().pendingCount(), 1u);
    http().replyNext(200, R"({"thispro":[]})");
    advance(0.5);
    EXPECT_FALSE(find<vd::Button>("btnConfirm")->isEnabled());
    EXPECT_TRUE(find<vd::Button>("btnShare")->isEnabled());
}

TEST_F(ResultScreenTest, ShareButtonOpensTheSharingPopUp) {
    startResult();
    tap("btnShare");
    // Lets the pop-up enter the scene without moving the clock.
    advance(0);
    auto* share = screen<GameShareLayer>();
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->getLocalZOrder(), 100);
    tap("btnShareFriend");
    EXPECT_NE(std::find(host().calls.begin(), host().calls.end(), "WXShareMsgToFriends"),
              host().calls.end());
}
