#pragma once

#include <memory>
#include <string>

#include "engine/ui/FontMetrics.h"
#include "engine/ui/TextAlignment.h"
#include "engine/ui/Widget.h"

namespace vd {

/// A text widget. Its size comes from real font metrics: the widest line by the number of
/// lines, unless a text area is set, which then is the size and the wrap width. The laid-out
/// lines are kept for the renderer (`getTextBlock`). Main thread.
class Text : public Widget {
public:
    static constexpr float kDefaultFontSize = 20.0f;

    static std::shared_ptr<Text> create(const std::string& text = "",
                                        const std::string& fontName = "",
                                        float fontSize = kDefaultFontSize);

    void setString(const std::string& text);
    const std::string& getString() const { return m_text; }
    /// Number of characters, not bytes.
    size_t getStringLength() const;
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return m_fontName; }
    void setFontSize(float size);
    float getFontSize() const { return m_fontSize; }
    void setTextColor(const Color3B& color) {
        m_textColor = color;
        drawingChanged();
    }
    const Color3B& getTextColor() const { return m_textColor; }

    /// (0, 0) means no area: the text takes its natural size. A width only (height 0) wraps
    /// at that width and grows downwards.
    void setTextAreaSize(const Size& size);
    const Size& getTextAreaSize() const { return m_areaSize; }
    /// Setting a size from outside sets the text area.
    void setContentSize(const Size& size) override;
    void ignoreContentAdaptWithSize(bool ignore) override;

    /// Wrap width that overrides the area width; 0 for none.
    void setMaxLineWidth(float width);
    float getMaxLineWidth() const { return m_maxLineWidth; }
    void setLineBreak(LineBreak mode);
    LineBreak getLineBreak() const { return m_lineBreak; }

    void setTextHorizontalAlignment(TextHAlignment a) {
        m_hAlign = a;
        drawingChanged();
    }
    TextHAlignment getTextHorizontalAlignment() const { return m_hAlign; }
    void setTextVerticalAlignment(TextVAlignment a) {
        m_vAlign = a;
        drawingChanged();
    }
    TextVAlignment getTextVerticalAlignment() const { return m_vAlign; }

    const TextBlock& getTextBlock() const { return m_block; }

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;
    Size naturalSize() const override;
    void relayout();

private:
    std::string m_text;
    std::string m_fontName;
    float m_fontSize = kDefaultFontSize;
    Color3B m_textColor;
    Size m_areaSize;
    float m_maxLineWidth = 0;
    LineBreak m_lineBreak = LineBreak::Words;
    TextHAlignment m_hAlign = TextHAlignment::Left;
    TextVAlignment m_vAlign = TextVAlignment::Top;
    TextBlock m_block;
};

}  // namespace vd
