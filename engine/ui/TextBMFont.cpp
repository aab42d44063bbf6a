/*
 * Measures text in a bitmap font as a single line: the width is the sum of the glyph advances, the
 * height is the font's line height. Changing the text or the font refreshes the size.
 */
#include "engine/ui/TextBMFont.h"

#include "util/Utf8.h"

namespace vd {

std::shared_ptr<TextBMFont> TextBMFont::create(const std::string& text,
                                               const std::string& fntFile) {
    auto t = makeNode<TextBMFont>();
    if (!t) return nullptr;
    t->m_text = text;
    t->setFntFile(fntFile);
    return t;
}

void TextBMFont::setString(const std::string& text) {
    drawingChanged();
    m_text = text;
    refreshNaturalSize();
}

void TextBMFont::setFntFile(const std::string& fntFile) {
    drawingChanged();
    m_fntFile = fntFile;
    // An empty path drops the font, which makes the natural size zero.
    m_font = fntFile.empty() ? nullptr : BitmapFont::get(fntFile);
    refreshNaturalSize();
}

Size TextBMFont::naturalSize() const {
    if (!m_font || m_font->empty()) return Size();
    int width = 0;
    for (char32_t c : utf8::decode(m_text)) {
        // Characters the font lacks add no width.
        if (const BitmapFont::Glyph* g = m_font->glyph(c)) width += g->xAdvance;
    }
    return Size(static_cast<float>(width), static_cast<float>(m_font->getLineHeight()));
}

std::shared_ptr<Widget> TextBMFont::createCloneInstance() const { return makeNode<TextBMFont>(); }

void TextBMFont::copySpecialProperties(const Widget& source) {
    const auto& s = static_cast<const TextBMFont&>(source);
    // Set before setFntFile, whose size refresh measures this text.
    m_text = s.m_text;
    setFntFile(s.m_fntFile);
}

}  // namespace vd
