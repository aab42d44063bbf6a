// The fly-flower play screen against the scripted match peer.
#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "engine/ui/EditBox.h"
#include "scenes/match/GameFlyPlayLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "scenes/match/GameResultLayer.h"
#include "tests/scenes/match/MatchFixture.h"

namespace {

// Builds the peer's verdict on a line. The turn is fixed at "1" even when a test uses it during
// turn 2, and poem is raw JSON spliced in before the closing brace, so it must bring its own
// leading comma.
std::string judged(const std::string& state, const std::string& side, const std::string& line,
                   const std::string& poem = "") {
    return "{\"type\":\"fly_judge\",\"state\":\"" + state + "\",\"side\":\"" + side +
           "\",\"line\":\"" + line + "\",\"turn\":\"1\"" + poem + "}";
}
const char* kChunXiao = ",\"title\":\"春晓\",\"author\":\"孟浩然\"";

}  // namespace

// Puts the player on side A with the first turn, the word 花 and 10 s a turn, over a real loopback
// connection to the scripted peer. The match data is stored before a test starts the screen, which
// is how the first turn appears without any message from the peer.
class FlyPlayScreenTest : public MatchFixture {
protected:
    void SetUp() override {
        MatchFixture::SetUp();
        auto* data = GameData::getInstance();
        data->setUserType("A");
        data->setOtherInfo({{"userid", vd::Value("rival-9")}, {"nickname", vd::Value("Wang")}});
        data->setFlyWord("花");
        data->setAnsp("A");
        data->setFlyTime(10);
        auto* client = SocketClient::construct();
        // The leaving test ends with this flag set on the shared client, so it is cleared before a
        // new connection is made.
        client->setExitFlag(false);
        ASSERT_TRUE(client->connectServer("127.0.0.1", m_peer.port()));
        ASSERT_TRUE(m_peer.accept());
    }

    GameFlyPlayLayer* play() { return screen<GameFlyPlayLayer>(); }
    void typeAndSend(const std::string& line) {
        type("EditFlyLine", line);
        tap("btnFlySend");
    }
    // Waits 150 ms of real time, so it proves silence for that window, not for the rest of the
    // test.
    void expectNothingSent() {
        const auto text = m_peer.nextMessage(150);
        EXPECT_FALSE(text.has_value()) << "unexpected client message: " << text.value_or("");
    }
    // The edit box and the send button must show together; when a test expects false, one hidden
    // control is enough to satisfy it.
    bool inputShown() { return visible("EditFlyLine") && visible("btnFlySend"); }
};

