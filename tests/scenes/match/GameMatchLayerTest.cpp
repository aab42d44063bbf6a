/*
 * Checks the matching screen from the menu's button to the start of play. The menu opens a loading
 * layer that connects, the matching screen then sends a join request, and the peer's answer either
 * pairs the player or lets them leave. Pairing stores the opponent and the question or fly word in
 * GameData, charges the entry cost and runs a countdown that opens the play screen for that kind
 * of match. Leaving takes an exchange of messages with the peer, and a failed connection is tried
 * again later.
 */
#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/match/GameLoadingLayer.h"
#include "scenes/match/GameMatchLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "tests/scenes/match/MatchFixture.h"

#include "scenes/match/GameFlyPlayLayer.h"
#include "scenes/match/GamePlayLayer.h"

namespace {

// The room as the match server announces it, the opponent on side `side`.
std::string joinBody(const std::string& type, const std::string& side) {
    // The side letter is joined to the key names, so "A" gives useridA, nicknameA and so on, as
    // the opponent's fields.
    return "{\"type\":\"" + type + "\",\"userid" + side + "\":\"rival-9\",\"nickname" + side +
           "\":\"Wang\",\"lv" + side + "\":\"6\",\"dan" + side + "\":\"5\",\"star" + side +
           "\":\"1\",\"headimgurl" + side +
           "\":\"http://img.test/h/0\",\"maxscore\":\"500\",\"poetrys\":{\"poetype\":\"1\","
           "\"title\":\"床前明月光\",\"answer_yes\":\"B\",\"sortid\":1,\"A\":\"a\",\"B\":\"b\","
           "\"C\":\"c\",\"D\":\"d\"}}";
}

}  // namespace

// Keeps the join request in a member, because enterRoom has to take it off the peer's queue before
// a test can look at later messages.
class GameMatchLayerTest : public MatchFixture {
protected:
    // From the menu's match button to the join request at the peer.
    void enterRoom(const char* button = "btnMatch") {
        start<GameMenuLayer>();
        tap(button);
        ASSERT_TRUE(m_peer.accept());
        // The matching screen opens 0.5 s after the connection.
        advance(0.45);
        ASSERT_EQ(match(), nullptr);
        // Steps one frame at a time and stops on the frame the screen appears. The timings in the
        // tests count from that moment, so a fixed wait here would shift them by an unknown
        // amount.
        for (int i = 0; i < 10 && !match(); ++i) frames(1);
        ASSERT_NE(match(), nullptr);
        m_join = nextBody();
        // Let the opening slide finish before the server answers.
        advance(0.3);
    }

    GameMatchLayer* match() { return screen<GameMatchLayer>(); }

    ScriptedMatchPeer::Body m_join;
};

// The screen shows the player and the cost while the opponent's place is still blank.
TEST_F(GameMatchLayerTest, SearchingScreenAnnouncesThePlayer) {
    enterRoom();
    EXPECT_EQ(m_join.values["type"], "join_request");
    EXPECT_EQ(m_join.values["userid"], "me-01");
    EXPECT_EQ(m_join.values["money"], "1000");
    EXPECT_TRUE(GameData::getInstance()->getIsConed());
    EXPECT_EQ(textOf("TextCost"), "消耗300铜钱");
    EXPECT_EQ(textOf("TextSelfUserName"), "Li");
    EXPECT_EQ(textOf("TextSelfDan"), "举人");
    EXPECT_TRUE(visible("spHeadImgOther"));
    EXPECT_FALSE(visible("TextOtherUserName"));
    EXPECT_FALSE(visible("TextMatching"));
    EXPECT_TRUE(visible("vsAnimation"));

    // The slide ends 0.2 s after the screen opened; the first tick a second later shows 2.
    EXPECT_EQ(textOf("TextMatchTime"), "1");
    // enterRoom returns 0.3 s after opening, 0.1 s past the end of the slide. Another 0.95 s makes
    // 1.05 s, just beyond the first tick.
    advance(0.95);
    EXPECT_EQ(textOf("TextMatchTime"), "2");
    advance(1.0);
    EXPECT_EQ(textOf("TextMatchTime"), "3");
}

