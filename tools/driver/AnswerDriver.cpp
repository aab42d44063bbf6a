/*
 * Works out where a player would touch to answer the question now on screen. shownQuestion() finds
 * the question in the running scene, and rightAnswerTouches() turns its stored answer into points,
 * one for a choice question and one per blank for a fill-in question. Nothing is touched or
 * remembered here, so the caller sends the points and asks afresh for the next question.
 */
#include "tools/driver/AnswerDriver.h"

#include <functional>
#include <set>

#include "tools/driver/ScreenDriver.h"
#include "engine/base/Director.h"
#include "engine/base/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "scenes/common/QuestionDisplay.h"
#include "scenes/match/GamePlayLayer.h"
#include "scenes/practice/GameTrain2Layer.h"

namespace {

// The question of the match or practice screen in the running scene; nullptr when none.
const QuestionDisplay* shownQuestion() {
    auto* scene = vd::Director::getInstance()->getRunningScene();
    if (!scene) return nullptr;
    const QuestionDisplay* found = nullptr;
    // Held in a std::function so that the lambda can call itself; the first match in depth-first
    // order ends the search.
    std::function<void(vd::Node*)> walk = [&](vd::Node* node) {
        if (found) return;
        if (auto* play = dynamic_cast<GamePlayLayer*>(node)) {
            found = &play->display();
        } else if (auto* train = dynamic_cast<GameTrain2Layer*>(node)) {
            found = &train->display();
        }
        for (const auto& child : node->getChildren()) walk(child.get());
    };
    walk(scene);
    return found;
}

std::vector<vd::Vec2> none(std::string* why, const char* reason) {
    if (why) *why = reason;
    return {};
}

}  // namespace

std::vector<vd::Vec2> AnswerDriver::rightAnswerTouches(std::string* why) {
    const QuestionDisplay* question = shownQuestion();
    if (!question) return none(why, "no question on screen");
    const std::string& type = question->poetype();
    if (type == "1" || type == "3") {
        const auto size = type == "1" ? QuestionDisplay::ChoiceSize::Big : QuestionDisplay::ChoiceSize::Small;
        vd::Button* right = question->choiceButton(size, question->correctAnswer());
        if (!right) return none(why, "the question names no option as its answer");
        if (!right->isEnabled() || !right->isVisibleInTree()) return none(why, "the options are not open");
        return {ScreenDriver::centreOf(right)};
    }
    if (type != "2") return none(why, "no question on screen");
    if (question->isLocked() || question->blankCount() == 0) return none(why, "the blanks are not open");
    // Each blank takes one candidate character; the answer pieces say which, in blank order.
    std::vector<vd::Vec2> touches;
    // Candidates already spent, by index, so a repeated character takes a new label each time.
    // With pieces A, B, A and candidates B, A, A the picks are 1, 0, 2.
    std::set<size_t> used;
    const auto& candidates = question->candidates();
    for (const std::string& piece : question->answerPieces()) {
        // The candidate count stands for "not found yet", since no index can equal it.
        size_t pick = candidates.size();
        for (size_t i = 0; i < candidates.size() && pick == candidates.size(); ++i) {
            if (!used.count(i) && candidates[i] == piece) pick = i;
        }
        if (pick == candidates.size()) return none(why, "an answer piece is not among the candidates");
        // Labels are numbered from 1, so candidate index 0 is label 1.
        vd::Label* label = question->candidateLabel(static_cast<int>(pick) + 1);
        if (!label || !label->isVisibleInTree()) return none(why, "the candidates are not shown");
        used.insert(pick);
        touches.push_back(ScreenDriver::centreOf(label));
    }
    if (touches.size() != question->blankCount()) return none(why, "the answer does not fill every blank");
    return touches;
}
