/*
 * Checks the screen that reconnects a player to a match left unfinished. Most tests let the menu's
 * own check open that screen and connect to the scripted peer, then answer its endwifi with one
 * possible outcome: nothing to resume, a quiz or fly-flower match to resume, a match of other
 * players, or a match already over. Others hand a message body straight to saveGameDataPOE and
 * read the result back from GameData, which the play screens are built from. One test has no
 * server to connect to and expects the way back to the login.
 */
#include <cstring>
#include <memory>

#include "core/StringFormat.h"
#include "net/MatchMessage.h"
#include "net/MatchSender.h"
#include "net/MatchMessageReader.h"
#include "scenes/account/LoginScene.h"
#include "scenes/match/GameLoadingLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "tests/scenes/match/MatchFixture.h"

#include "scenes/match/GameFlyPlayLayer.h"
#include "scenes/match/GamePlayLayer.h"
#include "scenes/match/GameResultLayer.h"

namespace {

// Builds a quiz resume message with rival-9 on side B and the given id on side A. An empty
// poetrysTime leaves the key out altogether, while an empty cuttime is still sent as an empty
// value; the time-left test needs both forms.
std::string resumeBody(const std::string& sideAId, const std::string& cuttime,
                       const std::string& poetrysTime) {
    std::string poetrys = "{\"poetype\":\"3\",\"title\":\"哪位诗人\",\"img_name\":\"p1.png\","
                          "\"A\":\"李白\",\"B\":\"杜甫\",\"C\":\"王维\",\"D\":\"白居易\",\"sortid\":3";
    if (!poetrysTime.empty()) poetrys += ",\"poetrystime\":\"" + poetrysTime + "\"";
    poetrys += "}";
    return "{\"type\":\"endwifi_poe\",\"state\":\"success\",\"useridA\":\"" + sideAId +
           "\",\"useridB\":\"rival-9\",\"nicknameB\":\"Wang\",\"lvB\":\"6\",\"danB\":\"5\","
           "\"starB\":\"1\",\"numberA\":\"30\",\"numberB\":\"20\",\"subjectcount\":\"2\","
           "\"maxscore\":\"500\",\"cuttime\":\"" + cuttime + "\",\"poetrys\":" + poetrys + "}";
}

}  // namespace

// Offers two ways in: rejoin runs the whole path from menu to peer, and store skips the network to
// test the bookkeeping alone.
class GameLoadingLayerTest : public MatchFixture {
protected:
    // The menu's rejoin check 2 s after it was built, up to the endwifi at the peer.
    void rejoin() {
        // Cleared so that the check for true further down shows that the rejoin itself set it.
        GameData::getInstance()->setIsConed(false);
        // The answer to endwifi may arrive at once, and the connection drops what comes
        // while no handler is set: the handler must be in before endwifi goes out.
        SocketClient::construct()->setMessageHandler(nullptr);
        // Shared, so an observer left behind by an early failure never writes to a dead local.
        auto handlerAtEndwifi = std::make_shared<int>(-1);
        MatchSender::setSendObserver([handlerAtEndwifi](const std::string& body) {
            // Outgoing bodies reach the observer in single quotes, hence the form searched for.
            // The result stays -1 if no endwifi goes out, and is 0 or 1 for a handler missing or
            // present at that moment.
            if (body.find("'type':'endwifi'") != std::string::npos)
                *handlerAtEndwifi = SocketClient::construct()->hasMessageHandler() ? 1 : 0;
        });
        start<GameMenuLayer>();
        // Nothing may open at 1.9 s; by 2.05 s the loading screen must be there.
        advance(1.9);
        ASSERT_EQ(loading(), nullptr);
        advance(0.15);
        // The observer is removed once endwifi has gone out, so the later sends of the test do not
        // pass through it.
        MatchSender::setSendObserver(nullptr);
        EXPECT_EQ(*handlerAtEndwifi, 1) << "endwifi went out before the rejoin handler was installed";
        ASSERT_NE(loading(), nullptr);
        ASSERT_TRUE(m_peer.accept());
        EXPECT_EQ(nextBody().values["type"], "endwifi");
        EXPECT_TRUE(GameData::getInstance()->getIsConed());
        EXPECT_EQ(textOf("TextNet"), StringFormat::getJsonString("promptNet"));
    }

