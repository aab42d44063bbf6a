#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "net/BackendRequest.h"
#include "scenes/common/QuestionDisplay.h"

namespace vd {
class Text;
class Touch;
}  // namespace vd

/// Solo practice: pages of ten questions of the chosen training level, shown one after
/// another with the match's question display. The answer is marked at once, a correct one
/// is reported to the backend, and the screen moves on by itself. No opponent, timer or score.
class GameTrain2Layer : public GameScreen {
public:
    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GameTrain2Layer>(); }

    ~GameTrain2Layer() override;
    bool init() override;

    void sendGetSub();
    void onGetSubHttpRequestCompleted(const BackendReply& reply);
    void saveSubMap(const rapidjson::Value& document);
    /// Shows the next question of the page, or asks for a new page after the tenth.
    void initSubInfo();

    void onChoiceBigClick(const std::string& letter);
    void onChoiceSmallClick(const std::string& letter);
    /// The fill-the-blanks input; always takes the touch.
    bool onTouchBegan(vd::Touch* touch);
    /// Marks the choice; true when it is the right answer.
    bool checkSelfAns(const std::string& letter);
    void blinkSelfBg();
    void sendAns();
    void onAnsHttpRequestCompleted(const BackendReply& reply, int question);
    void loadSubDelay() { initSubInfo(); }
    void onNextClick();
    void onBackClick();

    bool isAnswerable() const { return m_answerable; }
    const QuestionDisplay& display() const { return *m_display; }

private:
    void onChoice(QuestionDisplay::ChoiceSize size, const std::string& letter);
    void onWordAnswer(bool correct);
    /// initSubInfo after `seconds`, unless another question has started by then.
    void advanceAfter(float seconds);

    std::unique_ptr<QuestionDisplay> m_display;
    vd::Text* m_textCat = nullptr;
    vd::Button* m_btnBack = nullptr;
    vd::Button* m_btnNext = nullptr;

    std::string m_chosen;
    bool m_answerable = false;
    // Counts the questions shown, so that a delayed step or a late report reply of an
    // earlier question cannot move past the one on screen.
    int m_question = 0;
};
