/*
 * Connects to the match server and hands over to the next layer, along two paths that share
 * connect(). onSend() begins a new match: once connected, the matching layer opens after a short
 * delay, and a failed attempt is repeated. onSendRecon() takes up an unfinished match: it sends
 * endwifi, and onRecv() turns the answer into GameData and opens the play, fly or result layer; a
 * failed connection leads to the login scene. GameData carries the match across, so it is filled
 * before a play layer is created: GameFlyPlayLayer reads it in its init().
 */
#include "scenes/match/GameLoadingLayer.h"

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "net/MatchMessage.h"
#include "net/MatchSender.h"
#include "net/SocketClient.h"
#include "scenes/account/LoginScene.h"
#include "scenes/common/MatchHandler.h"
#include "scenes/match/GameMatchLayer.h"

#include "scenes/match/GameFlyPlayLayer.h"
#include "scenes/match/GamePlayLayer.h"
#include "scenes/match/GameResultLayer.h"

namespace {
constexpr float kConnectedDelay = 0.5f;
constexpr float kRetryDelay = 8.0f;
constexpr float kReconFailedDelay = 3.0f;
constexpr int kMatchZ = 100;
constexpr int kPlayZ = 200;
}  // namespace

bool GameLoadingLayer::init() {
    if (!initScreen("GameLoadingLayer")) return false;
    m_textNet = bindWidget<vd::Text>("TextNet");
    m_bg1 = bindWidget<vd::Sprite>("Bg1");
    m_btnConnect = bindWidget<vd::Button>("btnConnect");
    m_btnCancel = bindWidget<vd::Button>("btnCancel");
    // The background sprite stays hidden until a connection attempt fails; showConnectFailed()
    // brings it up.
    m_bg1->setVisible(false);
    m_btnConnect->setVisible(false);
    m_btnCancel->setVisible(false);
    makeModal();
    return true;
}

void GameLoadingLayer::onSend() { initNetwork(); }

void GameLoadingLayer::onSendRecon() {
    m_gameData = GameData::getInstance();
    initNetworkRecon();
}

// The game type must be settled before this runs, since it picks the port: type 2 has its own and
// every other value uses the second key.
bool GameLoadingLayer::connect() {
    const std::string host = StringFormat::getJsonString(kKeyServerUrl);
    const char* portKey = m_gameType == 2 ? kKeyServerPortFhl : kKeyServerPortSc;
    const int port = vd::Value(StringFormat::getJsonString(portKey)).asInt();
    m_socket = SocketClient::construct();
    // Leaving a match raises this flag, so it is lowered again before a new connection is made.
    m_socket->setExitFlag(false);
    return m_socket->connectServer(host, port);
}

void GameLoadingLayer::showConnectFailed() {
    m_bg1->setVisible(true);
    m_textNet->setVisible(true);
    m_textNet->setString(StringFormat::getJsonString(kKeyPromptNet));
}

void GameLoadingLayer::initNetwork() {
    m_gameData = GameData::getInstance();
    if (connect()) {
        m_gameData->setIsConed(true);
        scheduleOnce([this](float) { delayConnectedOver(); }, kConnectedDelay, "delayConnectedOver");
        return;
    }
    showConnectFailed();
    // Retries without a limit: delayUnConnectedOver() calls initNetwork(), which schedules the
    // next attempt if it fails too.
    scheduleOnce([this](float) { delayUnConnectedOver(); }, kRetryDelay, "delayUnConnectedOver");
}

void GameLoadingLayer::delayConnectedOver() {
    auto match = GameMatchLayer::create();
    if (!match) return;
    match->setGameType(m_gameType);
    match->onSend();
    centrePopup(match.get());
    addChild(match, kMatchZ);
}

void GameLoadingLayer::delayUnConnectedOver() {
    m_textNet->setString(StringFormat::getJsonString(kKeyPromptNet));
    initNetwork();
}