    GameLoadingLayer* loading() { return screen<GameLoadingLayer>(); }

    // saveGameDataPOE on its own, from a message body.
    void store(const std::string& body, const std::string& side) {
        // The body goes through the real reader, so the stored values come from parsed text as in
        // play. The side argument is the opponent's: "B" when the player is A.
        MatchMessage message;
        ASSERT_TRUE(MatchMessageReader::read(body.data(), body.size(), message));
        auto layer = GameLoadingLayer::create();
        ASSERT_NE(layer, nullptr);
        layer->saveGameDataPOE(message, side);
    }
};

// Both refusals take the same way out. The client answers with exit but keeps the layer open until
// the peer's end arrives, and only then closes it and drops the connection.
TEST_F(GameLoadingLayerTest, NothingToResumeSendsExitAndEndClosesTheLayer) {
    for (const char* state : {"no_endwifi", "no_roomNo"}) {
        SCOPED_TRACE(state);
        rejoin();
        // Set to true first, so that reading false afterwards proves the answer cleared it.
        GameData::getInstance()->setIsRecon(true);
        deliver(std::string("{\"type\":\"endwifi_poe\",\"state\":\"") + state + "\"}");
        EXPECT_FALSE(GameData::getInstance()->getIsRecon());
        EXPECT_TRUE(SocketClient::construct()->getExitFlag());
        EXPECT_EQ(nextBody().values["type"], "exit");
        ASSERT_NE(loading(), nullptr);
        deliver("{\"type\":\"end\"}");
        EXPECT_EQ(loading(), nullptr);
        EXPECT_NE(screen<GameMenuLayer>(), nullptr);
        EXPECT_FALSE(SocketClient::construct()->isConnected());
        // Put back for the second state; otherwise its check of the flag would pass on the value
        // left by the first.
        SocketClient::construct()->setExitFlag(false);
    }
}

TEST_F(GameLoadingLayerTest, ResumableMatchOpensThePlayScreenOnTheResumePath) {
    rejoin();
    // The question went out 4 s before the server's time, which leaves 6 of its 10 s.
    deliver(resumeBody("me-01", "2026-12-23 10:00:30", "2026-12-23 10:00:26"));
    auto* data = GameData::getInstance();
    EXPECT_EQ(data->getUserType(), "A");
    EXPECT_EQ(data->getOtherInfo().at("nickname").asString(), "Wang");
    EXPECT_EQ(data->getZNumber(), "30");
    // The screen change is pending after the message; a zero-length step lets it happen without
    // spending any time.
    advance(0);
    EXPECT_NE(screen<GamePlayLayer>(), nullptr);
    // Time is left on the stored question, so the play screen asks for none.
    EXPECT_FALSE(m_peer.nextMessage(200).has_value());
}

// Sends the same match seen from both sides. With scores of A 30 and B 20 the player has 30 as A
// and 20 as B, and the other number must land on the opponent.
TEST_F(GameLoadingLayerTest, ResumedMatchIsStoredFromThePlayersSide) {
    struct Case {
        const char* name;
        const char* body;
        const char* opponent;
        const char* self;
        const char* selfScore;
        const char* otherScore;
    } cases[] = {
        {"player is A", R"({"type":"endwifi_poe","useridA":"me-01","useridB":"r","nicknameB":"Wang",
            "numberA":"30","numberB":"20","subjectcount":"2","maxscore":"500",
            "cuttime":"2026-12-23 10:00:30","poetrys":{"poetype":"3","title":"哪位诗人",
            "img_name":"p1.png","A":"李白","B":"杜甫","C":"王维","D":"白居易","sortid":3,
            "poetrystime":"2026-12-23 10:00:26"}})", "B", "A", "30", "20"},
        {"player is B", R"({"type":"endwifi_poe","useridA":"r","useridB":"me-01","nicknameA":"Wang",
            "numberA":"30","numberB":"20","subjectcount":"2","maxscore":"500",
            "cuttime":"2026-12-23 10:00:30","poetrys":{"poetype":"3","title":"哪位诗人",
            "img_name":"p1.png","A":"李白","B":"杜甫","C":"王维","D":"白居易","sortid":3,
            "poetrystime":"2026-12-23 10:00:26"}})", "A", "B", "20", "30"},
    };
    auto* data = GameData::getInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so the second cannot pass on the true left by the first.
        data->setIsRecon(false);
        store(c.body, c.opponent);
        EXPECT_EQ(data->getUserType(), c.self);
        const vd::ValueMap other = data->getOtherInfo();
        EXPECT_EQ(other.at("userid").asString(), "r");
        EXPECT_EQ(other.at("nickname").asString(), "Wang");
        EXPECT_EQ(other.at("number").asString(), c.otherScore);
        EXPECT_EQ(data->getReconOtherScore(), std::stoi(c.otherScore));
        EXPECT_EQ(data->getZNumber(), c.selfScore);
        EXPECT_EQ(data->getReconSelfScore(), std::stoi(c.selfScore));
        // The message's subjectcount is the progress through the match, here 2; the total of 5
        // does not come from that field.
        EXPECT_EQ(data->getCurGameSubCount(), 2);
        EXPECT_EQ(data->getSubjectCount(), 5);
        EXPECT_EQ(data->getMaxScore(), "500");
        // Sent at :26 with the server at :30, so 4 s are gone and 10 - 4 = 6 remain.
        EXPECT_EQ(data->getReconLeftTime(), 6);
        EXPECT_TRUE(data->getIsRecon());
        // A picture question keeps its picture and all four options.
        const vd::ValueMap question = data->getSubInfo();
        EXPECT_EQ(question.at("img_name").asString(), "p1.png");
        EXPECT_EQ(question.at("D").asString(), "白居易");
        // The sending time serves to work out the time left and is not kept with the question.
        EXPECT_EQ(question.count("poetrystime"), 0u);
    }
}