// Follows three turns: an accepted line of ours, the opponent's line, and our turn again. The
// client sends the turn number it was last given, so the first line goes out with "1" and the last
// with "3".
TEST_F(FlyPlayScreenTest, AnAcceptedLineIsListedAndTheTurnPasses) {
    start<GameFlyPlayLayer>();
    EXPECT_EQ(textOf("TextFlyWord"), "花");
    EXPECT_EQ(textOf("TextUserNameOther"), "Wang");
    EXPECT_EQ(textOf("TextFlyTurn"), StringFormat::getJsonString("FlyTurnSelf"));
    EXPECT_EQ(textOf("TextFlyTime"), "10");
    EXPECT_TRUE(inputShown());
    advance(2.0);
    EXPECT_EQ(textOf("TextFlyTime"), "8");

    typeAndSend("花落知多少。");
    const auto sent = nextBody();
    EXPECT_EQ(sent.values.at("type"), "flyline");
    // The line leaves as typed, full stop included. The list later shows the text from the
    // verdict, which has none.
    EXPECT_EQ(sent.values.at("line"), "花落知多少。");
    EXPECT_EQ(sent.values.at("turn"), "1");
    // A second tap before the judgement sends nothing.
    tap("btnFlySend");
    expectNothingSent();

    deliver(judged("ok", "A", "花落知多少", kChunXiao));
    EXPECT_EQ(textOf("TextFlyLine1"), "花落知多少");
    // Our own lines are credited to 我 and the opponent's to the nickname, followed by author and
    // title.
    EXPECT_EQ(textOf("TextFlySource1"), "我 · 孟浩然《春晓》");
    EXPECT_FALSE(visible("TextFlyLine2"));
    EXPECT_EQ(textOf("TextFlyCountSelf"), "1");
    // Acceptance empties the box, while a refusal keeps the text.
    EXPECT_EQ(find<vd::EditBox>("EditFlyLine")->getText(), "");

    advance(0.5);  // mid-second: the turn's count starts from its own arrival
    deliver("{\"type\":\"fly_turn\",\"ansp\":\"B\",\"turn\":\"2\",\"left\":\"10\"}");
    EXPECT_FALSE(play()->isMyTurn());
    EXPECT_FALSE(inputShown());
    EXPECT_EQ(textOf("TextFlyTurn"), StringFormat::getJsonString("FlyTurnOther"));
    EXPECT_EQ(textOf("TextFlyTime"), "10");
    // If the half second already gone on the old count carried over, the display would drop to 9
    // after 0.5 s. It still reads 10 at 0.9 s and changes by 1.05 s, so the count restarts with
    // the turn.
    advance(0.9);
    EXPECT_EQ(textOf("TextFlyTime"), "10");
    advance(0.15);
    EXPECT_EQ(textOf("TextFlyTime"), "9");

    // The opponent's line goes under ours, with its name; then the turn comes back.
    deliver(judged("ok", "B", "感时花溅泪", ",\"title\":\"春望\",\"author\":\"杜甫\""));
    EXPECT_EQ(textOf("TextFlyLine2"), "感时花溅泪");
    EXPECT_EQ(textOf("TextFlySource2"), "Wang · 杜甫《春望》");
    EXPECT_EQ(textOf("TextFlyCountOther"), "1");
    deliver("{\"type\":\"fly_turn\",\"ansp\":\"A\",\"turn\":\"3\",\"left\":\"10\"}");
    EXPECT_TRUE(inputShown());
    typeAndSend("人面桃花相映红");
    EXPECT_EQ(nextBody().values.at("turn"), "3");
}

// Refuses the same text three times within one turn. It is typed once, before the loop, so each
// later send works only if the refusal has enabled the button again and kept the text.
TEST_F(FlyPlayScreenTest, ARefusedLineShowsItsReasonAndTheTurnGoesOn) {
    start<GameFlyPlayLayer>();
    type("EditFlyLine", "花开花落不知道");
    struct Case {
        const char* state;
        const char* key;
    };
    for (const Case& c : {Case{"unknown", "FlyRefusedUnknown"}, Case{"noword", "FlyRefusedNoWord"},
                          Case{"repeat", "FlyRefusedRepeat"}}) {
        SCOPED_TRACE(c.state);
        tap("btnFlySend");
        EXPECT_EQ(nextBody().values.at("type"), "flyline");
        deliver(judged(c.state, "A", "花开花落不知道"));
        EXPECT_EQ(textOf("TextFlyNotice"), StringFormat::getJsonString(c.key));
        EXPECT_TRUE(play()->isMyTurn());
        EXPECT_TRUE(find<vd::Button>("btnFlySend")->isEnabled());
        EXPECT_FALSE(visible("TextFlyLine1"));
        // The text stays to be mended.
        EXPECT_EQ(find<vd::EditBox>("EditFlyLine")->getText(), "花开花落不知道");
    }
    // The time was not given back.
    advance(1.0);
    // The count still starts from the original 10: one second after three refusals it reads 9.
    EXPECT_EQ(textOf("TextFlyTime"), "9");
}