// The player gets the side the opponent does not have, for either message type.
TEST_F(GameMatchLayerTest, QuizMatchStoresTheOpponentOfEitherSide) {
    struct Case {
        const char* type;
        const char* opponent;
        const char* self;
    } cases[] = {{"join", "A", "B"}, {"join_B", "B", "A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The first case spent 300, so the purse is refilled for the second.
        GameData::getInstance()->setUserMoney("1000");
        enterRoom();
        deliver(joinBody(c.type, c.opponent));

        auto* data = GameData::getInstance();
        EXPECT_EQ(data->getUserType(), c.self);
        const vd::ValueMap other = data->getOtherInfo();
        EXPECT_EQ(other.at("userid").asString(), "rival-9");
        EXPECT_EQ(other.at("nickname").asString(), "Wang");
        EXPECT_EQ(other.at("lv").asString(), "6");
        EXPECT_EQ(other.at("dan").asString(), "5");
        EXPECT_EQ(other.at("headimgurl").asString(), "http://img.test/h/0");
        EXPECT_EQ(data->getMaxScore(), "500");
        EXPECT_EQ(data->getSubjectCount(), 5);
        EXPECT_EQ(data->getSubInfo().at("title").asString(), "床前明月光");
        EXPECT_EQ(data->getSubInfo().at("sortid").asInt(), 1);
        // 1000 less the cost of 300 for this dan.
        EXPECT_EQ(data->getUserMoney(), "700");

        EXPECT_TRUE(match()->isMatched());
        EXPECT_EQ(textOf("TextOtherUserName"), "Wang");
        EXPECT_EQ(textOf("TextOtherDan"), "进士");
        EXPECT_FALSE(visible("btnClose"));
        EXPECT_FALSE(visible("spHeadImgOther"));
        EXPECT_TRUE(visible("spGameMatchSuccess"));
        EXPECT_TRUE(visible("spGameMatchTime"));
        EXPECT_FALSE(visible("TextMatchTime"));
        // The opponent's avatar is asked for at size 96.
        const auto requests = http().requests();
        ASSERT_FALSE(requests.empty());
        // The size at the end of the address is replaced: /0 becomes /96.
        EXPECT_EQ(requests.back().url, "http://img.test/h/96");

        // A repeated pairing message charges nothing more.
        deliver(joinBody(c.type, c.opponent));
        EXPECT_EQ(data->getUserMoney(), "700");
        // Drops this connection so that the next pass can enter the room over a new one.
        SocketClient::construct()->clear();
    }
}

TEST_F(GameMatchLayerTest, AnUnaffordableCostLeavesTheMoneyAlone) {
    enterRoom();
    // Lowered after entering, since the menu would not start a match with less than 300. At 299
    // the charge is skipped whole; the balance neither drops to zero nor goes negative.
    GameData::getInstance()->setUserMoney("299");
    deliver(joinBody("join", "A"));
    EXPECT_EQ(GameData::getInstance()->getUserMoney(), "299");
}

// The digits 3, 2 and 1 come at 1, 2 and 3 s after pairing and the play screen at 4 s. The waits
// add up to 0.95, 1.05, 2.05, 3.05 and 3.9 s, just around those moments.
TEST_F(GameMatchLayerTest, CountdownShowsDigitsThenOpensThePlayScreenAt4s) {
    enterRoom();
    deliver(joinBody("join", "A"));
    auto* root = match()->getRoot();
    // The close button is hidden by now but keeps its position, and the digits appear in its
    // place.
    const vd::Vec2 closeAt = find<vd::Button>("btnClose")->getPosition();
    advance(0.95);
    EXPECT_EQ(vd::tryFind<vd::Sprite>(root, "GameMatchTime3"), nullptr);
    advance(0.1);
    auto* three = vd::tryFind<vd::Sprite>(root, "GameMatchTime3");
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->getTexture(), "Images/GameMatch/GameMatchTime3.png");
    EXPECT_EQ(three->getPosition(), closeAt);
    advance(1.0);
    EXPECT_NE(vd::tryFind<vd::Sprite>(root, "GameMatchTime2"), nullptr);
    // Each digit goes 0.7 s after it came.
    EXPECT_EQ(vd::tryFind<vd::Sprite>(root, "GameMatchTime3"), nullptr);
    advance(1.0);
    EXPECT_NE(vd::tryFind<vd::Sprite>(root, "GameMatchTime1"), nullptr);
    advance(0.85);
    EXPECT_NE(match(), nullptr);
    EXPECT_TRUE(toasts().empty());
    advance(0.2);
    // Reaches 4.5 s, enough for the change of scene to finish.
    advance(0.4);
    EXPECT_NE(screen<GamePlayLayer>(), nullptr);
    EXPECT_EQ(screen<GameMenuLayer>(), nullptr);
}

