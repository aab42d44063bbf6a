/*
 * Runs the editing session of a text field and lays its line out across the box. A tap opens the
 * session, typed text is filtered, cut to the room left and appended to the edited text, and each
 * real change is copied to the shown text before the delegate hears of it. One static pointer
 * names the box being edited, so opening a box closes the other. Delegate calls may re-enter the
 * box or release it, which is why state is set before them.
 */
#include "engine/ui/EditBox.h"

#include "util/Utf8.h"

namespace vd {

EditBox* EditBox::s_editing = nullptr;

std::shared_ptr<EditBox> EditBox::create(const Size& size, const std::string& backgroundImage) {
    auto box = makeNode<EditBox>();
    if (!box) return nullptr;
    box->setContentSize(size);
    box->setBackgroundImage(backgroundImage);
    return box;
}

bool EditBox::init() {
    if (!Widget::init()) return false;
    setTouchEnabled(true);
    return true;
}

// The static pointer does not own the box, so it must be cleared here or it would dangle.
EditBox::~EditBox() {
    if (s_editing == this) s_editing = nullptr;
}

EditBox* EditBox::getEditingBox() { return s_editing; }

void EditBox::setText(const std::string& text) {
    drawingChanged();
    m_text = m_maxLength > 0 ? utf8::truncate(text, static_cast<size_t>(m_maxLength)) : text;
}

void EditBox::setFont(const std::string& name, float size) {
    drawingChanged();
    m_fontName = name;
    m_fontSize = size;
}

void EditBox::setPlaceholderFont(const std::string& name, float size) {
    drawingChanged();
    m_placeholderFont = name;
    m_placeholderSize = size;
}

// Cuts the shown text at once but leaves the edited text as it is; insertText() copes with one
// that is already too long.
void EditBox::setMaxLength(int length) {
    m_maxLength = length;
    setText(m_text);
}

float EditBox::textStartX(float width) const {
    const float boxWidth = getContentSize().width;
    const float room = boxWidth - 2 * kTextPadding;
    if (width > room) return kTextPadding - (m_editing ? width - room : 0.0f);
    switch (m_hAlign) {
        case TextHAlignment::Left: return kTextPadding;
        case TextHAlignment::Center: return (boxWidth - width) * 0.5f;
        case TextHAlignment::Right: return boxWidth - kTextPadding - width;
    }
    return kTextPadding;
}

void EditBox::onTouchReleased(const Vec2& worldPoint, bool inside) {
    (void)worldPoint;
    if (inside && !m_editing) openKeyboard();
}

void EditBox::openKeyboard() {
    drawingChanged();
    if (m_editing) return;
    // The other box's editBoxEditingDidEnd thus comes before this box's editBoxEditingDidBegin.
    if (s_editing && s_editing != this) s_editing->closeKeyboard();
    // Keeps the box alive if the delegate drops its last owner, since m_edited is written after
    // the call.
    auto guard = weak_from_this().lock();
    m_editing = true;
    s_editing = this;
    if (m_delegate) m_delegate->editBoxEditingDidBegin(this);
    m_edited = m_text;
}

void EditBox::closeKeyboard() {
    drawingChanged();
    if (!m_editing) return;
    auto guard = weak_from_this().lock();
    // Cleared before the delegate call, so a nested closeKeyboard() returns early and does not
    // report the end twice.
    m_editing = false;
    if (s_editing == this) s_editing = nullptr;
    if (m_delegate) m_delegate->editBoxEditingDidEnd(this);
}

// Judges each character alone and not the format: in Numeric mode "1.5" becomes "15" and "1-2"
// passes. The email and URL modes drop just line breaks.
std::string EditBox::filtered(const std::string& text) const {
    std::string out;
    for (char32_t c : utf8::decode(text)) {
        bool keep = true;
        switch (m_inputMode) {
            case InputMode::Any:
                break;
            case InputMode::Numeric:
                keep = (c >= '0' && c <= '9') || c == '+' || c == '-';
                break;
            case InputMode::Decimal:
                keep = (c >= '0' && c <= '9') || c == '.';
                break;
            case InputMode::PhoneNumber:
                keep = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == ' ' || c == '(' ||
                       c == ')';
                break;
            case InputMode::EmailAddress:
            case InputMode::Url:
            case InputMode::SingleLine:
                keep = c != '\n' && c != '\r';
                break;
        }
        if (keep) out += utf8::encode(c);
    }
    return out;
}

void EditBox::changeEdited(const std::string& text) {
    if (text == m_edited) return;
    m_edited = text;
    // Set before the call, so a setText() made by the delegate has the last word on what is shown.
    m_text = text;
    if (m_delegate) m_delegate->editBoxTextChanged(this, m_edited);
}

void EditBox::insertText(const std::string& text) {
    drawingChanged();
    if (!m_editing) return;
    // Filtering comes first, so dropped characters use up none of the room.
    std::string add = filtered(text);
    if (m_maxLength > 0) {
        const size_t used = utf8::length(m_edited);
        // With a limit of 5 and "abc" typed, the room is 2 and "defg" adds "de". The comparison
        // keeps the unsigned subtraction from wrapping when the text is already over the limit.
        const size_t room = used < static_cast<size_t>(m_maxLength) ? m_maxLength - used : 0;
        add = utf8::truncate(add, room);
    }
    if (add.empty()) return;
    changeEdited(m_edited + add);
}

void EditBox::deleteBackward() {
    drawingChanged();
    if (!m_editing) return;
    const size_t n = utf8::length(m_edited);
    if (n == 0) return;
    changeEdited(utf8::truncate(m_edited, n - 1));
}

void EditBox::simulateTyping(const std::string& text) {
    openKeyboard();
    for (char32_t c : utf8::decode(text)) {
        if (!m_editing) break;  // the delegate may end editing
        insertText(utf8::encode(c));
    }
}

void EditBox::simulateReturn() {
    if (!m_editing) return;
    // The end callback may release the box, which must still exist for editBoxReturn.
    auto guard = weak_from_this().lock();
    closeKeyboard();
    if (m_delegate) m_delegate->editBoxReturn(this);
}

std::shared_ptr<Widget> EditBox::createCloneInstance() const { return makeNode<EditBox>(); }

// The editing state and edited text are left out, so a copy starts idle. Both boxes report to the
// same delegate, which must outlive both.
void EditBox::copySpecialProperties(const Widget& source) {
    const auto& s = static_cast<const EditBox&>(source);
    m_delegate = s.m_delegate;
    m_background = s.m_background;
    m_fontName = s.m_fontName;
    m_fontSize = s.m_fontSize;
    m_fontColor = s.m_fontColor;
    m_placeholder = s.m_placeholder;
    m_placeholderFont = s.m_placeholderFont;
    m_placeholderSize = s.m_placeholderSize;
    m_placeholderColor = s.m_placeholderColor;
    m_maxLength = s.m_maxLength;
    m_inputMode = s.m_inputMode;
    m_returnType = s.m_returnType;
    m_hAlign = s.m_hAlign;
    m_text = s.m_text;
}

}  // namespace vd
