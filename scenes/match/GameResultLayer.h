#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "app/GameScreen.h"

namespace vd {
class Sprite;
class Text;
}  // namespace vd

struct BackendReply;
struct MatchMessage;

/// Closes a match: asks for the result, counts both scores and the coin gain up, shows the
/// outcome, the dan and stars after the match and the items won, applies the result to
/// GameData, and on confirm leaves the room; the server's "end" returns to a new main menu.
/// Opened over the play screen, or over the room loading layer when a rejoin finds the
/// match over. Main thread only.
class GameResultLayer : public GameScreen {
public:
    static std::shared_ptr<GameResultLayer> create() { return vd::makeNode<GameResultLayer>(); }

    static std::string getDan(const std::string& dan);
    static std::string getDanImg(const std::string& dan);

    bool init() override;
    void initNetwork();
    void sendData();
    void sendDataToServer(const std::string& text);
    void onRecv(const char* bytes, std::size_t length);

    void updateState(const MatchMessage& message, const std::string& letter);
    void getPro(const MatchMessage& message);
    void updateSelfPack();

    void aniWin();
    void gameUpdateSelfScore(float dt);
    void gameUpdateOtherScore(float dt);
    void gameUpdateSelfCoin(float dt);
    void gameUpdate(float dt);
    void aniWinEff(vd::Node* sprite);
    void aniLoseEff(vd::Node* sprite);
    void aniGetStar(vd::Node* sprite);
    void aniFlip(vd::Node* sprite);
    void clipHeadSelf();
    void clipHeadOther();

    void onConfirmClick();
    /// The connection ended before the player left: a toast, and confirm leads to the menu.
    void onMatchLost();
    void onShareClick();

    int getResultCount() const { return m_resultCount; }

private:
    /// Shows confirm, enabled unless the player already pressed it.
    void showConfirm();
    struct CountUp {
        int target = 0;
        int shown = 0;
        bool done = false;
    };

    void applyResult(const MatchMessage& message);
    /// The outcome line and the line counts of a fly-flower match.
    void showFlyOutcome(const MatchMessage& message, const std::string& winflag);
    void showDanAndStars(const std::string& dan, bool danChanged, int stars, bool win);
    /// One count-up step; true once it has reached its target.
    static bool stepCountUp(CountUp& countUp, vd::Text* text);
    void startCountUp(CountUp& countUp, const char* key, void (GameResultLayer::*tick)(float));

    vd::Text* m_textUserNameSelf = nullptr;
    vd::Text* m_textUserNameOther = nullptr;
    vd::Sprite* m_headFrameSelf = nullptr;
    vd::Sprite* m_headFrameOther = nullptr;
    vd::Text* m_textUserScoreSelf = nullptr;
    vd::Text* m_textUserScoreOther = nullptr;
    vd::Text* m_textUserSubCountSelf = nullptr;
    vd::Text* m_textUserSubCountOther = nullptr;
    vd::Text* m_textCoinSelf = nullptr;
    vd::Sprite* m_spUserDanSelf = nullptr;
    vd::Sprite* m_spStarRef = nullptr;
    vd::Text* m_textUserStar = nullptr;
    vd::Text* m_textUserStar1 = nullptr;
    vd::Sprite* m_spResultBg = nullptr;
    vd::Button* m_btnConfirm = nullptr;
    vd::Button* m_btnShare = nullptr;
    vd::Sprite* m_spToolRef = nullptr;
    vd::Text* m_textSubCountTitleSelf = nullptr;
    vd::Text* m_textSubCountTitleOther = nullptr;
    vd::Text* m_textFlyOutcome = nullptr;
    vd::Text* m_textFlyLines = nullptr;

    // Taken when the screen is built: the rejoin flag is cleared then, so that the next
    // match does not start on the resume path.
    bool m_isRecon = false;
    int m_resultCount = 0;
    bool m_matchLost = false;
    bool m_confirmPressed = false;
    CountUp m_selfScore;
    CountUp m_otherScore;
    CountUp m_coin;
};
