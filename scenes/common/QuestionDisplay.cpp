/*
 * Runs one quiz question from its record to its answer. prepare stores the type and the right
 * answer, clears what the last question left and fills the widgets; startSequence then begins a
 * chain of timed steps that fade them in, ending with onAnswerable. Types 1 and 3 use four
 * lettered buttons, which markOwnChoice and displayResult recolour later. Type 2 builds a verse
 * line and a grid of characters, and handleTouch moves characters into and out of the blanks.
 * m_poetype selects the branch, so prepare must run before the display, marking and touch calls.
 */
#include "scenes/common/QuestionDisplay.h"

#include <cstdio>

#include "core/StringFormat.h"
#include "engine/base/IntervalActions.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/WidgetLookup.h"
#include "util/Utf8.h"

namespace {

// The display steps share this one timer key, so unscheduling it cancels whichever step is
// pending.
constexpr const char* kStepKey = "QuestionDisplayStep";
// The position of a letter here is also its index in the option and button arrays, so both must
// keep the same order.
constexpr const char* kLetters[4] = {"A", "B", "C", "D"};

constexpr const char* kBigNormal = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigNormal.png";
constexpr const char* kBigOk = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigOk.png";
constexpr const char* kBigError = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigError.png";
constexpr const char* kSmallNormal = "Images/GamePlay/GamePlayChoice/GamePlayChoiceSmallNormal.png";
constexpr const char* kSmallOk = "Images/GamePlay/GamePlayChoice/GamePlayChoiceSmallOk.png";
constexpr const char* kSmallError = "Images/GamePlay/GamePlayChoice/GamePlayChoiceSmallError.png";
constexpr const char* kPicturePrefix = "Images/ImgSubject/T/";
constexpr const char* kCellImage = "Images/GamePlay/GamePlayWord/GamePlayChoiceWord.png";
constexpr const char* kBlank5Image = "Images/GamePlay/GamePlayWord/GamePlayChoiceWord.png";
constexpr const char* kBlank7Image = "Images/GamePlay/GamePlayWord/GamePlayAnswerWord7.png";
constexpr const char* kCellInUseImage = "Images/GamePlay/GamePlayWord/GamePlayChoiceWordSel.png";
constexpr const char* kWordFont = "STXINGKA.ttf";
const vd::Color3B kWordColor(58, 13, 13);

constexpr float kLineGap = 10.0f;
constexpr float kCellGap = 28.0f;
constexpr float kLargeChar = 65.0f;
constexpr float kSmallChar = 45.0f;
constexpr int kGridColumns = 4;

// Matches the exact upper-case letter. Anything else, the empty string included, gives -1, which
// callers must test before indexing an array.
int letterIndex(const std::string& letter) {
    for (int i = 0; i < 4; ++i) {
        if (letter == kLetters[i]) return i;
    }
    return -1;
}

// A missing key and an empty value both come back as "", so prepare can read optional fields
// without checking for them first.
std::string field(const vd::ValueMap& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? std::string() : it->second.asString();
}

std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& piece : StringFormat::split(text, ",")) out.push_back(piece.asString());
    return out;
}

// A picture name from the server is one file name; anything that could leave the picture
// folder is refused.
bool isPlainFileName(const std::string& name) {
    // The test for ".." covers the whole name, so "a..png" is refused as well. An empty name is
    // refused too, which is why prepare checks for it separately before logging.
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

// Size in the parent's units: the content size does not include the node's own scale. A node 200
// wide at scale 0.5 counts as 100.
float width(const vd::Node* node) { return node->getContentSize().width * node->getScaleX(); }
float height(const vd::Node* node) { return node->getContentSize().height * node->getScaleY(); }

void setImages(vd::Button* button, const char* path) {
    // The option is disabled while it is marked, so every state shows the same image.
    button->loadTextures(path, path, path);
}

}  // namespace

