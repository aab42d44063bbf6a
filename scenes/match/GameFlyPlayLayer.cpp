/*
 * Runs the playing screen of a turn-based line-giving match in which the server decides and the
 * client shows and sends. init() binds the widgets, reads the match from GameData, installs the
 * message handler and starts turn 1; for a match taken up again, resume() then replaces that
 * start. After that onRecv() routes server messages to the turn, judge or end handling, and
 * startTurn() restarts the one-second countdown. The turn, the seconds left, a pending line and
 * the end of the match together decide whether the player may send, and showInput() turns them
 * into widget state.
 */
#include "scenes/match/GameFlyPlayLayer.h"

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "net/MatchSender.h"
#include "net/SocketClient.h"
#include "scenes/common/AvatarImage.h"
#include "scenes/common/MatchHandler.h"
#include "scenes/match/GameMenuLayer.h"
#include "scenes/match/GameResultLayer.h"

namespace {

constexpr const char* kTickKey = "gameTimeUpdate";
constexpr const char* kResultKey = "openResultScreen";
constexpr const char* kPlayMusic = "Music/MusicPlay.mp3";
constexpr float kResultDelay = 1.5f;
constexpr int kPopupZ = 100;

// A missing key gives an empty string, so an incomplete opponent record leads to blank text and
// not to a failed lookup.
std::string field(const vd::ValueMap& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? std::string() : it->second.asString();
}

std::string text(const char* key) { return StringFormat::getJsonString(key); }

// A state not listed here falls through to the general message, so a refusal is never left without
// a text key.
const char* refusalKey(const std::string& state) {
    if (state == "noword") return kKeyFlyRefusedNoWord;
    if (state == "repeat") return kKeyFlyRefusedRepeat;
    return kKeyFlyRefusedUnknown;
}

}  // namespace

bool GameFlyPlayLayer::init() {
    if (!initScreen("GameFlyPlayLayer")) return false;
    m_textUserNameSelf = bindWidget<vd::Text>("TextUserNameSelf");
    m_textUserNameOther = bindWidget<vd::Text>("TextUserNameOther");
    m_headFrameSelf = bindWidget<vd::Sprite>("HeadFrameSelf");
    m_headFrameOther = bindWidget<vd::Sprite>("HeadFrameOther");
    m_textCountSelf = bindWidget<vd::Text>("TextFlyCountSelf");
    m_textCountOther = bindWidget<vd::Text>("TextFlyCountOther");
    m_textWord = bindWidget<vd::Text>("TextFlyWord");
    m_textTime = bindWidget<vd::Text>("TextFlyTime");
    m_textTurn = bindWidget<vd::Text>("TextFlyTurn");
    m_textNotice = bindWidget<vd::Text>("TextFlyNotice");
    m_editLine = bindWidget<vd::EditBox>("EditFlyLine");
    m_btnSend = bindWidget<vd::Button>("btnFlySend");
    m_btnLeave = bindWidget<vd::Button>("btnFlyLeave");
    // Layout names count from 1 and the arrays from 0: i = 0 binds TextFlyLine1 and i = 6 binds
    // TextFlyLine7.
    for (int i = 0; i < kShownLines; ++i) {
        m_lineTexts[static_cast<size_t>(i)] =
            bindWidget<vd::Text>("TextFlyLine" + std::to_string(i + 1));
        m_sourceTexts[static_cast<size_t>(i)] =
            bindWidget<vd::Text>("TextFlySource" + std::to_string(i + 1));
    }

    // Must be set before startTurn() below: isMyTurn() compares it with the side whose turn it is,
    // and the input widgets follow from that.
    m_self = m_gameData->getUserType();
    const vd::ValueMap other = m_gameData->getOtherInfo();
    m_otherName = field(other, "nickname");
    m_textUserNameSelf->setString(m_gameData->getUserName());
    m_textUserNameOther->setString(m_otherName);
    // The frames are layout sprites, so the clipped avatars go just below them.
    AvatarImage::clipHead(
        m_root.get(), AvatarImage::cacheFile(AvatarImage::Folder::Head, AvatarImage::kSelfFileId),
        m_headFrameSelf->getPosition(), m_headFrameSelf->getLocalZOrder() - 1);
    AvatarImage::clipHead(m_root.get(),
                          AvatarImage::cacheFile(AvatarImage::Folder::Head, field(other, "userid")),
                          m_headFrameOther->getPosition(), m_headFrameOther->getLocalZOrder() - 1);
    m_textWord->setString(m_gameData->getFlyWord());
    m_editLine->setPlaceHolder(text(kKeyFlyHint));
    m_editLine->setText("");

    bindButton(m_btnSend, Press::Scaled, [this] { onSendClick(); });
    bindButton(m_btnLeave, Press::Ended, [this] { onLeaveClick(); });
    makeModal();

    initNetwork();
    startTurn(m_gameData->getAnsp(), 1, m_gameData->getFlyTime());
    playMusic(kPlayMusic);
    return true;
}