// Running out of time does not end the match on the client. The screen shows 0, disables sending
// and waits for fly_end, which alone sets the outcome and leads to the result.
TEST_F(FlyPlayScreenTest, TimeRunsOutAndTheResultShowsTheOutcome) {
    start<GameFlyPlayLayer>();
    advance(10.0);
    EXPECT_EQ(textOf("TextFlyTime"), "0");
    EXPECT_EQ(textOf("TextFlyNotice"), StringFormat::getJsonString("FlyTimeUp"));
    EXPECT_FALSE(find<vd::Button>("btnFlySend")->isEnabled());
    // The box is still there to type into, so the check rests on the disabled button refusing the
    // tap.
    typeAndSend("花落知多少");
    expectNothingSent();

    deliver("{\"type\":\"fly_end\",\"reason\":\"timeout\",\"winner\":\"B\"}");
    EXPECT_TRUE(play()->isOver());
    EXPECT_FALSE(inputShown());
    EXPECT_EQ(textOf("TextFlyTurn"), "胜者：Wang");
    // The result screen asks for its data about 1.5 s after fly_end: nothing has gone out at 1.45
    // s, and resultend is there after 1.55 s.
    advance(1.45);
    expectNothingSent();
    advance(0.1);
    EXPECT_EQ(nextBody().values.at("type"), "resultend");
    deliver(
        "{\"type\":\"resulte\",\"useridA\":\"me-01\",\"useridB\":\"rival-9\",\"nicknameB\":"
        "\"Wang\","
        "\"numberA\":\"0\",\"numberB\":\"0\",\"isokA\":\"0\",\"isokB\":\"0\",\"winflagA\":\"2\","
        "\"winflagB\":\"1\",\"zmoneyA\":\"0\",\"danA\":\"3\",\"starA\":\"1\",\"propsA\":[],"
        "\"proplist\":[],"
        "\"flystr\":\"花\",\"flyreason\":\"timeout\",\"lines\":["
        "{\"side\":\"A\",\"line\":\"花落知多少\"},{\"side\":\"B\",\"line\":\"感时花溅泪\"},"
        "{\"side\":\"A\",\"line\":\"落花时节又逢君\"},{\"side\":\"B\",\"line\":\"人面桃花相映红\"}]}");
    EXPECT_TRUE(visible("TextFlyOutcome"));
    // The winner is named first; the bracket names the loser, here the player Li, as the one who
    // ran out of time.
    EXPECT_EQ(textOf("TextFlyOutcome"), "胜者：Wang（Li超时未答）");
    // The last three lines, newest at the bottom, each with who gave it.
    EXPECT_TRUE(visible("TextFlyLines"));
    // Four lines were delivered, so the player's first, 花落知多少, is the one dropped.
    EXPECT_EQ(textOf("TextFlyLines"), "Wang：感时花溅泪\n我：落花时节又逢君\nWang：人面桃花相映红");
    EXPECT_EQ(textOf("TextSubCountTitleSelf"), "诗句");
    EXPECT_EQ(GameData::getInstance()->getUserStar(), "1");
}

// The counterpart of the previous test: a result without flystr must hide the fly-flower outcome
// and title the count 答对 instead of 诗句.
TEST_F(FlyPlayScreenTest, AQuizResultShowsNoFlyOutcome) {
    auto* result = start<GameResultLayer>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(nextBody().values.at("type"), "resultend");
    deliver(
        "{\"type\":\"resulte\",\"useridA\":\"me-01\",\"numberA\":\"40\",\"isokA\":\"2\","
        "\"winflagA\":\"1\"}");
    EXPECT_FALSE(visible("TextFlyOutcome"));
    EXPECT_EQ(textOf("TextSubCountTitleSelf"), "答对");
}

// The second tap must not send a second exit. The screen then waits for the peer's end message
// before it goes back to the menu.
TEST_F(FlyPlayScreenTest, LeavingSendsExitAndTheEndReturnsToTheMenu) {
    start<GameFlyPlayLayer>();
    tap("btnFlyLeave");
    tap("btnFlyLeave");
    EXPECT_EQ(nextBody().values.at("type"), "exit");
    expectNothingSent();
    EXPECT_TRUE(SocketClient::construct()->getExitFlag());
    deliver("{\"type\":\"end\"}");
    advance(0.5);
    EXPECT_NE(screen<GameMenuLayer>(), nullptr);
}

TEST_F(FlyPlayScreenTest, ADrawIsAnnounced) {
    start<GameFlyPlayLayer>();
    // An empty winner means a draw, whatever the reason says.
    deliver("{\"type\":\"fly_end\",\"reason\":\"limit\",\"winner\":\"\"}");
    EXPECT_EQ(textOf("TextFlyTurn"), StringFormat::getJsonString("FlyDraw"));
    // Lines after the end are not taken.
    deliver(judged("ok", "A", "花落知多少", kChunXiao));
    EXPECT_FALSE(visible("TextFlyLine1"));
}