// Collects plain pointers to widgets that belong to the layout, so nothing here frees them.
// Per-letter names are built by appending the letter: index 1 finds "TextTitleBigB" and
// "btnChoiceBigB".
QuestionDisplay::QuestionDisplay(vd::Node* screen, vd::Node* root, Mode mode, Hooks hooks)
    : m_screen(screen), m_root(root), m_mode(mode), m_hooks(std::move(hooks)) {
    m_textTitleBig = vd::findWidget<vd::Text>(root, "TextTitleBig");
    m_textTitleSmall = vd::findWidget<vd::Text>(root, "TextTitleSmall");
    for (int i = 0; i < 4; ++i) {
        const std::string letter = kLetters[i];
        m_optionBig[i] = vd::findWidget<vd::Text>(root, "TextTitleBig" + letter);
        m_optionSmall[i] = vd::findWidget<vd::Text>(root, "TextTitleSmall" + letter);
        m_btnBig[i] = vd::findWidget<vd::Button>(root, "btnChoiceBig" + letter);
        m_btnSmall[i] = vd::findWidget<vd::Button>(root, "btnChoiceSmall" + letter);
    }
    m_imageSub = vd::findWidget<vd::ImageView>(root, "ImageSub");
    m_spCorrectSelf = vd::findWidget<vd::Sprite>(root, "spCorrectSelf");
    m_spErrorSelf = vd::findWidget<vd::Sprite>(root, "spErrorSelf");
    // In practice these three pointers stay null, so code that both modes can reach has to test
    // them before use.
    if (m_mode == Mode::Match) {
        m_spCorrectOther = vd::findWidget<vd::Sprite>(root, "spCorrectOther");
        m_spErrorOther = vd::findWidget<vd::Sprite>(root, "spErrorOther");
        m_spDouble = vd::findWidget<vd::Sprite>(root, "spDouble");
    }
    m_spBlock5Ref = vd::findWidget<vd::Sprite>(root, "spBlock5Ref");
    m_spBlock7Ref = vd::findWidget<vd::Sprite>(root, "spBlock7Ref");
    m_spBlockDownRef = vd::findWidget<vd::Sprite>(root, "spBlockDownRef");
    m_textRan = vd::findWidget<vd::Text>(root, "TextRan");
    m_textWordTitle = vd::findWidget<vd::Text>(root, "TextWordTitle");
    m_textRightAns = vd::findWidget<vd::Text>(root, "TextRightAns");
}

QuestionDisplay::~QuestionDisplay() = default;

// Leaves the big choices and their title as the layout has them; prepare hides those once a
// question arrives.
void QuestionDisplay::hideAtBuild() {
    hideSmallChoices();
    hideMarkers();
    m_textRan->setVisible(false);
    m_textWordTitle->setVisible(false);
    m_textRightAns->setVisible(false);
}

// The order matters. The pending step is cancelled first, because a late step of the previous
// question would otherwise fade in widgets or enable options over the new one. Everything set here
// stays hidden until startSequence.
void QuestionDisplay::prepare(const vd::ValueMap& record) {
    stopSequence();
    hideMarkers();
    hideChoiceWord();
    // Options stay disabled through the fade-in; only the last step of a type 1 or type 3 sequence
    // enables its own size again.
    setAllOptionsEnabled(false);

    m_poetype = field(record, "poetype");
    m_answerYes = field(record, "answer_yes");
    // Cleared for every type, since only type 2 fills them again. Otherwise wholeVerse() and
    // candidates() would still return the last word question's data during a choice question.
    m_titlePieces.clear();
    m_answerPieces.clear();
    m_wholeVerse.clear();
    m_candidates.clear();

    if (m_poetype == "1") {
        // Marking replaces the button images, so the normal image has to be put back before the
        // buttons are reused.
        setButtonsImage(ChoiceSize::Big, kBigNormal);
        hideSmallChoices();
        hideBigChoices();
        m_textTitleBig->setString(field(record, "title"));
        for (int i = 0; i < 4; ++i) m_optionBig[i]->setString(field(record, kLetters[i]));
    } else if (m_poetype == "2") {
        hideBigChoices();
        hideSmallChoices();
        m_textRan->setString(field(record, "A"));
        m_textRan->setVisible(false);
        m_titlePieces = pieces(field(record, "title"));
        m_answerPieces = pieces(m_answerYes);
        const std::string answer = field(record, "answer");
        // One candidate per character of "answer", not per byte, because each entry becomes one
        // label in the grid.
        m_candidates = vd::utf8::chars(answer);
        // Each "*" in the title takes the next answer piece. Title "a,*,c,*,e" with answer "b,d"
        // gives "abcde".
        size_t next = 0;
        for (const auto& piece : m_titlePieces) {
            if (piece != "*") {
                m_wholeVerse += piece;
            } else if (next < m_answerPieces.size()) {
                m_wholeVerse += m_answerPieces[next++];
            } else {
                std::fprintf(stderr, "question %s has more blanks than answer pieces\n",
                             field(record, "poetryid").c_str());
                // A half-filled line must not be shown as the solution, so the verse is emptied;
                // handleTouch and displayResult show it only when it is not empty.
                m_wholeVerse.clear();
                break;
            }
        }
    } else if (m_poetype == "3") {
        setButtonsImage(ChoiceSize::Small, kSmallNormal);
        hideBigChoices();
        hideSmallChoices();
        m_textTitleSmall->setString(field(record, "title"));
        for (int i = 0; i < 4; ++i) m_optionSmall[i]->setString(field(record, kLetters[i]));
        const std::string name = field(record, "img_name");
        // The name becomes part of a path, so it is checked before it is joined to the picture
        // folder.
        if (isPlainFileName(name)) {
            m_imageSub->loadTexture(kPicturePrefix + name);
        } else {
            if (!name.empty()) std::fprintf(stderr, "question picture name refused: %s\n", name.c_str());
            m_imageSub->loadTexture("");
        }
    }
}