// Needs m_gameData, which onSendRecon() sets first; sendData() dereferences it. Unlike
// initNetwork(), this path makes a single attempt.
void GameLoadingLayer::initNetworkRecon() {
    if (connect()) {
        m_gameData->setIsConed(true);
        // The handler goes in before endwifi goes out: the connection drops what arrives while
        // no handler is set, and the server's answer can come before the next line runs.
        auto weakSelf = weakHandle();
        MatchHandler::install(weakSelf, [this](const MatchMessage& message) { onRecv(message); });
        sendData();
        m_textNet->setString(StringFormat::getJsonString(kKeyPromptNet));
        return;
    }
    // The pause leaves the network prompt on screen for three seconds before the login scene
    // replaces it.
    showConnectFailed();
    scheduleOnce([this](float) { delayUnConnectedOverRecon(); }, kReconFailedDelay,
                 "delayUnConnectedOverRecon");
}

void GameLoadingLayer::delayUnConnectedOverRecon() {
    m_textNet->setString(StringFormat::getJsonString(kKeyPromptNet));
    changeScene(LoginScene::createScene());
}

void GameLoadingLayer::sendData() {
    sendDataToServer(MatchSender::endwifi(MatchProfile::fromGameData(*m_gameData)));
}

void GameLoadingLayer::sendDataToServer(const std::string& text) { MatchSender::sendDataToServer(text); }

// The message type selects the kind of match to take up: endwifi_poe leads to GamePlayLayer,
// endwifi_fly to GameFlyPlayLayer and endpoe straight to the result. Other types are ignored.
void GameLoadingLayer::onRecv(const MatchMessage& message) {
    if (message.type == "end") {
        SocketClient::construct()->destroy();
        removeFromParent();
        return;
    }
    if (message.type == "endpoe") {
        m_gameData->setIsRecon(true);
        openResultScreen();
        return;
    }
    if (message.type == "endwifi_fly") {
        if (message.state && *message.state == "success") resumeFly(message);
        return;
    }
    if (message.type != "endwifi_poe" || !message.state) return;
    const std::string& state = *message.state;
    // There is no match to return to. The layer asks to exit and stays up until the server's "end"
    // arrives, which closes the socket and removes it.
    if (state == "no_endwifi" || state == "no_roomNo") {
        m_gameData->setIsRecon(false);
        SocketClient::construct()->setExitFlag(true);
        sendDataToServer(MatchSender::exit());
        return;
    }
    if (state != "success") return;
    // The player's side is found by user id. saveGameDataPOE() takes the opponent's letter, so a
    // match on side A passes "B". If neither side fits, nothing is stored or opened.
    const std::string self = m_gameData->getUserID();
    if (message.sideA.userid && *message.sideA.userid == self) {
        saveGameDataPOE(message, "B");
    } else if (message.sideB.userid && *message.sideB.userid == self) {
        saveGameDataPOE(message, "A");
    } else {
        return;
    }
    openPlayScreen();
}

