/*
 * Builds a form of five fields from one table, checks the entries and submits them to the server.
 * Each field is an edit box with a label over it: the box takes the input, the stored text and the
 * label keep it, and the box's tag links its events back to the field's index. That index runs
 * through the table, the texts, the boxes and the labels, so the checks and the request depend on
 * the same order. Refused entries and server answers both end in the message pop-up.
 */
#include "scenes/library/GameAddSub2Layer.h"

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/library/GameAddSub1Layer.h"
#include "scenes/library/GameAddSub2AlertLayer.h"

namespace {

// What createField needs for one field: the template sprite gives the place, and the tag
// identifies the box in delegate calls.
struct FieldSpec {
    int tag;
    const char* templateName;
    vd::Size boxSize;
    const char* background;
    float fontSize;
    int maxLength;
    const char* hintKey;
    vd::Size labelSize;
    const char* boxName;
    const char* labelName;
};

// The row order is the field index: checkFields takes row 0 as the title, and onSubmitClick sends
// rows 1 to 4 as A to D. Tags must stay unique, because fieldOfTag returns the first match.
const std::array<FieldSpec, GameAddSub2Layer::kFieldCount> kFields = {{
    {100, "spRefCon", {480, 120}, "Images/Book/BookAddMySub2/subBg.png", 26, 100, kKeyAddSubTip3,
     {410, 180}, "EditTitle", "LabelTitle"},
    {102, "spRefA", {436, 94}, "Images/Book/BookAddMySub2/okBg.png", 23, 20, kKeyAddSubTip4,
     {300, 60}, "EditA", "LabelA"},
    {103, "spRefB", {434, 94}, "Images/Book/BookAddMySub2/errorBg.png", 23, 20, kKeyAddSubTip5,
     {300, 60}, "EditB", "LabelB"},
    {104, "spRefC", {434, 94}, "Images/Book/BookAddMySub2/errorBg.png", 23, 20, kKeyAddSubTip5,
     {300, 60}, "EditC", "LabelC"},
    {105, "spRefD", {434, 94}, "Images/Book/BookAddMySub2/errorBg.png", 23, 20, kKeyAddSubTip5,
     {300, 60}, "EditD", "LabelD"},
}};

constexpr int kBoxZ = 110;
// Higher than the box, so the label is drawn over the box's background.
constexpr int kLabelZ = 120;
// Both limits apply to the result of getTextSize, separately from the maxLength of the boxes: a
// title size of 54 passes and 55 is refused.
constexpr int kMaxTitleSize = 54;
constexpr int kMaxAnswerSize = 20;
const vd::Color3B kPlaceholderColor(192, 97, 101);

std::string errorKey(int number) { return kKeyAddSubTipErrorPrefix + std::to_string(number); }

}  // namespace

// The boxes were given this form as a plain delegate pointer, which is cleared here so that a box
// living longer cannot call into a destroyed form. Entries are still null if init stopped before
// the fields were created.
GameAddSub2Layer::~GameAddSub2Layer() {
    for (auto* box : m_boxes) {
        if (box) box->setDelegate(nullptr);
    }
}

bool GameAddSub2Layer::init() {
    if (!initScreen("GameAddSub2Layer")) return false;
    // The template sprites only mark positions. They are hidden, not removed, because createField
    // looks them up again.
    for (const auto& field : kFields) bindWidget<vd::Sprite>(field.templateName)->setVisible(false);
    m_textErr = bindWidget<vd::Text>("TextErr");
    m_textErr->setVisible(false);
    m_textCat = bindWidget<vd::Text>("TextCat");
    const vd::ValueMap categories = m_gameData->getSubCat();
    auto category = categories.find(m_gameData->getLibSubCat());
    // A category missing from the map leaves the layout's own text in place.
    if (category != categories.end()) m_textCat->setString(category->second.asString());

    m_btnBack = bindWidget<vd::Button>("btnBack");
    // Scaled like the other back buttons, but this one leaves without the click sound.
    auto weakSelf = weakHandle();
    m_btnBack->addTouchEventListener([weakSelf](vd::Node* sender, vd::Widget::TouchEventType type) {
        // This listener is added directly instead of through bindButton, so it checks for itself
        // that the screen still exists.
        if (weakSelf.expired()) return;
        pressFeedback(sender, type);
        if (type == vd::Widget::TouchEventType::Ended) changeScene(GameAddSub1Layer::createScene());
    });
    m_btnSubmit = bindWidget<vd::Button>("btnSubmit");
    bindButton(m_btnSubmit, Press::Ended, [this] { onSubmitClick(); });

    for (int field = 0; field < kFieldCount; ++field) createField(field);
    return true;
}

