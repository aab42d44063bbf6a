#pragma once

#include <memory>
#include <string>

#include "engine/ui/EditBoxDelegate.h"
#include "engine/ui/TextAlignment.h"
#include "engine/ui/Widget.h"

namespace vd {

/// A text input field. A tap (released on the box) starts editing, as the device keyboard
/// would; text then arrives through insertText / simulateTyping (the desktop window and
/// tests) and editing ends with simulateReturn or closeKeyboard.
///
/// Like a native input field, the text being edited is kept apart from the shown text:
/// editing starts from the shown text (after the delegate's editBoxEditingDidBegin, which may
/// set it), each change sets the shown text and calls editBoxTextChanged with the whole
/// edited text, and a setText from the delegate changes only what is shown. The maximum
/// length counts characters, not bytes. One box edits at a time. Main thread.
class EditBox : public Widget {
public:
    enum class InputMode { Any, EmailAddress, Numeric, PhoneNumber, Url, Decimal, SingleLine };
    enum class KeyboardReturnType { Default, Done, Send, Search, Go };

    /// Margin between the box's left and right edges and its text.
    static constexpr float kTextPadding = 10.0f;

    static std::shared_ptr<EditBox> create(const Size& size,
                                           const std::string& backgroundImage = "");
    bool init() override;
    ~EditBox() override;

    void setDelegate(EditBoxDelegate* delegate) { m_delegate = delegate; }
    EditBoxDelegate* getDelegate() const { return m_delegate; }

    /// Shown text, cut to the maximum length. Calls no delegate method.
    void setText(const std::string& text);
    const std::string& getText() const { return m_text; }
    /// While editing, the text the keyboard edits: the caret follows it, also when a delegate
    /// shows it elsewhere and keeps the shown text empty.
    const std::string& getEditedText() const { return m_edited; }
    void setBackgroundImage(const std::string& path) {
        m_background = path;
        drawingChanged();
    }
    const std::string& getBackgroundImage() const { return m_background; }

    void setFont(const std::string& name, float size);
    void setFontName(const std::string& name) {
        m_fontName = name;
        drawingChanged();
    }
    const std::string& getFontName() const { return m_fontName; }
    void setFontSize(float size) {
        m_fontSize = size;
        drawingChanged();
    }
    float getFontSize() const { return m_fontSize; }
    void setFontColor(const Color3B& color) {
        m_fontColor = color;
        drawingChanged();
    }
    const Color3B& getFontColor() const { return m_fontColor; }

    void setPlaceHolder(const std::string& text) {
        m_placeholder = text;
        drawingChanged();
    }
    const std::string& getPlaceHolder() const { return m_placeholder; }
    void setPlaceholderFont(const std::string& name, float size);
    const std::string& getPlaceholderFontName() const { return m_placeholderFont; }
    float getPlaceholderFontSize() const { return m_placeholderSize; }
    void setPlaceholderFontColor(const Color3B& color) {
        m_placeholderColor = color;
        drawingChanged();
    }
    const Color3B& getPlaceholderFontColor() const { return m_placeholderColor; }

    /// Where the text (and the placeholder) sits across the box; the caret follows the text.
    void setTextHorizontalAlignment(TextHAlignment alignment) {
        m_hAlign = alignment;
        drawingChanged();
    }
    TextHAlignment getTextHorizontalAlignment() const { return m_hAlign; }
    /// Where a line `width` wide starts, from the box's left edge. A line wider than the room
    /// starts at the left margin, and while editing it scrolls left so that the end being typed
    /// stays in view.
    float textStartX(float width) const;
    /// Where the caret is drawn after an edited line `width` wide.
    float caretX(float width) const { return textStartX(width) + width + 1.0f; }

    /// Characters; 0 or less means no limit.
    void setMaxLength(int length);
    int getMaxLength() const { return m_maxLength; }
    void setInputMode(InputMode mode) { m_inputMode = mode; }
    InputMode getInputMode() const { return m_inputMode; }
    void setReturnType(KeyboardReturnType type) { m_returnType = type; }
    KeyboardReturnType getReturnType() const { return m_returnType; }

    bool isEditing() const { return m_editing; }
    /// Starts editing (ends any other box's first). Calls editBoxEditingDidBegin.
    void openKeyboard();
    /// Ends editing. Calls editBoxEditingDidEnd.
    void closeKeyboard();
    /// Inserts at the end of the edited text as far as the maximum length allows; characters
    /// the input mode does not take are dropped. Ignored unless editing.
    void insertText(const std::string& text);
    /// Removes the last character of the edited text.
    void deleteBackward();
    /// Opens the keyboard if needed and types `text` one character at a time.
    void simulateTyping(const std::string& text);
    /// The return key: ends editing (editBoxEditingDidEnd), then calls editBoxReturn.
    void simulateReturn();

    /// The box editing now, if any.
    static EditBox* getEditingBox();

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;
    void onTouchReleased(const Vec2& worldPoint, bool inside) override;

private:
    std::string filtered(const std::string& text) const;
    void changeEdited(const std::string& text);

    EditBoxDelegate* m_delegate = nullptr;
    std::string m_text;
    std::string m_edited;
    std::string m_background;
    std::string m_fontName;
    float m_fontSize = 20;
    Color3B m_fontColor;
    std::string m_placeholder;
    std::string m_placeholderFont;
    float m_placeholderSize = 20;
    Color3B m_placeholderColor{128, 128, 128};
    int m_maxLength = 0;
    InputMode m_inputMode = InputMode::Any;
    KeyboardReturnType m_returnType = KeyboardReturnType::Default;
    TextHAlignment m_hAlign = TextHAlignment::Left;
    bool m_editing = false;

    static EditBox* s_editing;
};

}  // namespace vd