// `side` is the opponent's letter; the player's own is derived from it and stored as the user
// type.
void GameLoadingLayer::saveGameDataPOE(const MatchMessage& message, const std::string& side) {
    const std::string own = side == "A" ? "B" : "A";
    const MatchSide& other = message.side(side);
    const MatchSide& mine = message.side(own);

    vd::ValueMap info;
    info["userid"] = vd::Value(other.userid.value_or(""));
    info["nickname"] = vd::Value(other.nickname.value_or(""));
    info["lv"] = vd::Value(other.lv.value_or(""));
    info["dan"] = vd::Value(other.dan.value_or(""));
    info["star"] = vd::Value(other.star.value_or(""));
    // The record gets "0" when no number was sent, but the resumed scores below are set only from
    // a number that did arrive.
    info["number"] = vd::Value(other.number.value_or("0"));
    m_gameData->setOtherInfo(info);
    if (other.number) m_gameData->setReconOtherScore(vd::Value(*other.number).asInt());

    if (mine.number) {
        m_gameData->setZNumber(*mine.number);
        m_gameData->setReconSelfScore(vd::Value(*mine.number).asInt());
    }
    m_gameData->setUserType(own);
    m_gameData->setSubjectCount(vd::Value(StringFormat::getJsonString(kKeySubjectCount)).asInt());
    if (message.subjectcount) {
        m_gameData->setCurGameSubCount(vd::Value(*message.subjectcount).asInt());
    }
    const std::string cuttime = message.cuttime.value_or("");
    m_gameData->setMaxScore(message.maxscore.value_or(""));

    if (message.poetrys) {
        const SubjectRecord& record = *message.poetrys;
        m_gameData->setSubInfo(record.toValueMap());
        if (cuttime.empty()) {
            m_gameData->setReconLeftTime(-1);
        } else if (record.poetrysTime) {
            const double elapsed = StringFormat::GetDiffTime(StringFormat::transAllDate(cuttime),
                                                             StringFormat::transAllDate(*record.poetrysTime));
            // The cast drops the fraction of the elapsed time: with 20 seconds allowed and 12.7
            // gone, 20 - 12 leaves 8. With 20 gone the result is 0, which is stored as -1, the
            // same value as for a missing cuttime.
            const int left = vd::Value(StringFormat::getJsonString(kKeyAnswerSubTime)).asInt() -
                             static_cast<int>(elapsed);
            m_gameData->setReconLeftTime(left >= 1 ? left : -1);
        }
    }
    // Set before onRecv() goes on to create the play layer.
    m_gameData->setIsRecon(true);
}

// Here `own` is the player's letter, not the opponent's as in saveGameDataPOE(). GameData is
// filled first because the new layer's init() reads the side, the opponent and the word from it;
// resume() then supplies the history and the running turn.
void GameLoadingLayer::resumeFly(const MatchMessage& message) {
    const std::string self = m_gameData->getUserID();
    std::string own;
    if (message.sideA.userid && *message.sideA.userid == self) {
        own = "A";
    } else if (message.sideB.userid && *message.sideB.userid == self) {
        own = "B";
    } else {
        return;
    }
    const MatchSide& other = message.side(own == "A" ? "B" : "A");
    vd::ValueMap info;
    info["userid"] = vd::Value(other.userid.value_or(""));
    info["nickname"] = vd::Value(other.nickname.value_or(""));
    info["lv"] = vd::Value(other.lv.value_or(""));
    info["dan"] = vd::Value(other.dan.value_or(""));
    m_gameData->setOtherInfo(info);
    m_gameData->setUserType(own);
    // Fields the message lacks leave the GameData values as they were, and getAnsp() below then
    // passes on the earlier side.
    if (message.flystr) m_gameData->setFlyWord(*message.flystr);
    if (message.ansp) m_gameData->setAnsp(*message.ansp);
    if (message.time) m_gameData->setFlyTime(vd::Value(*message.time).asInt());

    auto play = GameFlyPlayLayer::create();
    if (!play) return;
    centrePopup(play.get());
    addChild(play, kPlayZ);
    // Without lines the history starts empty, and without a number the turn is 1. Without a time
    // the count starts at 0, so input stays disabled until a fly_turn message brings new seconds.
    play->resume(message.lines.value_or(std::vector<MatchFlyLine>{}), m_gameData->getAnsp(),
                 message.turn ? vd::Value(*message.turn).asInt() : 1,
                 message.left ? vd::Value(*message.left).asInt() : 0);
}

void GameLoadingLayer::openPlayScreen() {
    auto play = GamePlayLayer::create();
    if (!play) return;
    centrePopup(play.get());
    addChild(play, kPlayZ);
}

// The result becomes a child of this layer, so removing this layer on "end" takes the result away
// with it.
void GameLoadingLayer::openResultScreen() {
    auto result = GameResultLayer::create();
    if (!result) return;
    centrePopup(result.get());
    addChild(result, kMatchZ);
    result->initNetwork();
}
