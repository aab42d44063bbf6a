#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Value.h"

namespace vd {
class Button;
class ImageView;
class Label;
class Node;
class Sprite;
class Text;
}  // namespace vd

/// The question widgets of the match and of practice: the three display types, their
/// step-by-step display sequences, the fill-the-blanks input, the marking of the player's
/// own choice and (match only) the reveal of both players' answers. The screen owns it and
/// keeps it alive as long as its layout; the display steps run as timers of the screen, so
/// they end with it. Main thread only.
class QuestionDisplay {
public:
    /// Practice shows the same widgets without the opponent's markers and "spDouble".
    enum class Mode { Match, Practice };
    /// The two sizes of choice buttons: text choices (type 1) and picture choices (type 3).
    enum class ChoiceSize { Big, Small };

    struct Hooks {
        /// The last display step: the answer widgets are enabled.
        std::function<void()> onAnswerable;
        /// Every blank is filled: the placed characters in blank order, and whether they
        /// are the answer.
        std::function<void(const std::string& answer, bool correct)> onWordAnswer;
    };

    static constexpr float kStepSeconds = 0.3f;
    static constexpr int kCellCount = 12;

    /// Looks the question widgets up in `root` (missing ones fail loudly). `screen` runs the
    /// display steps.
    QuestionDisplay(vd::Node* screen, vd::Node* root, Mode mode, Hooks hooks);
    ~QuestionDisplay();
    QuestionDisplay(const QuestionDisplay&) = delete;
    QuestionDisplay& operator=(const QuestionDisplay&) = delete;

    /// The state of a newly built screen: picture widgets, markers and word texts hidden.
    void hideAtBuild();

    /// Takes a question record: hides the markers, removes any earlier grid, disables the
    /// options and fills the widgets of its type.
    void prepare(const vd::ValueMap& record);
    /// Starts the display sequence of the prepared type; an unknown type shows nothing.
    void startSequence();
    /// Stops a display sequence under way.
    void stopSequence();

    /// Marks the player's choice on the buttons of the question's type: right or wrong
    /// image and the player's marker at the button's left end. Types 1 and 3 only.
    void markOwnChoice(const std::string& letter, bool right);
    /// Reveals the end of a match question: the verse of a word question, or the
    /// opponent's marker and the right option.
    void displayResult(const std::string& ownAnswer, const std::string& otherAnswer);

    /// The fill-the-blanks input at a touch point (world space). True when the touch
    /// changed the word state.
    bool handleTouch(const vd::Vec2& worldPoint);
    void setLocked(bool locked) { m_locked = locked; }
    bool isLocked() const { return m_locked; }

    void setAllOptionsEnabled(bool enabled);
    void setOptionsEnabled(ChoiceSize size, bool enabled);

    /// Removes the grid of the last word question.
    void hideChoiceWord();

    const std::string& poetype() const { return m_poetype; }
    const std::string& correctAnswer() const { return m_answerYes; }
    /// The text shown on the option of a letter for the question's type; "" for another letter.
    std::string optionText(const std::string& letter) const;
    vd::Button* choiceButton(ChoiceSize size, const std::string& letter) const;

    /// The title pieces joined with each blank replaced by the next answer piece; "" when
    /// the record has more blanks than answer pieces.
    const std::string& wholeVerse() const { return m_wholeVerse; }
    const std::vector<std::string>& candidates() const { return m_candidates; }
    /// What fills the blanks of a word question, in blank order.
    const std::vector<std::string>& answerPieces() const { return m_answerPieces; }
    size_t blankCount() const { return m_blanks.size(); }
    /// Candidate number (from 1) placed in a blank (from 1); 0 when the blank is empty.
    int candidateInBlank(int blank) const;
    vd::Sprite* cell(int number) const;
    vd::Label* candidateLabel(int number) const;
    vd::Label* placedLabel(int blank) const;
    vd::Sprite* blank(int number) const;
    /// Nodes of the verse line (characters and blanks), left to right.
    const std::vector<std::shared_ptr<vd::Node>>& lineNodes() const { return m_lineNodes; }

private:
    using Step = void (QuestionDisplay::*)();

    void runStep(Step step);
    void fadeIn(vd::Node* node);
    void hideMarkers();
    void hideBigChoices();
    void hideSmallChoices();
    void setButtonsImage(ChoiceSize size, const std::string& normal);
    void placeMarker(vd::Node* marker, vd::Node* button, bool leftEnd);
    void answerable();

    void displayType1_1();
    void displayType1_2();
    void displayType1_3();
    void displayType1_4();
    void displayType1_5();
    void displayType1_6();
    void displayType2_1();
    void displayType2_2();
    void displayType2_3();
    void displayType3_1();
    void displayType3_2();
    void displayType3_3();
    void displayType3_4();
    void displayType3_5();
    void displayType3_6();
    void displayType3_7();

    void initChoiceWord();
    void pickCandidate(int number);
    void takeBack(int blank);
    std::shared_ptr<vd::Label> makeWordLabel(const std::string& text, float size) const;
    float placedFontSize() const;

    vd::Node* m_screen;
    vd::Node* m_root;
    Mode m_mode;
    Hooks m_hooks;

    vd::Text* m_textTitleBig = nullptr;
    vd::Text* m_textTitleSmall = nullptr;
    vd::Text* m_optionBig[4] = {};
    vd::Text* m_optionSmall[4] = {};
    vd::Button* m_btnBig[4] = {};
    vd::Button* m_btnSmall[4] = {};
    vd::ImageView* m_imageSub = nullptr;
    vd::Sprite* m_spCorrectSelf = nullptr;
    vd::Sprite* m_spErrorSelf = nullptr;
    vd::Sprite* m_spCorrectOther = nullptr;  // match only
    vd::Sprite* m_spErrorOther = nullptr;    // match only
    vd::Sprite* m_spDouble = nullptr;        // match only
    vd::Sprite* m_spBlock5Ref = nullptr;
    vd::Sprite* m_spBlock7Ref = nullptr;
    vd::Sprite* m_spBlockDownRef = nullptr;
    vd::Text* m_textRan = nullptr;
    vd::Text* m_textWordTitle = nullptr;
    vd::Text* m_textRightAns = nullptr;

    std::string m_poetype;
    std::string m_answerYes;

    std::vector<std::string> m_titlePieces;
    std::vector<std::string> m_answerPieces;
    std::string m_wholeVerse;
    std::vector<std::string> m_candidates;
    std::map<int, std::shared_ptr<vd::Sprite>> m_blanks;
    std::map<int, std::shared_ptr<vd::Sprite>> m_cells;
    std::map<int, std::shared_ptr<vd::Label>> m_candidateLabels;
    std::map<int, std::shared_ptr<vd::Label>> m_filled;
    std::map<std::string, int> m_used;  // candidate number as text -> blank
    std::vector<std::shared_ptr<vd::Label>> m_placedLabels;
    std::vector<std::shared_ptr<vd::Node>> m_lineNodes;
    bool m_locked = false;
};