// The first step runs at once and the later ones by timer. For an unknown type no step runs, so
// onAnswerable is not called either.
void QuestionDisplay::startSequence() {
    if (m_poetype == "1") {
        displayType1_1();
    } else if (m_poetype == "2") {
        displayType2_1();
    } else if (m_poetype == "3") {
        displayType3_1();
    }
}

// Each step queues the next only when it runs, so removing the pending one ends the whole chain.
// Nodes already shown are left as they are.
void QuestionDisplay::stopSequence() { m_screen->unschedule(kStepKey); }

// The delay equals the fade time, so a step starts about when the previous fade ends. The callback
// holds a bare this pointer, so the object must outlive the screen's timer or call stopSequence
// first.
void QuestionDisplay::runStep(Step step) {
    m_screen->scheduleOnce([this, step](float) { (this->*step)(); }, kStepSeconds, kStepKey);
}

// Earlier actions are stopped so that an unfinished fade cannot change the opacity as well.
// Opacity goes to 0 before the node becomes visible, or it could flash up fully drawn.
void QuestionDisplay::fadeIn(vd::Node* node) {
    node->stopAllActions();
    node->setOpacity(0);
    node->setVisible(true);
    node->runAction(vd::FadeIn::create(kStepSeconds));
}

void QuestionDisplay::answerable() {
    // The hook is optional, and calling an empty std::function would throw.
    if (m_hooks.onAnswerable) m_hooks.onAnswerable();
}

// Type 1 shows the title, then options A to D one at a time. Five delays of 0.3 s pass before the
// options can be pressed, about 1.5 s in all.
void QuestionDisplay::displayType1_1() {
    fadeIn(m_textTitleBig);
    runStep(&QuestionDisplay::displayType1_2);
}
void QuestionDisplay::displayType1_2() {
    fadeIn(m_btnBig[0]);
    fadeIn(m_optionBig[0]);
    runStep(&QuestionDisplay::displayType1_3);
}
void QuestionDisplay::displayType1_3() {
    fadeIn(m_btnBig[1]);
    fadeIn(m_optionBig[1]);
    runStep(&QuestionDisplay::displayType1_4);
}
void QuestionDisplay::displayType1_4() {
    fadeIn(m_btnBig[2]);
    fadeIn(m_optionBig[2]);
    runStep(&QuestionDisplay::displayType1_5);
}
void QuestionDisplay::displayType1_5() {
    fadeIn(m_btnBig[3]);
    fadeIn(m_optionBig[3]);
    runStep(&QuestionDisplay::displayType1_6);
}
void QuestionDisplay::displayType1_6() {
    // Enabled before the hook runs, so the owner is told only once the buttons really accept a
    // press.
    setOptionsEnabled(ChoiceSize::Big, true);
    answerable();
}