void GameAddSub2Layer::createField(int field) {
    const FieldSpec& spec = kFields[static_cast<size_t>(field)];
    const vd::Vec2 position = vd::findWidget<vd::Sprite>(m_root.get(), spec.templateName)->getPosition();

    auto box = vd::EditBox::create(spec.boxSize, spec.background);
    box->setName(spec.boxName);
    box->setTag(spec.tag);
    box->setFont("Arial", spec.fontSize);
    box->setFontColor(vd::Color3B::black());
    box->setPlaceholderFont("Arial", spec.fontSize);
    box->setPlaceholderFontColor(kPlaceholderColor);
    box->setMaxLength(spec.maxLength);
    box->setInputMode(vd::EditBox::InputMode::Any);
    box->setReturnType(vd::EditBox::KeyboardReturnType::Done);
    // The field's text shows on the centred label over the box; the caret sits with it.
    box->setTextHorizontalAlignment(vd::TextHAlignment::Center);
    box->setPosition(position);
    box->setDelegate(this);
    m_root->addChild(box, kBoxZ);
    // A plain pointer for lookups and for the destructor; the box was added to the node tree just
    // before.
    m_boxes[static_cast<size_t>(field)] = box.get();

    // The label starts with the hint and shows it until the first text change replaces it. The box
    // gets a placeholder font but no placeholder text.
    auto label = vd::Label::createWithTTF(StringFormat::getJsonString(spec.hintKey), "simhei.ttf", 22,
                                          spec.labelSize, vd::TextHAlignment::Center,
                                          vd::TextVAlignment::Center);
    label->setName(spec.labelName);
    label->setTextColor(vd::Color3B::black());
    label->setMaxLineWidth(spec.labelSize.width);
    label->setLineBreakWithoutSpace(true);
    label->setPosition(position);
    m_root->addChild(label, kLabelZ);
    m_labels[static_cast<size_t>(field)] = label.get();
}

int GameAddSub2Layer::fieldOfTag(int tag) {
    for (size_t i = 0; i < kFields.size(); ++i) {
        if (kFields[i].tag == tag) return static_cast<int>(i);
    }
    return -1;
}

void GameAddSub2Layer::editBoxEditingDidBegin(vd::EditBox* editBox) {
    const int field = fieldOfTag(editBox->getTag());
    if (field < 0) return;
    // Loads the stored text, so editing continues from the earlier entry instead of from an empty
    // box.
    editBox->setText(m_texts[static_cast<size_t>(field)]);
}

void GameAddSub2Layer::editBoxEditingDidEnd(vd::EditBox* editBox) {
    if (fieldOfTag(editBox->getTag()) < 0) return;
    // Empties the box again, or its own text would show beneath the label.
    editBox->setText("");
}

// Moves the entry out of the box: the stored text is what gets checked and sent, and the label is
// what the player sees.
void GameAddSub2Layer::editBoxTextChanged(vd::EditBox* editBox, const std::string& text) {
    const int field = fieldOfTag(editBox->getTag());
    if (field < 0) return;
    m_texts[static_cast<size_t>(field)] = text;
    m_labels[static_cast<size_t>(field)]->setString(text);
    editBox->setText("");
}

void GameAddSub2Layer::editBoxReturn(vd::EditBox*) {}

std::string GameAddSub2Layer::checkFields() const {
    for (const auto& text : m_texts) {
        // The content check covers all five texts and returns at once, so message 1 wins over the
        // checks for empty and overlong entries.
        if (StringFormat::isHaveE(text) || StringFormat::isHaveSensitive(text)) return errorKey(1);
    }
    const std::string& title = m_texts[0];
    // Each later check replaces the message of the earlier ones.
    std::string key;
    // With both the title and answer A empty, the key for 2 is set here and then replaced by the
    // key for 3.
    if (title.empty()) key = errorKey(2);
    if (m_texts[1].empty()) key = errorKey(3);
    if (m_texts[2].empty() || m_texts[3].empty() || m_texts[4].empty()) key = errorKey(4);
    if (StringFormat::getTextSize(title) > kMaxTitleSize) key = errorKey(5);
    for (int field = 1; field < kFieldCount; ++field) {
        if (StringFormat::getTextSize(m_texts[static_cast<size_t>(field)]) > kMaxAnswerSize) key = errorKey(6);
    }
    return key;
}

void GameAddSub2Layer::onSubmitClick() {
    const std::string refusal = checkFields();
    if (!refusal.empty()) {
        showAlert(StringFormat::getJsonString(refusal), false);
        return;
    }
    // Blocks a second submission while this one is under way; onHttpRequestCompleted enables the
    // button again.
    m_btnSubmit->setEnabled(false);
    // The category is the one the previous screen stored. The correct letter is a constant,
    // because the first answer field holds the correct answer.
    BackendRequest("addpoetry", kKeyServerUrlSub)
        .add("title", m_texts[0])
        .add("answer_yes", "A")
        .add("A", m_texts[1])
        .add("B", m_texts[2])
        .add("C", m_texts[3])
        .add("D", m_texts[4])
        .add("category", m_gameData->getLibSubCat())
        .add("userid", m_gameData->getUserID())
        .send(owner(), [this](const BackendReply& reply) { onHttpRequestCompleted(reply); });
}

void GameAddSub2Layer::onHttpRequestCompleted(const BackendReply& reply) {
    // Done before any check, so a failed request leaves a form that can be sent again.
    m_btnSubmit->setEnabled(true);
    if (!reply.ok()) return;
    auto state = reply.json.FindMember("state");
    if (state == reply.json.MemberEnd()) return;
    // Only a JSON true counts as accepted; the string "true" or the number 1 is taken as a
    // refusal.
    const bool accepted = state->value.IsBool() && state->value.GetBool();
    // A refusal keeps the player on the filled form, so it must not read as a success.
    showAlert(StringFormat::getJsonString(accepted ? kKeyAddSubTipSuccess : kKeyAddSubTipRefused),
              accepted);
}

void GameAddSub2Layer::showAlert(const std::string& text, bool success) {
    auto alert = GameAddSub2AlertLayer::create();
    if (!alert) return;
    alert->setTextContent(text);
    alert->setIsSuccess(success);
    // Copies the text into the widget, so it has to follow setTextContent.
    alert->onSend();
    addPopup(alert, 100);
}
