#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/GameScreen.h"
#include "net/MatchMessage.h"

namespace vd {
class Button;
class EditBox;
class Sprite;
class Text;
}  // namespace vd

/// The fly-flower game: both players' cards, the key word, whose turn it is and its
/// countdown, the lines given so far (newest at the bottom, each with its poem and who gave
/// it), and for the player whose turn it is an edit box and a send button. The match server
/// judges every line and decides the end; the result screen then opens over this one.
/// Built as a new scene after the matching countdown, or over the room loading layer when an
/// unfinished match is resumed. Main thread only.
class GameFlyPlayLayer : public GameScreen {
public:
    static constexpr int kShownLines = 7;

    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GameFlyPlayLayer>(); }
    static std::shared_ptr<GameFlyPlayLayer> create() { return vd::makeNode<GameFlyPlayLayer>(); }

    bool init() override;
    void initNetwork();
    void onRecv(const MatchMessage& message);
    /// A resumed match: the lines so far, whose turn ("A" or "B"), its number and the
    /// seconds it has left.
    void resume(const std::vector<MatchFlyLine>& lines, const std::string& ansp, int turn,
                int secondsLeft);

    void onSendClick();
    void onLeaveClick();
    void gameTimeUpdate(float dt);

    // Read by tests and the scenario runner.
    int getSecondsLeft() const { return m_secondsLeft; }
    int getTurn() const { return m_turn; }
    bool isMyTurn() const { return m_ansp == m_self; }
    bool isOver() const { return m_over; }
    const std::vector<MatchFlyLine>& lines() const { return m_lines; }

private:
    void startTurn(const std::string& ansp, int turn, int seconds);
    void onJudge(const MatchMessage& message);
    void onEnd(const MatchMessage& message);
    void addLine(const MatchFlyLine& line);
    void showLines();
    void showInput();
    void openResultScreen();

    vd::Text* m_textUserNameSelf = nullptr;
    vd::Text* m_textUserNameOther = nullptr;
    vd::Sprite* m_headFrameSelf = nullptr;
    vd::Sprite* m_headFrameOther = nullptr;
    vd::Text* m_textCountSelf = nullptr;
    vd::Text* m_textCountOther = nullptr;
    vd::Text* m_textWord = nullptr;
    vd::Text* m_textTime = nullptr;
    vd::Text* m_textTurn = nullptr;
    vd::Text* m_textNotice = nullptr;
    vd::EditBox* m_editLine = nullptr;
    vd::Button* m_btnSend = nullptr;
    vd::Button* m_btnLeave = nullptr;
    std::array<vd::Text*, kShownLines> m_lineTexts{};
    std::array<vd::Text*, kShownLines> m_sourceTexts{};

    std::string m_self;  // own side letter
    std::string m_ansp;  // whose turn
    std::string m_otherName;
    int m_turn = 1;
    int m_secondsLeft = 0;
    bool m_awaitingJudge = false;
    bool m_over = false;
    bool m_leaving = false;
    std::vector<MatchFlyLine> m_lines;
};