// Type 2 has just two delays, so it becomes answerable after about 0.6 s.
void QuestionDisplay::displayType2_1() {
    if (m_spDouble && m_spDouble->isVisible()) m_spDouble->setVisible(false);
    fadeIn(m_textRan);
    fadeIn(m_textWordTitle);
    runStep(&QuestionDisplay::displayType2_2);
}
void QuestionDisplay::displayType2_2() {
    initChoiceWord();
    // Candidates on screen take no touch until the question is answerable: before then
    // an answer has no start time to be measured from.
    m_locked = true;
    runStep(&QuestionDisplay::displayType2_3);
}
void QuestionDisplay::displayType2_3() {
    // Unlocked before the hook, so that a lock set inside the hook stays in force.
    m_locked = false;
    answerable();
}

// Type 3 has one step more than type 1, for the picture between title and options, which makes
// about 1.8 s until it is answerable.
void QuestionDisplay::displayType3_1() {
    fadeIn(m_textTitleSmall);
    runStep(&QuestionDisplay::displayType3_2);
}
void QuestionDisplay::displayType3_2() {
    fadeIn(m_imageSub);
    runStep(&QuestionDisplay::displayType3_3);
}
void QuestionDisplay::displayType3_3() {
    fadeIn(m_btnSmall[0]);
    fadeIn(m_optionSmall[0]);
    runStep(&QuestionDisplay::displayType3_4);
}
void QuestionDisplay::displayType3_4() {
    fadeIn(m_btnSmall[1]);
    fadeIn(m_optionSmall[1]);
    runStep(&QuestionDisplay::displayType3_5);
}
void QuestionDisplay::displayType3_5() {
    fadeIn(m_btnSmall[2]);
    fadeIn(m_optionSmall[2]);
    runStep(&QuestionDisplay::displayType3_6);
}
void QuestionDisplay::displayType3_6() {
    fadeIn(m_btnSmall[3]);
    fadeIn(m_optionSmall[3]);
    runStep(&QuestionDisplay::displayType3_7);
}
void QuestionDisplay::displayType3_7() {
    setOptionsEnabled(ChoiceSize::Small, true);
    answerable();
}

void QuestionDisplay::hideMarkers() {
    m_spCorrectSelf->setVisible(false);
    m_spErrorSelf->setVisible(false);
    if (m_spCorrectOther) m_spCorrectOther->setVisible(false);
    if (m_spErrorOther) m_spErrorOther->setVisible(false);
}

// Hides the title along with the options, so prepare can clear the whole type 1 layout with one
// call.
void QuestionDisplay::hideBigChoices() {
    m_textTitleBig->setVisible(false);
    for (int i = 0; i < 4; ++i) {
        m_optionBig[i]->setVisible(false);
        m_btnBig[i]->setVisible(false);
    }
}

// The picture belongs to the small layout only, so it is hidden here and not with the big choices.
void QuestionDisplay::hideSmallChoices() {
    m_textTitleSmall->setVisible(false);
    for (int i = 0; i < 4; ++i) {
        m_optionSmall[i]->setVisible(false);
        m_btnSmall[i]->setVisible(false);
    }
    m_imageSub->setVisible(false);
}

void QuestionDisplay::setButtonsImage(ChoiceSize size, const std::string& normal) {
    // The conditional yields the chosen array itself, which lets the range loop run over it. That
    // works only while both arrays have the same type and length.
    for (auto* button : size == ChoiceSize::Big ? m_btnBig : m_btnSmall) {
        setImages(button, normal.c_str());
    }
}

void QuestionDisplay::setAllOptionsEnabled(bool enabled) {
    setOptionsEnabled(ChoiceSize::Big, enabled);
    setOptionsEnabled(ChoiceSize::Small, enabled);
}

void QuestionDisplay::setOptionsEnabled(ChoiceSize size, bool enabled) {
    for (auto* button : size == ChoiceSize::Big ? m_btnBig : m_btnSmall) button->setEnabled(enabled);
}

// Null means the letter names no option. displayResult relies on this to treat an empty answer as
// no choice made.
vd::Button* QuestionDisplay::choiceButton(ChoiceSize size, const std::string& letter) const {
    const int i = letterIndex(letter);
    if (i < 0) return nullptr;
    return size == ChoiceSize::Big ? m_btnBig[i] : m_btnSmall[i];
}

// Word questions have no lettered options, so type 2 gives "" even for a valid letter.
std::string QuestionDisplay::optionText(const std::string& letter) const {
    const int i = letterIndex(letter);
    if (i < 0) return "";
    if (m_poetype == "1") return m_optionBig[i]->getString();
    if (m_poetype == "3") return m_optionSmall[i]->getString();
    return "";
}