// The callback captures a bare this and so does not keep the layer alive; the weak handle is
// passed along beside it.
void GameFlyPlayLayer::initNetwork() {
    MatchHandler::install(weakHandle(), [this](const MatchMessage& message) { onRecv(message); });
}

// Call after init(), whose turn 1 it overrides. The history is replaced and not appended to, so a
// second call does not double the lines or the counts.
void GameFlyPlayLayer::resume(const std::vector<MatchFlyLine>& lines, const std::string& ansp,
                              int turn, int secondsLeft) {
    m_lines.clear();
    for (const MatchFlyLine& line : lines) m_lines.push_back(line);
    showLines();
    startTurn(ansp, turn, secondsLeft);
}

// Shared by the first, later and resumed turns. Negative seconds become 0, which shows "0" and
// keeps the input disabled. A line still waiting for its verdict is forgotten here, so it cannot
// block sending in the new turn.
void GameFlyPlayLayer::startTurn(const std::string& ansp, int turn, int seconds) {
    m_ansp = ansp;
    m_turn = turn;
    m_secondsLeft = seconds < 0 ? 0 : seconds;
    m_awaitingJudge = false;
    m_textTime->setString(std::to_string(m_secondsLeft));
    m_textTurn->setString(text(isMyTurn() ? kKeyFlyTurnSelf : kKeyFlyTurnOther));
    m_textNotice->setString("");
    showInput();
    // The count restarts with the turn, so its seconds fall when the server's do.
    unschedule(kTickKey);
    // The first tick comes a full second after the start: a turn of 30 shows 30 at once and 29 one
    // second later.
    schedule([this](float dt) { gameTimeUpdate(dt); }, 1.0f, kTickKey);
}

// Visibility depends on whose turn it is and on the match still running; enabling also needs time
// on the clock. While a line is being judged the button is disabled but the edit box stays usable,
// so typing can go on.
void GameFlyPlayLayer::showInput() {
    const bool mine = isMyTurn() && !m_over;
    m_editLine->setVisible(mine);
    m_btnSend->setVisible(mine);
    m_editLine->setEnabled(mine && m_secondsLeft > 0);
    m_btnSend->setEnabled(mine && m_secondsLeft > 0 && !m_awaitingJudge);
    if (!mine && m_editLine->isEditing()) m_editLine->closeKeyboard();
}

// Stops at 0 and never goes below. The schedule itself keeps running until the next turn or the
// end, and the early return makes those ticks do nothing. Reaching 0 does not pass the turn; that
// takes a fly_turn message.
void GameFlyPlayLayer::gameTimeUpdate(float) {
    if (m_over || m_secondsLeft <= 0) return;
    --m_secondsLeft;
    m_textTime->setString(std::to_string(m_secondsLeft));
    if (m_secondsLeft == 0) {
        // The server has the last word on the time; until it ends the match nothing is sent.
        if (isMyTurn()) m_textNotice->setString(text(kKeyFlyTimeUp));
        showInput();
    }
}

// Repeats the conditions behind the enabled button, so a direct call cannot send out of turn
// either. The text stays in the box until the server accepts it, which lets the player correct a
// refused line.
void GameFlyPlayLayer::onSendClick() {
    if (!isMyTurn() || m_over || m_awaitingJudge || m_secondsLeft <= 0) return;
    const std::string line = m_editLine->getText();
    if (line.empty()) return;
    // One line at a time: the next may go once this one is judged.
    m_awaitingJudge = true;
    showInput();
    MatchSender::sendDataToServer(MatchSender::flyLine(m_turn, line));
}

// The latch lets one exit message out, however often this is called. The screen does not close
// here: the scene changes when the server answers with "end" in onRecv().
void GameFlyPlayLayer::onLeaveClick() {
    if (m_leaving) return;
    m_leaving = true;
    m_btnLeave->setEnabled(false);
    SocketClient::construct()->setExitFlag(true);
    MatchSender::sendDataToServer(MatchSender::exit());
}

