/*
 * Lays the text out again when something that affects its shape changes, and sizes the widget from
 * the result. The setters store their value and then call relayout, which keeps the new text block
 * and applies either the text area or the block's own size.
 */
#include "engine/ui/Text.h"

#include "util/Utf8.h"

namespace vd {

std::shared_ptr<Text> Text::create(const std::string& text, const std::string& fontName,
                                   float fontSize) {
    auto t = makeNode<Text>();
    if (!t) return nullptr;
    // The fields are written directly so that the layout runs once, not once for each setter.
    t->m_text = text;
    t->m_fontName = fontName;
    t->m_fontSize = fontSize;
    t->relayout();
    return t;
}

size_t Text::getStringLength() const { return utf8::length(m_text); }

void Text::setString(const std::string& text) {
    if (text == m_text) return;
    m_text = text;
    relayout();
}

void Text::setFontName(const std::string& name) {
    m_fontName = name;
    relayout();
}

void Text::setFontSize(float size) {
    m_fontSize = size;
    relayout();
}

void Text::setTextAreaSize(const Size& size) {
    m_areaSize = size;
    if (size.width > 0 || size.height > 0) {
        // The base class must be named here: a plain setContentSize would reach Text's override,
        // which calls this method again without end.
        Widget::setContentSize(size);
    } else {
        Widget::ignoreContentAdaptWithSize(true);
    }
    relayout();
}

void Text::setContentSize(const Size& size) { setTextAreaSize(size); }

void Text::ignoreContentAdaptWithSize(bool ignore) {
    // The area is cleared first, otherwise relayout would go on sizing the widget by it.
    if (ignore) m_areaSize = Size();
    Widget::ignoreContentAdaptWithSize(ignore);
    relayout();
}

void Text::setMaxLineWidth(float width) {
    m_maxLineWidth = width;
    relayout();
}

void Text::setLineBreak(LineBreak mode) {
    m_lineBreak = mode;
    relayout();
}

void Text::relayout() {
    drawingChanged();
    const float wrap = m_maxLineWidth > 0 ? m_maxLineWidth : m_areaSize.width;
    m_block = FontMetrics::getInstance()->layout(m_fontName, m_text, m_fontSize, wrap, m_lineBreak);
    // An area of 200 x 0 around a block 180 x 60 gives 200 x 60. Node's setter is called directly
    // because Text's own would store this computed size as the text area.
    if (m_areaSize.width > 0 || m_areaSize.height > 0) {
        // An area with one side 0 takes that side from the text.
        Node::setContentSize(Size(m_areaSize.width > 0 ? m_areaSize.width : m_block.width,
                                  m_areaSize.height > 0 ? m_areaSize.height : m_block.height));
    } else {
        refreshNaturalSize();
    }
}

Size Text::naturalSize() const { return Size(m_block.width, m_block.height); }

std::shared_ptr<Widget> Text::createCloneInstance() const { return makeNode<Text>(); }

void Text::copySpecialProperties(const Widget& source) {
    const auto& s = static_cast<const Text&>(source);
    m_text = s.m_text;
    m_fontName = s.m_fontName;
    m_fontSize = s.m_fontSize;
    m_textColor = s.m_textColor;
    m_areaSize = s.m_areaSize;
    m_maxLineWidth = s.m_maxLineWidth;
    m_lineBreak = s.m_lineBreak;
    m_hAlign = s.m_hAlign;
    m_vAlign = s.m_vAlign;
    relayout();
}

}  // namespace vd