// The same join_B message carries a fly word, a first side and a turn time in place of a question.
// With the opponent on B the player is A, and ansp "A" gives them the first turn.
TEST_F(GameMatchLayerTest, FlyFlowerOpensItsPlayScreenAfterTheCountdown) {
    enterRoom("btnPoetry");
    EXPECT_EQ(m_join.values["type"], "join_request_fly");
    deliver("{\"type\":\"join_B\",\"useridB\":\"r2\",\"nicknameB\":\"Zhao\",\"lvB\":\"2\","
            "\"danB\":\"1\",\"flystr\":\"花\",\"ansp\":\"A\",\"time\":\"15\"}");
    auto* data = GameData::getInstance();
    EXPECT_EQ(data->getUserType(), "A");
    EXPECT_EQ(data->getOtherInfo().at("nickname").asString(), "Zhao");
    EXPECT_EQ(data->getFlyWord(), "花");
    EXPECT_EQ(data->getAnsp(), "A");
    EXPECT_EQ(data->getFlyTime(), 15);
    advance(3.05);
    EXPECT_NE(vd::tryFind<vd::Sprite>(match()->getRoot(), "GameMatchTime1"), nullptr);
    advance(0.85);
    EXPECT_NE(match(), nullptr);
    // The waits come to 3.05 + 0.85 + 0.6 = 4.5 s: the matching screen is still up at 3.9 s and
    // gone by now.
    advance(0.6);
    auto* play = screen<GameFlyPlayLayer>();
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(screen<GameMenuLayer>(), nullptr);
    EXPECT_EQ(textOf("TextFlyWord"), "花");
    EXPECT_TRUE(play->isMyTurn());
    EXPECT_EQ(textOf("TextFlyTime"), "15");
}

TEST_F(GameMatchLayerTest, ClosingTwiceSendsOneExitRequest) {
    enterRoom();
    // Noted before the first tap, so the second can go to the same point without looking for a
    // button that is disabled by then.
    const vd::Vec2 at = ScreenDriver::centreOf(find("btnClose"));
    tap("btnClose");
    tapPoint(at.x, at.y);
    EXPECT_EQ(nextBody().values["type"], "exitroom_request");
    EXPECT_FALSE(m_peer.nextMessage(200).has_value());
    EXPECT_FALSE(find<vd::Button>("btnClose")->isEnabled());

    deliver("{\"type\":\"exit_no\"}");
    EXPECT_TRUE(visible("TextMatching"));
    // Even after a refusal the button stays disabled, so the request cannot be repeated from here.
    EXPECT_FALSE(find<vd::Button>("btnClose")->isEnabled());
    EXPECT_NE(match(), nullptr);
}

// Leaving is granted in two steps: exit_yes makes the client set its exit flag and send exit, and
// end then closes the matching screen and the connection. The menu underneath must be left usable.
TEST_F(GameMatchLayerTest, ExitYesThenEndLeavesTheMenu) {
    enterRoom();
    tap("btnClose");
    EXPECT_EQ(nextBody().values["type"], "exitroom_request");
    deliver("{\"type\":\"exit_yes\"}");
    EXPECT_TRUE(SocketClient::construct()->getExitFlag());
    EXPECT_EQ(nextBody().values["type"], "exit");
    deliver("{\"type\":\"end\"}");
    EXPECT_EQ(match(), nullptr);
    EXPECT_EQ(screen<GameLoadingLayer>(), nullptr);
    EXPECT_NE(screen<GameMenuLayer>(), nullptr);
    EXPECT_FALSE(SocketClient::construct()->isConnected());
    // The menu takes touches again.
    tap("btnAct");
    // The activity button answers with a toast, which shows that the tap reached the menu.
    EXPECT_EQ(toasts().size(), 1u);
}

// The first attempt fails because nothing listens on the port, and the loading screen stays up
// with its prompt instead of giving up.
TEST_F(GameMatchLayerTest, AFailedConnectionRetriesEvery8s) {
    pointServerAt(closedPort());
    start<GameMenuLayer>();
    tap("btnMatch");
    auto* loading = screen<GameLoadingLayer>();
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(visible("Bg1"));
    EXPECT_EQ(textOf("TextNet"), StringFormat::getJsonString("promptNet"));
    EXPECT_FALSE(SocketClient::construct()->isConnected());
    EXPECT_EQ(match(), nullptr);

    // The server becomes reachable right after the failure, so a connection before 8 s would mean
    // the retry came too early. None is pending at 7.9 s, and one arrives by 8.05 s.
    pointServerAt(m_peer.port());
    advance(7.9);
    EXPECT_FALSE(m_peer.hasPendingConnection(50));
    advance(0.15);
    ASSERT_TRUE(m_peer.accept());
    advance(0.5);
    EXPECT_NE(match(), nullptr);
    EXPECT_EQ(nextBody().values["type"], "join_request");
}