// Types not named here are ignored. "end" is handled even when the match is already over, since it
// is what leads back to the menu.
void GameFlyPlayLayer::onRecv(const MatchMessage& message) {
    if (message.type == "fly_judge") {
        onJudge(message);
    } else if (message.type == "fly_turn") {
        if (m_over || !message.ansp || !message.turn) return;
        const int turn = vd::Value(*message.turn).asInt();
        // With m_turn at 5, a message for turn 4 is dropped, while a repeated 5 is taken and
        // restarts the count with its own time. Without a time in the message the full turn length
        // applies.
        if (turn < m_turn) return;  // stale
        startTurn(*message.ansp, turn,
                  message.left ? vd::Value(*message.left).asInt() : m_gameData->getFlyTime());
    } else if (message.type == "fly_end") {
        onEnd(message);
    } else if (message.type == "end") {
        SocketClient::construct()->destroy();
        changeScene(GameMenuLayer::createScene());
    }
}

void GameFlyPlayLayer::onJudge(const MatchMessage& message) {
    if (m_over || !message.state) return;
    const std::string side = message.lineSide.value_or("");
    // Accepted lines of both sides arrive here and join the list. The turn does not change with
    // them; that waits for fly_turn.
    if (*message.state == "ok") {
        addLine({side, message.line.value_or(""), message.title.value_or(""),
                 message.author.value_or("")});
        // Only the player's own accepted line empties the box; one from the opponent leaves a
        // draft alone.
        if (side == m_self) {
            m_editLine->setText("");
            m_awaitingJudge = false;
            m_textNotice->setString("");
        }
        return;
    }
    // A refusal comes to its sender alone; the turn and its time go on.
    m_awaitingJudge = false;
    m_textNotice->setString(text(refusalKey(*message.state)));
    showInput();
}

void GameFlyPlayLayer::addLine(const MatchFlyLine& line) {
    m_lines.push_back(line);
    showLines();
}

// Recomputes the counts and rows from m_lines on each call, so the list is the one thing to keep
// right.
void GameFlyPlayLayer::showLines() {
    int mine = 0;
    for (const MatchFlyLine& line : m_lines)
        if (line.side == m_self) ++mine;
    m_textCountSelf->setString(std::to_string(mine));
    // Whatever is not the player's own counts for the opponent: 10 lines with 4 own ones give 6.
    m_textCountOther->setString(std::to_string(static_cast<int>(m_lines.size()) - mine));

    // The newest lines, oldest of them at the top and the newest at the bottom.
    const size_t first = m_lines.size() > kShownLines ? m_lines.size() - kShownLines : 0;
    // With 10 lines first is 3 and the seven rows show indexes 3 to 9. With 2 lines first is 0,
    // rows 0 and 1 are filled and the other five are hidden.
    for (size_t row = 0; row < kShownLines; ++row) {
        vd::Text* lineText = m_lineTexts[row];
        vd::Text* sourceText = m_sourceTexts[row];
        const size_t index = first + row;
        const bool used = index < m_lines.size();
        lineText->setVisible(used);
        sourceText->setVisible(used);
        if (!used) continue;
        const MatchFlyLine& line = m_lines[index];
        const std::string who = line.side == m_self ? text(kKeyFlySelf) : m_otherName;
        lineText->setString(line.line);
        sourceText->setString(who + " · " + line.author + "《" + line.title + "》");
    }
}

// m_over is set before showInput(), which reads it to hide the input. It also makes a repeated
// fly_end return early, so the result screen is scheduled once.
void GameFlyPlayLayer::onEnd(const MatchMessage& message) {
    if (m_over) return;
    m_over = true;
    unschedule(kTickKey);
    showInput();
    const std::string winner = message.winner.value_or("");
    // A missing winner and an empty one both mean a draw.
    if (winner.empty()) {
        m_textTurn->setString(text(kKeyFlyDraw));
    } else {
        m_textTurn->setString(text(kKeyFlyWinner) +
                              (winner == m_self ? m_gameData->getUserName() : m_otherName));
    }
    // The delay keeps the outcome readable for a moment before the result screen covers it.
    scheduleOnce([this](float) { openResultScreen(); }, kResultDelay, kResultKey);
}

void GameFlyPlayLayer::openResultScreen() {
    auto result = GameResultLayer::create();
    if (!result) return;
    addPopup(result, kPopupZ);
    result->initNetwork();
}