// Puts the marker just inside one end of the button, given that both are anchored at their middle.
// With a button 200 wide and a marker 40 wide, half is 80, so the marker sits 80 left or right of
// the button's centre. The position goes through world space because the two may have different
// parents.
void QuestionDisplay::placeMarker(vd::Node* marker, vd::Node* button, bool leftEnd) {
    const float half = width(button) / 2 - width(marker) / 2;
    const vd::Vec2 local(button->getPositionX() + (leftEnd ? -half : half), button->getPositionY());
    const vd::Vec2 world = button->getParent()->convertToWorldSpace(local);
    marker->setPosition(marker->getParent()->convertToNodeSpace(world));
}

void QuestionDisplay::markOwnChoice(const std::string& letter, bool right) {
    const bool big = m_poetype == "1";
    if (!big && m_poetype != "3") return;
    vd::Button* button = choiceButton(big ? ChoiceSize::Big : ChoiceSize::Small, letter);
    // Without a matching button the method stops before showing the marker, so no marker appears
    // at a stale position.
    if (!button) return;
    vd::Sprite* marker = right ? m_spCorrectSelf : m_spErrorSelf;
    marker->setVisible(true);
    setImages(button, right ? (big ? kBigOk : kSmallOk) : (big ? kBigError : kSmallError));
    // The player's marker goes to the left end and the opponent's to the right, so both fit on one
    // button when the two chose alike.
    placeMarker(marker, button, true);
}

// Example with right answer "B", own "A" and other "C": C gets the error image and the opponent's
// error marker, then B gets the right image because the player missed it. If the opponent gave no
// answer, no opponent marker appears, but B is still revealed.
void QuestionDisplay::displayResult(const std::string& ownAnswer, const std::string& otherAnswer) {
    // The opponent's markers used below are null in practice, so this return must stay ahead of
    // them.
    if (m_mode != Mode::Match) return;
    if (m_poetype == "2") {
        if (!m_wholeVerse.empty()) {
            m_textRightAns->setString(m_wholeVerse);
            m_textRightAns->setVisible(true);
        }
        return;
    }
    const bool big = m_poetype == "1";
    if (!big && m_poetype != "3") return;
    const ChoiceSize size = big ? ChoiceSize::Big : ChoiceSize::Small;
    vd::Button* right = choiceButton(size, m_answerYes);
    // An empty answer is no answer, even when the record has no right answer either.
    if (!otherAnswer.empty() && otherAnswer == m_answerYes && right) {
        m_spCorrectOther->setVisible(true);
        setImages(right, big ? kBigOk : kSmallOk);
        placeMarker(m_spCorrectOther, right, false);
    } else if (vd::Button* chosen = choiceButton(size, otherAnswer)) {
        m_spErrorOther->setVisible(true);
        setImages(chosen, big ? kBigError : kSmallError);
        placeMarker(m_spErrorOther, chosen, false);
    }
    // When the player was right, this option is left to markOwnChoice, which gives it the same
    // image.
    if (ownAnswer != m_answerYes && right) setImages(right, big ? kBigOk : kSmallOk);
}

std::shared_ptr<vd::Label> QuestionDisplay::makeWordLabel(const std::string& text, float size) const {
    auto label = vd::Label::createWithTTF(text, kWordFont, size, vd::Size(), vd::TextHAlignment::Center,
                                          vd::TextVAlignment::Center);
    label->setTextColor(kWordColor);
    // The middle anchor lets a label take the position of a cell or blank directly and sit centred
    // on it.
    label->setAnchorPoint(vd::Vec2(0.5f, 0.5f));
    return label;
}

// Must agree with the sizes in initChoiceWord, so that a placed character matches the printed ones
// beside it: 45 for seven pieces, 65 for five.
float QuestionDisplay::placedFontSize() const { return m_titlePieces.size() == 7 ? kSmallChar : kLargeChar; }

