/*
 * Holds a button's images and title and works out from them which image to show and how large the
 * button naturally is. The normal image decides that size, and the title takes over when there is
 * none. Setters that can alter the size store their value first and then call
 * refreshNaturalSize().
 */
#include "engine/ui/Button.h"

#include "engine/ui/FontMetrics.h"
#include "engine/ui/ImageInfo.h"

namespace vd {

std::shared_ptr<Button> Button::create(const std::string& normal, const std::string& pressed,
                                       const std::string& disabled) {
    auto button = makeNode<Button>();
    if (button) button->loadTextures(normal, pressed, disabled);
    return button;
}

bool Button::init() {
    if (!Widget::init()) return false;
    setTouchEnabled(true);
    return true;
}

// The pressed and disabled images do not affect the size, so they are just stored; the normal one
// goes through the setter that refreshes it.
void Button::loadTextures(const std::string& normal, const std::string& pressed,
                          const std::string& disabled) {
    drawingChanged();
    m_pressed = pressed;
    m_disabled = disabled;
    loadTextureNormal(normal);
}

void Button::loadTextureNormal(const std::string& path) {
    drawingChanged();
    m_normal = path;
    refreshNaturalSize();
}

const std::string& Button::getCurrentTexture() const {
    // Checked before the highlight, so a button disabled while held down shows its disabled image.
    if (!isEnabled() || !isBright()) return m_disabled.empty() ? m_normal : m_disabled;
    if (isHighlighted()) return m_pressed.empty() ? m_normal : m_pressed;
    return m_normal;
}

void Button::setTitleText(const std::string& text) {
    drawingChanged();
    m_title = text;
    refreshNaturalSize();
}

void Button::setTitleFontName(const std::string& name) {
    drawingChanged();
    m_titleFont = name;
    refreshNaturalSize();
}

void Button::setTitleFontSize(float size) {
    drawingChanged();
    m_titleFontSize = size;
    refreshNaturalSize();
}

Size Button::getTitleSize() const {
    // Needed because layout() gives even an empty text one line, which would make the title a full
    // line high.
    if (m_title.empty()) return Size();
    const TextBlock b = FontMetrics::getInstance()->layout(m_titleFont, m_title, m_titleFontSize);
    return Size(b.width, b.height);
}

// With neither a normal image nor a title this is an empty size.
Size Button::naturalSize() const {
    if (m_normal.empty()) return getTitleSize();
    const ImageSize s = ImageInfo::sizeOf(m_normal);
    return Size(static_cast<float>(s.width), static_cast<float>(s.height));
}

std::shared_ptr<Widget> Button::createCloneInstance() const { return makeNode<Button>(); }

void Button::copySpecialProperties(const Widget& source) {
    const auto& s = static_cast<const Button&>(source);
    m_title = s.m_title;
    m_titleFont = s.m_titleFont;
    m_titleFontSize = s.m_titleFontSize;
    m_titleColor = s.m_titleColor;
    m_scale9 = s.m_scale9;
    m_capInsets = s.m_capInsets;
    // Comes last because it refreshes the natural size, which for a button without a normal image
    // depends on the title, font and font size copied above.
    loadTextures(s.m_normal, s.m_pressed, s.m_disabled);
}

}  // namespace vd
