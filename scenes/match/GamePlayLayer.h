#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "scenes/common/QuestionDisplay.h"

namespace vd {
class ProgressTimer;
class Sprite;
class Text;
class TextBMFont;
}  // namespace vd

struct MatchMessage;

/// The match itself: asks the match server for each question, shows it, runs the answer
/// time, judges and sends the player's answer, applies both players' answer results to
/// the scores and bars, and after the last question opens the result screen over itself.
/// Built as a new scene after the matching countdown, or over the room loading layer when
/// an unfinished match is resumed. Main thread only.
class GamePlayLayer : public GameScreen {
public:
    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GamePlayLayer>(); }
    static std::shared_ptr<GamePlayLayer> create() { return vd::makeNode<GamePlayLayer>(); }

    bool init() override;

    void initNetwork();
    void initPlayInfo();
    void sendSubFirst();
    void initSubInfo();
    void delayNext();
    void ReconLoadScore();
    void delayOver();
    void gameTimeAnsUpdate(float dt);

    void onChoiceBigClick(const std::string& letter);
    void onChoiceSmallClick(const std::string& letter);
    bool checkSelfAns(const std::string& letter);
    void onRecv(const char* bytes, std::size_t length);
    /// The connection ended or the server sent "end" mid-match: a toast, then the menu.
    void onEndedEarly();
    void onMatchLost();
    void sendDataToServer(const std::string& text);

    void changeProgress(int kind);
    void gameUpdateScoreSelf(float dt);
    void gameUpdateScoreOther(float dt);
    void blinkSelfBg();
    void blinkOther();
    void actTextOver();
    void displayResult();
    void aniDouble();
    void displayInfoForDouble();
    void alertCatNumber();

    void onSelfHeadClick();
    void expreUpdate(float dt);

    // Read by tests and the scenario runner.
    int getSecondsLeft() const { return m_secondsLeft; }
    int getAnswerResults() const { return m_answerResults; }
    float getSelfScore() const { return m_selfScore; }
    float getOtherScore() const { return m_otherScore; }
    bool isExpressionAllowed() const { return m_expressionAllowed; }
    const QuestionDisplay& display() const { return *m_display; }

private:
    void onChoice(QuestionDisplay::ChoiceSize size, const std::string& letter);
    void onWordAnswer(const std::string& answer, bool correct);
    void onAnswerable();
    void onAnswerResult(const MatchMessage& message, bool self);
    void onNextPoetrys(const MatchMessage& message);
    void onWaymsg(const MatchMessage& message);
    void onSendExpression(int expression);
    /// Both answers are in, or the time is up: ask for the next question or end the match.
    void questionOver(bool toast);
    void showBanner();
    void showSkillNumber(const std::string& skillnumber, bool self);
    void wobbleExpression(int expression, bool self);
    float percentOf(float score) const;
    int32_t millisSinceStart() const;
    static void reportTask(int function);

    std::unique_ptr<QuestionDisplay> m_display;

    vd::Text* m_textCat = nullptr;
    vd::Sprite* m_spCatBg = nullptr;
    // Where the category banner and the question number show, from the layout.
    float m_bannerY = 0;
    vd::Color3B m_scoreColour;
    float m_numberY = 0;
    vd::Text* m_textTitleNumber = nullptr;
    vd::Sprite* m_spDouble = nullptr;
    vd::TextBMFont* m_bfAnsTime = nullptr;
    vd::Button* m_btnSelfHead = nullptr;
    vd::Text* m_textUserNameSelf = nullptr;
    vd::Sprite* m_headFrameSelf = nullptr;
    vd::Text* m_textUserNameOther = nullptr;
    vd::Sprite* m_headFrameOther = nullptr;
    vd::Text* m_textScoreSelf = nullptr;
    vd::Text* m_textScoreOther = nullptr;
    vd::Sprite* m_progressBgSelf = nullptr;
    vd::Sprite* m_progressBgOther = nullptr;
    vd::ProgressTimer* m_proScoreSelf = nullptr;
    vd::ProgressTimer* m_proScoreOther = nullptr;

    int m_answerResults = 0;
    int m_secondsLeft = 0;
    int m_answerTime = 0;
    float m_maxScore = 0;
    float m_selfScore = 0;
    float m_otherScore = 0;
    float m_lastGain = 0;
    std::string m_selfAns;
    std::string m_otherAns;
    std::string m_correctAns;
    int32_t m_startMillis = 0;
    int32_t m_answerMillis = 0;
    float m_elapsed = 0;
    std::string m_otherId;
    std::string m_otherNickname;
    bool m_resultOpened = false;
    bool m_matchLost = false;

    bool m_expressionAllowed = true;
    int m_expreCount = 0;
};