// Expects the containers to be empty, which prepare ensures through hideChoiceWord. Blanks count
// as pieces, so "a,*,c,*,e" is a five-piece line. With any other length no line or blanks are
// built, and handleTouch then places nothing.
void QuestionDisplay::initChoiceWord() {
    const size_t n = m_titlePieces.size();
    if (n == 5 || n == 7) {
        vd::Sprite* ref = n == 5 ? m_spBlock5Ref : m_spBlock7Ref;
        const float charSize = n == 5 ? kLargeChar : kSmallChar;
        int blankNumber = 0;
        for (size_t i = 0; i < n; ++i) {
            // The reference sprite marks the first slot. With a width of 80 and a gap of 10, the
            // third piece (i = 2) stands 180 to its right.
            const vd::Vec2 at(ref->getPositionX() + i * width(ref) + i * kLineGap, ref->getPositionY());
            std::shared_ptr<vd::Node> node;
            if (m_titlePieces[i] == "*") {
                auto blank = vd::Sprite::create(n == 5 ? kBlank5Image : kBlank7Image);
                blank->setContentSize(ref->getContentSize());
                // Blanks are numbered from 1, left to right, whatever their place in the verse: in
                // "a,*,c,*,e" they are 1 and 2. m_filled uses the same numbers.
                m_blanks[++blankNumber] = blank;
                node = blank;
            } else {
                node = makeWordLabel(m_titlePieces[i], charSize);
            }
            node->setPosition(at);
            m_root->addChild(node, 10);
            m_lineNodes.push_back(node);
        }
    }
    const vd::Sprite* d = m_spBlockDownRef;
    for (int k = 0; k < kCellCount; ++k) {
        auto cell = vd::Sprite::create(kCellImage);
        cell->setContentSize(d->getContentSize());
        // Four cells to a row, filled left to right and then downwards: k = 6 lands in column 2,
        // row 1, both counted from 0.
        cell->setPosition(d->getPositionX() + (width(d) + kCellGap) * (k % kGridColumns),
                          d->getPositionY() - (height(d) + kCellGap) * (k / kGridColumns));
        m_root->addChild(cell, 10);
        m_cells[k + 1] = cell;
    }
    // The grid has twelve cells; candidates beyond them have nowhere to go.
    for (size_t j = 0; j < m_candidates.size() && j < static_cast<size_t>(kCellCount); ++j) {
        auto label = makeWordLabel(m_candidates[j], kLargeChar);
        // Label j + 1 lies over cell j + 1. This shared number identifies a candidate from here
        // on, and pickCandidate subtracts 1 to get back to m_candidates.
        label->setPosition(m_cells[static_cast<int>(j) + 1]->getPosition());
        m_root->addChild(label, 11);
        m_candidateLabels[static_cast<int>(j) + 1] = label;
    }
}

void QuestionDisplay::hideChoiceWord() {
    // Nodes are detached while the containers still hold them; after the clears there is no
    // pointer left here to reach them. Blanks are covered by m_lineNodes, and the labels in
    // m_filled by m_placedLabels.
    for (auto& node : m_lineNodes) node->removeFromParent();
    for (auto& [number, cell] : m_cells) cell->removeFromParent();
    for (auto& [number, label] : m_candidateLabels) label->removeFromParent();
    for (auto& label : m_placedLabels) label->removeFromParent();
    m_lineNodes.clear();
    m_blanks.clear();
    m_cells.clear();
    m_candidateLabels.clear();
    m_filled.clear();
    m_used.clear();
    m_placedLabels.clear();
    m_locked = false;
    m_textRan->setVisible(false);
    m_textWordTitle->setVisible(false);
    m_textRightAns->setVisible(false);
}