TEST_F(GameLoadingLayerTest, AResumeForSomeoneElseChangesNothing) {
    rejoin();
    // The player me-01 is neither stranger nor rival-9, so no side can be assigned. The message is
    // dropped without a toast and the screen goes on waiting.
    deliver(resumeBody("stranger", "2026-12-23 10:00:30", ""));
    EXPECT_FALSE(GameData::getInstance()->getIsRecon());
    EXPECT_TRUE(GameData::getInstance()->getOtherInfo().empty());
    advance(0);
    EXPECT_TRUE(toasts().empty());
    EXPECT_NE(loading(), nullptr);
    EXPECT_EQ(textOf("TextNet"), StringFormat::getJsonString("promptNet"));
}

// The peer may report the match as finished instead of resuming it. The player then goes straight
// to the result screen, which asks for its data itself.
TEST_F(GameLoadingLayerTest, AMatchThatEndedMeanwhileOpensTheResult) {
    rejoin();
    deliver("{\"type\":\"endpoe\"}");
    advance(0);
    EXPECT_NE(screen<GameResultLayer>(), nullptr);
    EXPECT_EQ(nextBody().values["type"], "resultend");
}

TEST_F(GameLoadingLayerTest, AFailedRejoinConnectionReturnsToLoginAfter3s) {
    // Points the client at a port where nothing listens, so connecting fails.
    pointServerAt(closedPort());
    GameData::getInstance()->setIsConed(false);
    start<GameMenuLayer>();
    advance(2.05);
    ASSERT_NE(loading(), nullptr);
    EXPECT_TRUE(visible("Bg1"));
    EXPECT_FALSE(GameData::getInstance()->getIsConed());
    // The failure came at about 2 s, when the loading screen opened. After 2.9 s more the login
    // must not be there yet; after 3.4 s it must, which also leaves time for the scene change.
    advance(2.9);
    EXPECT_EQ(screen<LoginScene>(), nullptr);
    advance(0.5);
    EXPECT_NE(screen<LoginScene>(), nullptr);
}

