#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "net/BackendRequest.h"

namespace vd {
class Text;
}

/// Review of another player's question: fetches one, lets the player answer it, shows
/// which answer was right, and two seconds later asks for a rating.
class GameCheckSubLayer : public GameScreen {
public:
    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GameCheckSubLayer>(); }

    bool init() override;

    void sendHttp();
    void onHttpRequestCompleted(const BackendReply& reply);
    void onAnsClick(const std::string& letter);
    /// Nothing is waiting for review: the answers go and the screen says so.
    void showNothingToReview();

    const std::string& getAnswerYes() const { return m_answerYes; }

private:
    vd::Button* answerButton(const std::string& letter) const;

    vd::Text* m_textCat = nullptr;
    vd::Text* m_textTitle = nullptr;
    vd::Text* m_textAnswers[4] = {};
    vd::Button* m_btnBack = nullptr;
    vd::Button* m_btnNext = nullptr;
    vd::Button* m_btnAddSub = nullptr;
    vd::Button* m_btnAnswers[4] = {};
    std::string m_answerYes;
};