// First tries to place the touched candidate, then takes back any placed character under the
// point. The point is converted to m_root's space because the labels are its children and their
// boxes are measured there.
bool QuestionDisplay::handleTouch(const vd::Vec2& worldPoint) {
    if (m_locked) return false;
    const vd::Vec2 point = m_root->convertToNodeSpace(worldPoint);
    bool changed = false;
    for (const auto& [number, label] : m_candidateLabels) {
        // Once every blank is filled, a touch can only take characters back.
        if (m_filled.size() >= m_blanks.size()) break;
        // A character already in use is returned by touching it in the verse, not in the grid.
        if (m_used.count(std::to_string(number))) continue;
        if (!label->getBoundingBox().containsPoint(point)) continue;
        pickCandidate(number);
        changed = true;
        if (m_filled.size() == m_blanks.size()) {
            std::string answer;
            // The map runs in blank order, not in the order of touching. Blank 2 filled with "d"
            // and then blank 1 with "b" still gives "bd", which equals the answer pieces "b,d"
            // joined.
            for (const auto& [blank, placed] : m_filled) answer += placed->getString();
            std::string expected;
            for (const auto& piece : m_answerPieces) expected += piece;
            if (!m_wholeVerse.empty()) {
                m_textRightAns->setString(m_wholeVerse);
                m_textRightAns->setVisible(true);
            }
            if (m_hooks.onWordAnswer) m_hooks.onWordAnswer(answer, answer == expected);
            // The hook may lock the input. The touch then ends here, before the loop below could
            // take a character back.
            if (m_locked) return true;
        }
    }
    // Blanks are collected first because takeBack erases from m_filled, which would invalidate the
    // iterator of this loop.
    std::vector<int> touched;
    for (const auto& [blank, label] : m_filled) {
        if (label->getBoundingBox().containsPoint(point)) touched.push_back(blank);
    }
    for (int blank : touched) takeBack(blank);
    return changed || !touched.empty();
}

// Copies the candidate into the lowest free blank; the grid keeps its own label and only the cell
// image changes. With blanks 1 and 3 taken, the character goes to 2. The caller must pass an
// unused candidate and make sure a blank is free.
void QuestionDisplay::pickCandidate(int number) {
    if (auto it = m_cells.find(number); it != m_cells.end()) it->second->setTexture(kCellInUseImage);
    int target = 1;
    for (;; ++target) {
        bool taken = false;
        for (const auto& [candidate, blank] : m_used) taken = taken || blank == target;
        if (!taken) break;
    }
    auto blankIt = m_blanks.find(target);
    if (blankIt == m_blanks.end()) return;
    auto label = makeWordLabel(m_candidates[static_cast<size_t>(number) - 1], placedFontSize());
    label->setPosition(blankIt->second->getPosition());
    m_root->addChild(label, 11);
    m_placedLabels.push_back(label);
    // m_filled and m_used describe the same placement from two sides, so they must change
    // together; takeBack undoes both.
    m_filled[target] = label;
    m_used[std::to_string(number)] = target;
}

// Reverses pickCandidate: frees the candidate, restores its cell image and removes the label from
// the verse. Nothing happens for a blank that is empty.
void QuestionDisplay::takeBack(int blank) {
    for (auto it = m_used.begin(); it != m_used.end(); ++it) {
        if (it->second != blank) continue;
        // The keys are written by std::to_string in pickCandidate, so the conversion back always
        // finds a number.
        const int candidate = std::stoi(it->first);
        if (auto cellIt = m_cells.find(candidate); cellIt != m_cells.end()) cellIt->second->setTexture(kCellImage);
        m_used.erase(it);
        // The erased iterator must not be advanced, and a blank holds one candidate at most, so
        // the search ends here.
        break;
    }
    if (auto it = m_filled.find(blank); it != m_filled.end()) {
        it->second->removeFromParent();
        m_filled.erase(it);
    }
}

// Searches by value because m_used is keyed by candidate. 0 can stand for empty since candidates
// are numbered from 1.
int QuestionDisplay::candidateInBlank(int blank) const {
    for (const auto& [candidate, at] : m_used) {
        if (at == blank) return std::stoi(candidate);
    }
    return 0;
}

// Null when no grid is built or the number is outside 1 to 12. The grid keeps ownership, so do not
// hold the pointer past hideChoiceWord.
vd::Sprite* QuestionDisplay::cell(int number) const {
    auto it = m_cells.find(number);
    return it == m_cells.end() ? nullptr : it->second.get();
}

vd::Label* QuestionDisplay::candidateLabel(int number) const {
    auto it = m_candidateLabels.find(number);
    return it == m_candidateLabels.end() ? nullptr : it->second.get();
}

// Null while the blank is empty. Taking the character back ends its place here, so ask again after
// each touch.
vd::Label* QuestionDisplay::placedLabel(int blank) const {
    auto it = m_filled.find(blank);
    return it == m_filled.end() ? nullptr : it->second.get();
}

vd::Sprite* QuestionDisplay::blank(int number) const {
    auto it = m_blanks.find(number);
    return it == m_blanks.end() ? nullptr : it->second.get();
}