// Time left is 10 s less the gap between sending and the server's time: 5 s gone leaves 5, 9 s
// leaves 1. Exactly 10 s gives -1, not 0, and the same -1 stands for a longer gap and for a
// missing server time. The midnight case spans 65 s, so a comparison of clock times without the
// date would go wrong.
TEST_F(GameLoadingLayerTest, TimeLeftOnTheResumedQuestion) {
    // "AnswerSubTime" is 10 s.
    struct Case {
        const char* name;
        const char* cuttime;
        const char* sent;
        int left;
    } cases[] = {
        {"sent t-5 s before", "2026-12-23 10:00:30", "2026-12-23 10:00:25", 5},
        {"sent t-1 s before", "2026-12-23 10:00:30", "2026-12-23 10:00:21", 1},
        {"sent t s before", "2026-12-23 10:00:30", "2026-12-23 10:00:20", -1},
        {"sent long before, across midnight", "2026-12-24 00:00:05", "2026-12-23 23:59:00", -1},
        {"no server time", "", "2026-12-23 10:00:25", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A value no case can produce, so a result that was never written shows up as 99.
        GameData::getInstance()->setReconLeftTime(99);
        store(resumeBody("me-01", c.cuttime, c.sent), "B");
        EXPECT_EQ(GameData::getInstance()->getReconLeftTime(), c.left);
    }
    // Without the moment it was sent the time left stays as it was.
    GameData::getInstance()->setReconLeftTime(99);
    store(resumeBody("me-01", "2026-12-23 10:00:30", ""), "B");
    EXPECT_EQ(GameData::getInstance()->getReconLeftTime(), 99);
}

// The message names the player on side B and carries no scores or opponent fields. The opponent's
// record falls back to "0" and an empty name, but the stored resume scores keep their 7 and 8
// instead of being overwritten with zero.
TEST_F(GameLoadingLayerTest, MissingScoresReadAsZeroAndLeaveTheScoresAlone) {
    auto* data = GameData::getInstance();
    data->setReconSelfScore(7);
    data->setReconOtherScore(8);
    data->setZNumber("7");
    store("{\"type\":\"endwifi_poe\",\"state\":\"success\",\"useridB\":\"me-01\"}", "A");
    EXPECT_EQ(data->getOtherInfo().at("number").asString(), "0");
    EXPECT_EQ(data->getOtherInfo().at("nickname").asString(), "");
    EXPECT_EQ(data->getReconSelfScore(), 7);
    EXPECT_EQ(data->getReconOtherScore(), 8);
    EXPECT_EQ(data->getUserType(), "B");
    EXPECT_TRUE(data->getIsRecon());
}

// Resumes as side B with eight lines already given, more than the screen can list. The turn
// number, the holder of the turn and the remaining time all come from the message.
TEST_F(GameLoadingLayerTest, AResumedFlyFlowerMatchShowsItsLinesTurnAndTimeLeft) {
    rejoin();
    std::string lines;
    for (int i = 1; i <= 8; ++i) {
        if (i > 1) lines += ",";
        // Odd lines belong to A, the opponent Wang, and even ones to B, the player.
        lines += "{\"side\":\"" + std::string(i % 2 ? "A" : "B") + "\",\"line\":\"第" + std::to_string(i) +
                 "句花\",\"title\":\"题" + std::to_string(i) + "\",\"author\":\"某\"}";
    }
    deliver("{\"type\":\"endwifi_fly\",\"state\":\"success\",\"useridA\":\"rival-9\",\"nicknameA\":\"Wang\","
            "\"useridB\":\"me-01\",\"flystr\":\"花\",\"ansp\":\"B\",\"time\":\"15\",\"left\":\"6\",\"turn\":\"9\","
            "\"lines\":[" + lines + "]}");
    advance(0);
    auto* play = screen<GameFlyPlayLayer>();
    ASSERT_NE(play, nullptr);
    auto* data = GameData::getInstance();
    EXPECT_EQ(data->getUserType(), "B");
    EXPECT_EQ(data->getOtherInfo().at("nickname").asString(), "Wang");
    EXPECT_EQ(textOf("TextFlyWord"), "花");
    EXPECT_TRUE(play->isMyTurn());
    // The count resumes from left, 6, and not from the full turn time of 15.
    EXPECT_EQ(textOf("TextFlyTime"), "6");
    // Seven rows: the oldest shown at the top, the newest at the bottom.
    EXPECT_EQ(textOf("TextFlyLine1"), "第2句花");
    EXPECT_EQ(textOf("TextFlySource1"), "我 · 某《题2》");
    EXPECT_EQ(textOf("TextFlyLine7"), "第8句花");
    EXPECT_EQ(textOf("TextFlySource7"), "我 · 某《题8》");
    EXPECT_EQ(textOf("TextFlySource6"), "Wang · 某《题7》");
    EXPECT_EQ(textOf("TextFlyCountSelf"), "4");
    type("EditFlyLine", "花落知多少");
    tap("btnFlySend");
    EXPECT_EQ(nextBody().values["turn"], "9");
}
